// qen::AudioBuffers: the plain byte read across blocks, the frame read that pads with silence,
// the thinning of a queue that runs long (checked against a second, frame-by-frame model of the
// rule), that a block ending inside a frame never lets a frame read run past its destination,
// that a queue without a frame size refuses frame reads with one warning, and a producer and a
// consumer thread sharing one queue.
#include "core/media/qenAudioBuffers.h"

#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using qen::AudioBuffers;

constexpr qen::FormatID Mono16 = 103;

// count frames of format 103 numbered from first, each frame's value its number.
std::vector<int16_t> ramp(int first, int count) {
    std::vector<int16_t> frames(static_cast<size_t>(count));
    std::iota(frames.begin(), frames.end(), int16_t(first));
    return frames;
}

void push(AudioBuffers& queue, const std::vector<int16_t>& frames) {
    queue.pushBuffer({reinterpret_cast<const unsigned char*>(frames.data()), uint32_t(frames.size() * 2)});
}

// The thinning rule written frame by frame from one block: per frame of excess over half the
// nominal size one group of sixteen may lose its last frame, for groups lying wholly within the
// part of the block the request still wants.
std::vector<int16_t> modelRead(const std::vector<int16_t>& block, unsigned nominal, unsigned frames,
                               size_t& taken) {
    std::vector<int16_t> out;
    const size_t queued = block.size();
    size_t budget = 0;
    if (queued > frames && queued - frames > nominal / 2)
        budget = queued - frames - nominal / 2;
    size_t position = 0;
    while (out.size() < frames) {
        if (position == queued) {
            out.resize(frames, 0);
            break;
        }
        size_t want = std::min(queued - position, size_t(frames) - out.size());
        while (budget > 0 && want >= 16) {
            out.insert(out.end(), block.begin() + long(position), block.begin() + long(position) + 15);
            position += 16;
            want -= 16;
            --budget;
        }
        out.insert(out.end(), block.begin() + long(position), block.begin() + long(position + want));
        position += want;
    }
    taken = position;
    return out;
}

TEST(AudioBuffersTest, FrameReadsPadWithSilenceAndThinLongQueues) {
    struct Case {
        const char* name;
        unsigned nominal;
        int queued; // frames in one block, 0: no block
        unsigned asked;
        size_t expectTaken;
        size_t expectDropped;
    };
    const Case cases[] = {
        {"empty queue: all silence", 8000, 0, 100, 0, 0},
        {"short queue: samples then silence", 8000, 40, 100, 40, 0},
        {"excess of exactly half the bound: untouched", 8000, 100 + 4000, 100, 100, 0},
        {"one frame more: one group thinned", 8000, 100 + 4001, 100, 101, 1},
        {"long queue: only the groups that fit", 8000, 20000, 320, 341, 21},
        {"block shorter than a group: plain copy", 0, 15, 15, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioBuffers queue(Mono16, c.nominal);
        const std::vector<int16_t> block = ramp(1, c.queued);
        if (c.queued)
            push(queue, block);
        std::vector<int16_t> out(c.asked, int16_t(-1));
        queue.getSmartSamples(reinterpret_cast<unsigned char*>(out.data()), c.asked);
        size_t taken = 0;
        EXPECT_EQ(out, modelRead(block, c.nominal, c.asked, taken));
        EXPECT_EQ(taken, c.expectTaken);
        EXPECT_EQ(queue.getSizeInBytes(), (block.size() - taken) * 2);
        // Every frame delivered is a queued one in order, or silence after the last.
        size_t dropped = 0;
        int16_t previous = 0;
        for (int16_t value : out) {
            if (value == 0)
                break;
            dropped += size_t(value - previous - 1);
            previous = value;
        }
        EXPECT_EQ(dropped, c.expectDropped);
    }
}

TEST(AudioBuffersTest, LongQueueOfTheIssueLosesTwentyOneFrames) {
    AudioBuffers queue(Mono16, 8000);
    push(queue, ramp(1, 20000));
    std::vector<int16_t> out(320);
    queue.getSmartSamples(reinterpret_cast<unsigned char*>(out.data()), 320);
    // 21 groups deliver 315 frames from 336, then frames 337 to 341 follow plainly.
    EXPECT_EQ(out[14], 15);
    EXPECT_EQ(out[15], 17);
    EXPECT_EQ(out[314], 335);
    EXPECT_EQ(out[315], 337);
    EXPECT_EQ(out[319], 341);
    EXPECT_EQ(queue.getSizeInBytes(), (20000u - 341u) * 2);
}

TEST(AudioBuffersTest, ByteReadsCrossBlocksInOrder) {
    AudioBuffers queue(Mono16, 8000);
    const unsigned char a[] = {1, 2, 3};
    const unsigned char b[] = {4, 5, 6, 7, 8};
    queue.pushBuffer({a, 3});
    queue.pushBuffer({nullptr, 0});
    queue.pushBuffer({b, 5});
    EXPECT_EQ(queue.getSizeInBytes(), 8u);
    unsigned char out[8] = {};
    EXPECT_EQ(queue.getBytes(out, 8), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), std::string("\1\2\3\4\5\6\7\10", 8));
    EXPECT_EQ(queue.getSizeInBytes(), 0u);

    // More asked than queued: what is there, and the queue is empty.
    queue.pushBuffer({b, 5});
    unsigned char more[16] = {};
    EXPECT_EQ(queue.getBytes(more, 16), 5u);
    EXPECT_EQ(queue.getSizeInBytes(), 0u);
    EXPECT_EQ(queue.getBytes(more, 0), 0u);
}

