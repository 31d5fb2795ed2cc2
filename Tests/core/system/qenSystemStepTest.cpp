// qen::System::processEvents on an injected frame clock: the order of the step's phases in the
// foreground and the background, the idle-frame rule, the idle-work budget, the performance
// monitor's sections and the clock reading that is never 0.
#include "core/media/qenImage.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenAlarm.h"
#include "core/system/qenPerfMon.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTrackedObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qen::Alarm;
using qen::PerfSection;
using qen::SmartPointer;
using qen::TaskContext;
using qen::TaskQueue;
using Phases = std::vector<std::string>;

// The receiver of the idle-work delegate: runs whatever the test gives it.
class IdleWorker : public qen::Object {
public:
    int slotIdleWorks(bool first) { return work(first); }
    // Must be set before the delegate can fire, since calling an empty std::function throws;
    // bindIdleWork therefore assigns it before it connects.
    std::function<int(bool)> work;
};

// Drives whole steps from a clock the test sets by hand, so every elapsed time in these tests is
// exact and nothing sleeps.
class SystemStepTest : public qen::test::FrameClockTest {
protected:
    // The time is absolute, not a delta: step(1000) followed by step(1011) puts 11 ms between the
    // two steps.
    void step(uint64_t ms, int flags = 0) {
        setClock(ms);
        system().processEvents(flags);
    }
    // Binds the idle-work delegate to work.
    void bindIdleWork(std::function<int(bool)> work) {
        // Binding again swaps the callable on the same worker, so a test can replace the idle work
        // its SetUp bound, and a step still makes its calls to one receiver.
        worker->work = std::move(work);
        system().delegateIdleWorks.connect(worker.get(), &IdleWorker::slotIdleWorks);
    }
    void TearDown() override {
        // The bound callable usually captures locals of a test body that has already returned, so
        // it is disconnected before the base fixture runs its own teardown.
        system().delegateIdleWorks.clear();
        FrameClockTest::TearDown();
    }

    SmartPointer<IdleWorker> worker{new IdleWorker};
};

// Every phase of a step records itself into one list.
class SystemStepPhaseTest : public SystemStepTest {
protected:
    void SetUp() override {
        SystemStepTest::SetUp();
        queue = new TaskQueue(0, 0);
        alarm = new Alarm;
        // The tick opens the step and seeds the phases after it: one queue task, one deferred call
        // and one timed object per step. Each of those phases therefore leaves a record in every
        // step, while the alarm records only when a test has scheduled it.
        system().signalApplicationTick.connect([this] {
            phases.push_back("tick");
            EXPECT_TRUE(queue->pushLambda([this](TaskContext&) { phases.push_back("queue"); }));
            system().deferredMainThreadCall.add([this] { phases.push_back("deferred"); });
            takeTimedObject();
        });
        alarm->signalAlarm.connect([this] { phases.push_back("alarm"); });
        system().signalSyncUnsaved.connect([this] { phases.push_back("sync"); });
        bindIdleWork([this](bool) {
            phases.push_back("idle");
            return -1;
        });
    }
    // Members are destroyed only with the fixture object, after TearDown has finished, so the
    // queue and the alarm are released here while the base fixture is still set up.
    void TearDown() override {
        queue = nullptr;
        alarm = nullptr;
        SystemStepTest::TearDown();
    }

    // An object whose only reference is a timed one: it dies when the step releases them.
    void takeTimedObject() {
        auto* object = new qen::test::TrackedObject;
        object->onDestroy = [this] { phases.push_back("timed"); };
        object->takeTimedReference();
    }

    Phases phases;
    SmartPointer<TaskQueue> queue;
    SmartPointer<Alarm> alarm;
};

TEST_F(SystemStepPhaseTest, ForegroundStepRunsItsPhasesInOrder) {
    step(1000);
    // Scheduled at 1000, this is due at 1010. The step at 1011 is already past that time, so the
    // alarm belongs to the step being checked.
    alarm->scheduleIn(10);
    // The step at 1000 has recorded its own phases; dropping them leaves the list to the next step
    // alone.
    phases.clear();
    step(1011);
    EXPECT_EQ(phases, (Phases{"tick", "queue", "deferred", "alarm", "timed", "idle"}));
}

