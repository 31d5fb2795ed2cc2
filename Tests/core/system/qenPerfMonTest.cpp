// qen::PerfMon: section runs, nesting limits, mismatched ends, and the halving report, on
// injected clocks; and the system singleton's monitor on the system's own frame time.
#include "core/system/qenPerfMon.h"
#include "core/system/qenSystem.h"

#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace {

using qen::PerfMon;
using qen::PerfSection;

constexpr int64_t kTicksPerMs = 10000;

int64_t g_utcTime;
uint32_t g_frameTime;

int64_t fakeUTCTime() {
    return g_utcTime;
}
uint32_t fakeFrameTime() {
    return g_frameTime;
}

const PerfSection* child(const PerfSection& section, const char* name) {
    auto found = section.children.find(std::string_view(name));
    return found == section.children.end() ? nullptr : found->second.get();
}

class PerfMonTest : public ::testing::Test {
protected:
    // Sets the clocks before the monitor reads them at its construction.
    static PerfMon::TimeSources fakeSources() {
        g_utcTime = 130000000000000000LL;
        g_frameTime = 10000;
        return {fakeUTCTime, fakeFrameTime};
    }

    static void advanceMs(double ms) { g_utcTime += int64_t(ms * kTicksPerMs); }

    // Runs a section for `ms` milliseconds of UTC time.
    static void run(PerfMon& monitor, const char* name, double ms) {
        monitor.begin(name);
        advanceMs(ms);
        monitor.end(name);
    }

