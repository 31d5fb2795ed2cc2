// qen::VM: without an installed script engine it runs nothing and says so once, at the first
// script it refuses (a System that runs no script logs nothing); with one it asks the factory for its engine and forwards every buffer unchanged.
#include "core/vm/qenVM.h"

#include "core/types/qenSmartPointer.h"
#include "core/vm/qenScriptEngine.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct RecordedCall {
    std::string text;
    std::string source;
};

// An engine that records what it is given and answers as told.
class RecordingEngine : public qen::ScriptEngine {
public:
    static inline std::vector<RecordedCall> calls;
    static inline bool answer = true;
    bool executeBuffer(const char* text, unsigned int length, const char* sourceName) override {
        calls.push_back({std::string(text, length), sourceName});
        return answer;
    }
};

std::unique_ptr<qen::ScriptEngine> makeRecordingEngine() {
    return std::make_unique<RecordingEngine>();
}

class VMTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingEngine::calls.clear();
        RecordingEngine::answer = true;
    }
    void TearDown() override { qen::setScriptEngineFactory(nullptr); }

    qen::test::LogLines log;
};

TEST_F(VMTest, WithoutEngineSaysSoOnceAndRunsNothing) {
    qen::setScriptEngineFactory(nullptr);
    qen::SmartPointer<qen::VM> vm(new qen::VM());
    EXPECT_EQ(vm->getEngine(), nullptr);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(vm->executeBuffer("std.print(1);", 13, "none"));
    EXPECT_FALSE(vm->executeBuffer("std.print(2);", 13, "none"));
    const std::vector<qen::test::LogLines::Line> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, qen::logging::Warning);
    EXPECT_EQ(lines[0].text, "[WARNING] [SQ] no script engine linked");
}

TEST_F(VMTest, ForwardsToTheInstalledEngine) {
    qen::setScriptEngineFactory(makeRecordingEngine);
    qen::SmartPointer<qen::VM> vm(new qen::VM());
    ASSERT_NE(vm->getEngine(), nullptr);
    EXPECT_TRUE(vm->executeBuffer("abc\0def", 7, "src"));
    RecordingEngine::answer = false;
    EXPECT_FALSE(vm->executeBuffer("x", 1, "other"));
    ASSERT_EQ(RecordingEngine::calls.size(), 2u);
    EXPECT_EQ(RecordingEngine::calls[0].text, std::string("abc\0def", 7));
    EXPECT_EQ(RecordingEngine::calls[0].source, "src");
    EXPECT_EQ(RecordingEngine::calls[1].source, "other");
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
