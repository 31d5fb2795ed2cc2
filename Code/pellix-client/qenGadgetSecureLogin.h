// qen::GadgetSecureLogin: the sign-in screen. It is the application logic's sign-in interface:
// the logic reports progress to it and asks it to fill credentials or to ask for a PIN. The shell
// shows it on the root's layer 21 whenever nobody is signed in or the session is locked.
#pragma once

#include "core/gui/qenGadget.h"
#include "pellix/qenPellixLoginUI.h"

namespace qen {

class GadgetSecureLogin : public Gadget, public PellixLoginUI {
    QEN_OBJECT(GadgetSecureLogin)
public:
    static constexpr int Layer = 21;

    GadgetSecureLogin() { m_layer = Layer; }

    void informStatus(LoginStatusCategory, LoginStatusDetail) override {}
    void fillCredentials(const char*, const char*, const char*) override {}
    void fillPin(const char*, const char*, const char*, const char*) override {}
    void enablePin(const char*, const char*) override {}
    void disablePin() override {}
    void informAuthenticationFailed(bool) override {}
};

} // namespace qen
