// qen::VM: the script virtual machine that the System creates and holds. The script engine,
// its root import function and root table arrive with the script binding; until then the VM
// is an empty object that callers can already hold and pass on.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class VM : public Object {
    QEN_OBJECT(VM)
public:
    VM() = default;
    ~VM() override = default;
};

} // namespace qen