    static std::string captureLog(const std::function<void()>& action) {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    // Rebuilds the report by moving the frame time just past the interval.
    static std::string report(PerfMon& monitor) {
        g_frameTime += 2001;
        monitor.updateReport();
        return monitor.getReport();
    }

    PerfMon monitor{fakeSources()};
};

TEST_F(PerfMonTest, AccumulatesRunsOfASection) {
    run(monitor, "A", 3);
    run(monitor, "A", 5);
    const PerfSection* a = child(monitor.getRoot(), "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, 2u);
    EXPECT_EQ(a->total, uint64_t(8 * kTicksPerMs));
    EXPECT_EQ(a->maximum, uint64_t(5 * kTicksPerMs));
    EXPECT_EQ(a->parent, &monitor.getRoot());
    EXPECT_EQ(monitor.getRoot().children.size(), 1u);
    EXPECT_EQ(monitor.getRoot().total, 0u);
}

TEST_F(PerfMonTest, KeepsOneSectionPerParentAndName) {
    monitor.begin("Main");
    run(monitor, "Tick", 1);
    run(monitor, "Queue", 2);
    run(monitor, "Tick", 1);
    monitor.end("Main");
    run(monitor, "Tick", 4);

    const PerfSection* main = child(monitor.getRoot(), "Main");
    ASSERT_NE(main, nullptr);
    const PerfSection* nestedTick = child(*main, "Tick");
    const PerfSection* topTick = child(monitor.getRoot(), "Tick");
    ASSERT_NE(nestedTick, nullptr);
    ASSERT_NE(topTick, nullptr);
    EXPECT_NE(nestedTick, topTick);
    EXPECT_EQ(nestedTick->count, 2u);
    EXPECT_EQ(nestedTick->parent, main);
    EXPECT_EQ(topTick->count, 1u);
    EXPECT_EQ(main->total, uint64_t(4 * kTicksPerMs));
}

TEST_F(PerfMonTest, MismatchedEndIsLoggedAndLeavesTheSectionOpen) {
    monitor.begin("A");
    advanceMs(2);
    EXPECT_EQ(captureLog([&] { monitor.end("B"); }), "[ERROR] [PERFMON] mismatch begin(A) to end(B)\n");
    EXPECT_EQ(child(monitor.getRoot(), "B"), nullptr);
    advanceMs(1);
    monitor.end("A");
    const PerfSection* a = child(monitor.getRoot(), "A");
    EXPECT_EQ(a->count, 1u);
    EXPECT_EQ(a->total, uint64_t(3 * kTicksPerMs));
}

TEST_F(PerfMonTest, RootIsNeverClosed) {
    EXPECT_EQ(captureLog([&] { monitor.end("root"); }),
              "[ERROR] [PERFMON] mismatch begin(root) to end(root)\n");
    EXPECT_EQ(captureLog([&] { monitor.end("A"); }), "[ERROR] [PERFMON] mismatch begin(root) to end(A)\n");
    EXPECT_EQ(monitor.getRoot().count, 0u);
    // The root still takes children, and a child named "root" is an ordinary section.
    run(monitor, "root", 1);
    EXPECT_EQ(child(monitor.getRoot(), "root")->count, 1u);
}

TEST_F(PerfMonTest, RefusesTheThirtyThirdOpenSection) {
    const std::string names[] = {"s1",  "s2",  "s3",  "s4",  "s5",  "s6",  "s7",  "s8",  "s9",  "s10", "s11",
                                 "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19", "s20", "s21", "s22",
                                 "s23", "s24", "s25", "s26", "s27", "s28", "s29", "s30", "s31", "s32"};
    EXPECT_EQ(captureLog([&] {
                  for (const std::string& name : names)
                      monitor.begin(name.c_str());
              }),
              "");
    EXPECT_EQ(captureLog([&] { monitor.begin("s33"); }), "[ERROR] [PERFMON] too much recursion at begin\n");

    const PerfSection* innermost = &monitor.getRoot();
    for (const std::string& name : names)
        innermost = child(*innermost, name.c_str());
    ASSERT_NE(innermost, nullptr);
    EXPECT_TRUE(innermost->children.empty());

    // The innermost open section is still the 32nd: it closes normally.
    EXPECT_EQ(captureLog([&] { monitor.end("s32"); }), "");
    EXPECT_EQ(innermost->count, 1u);
}

TEST_F(PerfMonTest, WallClockSetBackCountsAsARunOfNoTime) {
    monitor.begin("A");
    advanceMs(-1000);
    monitor.end("A");
    const PerfSection* a = child(monitor.getRoot(), "A");
    EXPECT_EQ(a->count, 1u);
    EXPECT_EQ(a->total, 0u);
    EXPECT_EQ(a->maximum, 0u);
}

TEST_F(PerfMonTest, RebuildsTheReportOnlyMoreThan2000MsAfterTheLast) {
    struct Step {
        uint32_t frameTime;
        bool rebuilt;
    };
    const Step steps[] = {
        {12000, false}, // 2000 ms after construction
        {12001, true},
        {14001, false},
        {14002, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.frameTime);
        monitor.begin("A");
        run(monitor, "B", 1);
        monitor.end("A");
        g_frameTime = step.frameTime;
        monitor.updateReport();
        // A rebuild starts the longest runs again.
        EXPECT_EQ(child(*child(monitor.getRoot(), "A"), "B")->maximum == 0, step.rebuilt);
    }
    EXPECT_STREQ(monitor.getReport(), "  * 100.00% 100.00%  1.0ms B\n");
}

TEST_F(PerfMonTest, ReportIntervalSurvivesTheFrameClockWrapping) {
    g_frameTime = 0xFFFFFF00u;
    PerfMon wrapping{PerfMon::TimeSources{fakeUTCTime, fakeFrameTime}};
    wrapping.begin("A");
    run(wrapping, "B", 1);
    wrapping.end("A");
    g_frameTime = 0x700; // 2048 ms later
    wrapping.updateReport();
    EXPECT_STREQ(wrapping.getReport(), "  * 100.00% 100.00%  1.0ms B\n");
}

TEST_F(PerfMonTest, ReportsSharesOfTheWholeAndOfTheParent) {
    // A runs 4 ms: X 3 ms (X1 1.5 ms of it) and Y 1 ms (Y1 0.5 ms of it).
    monitor.begin("A");
    monitor.begin("Y");
    run(monitor, "Y1", 0.5);
    advanceMs(0.5);
    monitor.end("Y");
    monitor.begin("X");
    run(monitor, "X1", 1.5);
    advanceMs(1.5);
    monitor.end("X");
    monitor.end("A");

    // The root has no time of its own: A gets no line and its children one blank of prefix.
    EXPECT_EQ(report(monitor), "  * 75.00% 75.00%  3.0ms X\n"
                               "   * 37.50% 50.00%  1.5ms X1\n"
                               "  * 25.00% 25.00%  1.0ms Y\n"
                               "   * 12.50% 50.00%  0.5ms Y1\n");
}

TEST_F(PerfMonTest, ReportHalvesTotalsAndRestartsMaxima) {
    monitor.begin("A");
    run(monitor, "X", 3);
    run(monitor, "Y", 1);
    monitor.end("A");
    report(monitor);

    const PerfSection* a = child(monitor.getRoot(), "A");
    const PerfSection* x = child(*a, "X");
    EXPECT_EQ(a->total, uint64_t(2 * kTicksPerMs));
    EXPECT_EQ(x->total, uint64_t(1.5 * kTicksPerMs));
    EXPECT_EQ(a->maximum, 0u); // reset although the root writes no line for it
    EXPECT_EQ(x->maximum, 0u);
    EXPECT_EQ(x->count, 1u);

    // Without new runs the shares stay and the longest runs read 0.
    EXPECT_EQ(report(monitor), "  * 75.00% 75.00%  0.0ms X\n"
                               "  * 25.00% 25.00%  0.0ms Y\n");

    // A new run weighs as much as the halved past.
    monitor.begin("A");
    run(monitor, "Y", 1);
    monitor.end("A");
    EXPECT_EQ(report(monitor), "  * 37.50% 37.50%  0.0ms X\n"
                               "  * 62.50% 62.50%  1.0ms Y\n");
}

TEST_F(PerfMonTest, SectionWithoutTimeOfItsOwnPassesItsFractionOn) {
    // A stays open, so its total is 0: B gets no line, and B's children are shared out of B.
    monitor.begin("A");
    monitor.begin("B");
    run(monitor, "C", 1);
    run(monitor, "D", 3);
    monitor.end("B");
    EXPECT_EQ(report(monitor), "   * 25.00% 25.00%  1.0ms C\n"
                               "   * 75.00% 75.00%  3.0ms D\n");
}

TEST_F(PerfMonTest, SectionsAreObjectsWithTheirClassNames) {
    run(monitor, "A", 1);
    EXPECT_STREQ(monitor.getDynamicClassName(), "PerfMon");
    EXPECT_STREQ(monitor.getRoot().getDynamicClassName(), "PerfSection");
    EXPECT_EQ(monitor.getRoot().name, "root");
    EXPECT_EQ(monitor.getRoot().parent, nullptr);
}

class SystemPerfMonTest : public qen::test::SystemTest {};

TEST_F(SystemPerfMonTest, SystemCreatesOneMonitorOnFirstUse) {
    PerfMon* monitor = system().getPerfMon();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(system().getPerfMon(), monitor);
    EXPECT_EQ(monitor->getReferenceCount(), 1);
}

TEST_F(SystemPerfMonTest, SystemMonitorReportsOnTheFrameTime) {
    // Each section lasts until the calendar clock has moved on, so it has a time of its own.
    const auto runUntilTheClockMoves = [](PerfMon& monitor, const char* name) {
        monitor.begin(name);
        const int64_t start = qen::System::getUTCDateTimeStatic();
        while (qen::System::getUTCDateTimeStatic() == start) {
        }
        monitor.end(name);
    };
    PerfMon& monitor = *system().getPerfMon();
    monitor.begin("Main");
    runUntilTheClockMoves(monitor, "Tick");
    monitor.end("Main");

    system().frameTime += 2000;
    monitor.updateReport();
    EXPECT_STREQ(monitor.getReport(), "");

    system().frameTime += 1;
    monitor.updateReport();
    const std::string report = monitor.getReport();
    // Main's own time around Tick may shift the shares; the one line names Tick one level in.
    ASSERT_GE(report.size(), 10u);
    EXPECT_EQ(report.substr(0, 4), "  * ");
    EXPECT_EQ(report.substr(report.size() - 6), " Tick\n");
    EXPECT_EQ(report.find('\n'), report.size() - 1);
}

} // namespace
