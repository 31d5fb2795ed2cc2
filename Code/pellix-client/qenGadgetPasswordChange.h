// qen::GadgetPasswordChange: the password-change form of the settings tree. It checks the old
// password and sets the new one through its delegates and reports user errors through the third.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/types/qenDelegate.h"
#include "net/qenRootProtocol.h"

namespace qen {

class GadgetTreeList;

class GadgetPasswordChange : public Gadget {
    QEN_OBJECT(GadgetPasswordChange)
public:
    // list: the tree list the form shows in (plain).
    explicit GadgetPasswordChange(GadgetTreeList* list)
        : m_list(list) {}

    void reset() {}

    Delegate<void(AuthenticationCode, const char*)> delegateMessage;
    Delegate<bool(const char*)> delegateVerify;
    Delegate<bool(const char*)> delegateChange;

private:
    GadgetTreeList* m_list = nullptr;
};

} // namespace qen
