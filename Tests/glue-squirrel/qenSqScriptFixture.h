// qen::test::ScriptFixture: a System whose VM runs scripts through the script engine, with the
// log lines captured; scripts report through std.print (info lines).
#pragma once

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/vm/qenScriptEngine.h"
#include "core/vm/qenVM.h"
#include "glue-squirrel/qenSqVM.h"
#include "glue-squirrel/qenSquirrel.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qen::test {

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        installScriptEngine();
        System::initialize();
        ASSERT_NE(system(), nullptr);
    }
    void TearDown() override {
        System::deinitialize();
        setScriptEngineFactory(nullptr);
    }

    VM* vm() { return system()->getVM(); }
    qenSq::VM* engine() { return dynamic_cast<qenSq::VM*>(vm()->getEngine()); }
    SQVM* engineVM() { return engine()->getEngineVM(); }

    bool run(std::string_view script, const char* source = "test") {
        return vm()->executeBuffer(script.data(), unsigned(script.size()), source);
    }
    // What the script printed, one entry per print; the script must succeed.
    std::vector<std::string> printed(std::string_view script) {
        log.clear();
        EXPECT_TRUE(run(script)) << script << "\n" << errors();
        return texts(logging::Info);
    }
    // The first line of the error report of a script that must fail: "[SQINTERPRETER] <error>".
    std::string failure(std::string_view script) {
        log.clear();
        EXPECT_FALSE(run(script)) << script;
        for (const LogLines::Line& line : log.lines()) {
            const size_t at = line.text.find("[SQINTERPRETER] ");
            if (line.level == logging::Error && at != std::string::npos) {
                std::string text = line.text.substr(at + 16);
                return text.substr(0, text.find('\n'));
            }
        }
        return "(no report)";
    }
    std::vector<std::string> texts(int level) {
        std::vector<std::string> out;
        for (const LogLines::Line& line : log.lines()) {
            if (line.level == level)
                out.push_back(line.text);
        }
        return out;
    }
    std::string errors() {
        std::string out;
        for (const std::string& text : texts(logging::Error))
            out += text + "\n";
        return out;
    }

    LogLines log;
};

} // namespace qen::test
