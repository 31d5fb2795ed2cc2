// qen::DatumExtContact: the contact extension of a data item, naming the user or user group that
// a contacts item stands for; read from and written to the record "DatumExtContact" of the
// repository protocol (qenRepositoryProtocol.h).
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class Packet;

class DatumExtContact : public Object {
    QEN_OBJECT(DatumExtContact)

public:
    // Bit 0 of userFlags: the contact is a group of users. Other bits are carried unchanged.
    static constexpr int32_t FlagGroup = 1;

    // Every field at its default.
    DatumExtContact() = default;

    // A new extension read from a record of the "DatumExtContact" scheme (a missing name is
    // empty), or null when the packet does not fit it.
    static SmartPointer<DatumExtContact> createFromPacket(Packet* packet);
    // A new record of the "DatumExtContact" scheme.
    SmartPointer<Packet> serialize() const;

    bool isGroup() const { return (userFlags & FlagGroup) != 0; }

    // Display name of the user or group.
    String userName;
    GUID userGUID;
    int32_t userFlags = 0;
};

} // namespace qen
