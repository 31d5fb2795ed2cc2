// qen::Service: the receiving end of a port on the packet host, with the sessions that remote
// queries open on it (qen::Session, qenSession.h). A named service is found by the remote side
// through the root protocol's name resolution.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <list>
#include <optional>
#include <utility>

namespace qen {

class Host;
class Packet;
class Peer;
class ReportGenerator;
class Session;

class Service : public Object {
    QEN_OBJECT(Service)

public:
    // Makes a new session of the kind registered for one session ID.
    class SessionFactoryBase : public Object {
        QEN_OBJECT(SessionFactoryBase)

    public:
        virtual Session* create() = 0;
    };

    // A factory that makes sessions of class S.
    template <class S>
    class SessionFactory : public SessionFactoryBase {
    public:
        Session* create() override { return new S; }
    };

    // A null name leaves the service unnamed. The service is not registered yet.
    explicit Service(const char* name);
    // Unregisters from the host (ending the sessions) when still registered.
    ~Service() override;

    // True when the packet was handled. The default opens, feeds and ends sessions.
    virtual bool packetReceived(Peer* peer, Packet* packet);
    // The new session for the ID, or null.
    virtual Session* createSession(short sessionID);
    // Called once per host pump while the tick is enabled.
    virtual void tick();
    virtual void report(ReportGenerator* generator);

    // Registers the factory for a session ID, replacing an earlier one.
    void registerSessionFactory(int sessionID, SessionFactoryBase* factory);

    // The service must be registered.
    void enableTick();
    void disableTick();
    // Ends every session, telling the remote side.
    void endSessions();

    short getPort() const { return port; }
    Host* getHost() const { return host; }
    const String& getName() const { return name; }
    std::size_t getSessionCount() const { return sessions.size(); }

    Host* host = nullptr;
    String name;
    // By (peer, remote port).
    Map<std::pair<Peer*, short>, Session*> sessions;
    short port = -1;
    // The service's place in the host's list of ticking services; empty while not ticking.
    std::optional<std::list<Service*>::iterator> tickPosition;
    // When set before registration, the host enables the tick as it registers the service.
    bool wantsTick = false;
    Map<int, SmartPointer<SessionFactoryBase>> factories;
};

} // namespace qen