TEST_F(SystemStepPhaseTest, BackgroundStepSyncsAndRunsNoIdleWork) {
    step(1000);
    // Switched after the first step, so only the second runs in the background. There "sync" takes
    // its place between the alarms and the release of timed references, and "idle" is missing.
    system().setBackgroundMode(true);
    alarm->scheduleIn(10);
    phases.clear();
    step(1011);
    EXPECT_EQ(phases, (Phases{"tick", "queue", "deferred", "alarm", "sync", "timed"}));
}

TEST_F(SystemStepPhaseTest, WorkPostedByALaterPhaseWaitsForTheNextStep) {
    step(1000);
    // Alarms fire after the deferred calls have drained, so a call posted from here finds its
    // phase already over and stays queued for the step at 1012.
    alarm->signalAlarm.connect(
        [this] { system().deferredMainThreadCall.add([this] { phases.push_back("deferred by alarm"); }); });
    // This outer call is queued before the step, ahead of the one the tick adds. The drain runs
    // the outer call, which appends the inner one, then "deferred", then the inner one, which is
    // why "deferred by deferred" comes second.
    system().deferredMainThreadCall.add([this] {
        // Posted while the queue drains: runs in the same drain.
        system().deferredMainThreadCall.add([this] { phases.push_back("deferred by deferred"); });
    });
    alarm->scheduleIn(10);
    phases.clear();
    step(1011);
    EXPECT_EQ(phases,
              (Phases{"tick", "queue", "deferred", "deferred by deferred", "alarm", "timed", "idle"}));
    phases.clear();
    step(1012);
    // The alarm's call was queued during the previous step and so runs before the one this step's
    // tick adds. The alarm itself is not scheduled again and leaves no record.
    EXPECT_EQ(phases, (Phases{"tick", "queue", "deferred by alarm", "deferred", "timed", "idle"}));
}

TEST_F(SystemStepPhaseTest, TimedReferenceTakenByIdleWorkLivesUntilTheNextStep) {
    // Replaces the idle work bound in SetUp. It runs after the timed references are released, so
    // the object it takes misses that release and survives the step.
    bindIdleWork([this](bool) {
        phases.push_back("idle");
        takeTimedObject();
        return -1;
    });
    step(1000);
    EXPECT_EQ(phases, (Phases{"tick", "queue", "deferred", "timed", "idle"}));
    phases.clear();
    step(1001);
    // Two objects die here: the one idle work took at 1000 and the one this step's tick took. The
    // one idle work takes now is left for a later step.
    EXPECT_EQ(phases, (Phases{"tick", "queue", "deferred", "timed", "timed", "idle"}));
}

TEST_F(SystemStepTest, AlarmDueAtTheStepsMillisecondFiresInTheNextStep) {
    SmartPointer<Alarm> alarm(new Alarm);
    int fired = 0;
    alarm->signalAlarm.connect([&] { ++fired; });
    step(5000);
    // Due at 5000 + 100 = 5100. An alarm fires only when the step's time is past its due time, so
    // equality at 5100 is not enough and 5101 is the first step that fires it.
    alarm->scheduleIn(100);
    step(5100);
    EXPECT_EQ(fired, 0);
    step(5101);
    EXPECT_EQ(fired, 1);
}

TEST_F(SystemStepTest, ClockReadingOfZeroIsReportedAsOne) {
    step(0);
    // The adjusted value reaches both stored times, so the step's start and the frame time still
    // agree.
    EXPECT_EQ(system().frameTime, 1u);
    EXPECT_EQ(system().stepStartTime, 1u);
}

TEST_F(SystemStepTest, StepStoresItsStartTimeAndTheUTCTime) {
    // Zeroed so that a non-zero value afterwards can only come from the step. Exceeding the epoch
    // delta means the reading lies after the start of 1970.
    system().utcTime = 0;
    step(4242);
    EXPECT_EQ(system().stepStartTime, 4242u);
    EXPECT_EQ(system().frameTime, 4242u);
    EXPECT_EQ(system().getUTCDateTimeFast(), system().utcTime);
    EXPECT_GT(system().utcTime, qen::util::UTCEpochDeltaUnixToWindows);
}

