// qen::DatumExtContact: the contact extension of a data item, naming the user or user group that
// a contacts item stands for.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class DatumExtContact : public Object {
    QEN_OBJECT(DatumExtContact)

public:
    // Bit 0 of userFlags: the contact is a group of users. Other bits are carried unchanged.
    static constexpr int32_t FlagGroup = 1;

    bool isGroup() const { return (userFlags & FlagGroup) != 0; }

    // Display name of the user or group.
    String userName;
    GUID userGUID;
    int32_t userFlags = 0;
};

} // namespace qen
