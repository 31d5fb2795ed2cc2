// qen::PhoneClient::PhoneQuery with fake devices: nothing opens before a call; the tick after a
// call is established opens and starts microphone and speaker with the call's parameters and
// makes the codecs; 20 ms of microphone leave as one frame that is sent at once and decodes with
// libopus; hanging up stops and releases both devices on the next tick; a second call reuses the
// codecs with new devices; frames outside a call, misfits and bad cargo are dropped and only
// silence plays; without a microphone or speaker the call goes on and its window says which is
// missing.
#include "phone/qenPhoneClient.h"

#include "core/media/qenAudioDecoder.h"
#include "core/media/qenAudioEncoder.h"
#include "phone/qenPhoneFixture.h"
#include "support/qenLogLines.h"

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::Packet;
using qen::SmartPointer;
using qen::test::audioFramePacket;
using qen::test::selectPartnerPacket;

std::vector<int16_t> tone(int count) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = int16_t(6000 * std::sin(2 * M_PI * 300.0 * i / 8000));
    return samples;
}

// One 20 ms packet at 8000 Hz made by libopus itself.
std::vector<unsigned char> libopusPacket() {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(8000, 1, OPUS_APPLICATION_VOIP, &error);
    std::vector<unsigned char> packet(1500);
    const std::vector<int16_t> samples = tone(160);
    const opus_int32 n = opus_encode(encoder, samples.data(), 160, packet.data(), opus_int32(packet.size()));
    opus_encoder_destroy(encoder);
    packet.resize(size_t(n > 0 ? n : 0));
    return packet;
}

class PhoneClientTest : public qen::test::PhoneTest {
protected:
    // Alice calls, the server says she accepted: the window is in a call.
    void establishCall() {
        window->slotInitiateCall(alice);
        fromServer(selectPartnerPacket(alice).get());
        ASSERT_TRUE(window->isInCall());
    }
    bool silent(const std::vector<int16_t>& samples) {
        for (int16_t sample : samples)
            if (sample != 0)
                return false;
        return true;
    }
};

TEST_F(PhoneClientTest, NothingOpensBeforeACallAndEarlyFramesAreDropped) {
    const std::vector<unsigned char> packet = libopusPacket();
    for (int tick = 0; tick < 3; ++tick) {
        query->processEvents();
        fromServer(audioFramePacket(packet.data(), unsigned(packet.size())).get());
    }
    // Ringing is not a call: the microphone opens only in a call the user started or accepted.
    fromServer(selectPartnerPacket(bob).get());
    query->processEvents();
    EXPECT_TRUE(devices.inputs.empty());
    EXPECT_TRUE(devices.outputs.empty());
    EXPECT_EQ(query->getEncoder(), nullptr);
    EXPECT_EQ(query->getDecoder(), nullptr);
    EXPECT_EQ(query->getPlaybackBuffers().getSizeInBytes(), 0u);
    std::vector<int16_t> out(160, 7);
    query->slotPlayback(reinterpret_cast<unsigned char*>(out.data()), 103, 160);
    EXPECT_TRUE(silent(out));
}

TEST_F(PhoneClientTest, TheTickAfterTheCallOpensDevicesAndCodecs) {
    establishCall();
    EXPECT_TRUE(devices.inputs.empty()) << "devices open on the tick, not on the announcement";
    query->processEvents();
    ASSERT_EQ(devices.inputs.size(), 1u);
    ASSERT_EQ(devices.outputs.size(), 1u);
    EXPECT_EQ(devices.inputParameters[0].format, 103);
    EXPECT_EQ(devices.inputParameters[0].sampleRate, 8000);
    EXPECT_EQ(devices.inputParameters[0].reserved, 0);
    EXPECT_EQ(devices.outputParameters[0].format, 103);
    EXPECT_EQ(devices.outputParameters[0].sampleRate, 8000);
    EXPECT_EQ(devices.outputParameters[0].reserved, 0);
    EXPECT_EQ(devices.inputs[0]->starts, 1);
    EXPECT_EQ(devices.outputs[0]->starts, 1);
    ASSERT_NE(query->getEncoder(), nullptr);
    ASSERT_NE(query->getDecoder(), nullptr);
    const qen::AudioEncoderParameters& encoder = query->getEncoder()->m_parameters;
    EXPECT_EQ(encoder.sampleRate, 8000);
    EXPECT_EQ(encoder.format, 103);
    EXPECT_EQ(encoder.frameDuration, 1);
    EXPECT_EQ(encoder.bitrate, 8000);
    EXPECT_EQ(query->getDecoder()->m_parameters.sampleRate, 8000);
    EXPECT_EQ(query->getDecoder()->m_parameters.format, 103);

    // Further ticks in the call open nothing more.
    query->processEvents();
    EXPECT_EQ(devices.inputs.size(), 1u);
    EXPECT_EQ(devices.inputs[0]->starts, 1);
}

