// qen::Session: one conversation between a remote query and a local service, opened by the
// remote RequestSession and ended by either side. The Peer ticks it while its tick is enabled.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class Packet;
class Peer;
class Service;

class Session : public Object {
    QEN_OBJECT(Session)

public:
    Session();
    ~Session() override;

    virtual void begin();
    virtual void end();
    virtual void tick();
    // True when the packet was handled.
    virtual bool packetReceived(Packet* packet);

    // Ends the session; with notifyRemote a SessionAborted goes to the remote query while the
    // Peer is ready. The session survives until the next main-loop step.
    void endSession(bool notifyRemote);
    // Asks the Peer to tick the session every intervalMs (0: as often as possible).
    void enableTick(unsigned intervalMs);
    bool isSaturated() const;
    String asLogTag() const;

    Service* service = nullptr;
    Peer* peer = nullptr;
    short remotePort = -1;
    short sessionID = -1;
    bool begun = false;
    bool tickActive = false;
    bool checkSaturation = false;
    bool tickWaiting = false;
    uint32_t tickInterval = 0;
    uint32_t lastTick = 0;
};

} // namespace qen