TEST(AudioBuffersTest, BlocksEndingInsideAFrameNeverOverrunTheDestination) {
    // Three odd blocks of 16-bit frames: a frame read counted by frames would write past the end.
    AudioBuffers queue(Mono16, 8000);
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7};
    queue.pushBuffer({bytes, 3});
    queue.pushBuffer({bytes + 3, 1});
    queue.pushBuffer({bytes + 4, 3});
    unsigned char out[8 + 8];
    std::memset(out, 0xEE, sizeof out);
    queue.getSmartSamples(out, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), std::string("\1\2\3\4\5\6\7\0", 8));
    for (size_t i = 8; i < sizeof out; ++i)
        EXPECT_EQ(out[i], 0xEE) << "byte " << i << " past the destination was written";
}

TEST(AudioBuffersTest, StereoFramesAndFormatsWithoutASize) {
    AudioBuffers stereo(123, 8000);
    EXPECT_EQ(stereo.getBytesPerFrame(), 4u);
    std::vector<unsigned char> out(4 * 10, 0xEE);
    stereo.getSmartSamples(out.data(), 10);
    EXPECT_EQ(out, std::vector<unsigned char>(40, 0));

    // A queue of format 0 is read only by byte; a frame read writes nothing and warns once,
    // however often an audio callback repeats it.
    qen::test::LogLines log;
    AudioBuffers raw(0, 0);
    EXPECT_EQ(raw.getBytesPerFrame(), 0u);
    const unsigned char held[] = {1, 2, 3, 4};
    raw.pushBuffer({held, 4});
    unsigned char guard[4] = {9, 9, 9, 9};
    for (int call = 0; call < 100; ++call)
        raw.getSmartSamples(guard, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(guard), 4), "\t\t\t\t");
    EXPECT_EQ(raw.getSizeInBytes(), 4u);
    EXPECT_EQ(log.count(qen::logging::Warning, "without a size"), 1);
    EXPECT_EQ(log.lines().size(), 1u);
}

// One thread pushes 10 ms blocks of 48 kHz stereo frames numbered from 1 while another plays
// 5 s of them in reads of 256 frames. Whatever the interleaving, the frames arrive in order,
// none twice, only single frames are thinned away, at most one for each fifteen a read
// delivers, and every frame pushed is delivered, dropped or still queued.
TEST(AudioBuffersTest, ProducerAndConsumerThreadsShareAQueue) {
    constexpr unsigned Rate = 48000;
    constexpr unsigned Block = Rate / 100;
    constexpr unsigned Blocks = 500; // 5 s
    constexpr unsigned Read = 256;
    constexpr unsigned Reads = (Blocks * Block + Read - 1) / Read;
    AudioBuffers queue(123, Rate);
    ASSERT_EQ(queue.getBytesPerFrame(), 4u);

    // A frame is one 32-bit number across its two 16-bit channels; 0 is padding.
    std::thread producer([&queue] {
        std::vector<uint32_t> block(Block);
        for (unsigned b = 0; b < Blocks; ++b) {
            std::iota(block.begin(), block.end(), b * Block + 1);
            queue.pushBuffer({reinterpret_cast<const unsigned char*>(block.data()), Block * 4});
        }
    });
    std::vector<std::vector<uint32_t>> played(Reads, std::vector<uint32_t>(Read));
    std::thread consumer([&queue, &played] {
        for (std::vector<uint32_t>& read : played)
            queue.getSmartSamples(reinterpret_cast<unsigned char*>(read.data()), Read);
    });
    producer.join();
    consumer.join();

    uint64_t delivered = 0;
    uint64_t dropped = 0;
    uint32_t last = 0;
    for (size_t r = 0; r < played.size(); ++r) {
        SCOPED_TRACE("read " + std::to_string(r));
        uint64_t deliveredHere = 0;
        uint64_t droppedHere = 0;
        bool padding = false;
        for (uint32_t number : played[r]) {
            if (number == 0) {
                padding = true;
                continue;
            }
            // Silence only ever pads the end of a read.
            ASSERT_FALSE(padding) << "frame " << number << " after padding";
            ASSERT_GT(number, last) << "out of order or twice";
            ASSERT_LE(number - last, 2u) << "more than one frame dropped at once";
            droppedHere += number - last - 1;
            ++deliveredHere;
            last = number;
        }
        EXPECT_LE(droppedHere * 15, deliveredHere);
        delivered += deliveredHere;
        dropped += droppedHere;
    }
    EXPECT_EQ(delivered + dropped, last);
    EXPECT_EQ(delivered + dropped + queue.getSizeInBytes() / 4, uint64_t(Blocks) * Block);
}

} // namespace
