// qen::DummyAudioInput: the ramp sent on each application tick while running, start and stop
// toggling only on a change, inputs of other sample formats that never start, and its log lines
// coming at most once a second of frame time while their counts account for every tick.
#include "core/media/qenDummyAudioInput.h"

#include "core/types/qenSmartPointer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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

class DummyAudioInputTest : public qen::test::FrameClockTest {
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

    qen::test::LogLines log;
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
    EXPECT_EQ(log.count(qen::logging::Info, "before signal Audio in Dummy (ticks since the last line: 1)"),
              1);
    EXPECT_EQ(log.count(qen::logging::Info, "Bytes DummyRecorder: 532 (ticks since the last line: 1)"), 1);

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

// The number behind "ticks since the last line: " in text.
uint64_t ticksIn(const std::string& text) {
    const std::string key = "ticks since the last line: ";
    const size_t at = text.find(key);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
}

TEST_F(DummyAudioInputTest, LogsAtMostOnceASecondAndAccountsForEveryTick) {
    struct Case {
        const char* name;
        unsigned ticks;
        double intervalMs; // frame time between ticks
        size_t linesOfEachKind;
    };
    const Case cases[] = {
        // 181 ticks at 60 Hz span exactly 3 s: lines at 0, 1, 2 and 3 s.
        {"60 Hz for 3 s", 181, 1000.0 / 60, 4},
        {"60 Hz for just under 3 s", 180, 1000.0 / 60, 3},
        {"a tick every 999 ms", 5, 999, 3},
        {"a tick every 1500 ms", 4, 1500, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qen::test::LogLines log;
        qen::SmartPointer<DummyAudioInput> input = makeInput(123);
        input->start();
        const uint64_t start = 1000 + uint64_t(100000 * (&c - cases));
        for (unsigned t = 0; t < c.ticks; ++t) {
            beginStep(start + uint64_t(t * c.intervalMs));
            tick();
        }
        input->stop();

        std::vector<uint64_t> before;
        std::vector<std::string> bytes;
        for (const qen::test::LogLines::Line& line : log.lines()) {
            EXPECT_EQ(line.level, qen::logging::Info) << line.text;
            if (line.text.find("before signal Audio in Dummy (") != std::string::npos)
                before.push_back(ticksIn(line.text));
            else if (line.text.find("Bytes DummyRecorder: ") != std::string::npos)
                bytes.push_back(line.text);
            else
                ADD_FAILURE() << "unexpected line " << line.text;
        }
        EXPECT_EQ(before.size(), c.linesOfEachKind);
        ASSERT_EQ(bytes.size(), before.size());
        // Each byte line carries the exact total so far and the same count as its partner.
        uint64_t logged = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_GE(before[i], 1u);
            logged += before[i];
            EXPECT_EQ(ticksIn(bytes[i]), before[i]);
            EXPECT_NE(bytes[i].find("Bytes DummyRecorder: " + std::to_string(532 * logged) + " "),
                      std::string::npos)
                << bytes[i];
        }
        EXPECT_EQ(logged + input->m_logLimit.getHeldBack(), c.ticks);
        EXPECT_EQ(input->m_bytesSent, 532u * c.ticks);
        EXPECT_EQ(received.size(), c.ticks);
        received.clear();
    }
}

} // namespace