// A platform without a microphone or a speaker: the call goes on, the call window says which
// could not be opened, the devices are asked for once a call (not on every tick), and the next
// call asks again and clears the notice of the last.
TEST_F(PhoneClientTest, ACallWithoutSoundDevicesGoesOnAndTheWindowSaysWhichAreMissing) {
    const struct {
        bool input, output;
        const char* notice;
    } rows[] = {{false, false, "call-no-sound"},
                {false, true, "call-no-microphone"},
                {true, false, "call-no-speaker"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.notice);
        devices.inputAvailable = row.input;
        devices.outputAvailable = row.output;
        devices.inputAsks = devices.outputAsks = 0;
        qen::test::LogLines log;
        establishCall();
        EXPECT_EQ(window->getNoticeText(), "") << "said before the devices were asked for";
        for (int tick = 0; tick < 3; ++tick)
            query->processEvents();
        EXPECT_EQ(devices.inputAsks, 1);
        EXPECT_EQ(devices.outputAsks, 1);
        EXPECT_EQ(query->getAudioInput() != nullptr, row.input);
        EXPECT_EQ(query->getAudioOutput() != nullptr, row.output);
        EXPECT_TRUE(window->isInCall());
        EXPECT_EQ(window->getStatusText(), qen::GadgetPhoneCall::StatusEstablished);
        EXPECT_EQ(window->getNoticeText(), qen::Object::tr(row.notice));
        EXPECT_TRUE(window->getNoticeActor()->m_visible);
        EXPECT_EQ(log.count(qen::logging::Warning, "call goes on without"), 1);

        // Hanging up clears the notice; the next call asks for the devices again.
        window->slotCancel();
        query->processEvents();
        EXPECT_EQ(window->getNoticeText(), "");
        EXPECT_FALSE(window->getNoticeActor()->m_visible);
        devices.inputAvailable = devices.outputAvailable = true;
        establishCall();
        query->processEvents();
        EXPECT_EQ(devices.inputAsks, 2);
        EXPECT_EQ(devices.outputAsks, 2);
        EXPECT_EQ(window->getNoticeText(), "") << "a call with both devices says nothing";
        window->slotCancel();
        query->processEvents();
        takeAnnouncements();
    }
}

TEST_F(PhoneClientTest, TwentyMillisecondsOfMicrophoneLeaveAsOneFrameAtOnce) {
    establishCall();
    query->processEvents();
    takeAudioFrames();
    devices.inputs[0]->feed(tone(100));
    pump(2);
    EXPECT_TRUE(takeAudioFrames().empty());
    devices.inputs[0]->feed(tone(60));
    pump(2);
    const std::vector<SmartPointer<Packet>> frames = takeAudioFrames();
    ASSERT_EQ(frames.size(), 1u);
    Packet* frame = frames[0].get();
    ASSERT_TRUE(frame->fit(qen::PhoneProtocol::PhoneSession::AudioFrame));
    EXPECT_TRUE(frame->getSendImmediately());
    // The cargo is a plain Opus packet of one 20 ms frame.
    int error = 0;
    OpusDecoder* reference = opus_decoder_create(8000, 1, &error);
    std::vector<int16_t> decoded(4096);
    const qen::ConstByteSpan cargo = frame->getCargo();
    EXPECT_EQ(opus_decode(reference, cargo.data, opus_int32(cargo.length), decoded.data(), 4096, 0), 160);
    opus_decoder_destroy(reference);
}

TEST_F(PhoneClientTest, ReceivedFramesPlayAndHangingUpReleasesDevicesOnTheNextTick) {
    establishCall();
    query->processEvents();
    const std::vector<unsigned char> packet = libopusPacket();
    fromServer(audioFramePacket(packet.data(), unsigned(packet.size())).get());
    EXPECT_EQ(query->getPlaybackBuffers().getSizeInBytes(), 320u);
    const std::vector<int16_t> played = devices.outputs[0]->request(160);
    EXPECT_FALSE(silent(played));
    EXPECT_TRUE(silent(devices.outputs[0]->request(160))) << "an empty queue plays silence";

    window->slotCancel();
    EXPECT_EQ(devices.inputs[0]->stops, 0) << "audio stops on the tick, not in the button";
    query->processEvents();
    EXPECT_FALSE(devices.inputs[0]) << "the microphone is released";
    EXPECT_FALSE(devices.outputs[0]) << "the speaker is released";
    EXPECT_EQ(query->getAudioInput(), nullptr);
    EXPECT_EQ(query->getAudioOutput(), nullptr);
    // Frames after the call are dropped.
    fromServer(audioFramePacket(packet.data(), unsigned(packet.size())).get());
    EXPECT_EQ(query->getPlaybackBuffers().getSizeInBytes(), 0u);
}

