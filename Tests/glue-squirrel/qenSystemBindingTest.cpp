// The System's script class: its methods and their argument checks, the tick signal and the main
// queue with script receivers, the touch state, and process control, which scripts get only while
// the VM allows it.
#include "core/system/qenTouchState.h"
#include "qenSqScriptFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace systembindingtest {
namespace {

using qen::logging::Error;
using qen::logging::Warning;
using ::testing::ElementsAre;

// SetUp leaves the script's System object in the root table as "sys", where the later run(),
// printed() and failure() calls of a test find it. Tests connect script receivers through it and
// then call step(), which makes the System send its tick and empty its main queue.
class SystemBindingTest : public qen::test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ASSERT_TRUE(run("import(\"qen.System\"); sys <- qen.System();"));
    }
    void step() { qen::system()->processEvents(0); }
};

TEST_F(SystemBindingTest, MethodsAnswerAndCheckTheirArguments) {
    // Set from C++, because scripts may not change the environment until process control is
    // allowed.
    qen::system()->setEnv("QEN_SCRIPT_TEST", "value");
    EXPECT_THAT(
        printed("std.print(sys.getStaticClassName());"
                "std.print(typeof sys.getTime() + \" \" + (sys.getTime() > 0));"
                "std.print(sys.getNumberOfArguments() + \" \" + (sys.getArgument(0) == null) + \" \" +"
                "sys.hasArgument(\"x\") + \" \" + (sys.getArgumentParameter(\"x\") == null));"
                "std.print(sys.getEnv(\"QEN_SCRIPT_TEST\") + \" \" + (sys.getEnv(\"QEN_NONE\") == null));"
                "std.print(typeof sys.randomUInt());"
                "std.print(sys.getTouchState().getStaticClassName());"
                "std.print(sys.getReferenceCount());"),
        ElementsAre("System", "integer true", "0 true false true", "value true", "integer", "Object", "1"));
    // Each script must fail with exactly its message. The wording tells the cases apart: "static"
    // for a call on the class rather than on an object, "noconstructor" for classes that scripts
    // can neither construct nor clone, "nocopy" for the queue, which scripts can construct but not
    // clone.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"sys.getTime(1);", "invalid argument count on native method call"},
        {"sys.getArgument();", "invalid argument count on native method call"},
        {"qen.System(1);", "invalid argument count on native static method call"},
        {"sys.getclass()();", "constructor called on native noconstructor qen class"},
        {"clone sys;", "clone called on native noconstructor qen class"},
        {"sys.getTouchState().getclass()();", "constructor called on native noconstructor qen class"},
        {"clone sys.getTouchState();", "clone called on native noconstructor qen class"},
        {"sys.signalApplicationTick = 1;", "the index 'signalApplicationTick' does not exist"},
        {"clone sys.deferredMainThreadCall;", "clone called on native nocopy qen class"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.script), c.error) << c.script;
}

TEST_F(SystemBindingTest, MainQueueReadTwiceIsOneQueue) {
    // Two reads of the property must give the same queue: the call is connected through one and
    // looked up through the other. Connecting only stores it, and nothing runs before the first
    // step.
    ASSERT_TRUE(run("runs <- 0; receiver <- { function f() { ::runs++; } };"
                    "local a = sys.deferredMainThreadCall; local b = sys.deferredMainThreadCall;"
                    "std.print(a == b); a.connect(receiver, \"f\");"
                    "std.print(b.isConnected() + \" \" + runs);"));
    // The first step runs the stored call and drops it. The second finds the queue empty, so the
    // count stays 1 where a lasting connection would give 2.
    step();
    step();
    EXPECT_THAT(printed("std.print(runs + \" \" + sys.deferredMainThreadCall.isConnected());"),
                ElementsAre("1 false"));
    // disconnect takes a pending call back out.
    ASSERT_TRUE(run("sys.deferredMainThreadCall.connect(receiver, \"f\");"
                    "sys.deferredMainThreadCall.disconnect(receiver, \"f\");"));
    // The call was taken out before this step, so the count is still 1.
    step();
    EXPECT_THAT(printed("std.print(runs);"), ElementsAre("1"));
}

TEST_F(SystemBindingTest, TickSignalCallsScriptReceiversUntilDisconnected) {
    // The broken receiver is connected between the two working ones, so an emission that stopped
    // at its failure would leave "after" at 0.
    ASSERT_TRUE(run("ticks <- 0; after <- 0;"
                    "ticker <- { function tick() { ::ticks++; } };"
                    "broken <- { };"
                    "late <- { function tick() { ::after++; } };"
                    "sys.signalApplicationTick.connect(ticker, \"tick\");"
                    "sys.signalApplicationTick.connect(broken, \"tick\");"
                    "sys.signalApplicationTick.connect(late, \"tick\");"));
    // Cleared so that the count below covers these two steps alone: one failed call for each tick
    // makes 2.
    log.clear();
    step();
    step();
    // The receiver without the member fails in the log; the others still run.
    EXPECT_EQ(log.count(Error, "[SQ] script receiver without the member"), 2);
    ASSERT_TRUE(run("sys.signalApplicationTick.disconnect(ticker, \"tick\");"
                    "sys.signalApplicationTick.disconnect(broken, \"tick\");"));
    // Only "late" is still connected for this third tick, so ticks stays at 2 and after goes from
    // 2 to 3.
    step();
    EXPECT_THAT(printed("std.print(ticks + \" \" + after);"), ElementsAre("2 3"));
    // One receiver is still connected here, so clear() has something to remove; the result is read
    // from the C++ side.
    ASSERT_TRUE(run("sys.signalApplicationTick.clear();"));
    EXPECT_FALSE(qen::system()->signalApplicationTick.isConnected());
}

