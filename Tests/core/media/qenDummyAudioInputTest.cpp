// qen::DummyAudioInput: the ramp sent on each application tick while running, start and stop
// toggling only on a change, and inputs of other sample formats that never start.
#include "core/media/qenDummyAudioInput.h"

#include "core/types/qenSmartPointer.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qen::AudioInputParameters;
using qen::DummyAudioInput;
using qen::FormatID;

// Every block the input sent: its format and its samples.
struct Received {
    FormatID format;
    std::vector<int16_t> samples;
};

class DummyAudioInputTest : public qen::test::SystemTest {
protected:
    qen::SmartPointer<DummyAudioInput> makeInput(FormatID format) {
        qen::SmartPointer<DummyAudioInput> input(new DummyAudioInput(AudioInputParameters{format, 48000, 0}));
        input->signalSamples.connect(
            [this](FormatID sampleFormat, const unsigned char* data, unsigned frames) {
                Received block{sampleFormat, std::vector<int16_t>(frames * 2)};
                std::memcpy(block.samples.data(), data, frames * 4);
                received.push_back(block);
            });
        return input;
    }

    void tick() { system().signalApplicationTick.send(); }

    std::vector<Received> received;
};

TEST_F(DummyAudioInputTest, SendsOneStereoRampPerTickWhileRunning) {
    qen::SmartPointer<DummyAudioInput> input = makeInput(123);
    tick();
    EXPECT_TRUE(received.empty());

    qen::test::LogCapture log;
    input->start();
    input->start();
    tick();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].format, 123);
    ASSERT_EQ(received[0].samples.size(), 266u);
    for (unsigned frame = 0; frame < 133; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(received[0].samples[2 * frame], int16_t(frame));
        EXPECT_EQ(received[0].samples[2 * frame + 1], int16_t(frame));
    }
    EXPECT_NE(log.text().find("before signal Audio in Dummy\n"), std::string::npos);
    EXPECT_NE(log.text().find("Bytes DummyRecorder: 532\n"), std::string::npos);

    tick();
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(input->m_bytesSent, 1064u);

    input->stop();
    input->stop();
    tick();
    EXPECT_EQ(received.size(), 2u);
    EXPECT_FALSE(input->m_running);

    input->start();
    tick();
    EXPECT_EQ(received.size(), 3u);
}

TEST_F(DummyAudioInputTest, OtherSampleFormatsNeverStart) {
    for (FormatID format : {103, 0, 204}) {
        SCOPED_TRACE(format);
        qen::SmartPointer<DummyAudioInput> input = makeInput(format);
        input->start();
        tick();
        EXPECT_FALSE(input->m_running);
        EXPECT_TRUE(received.empty());
    }
}

TEST_F(DummyAudioInputTest, RunningInputThatDiesLeavesTheTick) {
    makeInput(123)->start();
    tick(); // a connection left behind would call into the dead input

    EXPECT_TRUE(received.empty());
}

} // namespace