TEST_F(PhoneClientTest, HangingUpStopsDevicesThatSomeoneStillHolds) {
    establishCall();
    query->processEvents();
    SmartPointer<qen::test::FakeAudioInput> input(devices.inputs[0].get());
    SmartPointer<qen::test::FakeAudioOutput> output(devices.outputs[0].get());
    fromServer(selectPartnerPacket(GUID()).get());
    query->processEvents();
    EXPECT_EQ(input->stops, 1);
    EXPECT_EQ(output->stops, 1);
    // A stopped microphone that still sends reaches no encoder.
    takeAudioFrames();
    input->feed(tone(320));
    pump(2);
    EXPECT_TRUE(takeAudioFrames().empty());
}

TEST_F(PhoneClientTest, ASecondCallReusesTheCodecsWithNewDevices) {
    establishCall();
    query->processEvents();
    qen::AudioEncoder* encoder = query->getEncoder();
    qen::AudioDecoder* decoder = query->getDecoder();
    window->slotCancel();
    query->processEvents();
    establishCall();
    query->processEvents();
    EXPECT_EQ(query->getEncoder(), encoder);
    EXPECT_EQ(query->getDecoder(), decoder);
    ASSERT_EQ(devices.inputs.size(), 2u);
    ASSERT_EQ(devices.outputs.size(), 2u);
    EXPECT_TRUE(devices.inputs[1]);
    EXPECT_EQ(devices.inputs[1]->starts, 1);
    EXPECT_EQ(devices.outputs[1]->starts, 1);
}

TEST_F(PhoneClientTest, SelectingNoPartnerSendsAZeroGUID) {
    takeAnnouncements();
    query->selectPartner(GUID());
    pump(2);
    EXPECT_EQ(takeAnnouncements(), std::vector<GUID>{GUID()});
}

TEST_F(PhoneClientTest, EncodedFramesAfterTheClientIsGoneSendNothing) {
    client->endClient(nullptr);
    pump(2);
    service->requests.clear();
    const unsigned char bytes[] = {1, 2, 3};
    query->slotEncoded({bytes, 3}, 160);
    pump(2);
    EXPECT_TRUE(service->requests.empty());
}

TEST_F(PhoneClientTest, BadInputIsConsumedWithoutEffect) {
    establishCall();
    query->processEvents();
    const std::string garbage = "\x03\xFF\x00\x01 not opus";
    const std::string oversized(0x1000000 + 1, '\x08');
    struct Case {
        const char* name;
        SmartPointer<Packet> packet;
        bool consumed;
    };
    const Case cases[] = {
        {"SelectPartner too short", qen::test::rawPacket(102, std::string(8, '\0')), true},
        {"SelectPartner with a foreign suffix", qen::test::rawPacket(102, std::string(64, '\1'), 0), true},
        {"AudioFrame with a version suffix", qen::test::rawPacket(101, "abc"), true},
        {"empty AudioFrame", audioFramePacket(nullptr, 0), true},
        {"garbage AudioFrame",
         audioFramePacket(reinterpret_cast<const unsigned char*>(garbage.data()), unsigned(garbage.size())),
         true},
        {"AudioFrame over the cargo limit", qen::test::rawPacket(101, oversized, 0), true},
        {"another message", qen::test::rawPacket(103, ""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Straight into the query, as its port dispatch would hand it over after the link.
        EXPECT_EQ(query->packetReceived(c.packet.get()), c.consumed);
        EXPECT_TRUE(window->isInCall());
        EXPECT_EQ(window->getPartner(), alice);
        EXPECT_EQ(query->getPlaybackBuffers().getSizeInBytes(), 0u);
    }
    std::vector<int16_t> out(160, 7);
    query->slotPlayback(reinterpret_cast<unsigned char*>(out.data()), 103, 160);
    EXPECT_TRUE(silent(out));
}

} // namespace
