// qen::CommandLineSignIn: the logic signs in; this watches its connection and its user messages
// until the first of ready, refusal or close decides the outcome.
#include "pellix-client/qenCommandLineSignIn.h"

#include "core/types/qenWipe.h"
#include "net/qenHost.h"
#include "net/qenNetworkPeer.h"
#include "net/qenPeer.h"
#include "net/qenRootService.h"
#include "pellix/qenPellixLoginUI.h"
#include "pellix/qenPellixViewerLogic.h"

#include <string>

namespace qen {

CommandLineSignIn::CommandLineSignIn(PellixViewerLogic* logic, const char* server, const char* login,
                                     String& password)
    : m_logic(logic)
    , m_server(server ? server : "") {
    if (!logic) {
        wipeString(password);
        return;
    }
    logic->m_host->getRootService()->signalUserMessage.connect(this, &CommandLineSignIn::slotUserMessage);
    // The sign-in screen shows the address and the user it signs in with, as after a sign-in
    // typed there; its password field stays as it was.
    if (logic->m_loginUI)
        logic->m_loginUI->fillCredentials(m_server.c_str(), login ? login : "", nullptr);
    // The password given now is the user's action: without it, a data folder last used longer
    // ago than the inactivity lock would lock the session the moment it opens.
    logic->userAction();
    logic->login(m_server, login ? login : "", password, nullptr);
    wipeString(password);
}

CommandLineSignIn::~CommandLineSignIn() = default;

void CommandLineSignIn::slotTick() {
    if (m_finished)
        return;
    PellixViewerLogic* logic = m_logic.get();
    if (!logic) {
        finish(false, "the application ended");
        return;
    }
    if (logic->m_peer && logic->m_peer.get() != m_peer.get())
        m_peer = logic->m_peer;
    if (logic->isCompletelyConnectedAndAuthenticated() && logic->m_remoteReadyHandled) {
        // "qsp://HOST:PORT", as the transport names the connection.
        String address = m_peer->getNetworkPeer() ? m_peer->getNetworkPeer()->address : String();
        const size_t scheme = address.find("://");
        if (scheme != String::npos)
            address = String(address.substr(scheme + 3));
        finish(true, address);
    } else if (m_peer && m_peer->isClosed()) {
        finish(false, "connection closed (reason " + std::to_string(int(m_peer->closeReason)) + ")");
    } else if (!logic->m_remoteLoginWanted) {
        finish(false, "can not connect to " + m_server);
    }
}

void CommandLineSignIn::finish(bool signedIn, const String& text) {
    if (m_finished)
        return;
    m_finished = true;
    m_peer = nullptr;
    SmartPointer<CommandLineSignIn> keep(this);
    signalFinished.send(signedIn, text.c_str());
}

void CommandLineSignIn::slotUserMessage(AuthenticationCode, const char* text) {
    // A message while the connection is not ready yet refuses this sign-in.
    PellixViewerLogic* logic = m_logic.get();
    Peer* peer = m_peer ? m_peer.get() : logic ? logic->m_peer.get() : nullptr;
    if (!m_finished && (!peer || !peer->isReady()))
        finish(false, text ? text : "");
}

} // namespace qen
