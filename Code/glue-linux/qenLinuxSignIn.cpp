// qen::LinuxSignIn: the host with its socket transport, the connection with the command line's
// credentials, and the first of ready, user message or close that decides the outcome.
#include "glue-linux/qenLinuxSignIn.h"

#include "core/system/qenLogging.h"
#include "glue-cfs/qenCFSNetwork.h"
#include "glue-linux/qenLinuxPassword.h"
#include "net/qenHost.h"
#include "net/qenNetworkPeer.h"
#include "net/qenPeer.h"
#include "net/qenRootService.h"

#include <string>

namespace qen {

LinuxSignIn::LinuxSignIn(const char* server, const char* login, String& password)
    : m_server(server ? server : "")
    , m_login(login ? login : "")
    , m_password(password)
    , m_host(new Host) {
    wipeLinuxPassword(password);
    m_host->setProductName("pellix");
    SmartPointer<CFSNetwork> network(new CFSNetwork);
    m_host->addNetwork(network.get());
    m_host->signalPeerReady.connect(this, &LinuxSignIn::slotPeerReady);
    m_host->getRootService()->signalUserMessage.connect(this, &LinuxSignIn::slotUserMessage);
}

LinuxSignIn::~LinuxSignIn() {
    wipeLinuxPassword(m_password);
    if (m_peer)
        m_peer->signalClosed.disconnect(this, &LinuxSignIn::slotClosed);
    m_peer = nullptr;
    m_host = nullptr;
}

void LinuxSignIn::slotTick() {
    if (!m_connected)
        connect();
    if (m_host)
        m_host->processEvents();
}

void LinuxSignIn::connect() {
    m_connected = true;
    Peer* peer = m_host->connectTo(m_server.c_str(), false, Host::DefaultPort);
    if (!peer) {
        wipeLinuxPassword(m_password);
        finish(false, "can not connect to " + m_server);
        return;
    }
    m_peer = peer;
    peer->setAuthentication(m_login.c_str(), m_password.c_str());
    wipeLinuxPassword(m_password);
    peer->signalClosed.connect(this, &LinuxSignIn::slotClosed);
}

void LinuxSignIn::finish(bool signedIn, const String& text) {
    if (m_finished)
        return;
    m_finished = true;
    SmartPointer<LinuxSignIn> keep(this);
    signalFinished.send(signedIn, text.c_str());
}

void LinuxSignIn::slotPeerReady(Peer* peer) {
    if (peer != m_peer.get())
        return;
    // "qsp://HOST:PORT", as the transport names the connection.
    String address = peer->getNetworkPeer() ? peer->getNetworkPeer()->address : String();
    const size_t scheme = address.find("://");
    if (scheme != String::npos)
        address = String(address.substr(scheme + 3));
    finish(true, address);
}

void LinuxSignIn::slotUserMessage(AuthenticationCode, const char* text) {
    if (m_peer && !m_peer->isReady())
        finish(false, text ? text : "");
}

void LinuxSignIn::slotClosed() {
    if (m_peer && !m_peer->isReady())
        finish(false, "connection closed (reason " + std::to_string(int(m_peer->closeReason)) + ")");
}

} // namespace qen
