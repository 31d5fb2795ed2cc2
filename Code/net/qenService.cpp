// qen::Service: registration-independent parts of a port's receiver: the default receive
// operation that opens, feeds and ends sessions, session factories and ticks.
#include "net/qenService.h"

#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootProtocol.h"
#include "net/qenSession.h"

namespace qen {

// Leads the packets of a port to sessions keyed by peer and source port. A session request creates
// one through the factory registered for its ID, a termination request ends it, and other packets
// go to the session's own receive. Factories must therefore be registered before requests for
// their IDs arrive, and ticks can be switched only while a host is set.
Service::Service(const char* name)
    : name(String(name ? name : "")) {}

Service::~Service() {
    // Comes before the maps are cleared, because unregistering ends the sessions and still needs
    // their entries.
    if (host)
        host->unregisterService(this);
    sessions.clear();
    factories.clear();
}

bool Service::packetReceived(Peer* peer, Packet* packet) {
    const short sourcePort = packet->getSourcePort();
    if (sourcePort < 0)
        return false;
    if (packet->getID() == RootProtocol::RequestSession->getID() &&
        packet->fit(RootProtocol::RequestSession)) {
        const short sessionID = short(packet->getInteger("sessionID"));
        SmartPointer<Session> session(createSession(sessionID));
        if (!session) {
            QEN_LOG_WARNING << peer->asLogTag() << "unknown session ID request for service "
                            << getDynamicClassName() << ", sessionID=" << sessionID;
            // The request counts as handled even though no session was opened.
            return true;
        }
        session->sessionID = sessionID;
        session->service = this;
        session->remotePort = sourcePort;
        // The session's fields and its map entry are set before begin runs, so begin can already
        // rely on them.
        peer->registerSession(session.get());
        sessions[{peer, sourcePort}] = session.get();
        session->begin();
        session->begun = true;
        return true;
    }
    auto it = sessions.find({peer, sourcePort});
    if (it == sessions.end())
        return false;
    // The session may end itself inside its receive; it must outlive the call.
    SmartPointer<Session> session(it->second);
    if (packet->getID() == RootProtocol::TerminateSession->getID() &&
        packet->fit(RootProtocol::TerminateSession)) {
        // False because the remote side asked for the end itself; endSessions passes true to tell
        // it.
        session->endSession(false);
        return true;
    }
    if (!session->packetReceived(packet))
        QEN_LOG_WARNING << session->asLogTag() << "packet not handled, packet->getID()=" << packet->getID();
    return true;
}

Session* Service::createSession(short sessionID) {
    auto it = factories.find(sessionID);
    if (it == factories.end()) {
        QEN_LOG_WARNING << "no session factory found for sessionID: " << sessionID;
        return nullptr;
    }
    return it->second->create();
}

void Service::tick() {}

void Service::report(ReportGenerator*) {}

void Service::registerSessionFactory(int sessionID, SessionFactoryBase* factory) {
    factories[sessionID] = factory;
}

void Service::enableTick() {
    // An empty position means not ticking, so a repeated call changes nothing.
    if (host && !tickPosition)
        host->enableServiceTickOn(this);
}

void Service::disableTick() {
    if (host && tickPosition)
        host->disableServiceTickOn(this);
}

void Service::endSessions() {
    while (!sessions.empty()) {
        // Each round starts again from the first entry, since ending a session may change the map.
        // The reference keeps the session alive for the comparison below.
        SmartPointer<Session> session(sessions.begin()->second);
        session->endSession(true);
        // A session whose entry survived its end would loop forever.
        if (!sessions.empty() && sessions.begin()->second == session.get())
            sessions.erase(sessions.begin());
    }
}

} // namespace qen
