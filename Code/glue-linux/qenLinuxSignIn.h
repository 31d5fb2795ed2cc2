// qen::LinuxSignIn: the sign-in that the Linux program's command line asks for ("--server URI
// --user LOGIN"), until the application logic signs in itself. It owns a packet host with the
// socket transport, connects on the first application tick (scheme "qsp" and port 32000 unless
// the URI names others), pumps the host on every tick, and tells the outcome once: signed in
// when the connection is ready, or failed with the user message the server sent ("Authentication
// failed") or the reason the connection closed with. The password is handed to the connection
// and wiped here at once.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenRootProtocol.h"

namespace qen {

class Host;
class Peer;

class LinuxSignIn : public Object {
    QEN_OBJECT(LinuxSignIn)

public:
    // Takes the password (the caller's copy is wiped).
    LinuxSignIn(const char* server, const char* login, String& password);
    ~LinuxSignIn() override;

    // One application tick: connects the first time, then pumps the host.
    void slotTick();

    // Sent once: true and "HOST:PORT" when signed in, false and the reason when not.
    Signal<void(bool, const char*)> signalFinished;

    bool isFinished() const { return m_finished; }
    Host* getHost() const { return m_host.get(); }

private:
    void connect();
    void finish(bool signedIn, const String& text);
    void slotUserMessage(AuthenticationCode code, const char* text);
    void slotPeerReady(Peer* peer);
    void slotClosed();

    String m_server;
    String m_login;
    String m_password;
    SmartPointer<Host> m_host;
    SmartPointer<Peer> m_peer;
    bool m_connected = false;
    bool m_finished = false;
};

} // namespace qen
