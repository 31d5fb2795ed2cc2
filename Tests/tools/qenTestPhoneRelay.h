// qen::test::PhoneRelay: the call service ("phone") of the serving host for tests. Each signed-in
// user's call session names a partner; the relay tells the named partner who named it (an
// all-zero choice tells the previously named partner that the call is over, as does a session
// that ends), and passes audio frames on unchanged while two users have named each other.
// Header-only, so the test server and in-process tests share it.
#pragma once

#include "core/system/qenLogging.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "net/qenSession.h"
#include "phone/qenPhoneClient.h"
#include "phone/qenPhoneProtocol.h"

#include <cstring>
#include <typeinfo>
#include <vector>

namespace qen::test {

class PhoneRelay : public Service {
    QEN_OBJECT(PhoneRelay)

public:
    class CallSession : public Session {
        QEN_OBJECT(CallSession)

    public:
        bool packetReceived(Packet* packet) override {
            return static_cast<PhoneRelay*>(service)->take(this, packet);
        }
        void end() override {
            if (service && partner != GUID())
                static_cast<PhoneRelay*>(service)->announce(partner, GUID());
            partner = GUID();
            Session::end();
        }
        GUID user() const { return peer ? peer->serverUserGUID : GUID(); }

        GUID partner;
    };

    PhoneRelay()
        : Service("phone") {
        registerSessionFactory(PhoneClient::SessionID, new SessionFactory<CallSession>);
    }

    // Frames passed on so far, for the tests.
    uint64_t relayedFrames = 0;

private:
    bool take(CallSession* from, Packet* packet) {
        namespace P = PhoneProtocol::PhoneSession;
        if (packet->getID() == P::SelectPartner->getID()) {
            if (!packet->fit(P::SelectPartner))
                return true;
            GUID named;
            if (const void* bytes = packet->singleGet("partnerGUID", typeid(GUID)))
                std::memcpy(named.data(), bytes, GUID::Size);
            const GUID previous = from->partner;
            from->partner = named;
            if (named != GUID())
                announce(named, from->user());
            else if (previous != GUID())
                announce(previous, GUID());
            return true;
        }
        if (packet->getID() == P::AudioFrame->getID()) {
            if (!packet->fit(P::AudioFrame) || from->partner == GUID())
                return true;
            for (CallSession* to : sessionsOf(from->partner)) {
                if (to->partner != from->user())
                    continue;
                const ConstByteSpan cargo = packet->getCargo();
                SmartPointer<Packet> frame(new Packet(P::AudioFrame, -1));
                frame->setCargo(cargo.data, cargo.length, false);
                frame->setSendImmediately(true);
                sendTo(to, frame.get());
                ++relayedFrames;
            }
            return true;
        }
        return false;
    }

    // Tells every call session of the user that `who` named it (all zero: the call is over).
    void announce(const GUID& user, const GUID& who) {
        for (CallSession* to : sessionsOf(user)) {
            SmartPointer<Packet> packet(new Packet(PhoneProtocol::PhoneSession::SelectPartner, -1));
            packet->set("partnerGUID", who.data(), 1, typeid(GUID));
            sendTo(to, packet.get());
        }
    }

    std::vector<CallSession*> sessionsOf(const GUID& user) {
        std::vector<CallSession*> found;
        for (auto& entry : sessions) {
            auto* session = dynamic_cast<CallSession*>(entry.second);
            if (session && session->peer && session->user() == user)
                found.push_back(session);
        }
        return found;
    }

    void sendTo(CallSession* to, Packet* packet) {
        packet->setDestinationPort(to->remotePort);
        packet->setSourcePort(getPort());
        to->peer->sendPacket(packet, false);
    }
};

} // namespace qen::test