// Bit 1 marks an idle frame and bit 2 forbids one. A step turns idle by itself when the last
// change is more than 1000 ms old and the last full step is less than 1000 ms old.
TEST_F(SystemStepTest, IdleFrameRuleAndFlags) {
    struct Case {
        const char* name;
        uint32_t sinceChange;   // frameTime - changeStamp
        uint32_t sinceFullStep; // frameTime - lastFullFrameTime
        int flags;
        int expectedFlags;
        // True only when the screen is unchanged and its full step has come due. Steps that are
        // full because of a recent change leave lastFullFrameTime alone.
        bool recordsFullStep;
    };
    // With a change 1001 ms old, a full step 999 ms ago gives flag 1, while one 1000 ms ago gives
    // a full step and a new stamp. Asking and forbidding together, 3, loses the asking bit and
    // becomes 2. Unrelated bits survive: 4 becomes 4 + 1 = 5.
    const Case cases[] = {
        {"changed within the second", 500, 10, 0, 0, false},
        {"changed exactly 1000 ms ago", 1000, 10, 0, 0, false},
        {"unchanged, full step 999 ms ago", 1001, 999, 0, 1, false},
        {"unchanged, full step 1000 ms ago", 1001, 1000, 0, 0, true},
        {"unchanged, forbidden idle frame", 1001, 10, 2, 2, false},
        {"changing, asked idle frame", 0, 0, 1, 1, false},
        {"asked and forbidden", 0, 0, 3, 2, false},
        {"other bits pass through", 1001, 10, 4, 5, false},
        {"other bits on a full step", 1001, 5000, 8, 8, true},
    };
    // Starting at 100000 keeps both subtractions below from wrapping, as the largest age in the
    // table is 5000.
    uint64_t now = 100000;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const uint32_t frame = uint32_t(now);
        system().changeStamp = frame - row.sinceChange;
        const uint32_t lastFull = frame - row.sinceFullStep;
        system().lastFullFrameTime = lastFull;
        step(now, row.flags);
        EXPECT_EQ(system().frameFlags, row.expectedFlags);
        EXPECT_EQ(system().lastFullFrameTime, row.recordsFullStep ? frame : lastFull);
        now += 10000;
    }
}

TEST_F(SystemStepTest, UnchangedScreenGetsOneFullStepPerSecond) {
    step(1000);
    system().changeStamp = 1000;
    system().lastFullFrameTime = 0;
    Phases kinds;
    // The change at 1000 is not yet over 1000 ms old at 1500 and 2000, so both are full but
    // unrecorded. At 2001 it is, and the full step is stamped. 2500 and 3000 are 499 and 999 ms
    // after that stamp, hence idle; 3001 is exactly 1000 ms after it and is full again.
    for (uint64_t ms : {1500, 2000, 2001, 2500, 3000, 3001, 3016}) {
        step(ms);
        kinds.push_back((system().frameFlags & 1 ? "idle " : "full ") + std::to_string(ms));
    }
    EXPECT_EQ(kinds, (Phases{"full 1500", "full 2000", "full 2001", "idle 2500", "idle 3000", "full 3001",
                             "idle 3016"}));
    EXPECT_EQ(system().lastFullFrameTime, 3001u);
}

TEST_F(SystemStepTest, IdleWorkRunsWithinItsBudgetFromTheStepsStart) {
    struct Call {
        int result;
        uint32_t takesMs;
    };
    struct Case {
        const char* name;
        uint32_t beforeIdleMs; // time the step has used when idle work begins
        std::vector<Call> calls;
        // Most rows list more calls than they expect, so one call too many shows up as a wrong
        // count. Running past the end of the list would make at() throw instead.
        size_t expectedCalls;
    };
    // The elapsed time is checked before each call, not during it. In the first row the fourth
    // call starts at 30 ms and ends at 40. In the fourth, result 5 cuts the budget to 14, the
    // second call starts at 10 and ends at 14, and the loop stops. In the fifth, result 0 at 10 ms
    // restores 31, so a third call runs.
    const Case cases[] = {
        {"keeps going until 31 ms", 0, {{0, 10}, {1, 10}, {2, 10}, {3, 10}, {0, 10}}, 4},
        {"stops at exactly 31 ms", 0, {{0, 31}, {0, 1}}, 1},
        {"called at 30 ms", 0, {{0, 30}, {0, 5}, {0, 1}}, 2},
        {"4 or more lowers the budget to 14 ms", 0, {{5, 10}, {4, 4}, {0, 1}}, 2},
        {"the short budget lasts only after heavy work", 0, {{5, 5}, {0, 5}, {0, 21}, {0, 1}}, 3},
        {"13 ms with the short budget", 0, {{4, 13}, {-1, 0}, {0, 1}}, 2},
        {"a negative result ends at once", 0, {{-1, 0}, {0, 0}}, 1},
        {"a step that used 31 ms runs none", 31, {{0, 0}}, 0},
        {"a step that used 30 ms runs some", 30, {{0, 0}, {0, 1}, {0, 0}}, 2},
    };
    uint64_t now = 100000;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<bool> firstArguments;
        bindIdleWork([&](bool first) {
            firstArguments.push_back(first);
            const Call& call = row.calls.at(firstArguments.size() - 1);
            // Moving the injected clock stands in for the work's duration; the step sees it when
            // it next reads the time.
            advanceClock(call.takesMs);
            return call.result;
        });
        // The handler of the previous row would otherwise stay connected and add its own delay to
        // this step.
        system().signalApplicationTick.clear();
        system().signalApplicationTick.connect([&] { advanceClock(row.beforeIdleMs); });
        step(now);
        ASSERT_EQ(firstArguments.size(), row.expectedCalls);
        // The argument is true for the first call of a step and false for the ones after it.
        for (size_t i = 0; i < firstArguments.size(); ++i)
            EXPECT_EQ(firstArguments[i], i == 0) << "call " << i;
        // Later clock readings within the step do not move its start, which is what the budget is
        // measured from.
        EXPECT_EQ(system().stepStartTime, uint32_t(now));
        now += 100000;
    }
}