TEST_F(SystemBindingTest, ScriptMadeSignalsAndQueuesAreTheirOwn) {
    // Calling the class of an existing queue or signal makes a separate object. The queue holds
    // the same receiver twice and runs both entries, so n goes from 0 to 2, and the send leaves it
    // empty. The signal keeps its receiver after sending, so two sends take n from 2 to 4.
    EXPECT_THAT(printed("import(\"qen.System\");"
                        "local q = sys.deferredMainThreadCall.getclass()();"
                        "local n = 0; local r = { function f() { n++; } };"
                        "q.connect(r, \"f\"); q.connect(r, \"f\"); q.send();"
                        "std.print(n + \" \" + q.isConnected() + \" \" + q.getReferenceCount());"
                        "local s = sys.signalApplicationTick.getclass()();"
                        "s.connect(r, \"f\"); s.send(); s.send(); std.print(n);"),
                ElementsAre("2 false 1", "4"));
}

TEST_F(SystemBindingTest, ProcessControlIsRefusedUnlessAllowed) {
    // Refusal must be the state of a new VM, with no call needed to switch it on.
    ASSERT_FALSE(vm()->isProcessControlAllowed());
    // The arguments hold "secret" or "QEN_SCRIPT" so that the loop below can tell whether a
    // warning repeats them. A warning may name the method but not what the script passed to it.
    const struct {
        const char* script;
        const char* name;
    } cases[] = {
        {"sys.runCommand(\"touch /tmp/qen-script-secret\");", "runCommand"},
        {"sys.setEnv(\"QEN_SCRIPT_SET\", \"secret-value\");", "setEnv"},
        {"sys.unsetEnv(\"QEN_SCRIPT_TEST\");", "unsetEnv"},
        {"sys.exitProcess(3);", "exitProcess"},
    };
    // The refused unsetEnv must leave this value in place, which is checked after the loop.
    qen::system()->setEnv("QEN_SCRIPT_TEST", "kept");
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.script), "process control is not allowed") << c.script;
        // Each method has one row, so a count of 1 holds even with warnings of earlier rows in the
        // log. The "[SQ] " in front matters: "setEnv refused" alone would also match the line for
        // unsetEnv.
        EXPECT_EQ(log.count(Warning, std::string("[SQ] ") + c.name + " refused"), 1) << c.script;
        for (const auto& line : log.lines()) {
            if (line.level == Warning) {
                EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
                EXPECT_EQ(line.text.find("QEN_SCRIPT"), std::string::npos) << line.text;
            }
        }
    }
    EXPECT_STREQ(qen::system()->getEnv("QEN_SCRIPT_TEST"), "kept");
    EXPECT_EQ(qen::system()->getEnv("QEN_SCRIPT_SET"), nullptr);

    // The permission takes effect on the running VM: the same "sys" object now gets through,
    // without a new import.
    vm()->allowProcessControl(true);
    EXPECT_TRUE(run("sys.setEnv(\"QEN_SCRIPT_SET\", \"v\"); sys.unsetEnv(\"QEN_SCRIPT_TEST\");"));
    EXPECT_STREQ(qen::system()->getEnv("QEN_SCRIPT_SET"), "v");
    EXPECT_EQ(qen::system()->getEnv("QEN_SCRIPT_TEST"), nullptr);
}

// Scripts hold the System and leave receivers on its signal and queue: the System still goes,
// and its signals, which outlive its VM, no longer touch the closed VM.
TEST_F(SystemBindingTest, SystemGoesAlthoughScriptsHoldItAndItsSignals) {
    // All of these are root table slots, so they stay alive until the VM closes. They cover a held
    // System, its own signal and queue with receivers connected, and a signal made by the script.
    ASSERT_TRUE(run("keep <- qen.System(); tick <- keep.signalApplicationTick;"
                    "receiver <- { function f() {} };"
                    "tick.connect(receiver, \"f\"); keep.deferredMainThreadCall.connect(receiver, \"f\");"
                    "own <- tick.getclass()(); own.connect(receiver, \"f\");"));
    log.clear();
    qen::System::deinitialize();
    EXPECT_EQ(qen::system(), nullptr);
    EXPECT_EQ(log.count(Warning, "still open references"), 0);
    // Brings a System back, so the test ends with one present, as it began.
    qen::System::initialize();
}

// Runs in the child process of the exit test, so it builds its own System. It must not return: if
// the script fails to end the process, the last two lines give a different output and exit code,
// and the test fails.
void exitFromScript() {
    qen::installScriptEngine();
    qen::System::initialize();
    // Written to stderr because the exit test matches that stream; each emission adds one line.
    qen::system()->signalSyncUnsaved.connect([] { std::fputs("sync-unsaved\n", stderr); });
    qen::system()->getVM()->allowProcessControl(true);
    // An array rather than a pointer, so sizeof gives the length; the 1 taken off is the
    // terminating null.
    const char script[] = "import(\"qen.System\"); qen.System().exitProcess(3); std.print(\"after\");";
    qen::system()->getVM()->executeBuffer(script, sizeof(script) - 1, "exit");
    std::fputs("not ended\n", stderr);
    std::exit(0);
}

// The code 3 is the script's own argument. The anchors demand exactly two lines, so a single
// emission, a third one or "not ended" breaks the match.
TEST(SystemBindingExitTest, ExitProcessSendsSyncUnsavedTwiceAndEnds) {
    EXPECT_EXIT(exitFromScript(), ::testing::ExitedWithCode(3), "^sync-unsaved\nsync-unsaved\n$");
}

} // namespace
} // namespace systembindingtest
