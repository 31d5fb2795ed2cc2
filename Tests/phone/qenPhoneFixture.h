// qen::test::PhoneTest: a call query over a scripted "phone" service on the two-host fixture,
// with a call window linked to it, contact names for two users, and fake microphone and speaker
// bound through the System's audio delegates, so no sound card is needed. The fakes count their
// starts and stops; the fixture keeps them only weakly, so a released device reads null.
#pragma once

#include "core/media/qenAudioInput.h"
#include "core/media/qenAudioOutput.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"
#include "net/qenScriptedService.h"
#include "phone/qenGadgetPhoneCall.h"
#include "phone/qenPhoneClient.h"
#include "phone/qenPhoneProtocol.h"

#include <cstring>
#include <typeinfo>
#include <vector>

namespace qen::test {

class FakeAudioInput : public AudioInput {
    QEN_OBJECT(FakeAudioInput)
public:
    using AudioInput::AudioInput;
    void start() override { ++starts; }
    void stop() override { ++stops; }
    // Sends count frames of 16-bit mono samples as a microphone would.
    void feed(const std::vector<int16_t>& samples) {
        signalSamples.send(FormatID(103), reinterpret_cast<const unsigned char*>(samples.data()),
                           unsigned(samples.size()));
    }
    int starts = 0;
    int stops = 0;
};

class FakeAudioOutput : public AudioOutput {
    QEN_OBJECT(FakeAudioOutput)
public:
    using AudioOutput::AudioOutput;
    void start() override { ++starts; }
    void stop() override { ++stops; }
    // Asks for count frames as a speaker's callback would.
    std::vector<int16_t> request(unsigned count) {
        std::vector<int16_t> samples(count, int16_t(0x5A5A));
        signalAudioRequest.send(reinterpret_cast<unsigned char*>(samples.data()), FormatID(103), count);
        return samples;
    }
    int starts = 0;
    int stops = 0;
};

// Every fake the delegates made, oldest first, held weakly.
struct FakeDevices {
    std::vector<WeakPointer<FakeAudioInput>> inputs;
    std::vector<WeakPointer<FakeAudioOutput>> outputs;
    std::vector<AudioInputParameters> inputParameters;
    std::vector<AudioOutputParameters> outputParameters;

    static FakeDevices*& current() {
        static FakeDevices* devices = nullptr;
        return devices;
    }
    // False: the platform has no such device, and its factory gives none (each ask counted).
    bool inputAvailable = true;
    bool outputAvailable = true;
    int inputAsks = 0;
    int outputAsks = 0;

    static AudioInput* createInput(const AudioInputParameters& parameters) {
        ++current()->inputAsks;
        if (!current()->inputAvailable)
            return nullptr;
        auto* input = new FakeAudioInput(parameters);
        current()->inputs.emplace_back(input);
        current()->inputParameters.push_back(parameters);
        return input;
    }
    static AudioOutput* createOutput(const AudioOutputParameters& parameters) {
        ++current()->outputAsks;
        if (!current()->outputAvailable)
            return nullptr;
        auto* output = new FakeAudioOutput(parameters);
        current()->outputs.emplace_back(output);
        current()->outputParameters.push_back(parameters);
        return output;
    }
    void bind(System& system) {
        current() = this;
        system.delegateCreateAudioInput.connect(&FakeDevices::createInput);
        system.delegateCreateAudioOutput.connect(&FakeDevices::createOutput);
    }
};

inline GUID userNumbered(uint64_t number) {
    GUID guid;
    guid.setWord(0, number);
    guid.setWord(3, number * 0x9E3779B97F4A7C15ull);
    return guid;
}

// A SelectPartner naming the user.
inline SmartPointer<Packet> selectPartnerPacket(const GUID& user) {
    SmartPointer<Packet> packet(new Packet(PhoneProtocol::PhoneSession::SelectPartner, -1));
    packet->set("partnerGUID", user.data(), 1, typeid(GUID));
    return packet;
}

inline SmartPointer<Packet> audioFramePacket(const unsigned char* bytes, unsigned length) {
    SmartPointer<Packet> packet(new Packet(PhoneProtocol::PhoneSession::AudioFrame, -1));
    packet->setCargo(bytes, length, false);
    return packet;
}

class PhoneTest : public ScriptedServiceTest<PhoneClient> {
protected:
    PhoneTest()
        : ScriptedServiceTest("phone") {}

    void SetUp() override {
        ScriptedServiceTest::SetUp();
        devices.bind(system());
        query = new PhoneClient::PhoneQuery(client.get());
        window = new GadgetPhoneCall;
        window->delegateContactName.connect(&PhoneTest::contactName);
        window->linkToQuery(query.get());
        pump(3);
        ASSERT_EQ(service->openedSessions.size(), 1u);
    }
    void TearDown() override {
        window = nullptr;
        query = nullptr;
        FakeDevices::current() = nullptr;
        ScriptedServiceTest::TearDown();
    }

    static String contactName(const GUID& user) {
        if (user == alice)
            return "Alice";
        if (user == bob)
            return "Bob";
        return "someone";
    }

    // Sends the packet from the service to the query's session, and lets it arrive.
    void fromServer(Packet* packet) {
        service->sendTo(serverPeer.get(), query->getPort(), packet);
        pump(2);
    }
    // The partners named in the SelectPartner requests that reached the service since the last
    // call; clears the record.
    std::vector<GUID> takeAnnouncements() {
        std::vector<GUID> named;
        for (ScriptedService::Request& request : service->requests) {
            Packet* packet = request.packet.get();
            if (packet->getID() != PhoneProtocol::PhoneSession::SelectPartner->getID() ||
                !packet->fit(PhoneProtocol::PhoneSession::SelectPartner))
                continue;
            GUID guid;
            std::memcpy(guid.data(), packet->singleGet("partnerGUID", typeid(GUID)), GUID::Size);
            named.push_back(guid);
        }
        service->requests.clear();
        return named;
    }
    // The AudioFrame requests since the last call; clears the record.
    std::vector<SmartPointer<Packet>> takeAudioFrames() {
        std::vector<SmartPointer<Packet>> frames;
        std::vector<ScriptedService::Request> rest;
        for (ScriptedService::Request& request : service->requests) {
            if (request.packet->getID() == PhoneProtocol::PhoneSession::AudioFrame->getID())
                frames.push_back(request.packet);
            else
                rest.push_back(request);
        }
        service->requests = rest;
        return frames;
    }

    static inline const GUID alice = userNumbered(1);
    static inline const GUID bob = userNumbered(2);
    FakeDevices devices;
    SmartPointer<PhoneClient::PhoneQuery> query;
    SmartPointer<GadgetPhoneCall> window;
};

} // namespace qen::test