TEST_F(SystemStepTest, IdleFrameStillRunsIdleWork) {
    int calls = 0;
    bindIdleWork([&](bool) {
        ++calls;
        return -1;
    });
    // Flag 1 asks for an idle frame, which affects the frame and not the idle work.
    step(1000, 1);
    EXPECT_EQ(system().frameFlags, 1);
    EXPECT_EQ(calls, 1);
}

// Accepts null so that lookups can be chained, and uses find so that asking for a missing section
// does not create it.
const PerfSection* child(const PerfSection* section, std::string_view name) {
    if (!section)
        return nullptr;
    auto found = section->children.find(name);
    return found == section->children.end() ? nullptr : found->second.get();
}

TEST_F(SystemStepTest, StepsAreTimedInNestedMonitorSections) {
    qen::test::LogCapture log;
    bindIdleWork([](bool) { return -1; });
    step(1000);
    step(1016);
    step(1032);
    EXPECT_EQ(log.text(), ""); // no mismatched section
    const PerfSection& root = system().getPerfMon()->getRoot();
    const PerfSection* main = child(&root, "Main");
    ASSERT_NE(main, nullptr);
    // A section is counted when it closes, and Main closes only as the next step begins: three
    // steps give 2. Events opens and closes within a step and so reaches 3.
    EXPECT_EQ(main->count, 2u); // the third is still open
    const PerfSection* other = child(main, "Other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->count, 2u);
    const PerfSection* events = child(main, "Events");
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->count, 3u);
    for (const char* name : {"Tick", "Queue", "Deferred", "Scheduler", "IdleWorks"}) {
        SCOPED_TRACE(name);
        const PerfSection* section = child(events, name);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->count, 3u);
    }
    EXPECT_EQ(events->children.size(), 5u); // no sprite prefetch without a pending sprite
}

// Glyph sprites load through the system's glyph generator, so tests can count the loads.
struct GlyphGenerator {
    // Shared by all tests in the process, so SetUp has to reset it.
    static inline int calls = 0;
    // Ignores the requested size and glyph and always delivers a 4 by 4 image; returning true
    // reports success.
    static bool generate(const qen::IVec2<unsigned>&, unsigned, qen::Image& image) {
        ++calls;
        image.initialize(204, {4, 4});
        return true;
    }
};

class SystemPrefetchTest : public SystemStepTest {
protected:
    void SetUp() override {
        SystemStepTest::SetUp();
        GlyphGenerator::calls = 0;
        system().delegateGenerateGlyph.connect(&GlyphGenerator::generate);
        system().delegateBindFramebuffer.connect(&bindFramebuffer);
        bindings = 0;
    }
    static void bindFramebuffer() { ++bindings; }
    static inline int bindings = 0;

    // Created with the fixture, before SetUp connects the generator. This works because creating a
    // sprite loads no pixels; a step does that later.
    SmartPointer<qen::Sprite> sprite = qen::Sprite::createFromGlyph({8, 12}, 'a');
    SmartPointer<qen::test::RecordingRenderer> renderer{new qen::test::RecordingRenderer};
};

