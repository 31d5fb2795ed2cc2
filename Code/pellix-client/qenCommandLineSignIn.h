// qen::CommandLineSignIn: the sign-in that the program's command line asks for ("--server URI
// --user LOGIN" and a password). It hands the credentials to the application logic's own sign-in
// (the one connection to the server), wipes its copy of the password at once, and tells the
// outcome once: signed in with "HOST:PORT" when the logic's connection is ready, or failed with
// the server's message ("Authentication failed"), the reason the connection closed with, or the
// address it could not connect to.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"
#include "net/qenRootProtocol.h"

namespace qen {

class Peer;
class PellixViewerLogic;

class CommandLineSignIn : public Object {
    QEN_OBJECT(CommandLineSignIn)

public:
    // Fills the sign-in screen's address and user, and starts the logic's sign-in with the
    // credentials; the caller's password is wiped.
    CommandLineSignIn(PellixViewerLogic* logic, const char* server, const char* login, String& password);
    ~CommandLineSignIn() override;

    // Looks at the logic's connection; connected to the application tick after the logic.
    void slotTick();

    // Sent once: true and "HOST:PORT" when signed in, false and the reason when not.
    Signal<void(bool, const char*)> signalFinished;

    bool isFinished() const { return m_finished; }

private:
    void finish(bool signedIn, const String& text);
    void slotUserMessage(AuthenticationCode code, const char* text);

    WeakPointer<PellixViewerLogic> m_logic;
    String m_server;
    // The connection the logic made for this sign-in, kept so its end can be read after the
    // logic let go of it.
    SmartPointer<Peer> m_peer;
    bool m_finished = false;
};

} // namespace qen
