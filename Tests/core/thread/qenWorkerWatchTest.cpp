// qen::WorkerWatch: a pool watches for work after a job only while most of its recent gaps
// between jobs were short, a little longer than the longest of them lately; a few gaps as long as
// a frame's make it sleep at once, and a burst after them revives the watch within a few jobs.
#include "core/thread/qenWorkerWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using qen::WorkerWatch;

constexpr int64_t Microsecond = 1'000;
constexpr int64_t Millisecond = 1'000'000;
constexpr int64_t Longest = WorkerWatch::LongestWatch;
constexpr int64_t Slack = WorkerWatch::Slack;

std::vector<int64_t> operator+(std::vector<int64_t> first, const std::vector<int64_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<int64_t> repeat(int count, int64_t gap) {
    return std::vector<int64_t>(size_t(count), gap);
}

TEST(WorkerWatchTest, WatchesWhileMostRecentGapsWereShort) {
    struct Case {
        const char* name;
        std::vector<int64_t> gaps;
        int64_t watchTime;
    };
    const Case cases[] = {
        // Nothing seen yet: the pool sleeps until its gaps say otherwise.
        {"new", {}, 0},
        {"a few short gaps are not yet a burst", repeat(5, 5 * Microsecond), 0},
        // Half again the longest recent gap, and a little room.
        {"burst of 10 us gaps", repeat(6, 10 * Microsecond), 15 * Microsecond + Slack},
        {"burst of no gaps", repeat(24, 0), Slack},
        {"burst of 40 us gaps, capped", repeat(24, 40 * Microsecond), Longest},
        {"a clock that went back counts no gap", repeat(24, -Millisecond), Slack},
        {"gaps just past the longest watch", repeat(24, Longest + 1), 0},
        {"frames 16 ms apart", repeat(24, 16 * Millisecond), 0},
        // One late job among short gaps leaves the watch on; the burst goes on after it.
        {"a burst and one late job", repeat(24, 10 * Microsecond) + repeat(1, 16 * Millisecond),
         15 * Microsecond + Slack},
        {"a burst, then frames", repeat(24, 10 * Microsecond) + repeat(6, 16 * Millisecond), 0},
        {"frames, then a burst", repeat(24, 16 * Millisecond) + repeat(6, 10 * Microsecond),
         15 * Microsecond + Slack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerWatch watch;
        for (int64_t gap : c.gaps)
            watch.record(gap);
        EXPECT_EQ(watch.watchTime(), c.watchTime);
    }
}

// The watch follows a burst whose gaps shrink: the longest recent gap fades, so it watches less.
TEST(WorkerWatchTest, WatchShrinksWithTheGaps) {
    WorkerWatch watch;
    for (int i = 0; i < 8; ++i)
        watch.record(30 * Microsecond);
    EXPECT_EQ(watch.watchTime(), 45 * Microsecond + Slack);
    int64_t previous = watch.watchTime();
    for (int i = 0; i < 40; ++i) {
        watch.record(2 * Microsecond);
        EXPECT_LE(watch.watchTime(), previous);
        previous = watch.watchTime();
    }
    EXPECT_EQ(watch.watchTime(), 3 * Microsecond + Slack);
}

} // namespace