TEST_F(SystemPrefetchTest, SpriteWithoutPixelsLoadsInOneStepAndUploadsInTheNext) {
    step(1000);
    system().prefetchSprite(sprite.get(), renderer.get(), {16, 16});
    // The first step only loads: the sprite has pixels, but no texture exists yet. The upload is
    // left to the step at 1032, which also binds the framebuffer once.
    step(1016);
    EXPECT_EQ(GlyphGenerator::calls, 1);
    EXPECT_TRUE(sprite->hasImageData());
    EXPECT_TRUE(renderer->textures.empty());
    step(1032);
    EXPECT_EQ(bindings, 1);
    EXPECT_EQ(renderer->textures.size(), 1u);
    // The prefetch is done: a new one is taken.
    SmartPointer<qen::Sprite> next = qen::Sprite::createFromGlyph({8, 12}, 'b');
    system().prefetchSprite(next.get(), renderer.get(), {16, 16});
    step(1048);
    EXPECT_EQ(GlyphGenerator::calls, 2);
}

TEST_F(SystemPrefetchTest, DeadRendererOnlyLoadsThePixelsAndDropsThePrefetch) {
    step(1000);
    system().prefetchSprite(sprite.get(), renderer.get(), {16, 16});
    // This was the only reference, so the renderer dies while the prefetch is pending. The step
    // must notice that, load the pixels, and neither bind a framebuffer nor wait for an upload.
    renderer = nullptr;
    step(1016);
    EXPECT_EQ(GlyphGenerator::calls, 1);
    EXPECT_EQ(bindings, 0);
    SmartPointer<qen::Sprite> next = qen::Sprite::createFromGlyph({8, 12}, 'b');
    // A null renderer is accepted too and asks for the pixels alone.
    system().prefetchSprite(next.get(), nullptr, {16, 16});
    step(1032);
    EXPECT_EQ(GlyphGenerator::calls, 2); // the first prefetch was dropped, the second taken
}

TEST_F(SystemPrefetchTest, SpriteThatCannotLoadFreesThePrefetchForTheNext) {
    // The unary plus turns the lambda into a plain function pointer, the same kind of target as
    // the generator it replaces.
    system().delegateGenerateGlyph.connect(
        +[](const qen::IVec2<unsigned>&, unsigned, qen::Image&) { return false; });
    step(1000);
    system().prefetchSprite(sprite.get(), renderer.get(), {16, 16});
    step(1016);
    EXPECT_FALSE(sprite->hasImageData());
    system().delegateGenerateGlyph.connect(&GlyphGenerator::generate);
    SmartPointer<qen::Sprite> next = qen::Sprite::createFromGlyph({8, 12}, 'b');
    system().prefetchSprite(next.get(), renderer.get(), {16, 16});
    step(1032);
    EXPECT_TRUE(next->hasImageData()); // taken: the failed one no longer holds the slot
}

TEST_F(SystemPrefetchTest, IdleAndBackgroundStepsPrefetchNothing) {
    step(1000);
    system().prefetchSprite(sprite.get(), renderer.get(), {16, 16});
    // The idle frame and the background step that follows leave the request pending instead of
    // dropping it, so the foreground step at 1048 can still serve it.
    step(1016, 1); // asks for an idle frame
    EXPECT_EQ(GlyphGenerator::calls, 0);
    system().setBackgroundMode(true);
    step(1032);
    EXPECT_EQ(GlyphGenerator::calls, 0);
    system().setBackgroundMode(false);
    step(1048);
    EXPECT_EQ(GlyphGenerator::calls, 1);
    const PerfSection* events = child(child(&system().getPerfMon()->getRoot(), "Main"), "Events");
    // The section exists only because a prefetch ran; steps with nothing to prefetch do not open
    // it.
    ASSERT_NE(child(events, "SpritePrefetch"), nullptr);
}

TEST_F(SystemStepTest, BackgroundStepOpensNoIdleWorkSection) {
    bindIdleWork([](bool) { return -1; });
    // Set before the first step, because sections stay in the tree once opened and a single
    // foreground step would leave IdleWorks behind.
    system().setBackgroundMode(true);
    step(1000);
    step(1016);
    const PerfSection* events = child(child(&system().getPerfMon()->getRoot(), "Main"), "Events");
    // Checked first, as child returns null for a null parent and the expectation below would then
    // pass without proving anything.
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(child(events, "IdleWorks"), nullptr);
}

} // namespace
