// qen::installScriptEngine: once installed before System::initialize(), the System's VM runs
// scripts through a qenSq::VM (its root table holding "std"), and each System gets a VM of its
// own.
#include "glue-squirrel/qenSquirrel.h"

#include "core/system/qenSystem.h"
#include "core/vm/qenScriptEngine.h"
#include "core/vm/qenVM.h"
#include "glue-squirrel/qenSqVM.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// SetUp sets the engine factory before initialize(), because the System makes its VM there.
// TearDown goes in reverse: the System first, then the factory, so a later test in this process
// starts without one.
class SquirrelSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        qen::installScriptEngine();
        qen::System::initialize();
        ASSERT_NE(qen::internal::g_system, nullptr);
    }
    void TearDown() override {
        qen::System::deinitialize();
        qen::setScriptEngineFactory(nullptr);
    }
    bool run(const char* script, const char* source) {
        return qen::internal::g_system->getVM()->executeBuffer(script, unsigned(std::strlen(script)), source);
    }

    qen::test::LogLines log;
};

TEST_F(SquirrelSystemTest, SystemVMRunsScriptsThroughTheEngine) {
    qen::VM* vm = qen::internal::g_system->getVM();
    ASSERT_NE(vm, nullptr);
    auto* engine = dynamic_cast<qenSq::VM*>(vm->getEngine());
    ASSERT_NE(engine, nullptr);
    // The raw engine handle must lead back to the same wrapper, which is how code given only that
    // handle finds its VM.
    EXPECT_EQ(qenSq::VM::fromEngineVM(engine->getEngineVM()), engine);

    EXPECT_TRUE(run("std.print(\"from the system \" + std.format(\"%d\", 7));", "system"));
    EXPECT_EQ(log.count(qen::logging::Info, "from the system 7"), 1);
    // A syntax error fails before the script runs and is logged with source name and line, hence
    // "bad:1:". The next script compiles and fails while running, so its line has the other tag.
    EXPECT_FALSE(run("local x = ;", "bad"));
    EXPECT_EQ(log.count(qen::logging::Error, "[SQCOMPILER] bad:1:"), 1);
    EXPECT_FALSE(run("std.nothing();", "missing"));
    EXPECT_EQ(log.count(qen::logging::Error, "[SQINTERPRETER] "), 1);
    EXPECT_EQ(log.count(qen::logging::Warning, "[SQ] no script engine linked"), 0);
}

TEST_F(SquirrelSystemTest, EverySystemGetsAFreshVM) {
    ASSERT_TRUE(run("counter <- 1;", "first"));
    qen::System::deinitialize();
    qen::System::initialize();
    // The increment reads the slot first, so it fails unless the first System's root table
    // survived. A plain "counter <- 1" would succeed in either case.
    EXPECT_FALSE(run("counter++;", "second"));
    EXPECT_EQ(log.count(qen::logging::Error, "[SQINTERPRETER] the index 'counter' does not exist"), 1);
}

} // namespace
