// qenSq::VM: the root table holds only "std"; print and error output reach the log at levels 0
// and 2, cut at a character boundary past the 2048-byte buffer; compiler errors and uncaught
// run-time errors are logged as one "[SQCOMPILER] " line and one "[SQINTERPRETER] " report
// (call stack, locals of every type, secrets hidden, long strings cut, control characters
// escaped, the whole capped at 64 KiB); scripts compute as the engine should (64-bit integers,
// single-precision floats, the string library's format); executeBuffer leaves the engine stack
// as it found it and survives empty buffers, NUL bytes and a null source name.
#include "glue-squirrel/qenSqVM.h"

#include "support/qenLogLines.h"
#include "support/qenSecretSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using qen::test::LogLines;

class SqVMTest : public ::testing::Test {
protected:
    bool run(std::string_view script, const char* source = "test") {
        return vm.executeBuffer(script.data(), unsigned(script.size()), source);
    }
    // The texts of the captured lines at `level` (level prefix included, as the log sends them).
    std::vector<std::string> texts(int level) {
        std::vector<std::string> out;
        for (const LogLines::Line& line : log.lines()) {
            if (line.level == level)
                out.push_back(line.text);
        }
        return out;
    }
    // The one report logged, split into its lines.
    std::vector<std::string> reportLines() {
        std::vector<std::string> reports;
        for (const std::string& text : texts(qen::logging::Error)) {
            if (text.find("[SQINTERPRETER] ") != std::string::npos)
                reports.push_back(text);
        }
        EXPECT_EQ(reports.size(), 1u);
        std::vector<std::string> lines;
        if (reports.empty())
            return lines;
        size_t start = 0;
        const std::string& report = reports.front();
        while (start <= report.size()) {
            const size_t end = report.find('\n', start);
            lines.push_back(report.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return lines;
    }
    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        for (const std::string& candidate : lines) {
            if (candidate == line)
                return true;
        }
        return false;
    }
    // The info lines a script printed.
    std::vector<std::string> printed(std::string_view script) {
        log.clear();
        EXPECT_TRUE(run(script)) << script;
        return texts(qen::logging::Info);
    }

    LogLines log;
    qenSq::VM vm;
};

TEST_F(SqVMTest, RootTableHoldsOnlyTheStandardLibraries) {
    SQVM* v = vm.getEngineVM();
    sq_pushroottable(v);
    EXPECT_EQ(sq_getsize(v, -1), 1);
    sq_pushstring(v, "std", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(v, -2)));
    ASSERT_EQ(sq_gettype(v, -1), OT_TABLE);
    // Base ("print", "_version_"), math ("sqrt", "PI") and string ("format", "regexp").
    for (const char* name : {"print", "error", "_version_", "sqrt", "PI", "format", "regexp"}) {
        sq_pushstring(v, name, -1);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_rawget(v, -2))) << name;
        sq_pop(v, 1);
    }
    // Nothing of the I/O or system libraries.
    for (const char* name : {"dofile", "getenv", "system", "file", "blob"}) {
        sq_pushstring(v, name, -1);
        EXPECT_TRUE(SQ_FAILED(sq_rawget(v, -2))) << name;
    }
    sq_pop(v, 2);
    EXPECT_EQ(sq_gettop(v), 0);
    EXPECT_FALSE(run("print(\"x\");"));
    EXPECT_EQ(log.count(qen::logging::Error, "[SQINTERPRETER] the index 'print' does not exist"), 1);
}

TEST_F(SqVMTest, PrintLogsInfoAndErrorLogsError) {
    EXPECT_TRUE(run("std.print(\"hello \" + (6*7)); std.error(\"E1\");"));
    EXPECT_EQ(texts(qen::logging::Info), std::vector<std::string>{"hello 42"});
    EXPECT_EQ(texts(qen::logging::Error), std::vector<std::string>{"[ERROR] E1"});
}

TEST_F(SqVMTest, ScriptsComputeWithTheEnginesNumbers) {
    const struct {
        const char* script;
        const char* printed;
    } cases[] = {
        {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } std.print(fib(20));", "6765"},
        {"std.print(std.format(\"%d-%s\", 7, \"x\"));", "7-x"},
        // 64-bit script integers: no 32-bit wrap.
        {"std.print(2147483647 + 1);", "2147483648"},
        {"std.print(std._intsize_ + \" \" + std._floatsize_);", "8 4"},
        // Single precision: 0.1 + 0.2 prints as float arithmetic does.
        {"std.print(std.format(\"%.9f\", 0.1 + 0.2));", "0.300000012"},
        {"std.print(std.sqrt(16));", "4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed(c.script), std::vector<std::string>{c.printed}) << c.script;
}

TEST_F(SqVMTest, CompilerErrorIsOneLineWithSourceLineAndColumn) {
    EXPECT_FALSE(run("local x = ;", "bad"));
    const std::vector<std::string> errors = texts(qen::logging::Error);
    ASSERT_EQ(errors.size(), 1u);
    // Line 1, column 11: the ';' where an expression should stand.
    EXPECT_EQ(errors[0], "[ERROR] [SQCOMPILER] bad:1:11: expression expected");
    EXPECT_TRUE(texts(qen::logging::Info).empty());
}

TEST_F(SqVMTest, SyntaxErrorsDeepInsideStatementsAreReportedOnce) {
    // Errors inside a loop body, a nested function and a class: the compiler leaves frames that
    // hold memory (LeakSanitizer checks the whole run for what they would leak).
    const char* const scripts[] = {
        "for (local i = 0; i < 3; i++) { local x = ; }",
        "function outer() { local f = function() { return [1, 2, }; }",
        "class K { function m() { foreach (a in b) { switch (a) { case : } } } }",
        "local t = { a = 1, b = [1, 2, 3], c = @(x) x + };",
    };
    for (const char* script : scripts) {
        log.clear();
        EXPECT_FALSE(run(script, "nested")) << script;
        EXPECT_EQ(log.count(qen::logging::Error, "[SQCOMPILER] nested:1:"), 1) << script;
    }
}

TEST_F(SqVMTest, MissingFunctionIsReportedFromTheFailingFunction) {
    EXPECT_FALSE(
        run("function outer() {\n  inner();\n}\nfunction inner() {\n  nowhere();\n}\nouter();", "calls"));
    const std::vector<std::string> lines = reportLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "[ERROR] [SQINTERPRETER] the index 'nowhere' does not exist");
    EXPECT_EQ(lines[1], "CALLSTACK:");
    EXPECT_EQ(lines[2], "* FUNCTION inner() [calls:5]");
    EXPECT_EQ(lines[3], "* FUNCTION outer() [calls:2]");
    EXPECT_EQ(lines[4], "* FUNCTION main() [calls:7]");
}

TEST_F(SqVMTest, WorkedReportShowsCallStackAndLocals) {
    EXPECT_FALSE(run("function update() {\n local i = 3;\n throw \"boom\";\n}\nupdate();", "demo"));
    const std::vector<std::string> lines = reportLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[ERROR] [SQINTERPRETER] boom");
    EXPECT_EQ(lines[1], "CALLSTACK:");
    EXPECT_EQ(lines[2], "* FUNCTION update() [demo:3]");
    EXPECT_TRUE(contains(lines, "LOCALS:"));
    EXPECT_TRUE(contains(lines, "* [i] INTEGER 3"));
}

TEST_F(SqVMTest, LocalsOfEveryTypeAreShown) {
    EXPECT_FALSE(run("class K {}\n"
                     "function f() {\n"
                     "  local b = true, f = 0.5, s = \"ab\", t = {}, a = [], n = null, c = function() {};\n"
                     "  local nc = std.print, k = K, inst = K(), w = inst.weakref(), big = 6000000000;\n"
                     "  throw \"types\";\n"
                     "}\n"
                     "f();"));
    const std::vector<std::string> lines = reportLines();
    for (const char* expected :
         {"* [b] BOOL true", "* [f] FLOAT 0.5", "* [s] STRING \"ab\"", "* [t] TABLE", "* [a] ARRAY",
          "* [n] NULL", "* [c] CLOSURE", "* [nc] NATIVECLOSURE", "* [k] CLASS", "* [inst] INSTANCE",
          "* [w] WEAKREF", "* [big] INTEGER 6000000000"}) {
        EXPECT_TRUE(contains(lines, expected)) << expected;
    }
}

TEST_F(SqVMTest, NonStringErrorIsUnknown) {
    EXPECT_FALSE(run("throw {};"));
    const std::vector<std::string> lines = reportLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[ERROR] [SQINTERPRETER] unknown");
}

TEST_F(SqVMTest, CaughtErrorsAreNotReported) {
    EXPECT_TRUE(run("try { throw \"inside\"; } catch (e) { std.print(\"caught \" + e); }"));
    EXPECT_EQ(texts(qen::logging::Info), std::vector<std::string>{"caught inside"});
    EXPECT_TRUE(texts(qen::logging::Error).empty());
}

TEST_F(SqVMTest, SecretLocalsNeverReachTheLog) {
    qen::test::SecretLogCheck secrets;
    for (const char* secret : {"hunter2-pass", "482913", "s3cr3t-value", "tok-0xfeed"})
        secrets.secret(secret);
    // Names that mark secrets, in any letter case, whatever the value's type.
    EXPECT_FALSE(run("function signIn() {\n"
                     "  local password = \"hunter2-pass\", PIN = 482913, Secret = \"s3cr3t-value\";\n"
                     "  local tOkEn = \"tok-0xfeed\", user = \"alice\";\n"
                     "  throw \"sign-in failed\";\n"
                     "}\n"
                     "signIn();"));
    const std::vector<std::string> lines = reportLines();
    for (const char* expected : {"* [password] <hidden>", "* [PIN] <hidden>", "* [Secret] <hidden>",
                                 "* [tOkEn] <hidden>", "* [user] STRING \"alice\""}) {
        EXPECT_TRUE(contains(lines, expected)) << expected;
    }
    secrets.check(); // in no form on standard output, where every log line goes
}

TEST_F(SqVMTest, StringLocalsAreCutAndEscaped) {
    EXPECT_FALSE(run("function f() {\n"
                     "  local ctl = \"a\\nb\\tc\\x01\\\"q\\\\\";\n"
                     "  local long = \"\";\n"
                     "  for (local i = 0; i < 300; i++) long += \"\\xC3\\xA9\";\n"
                     "  throw \"cut\";\n"
                     "}\n"
                     "f();"));
    const std::vector<std::string> lines = reportLines();
    EXPECT_TRUE(contains(lines, "* [ctl] STRING \"a\\nb\\tc\\x01\\\"q\\\\\""));
    // 128 two-byte characters fill the 256 bytes exactly; the cut is marked after the quotes.
    std::string shown;
    for (int i = 0; i < 128; ++i)
        shown += "\xC3\xA9";
    EXPECT_TRUE(contains(lines, "* [long] STRING \"" + shown + "\"\xE2\x80\xA6"));
}

TEST_F(SqVMTest, LongStringLocalIsNeverCutInsideACharacter) {
    // A one-byte character first shifts every three-byte character across the 256-byte mark.
    EXPECT_FALSE(run("function f() {\n"
                     "  local s = \"a\";\n"
                     "  for (local i = 0; i < 100; i++) s += \"\\xE2\\x82\\xAC\";\n"
                     "  throw \"cut\";\n"
                     "}\n"
                     "f();"));
    std::string shown = "a";
    for (int i = 0; i < 85; ++i) // 1 + 85 * 3 = 256
        shown += "\xE2\x82\xAC";
    EXPECT_TRUE(contains(reportLines(), "* [s] STRING \"" + shown + "\"\xE2\x80\xA6"));
    log.clear();
    EXPECT_FALSE(run("function f() {\n"
                     "  local s = \"ab\";\n"
                     "  for (local i = 0; i < 100; i++) s += \"\\xE2\\x82\\xAC\";\n"
                     "  throw \"cut\";\n"
                     "}\n"
                     "f();"));
    shown = "ab";
    for (int i = 0; i < 84; ++i) // 2 + 84 * 3 = 254: the 85th would end at byte 257
        shown += "\xE2\x82\xAC";
    EXPECT_TRUE(contains(reportLines(), "* [s] STRING \"" + shown + "\"\xE2\x80\xA6"));
}

TEST_F(SqVMTest, ReportOfADeepRecursionIsCappedAt64KiB) {
    EXPECT_FALSE(run(
        "function down(n) { if (n == 0) throw \"bottom\"; return down(n - 1) + 1; }\ndown(4000);", "deep"));
    const std::vector<std::string> errors = texts(qen::logging::Error);
    ASSERT_EQ(errors.size(), 1u);
    const std::string& report = errors[0];
    const std::string prefix = "[ERROR] ";
    EXPECT_EQ(report.size() - prefix.size(), 64u * 1024u);
    EXPECT_EQ(report.substr(report.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(report.find("[ERROR] [SQINTERPRETER] bottom\nCALLSTACK:\n* FUNCTION down() [deep:1]\n"), 0u);
}

TEST_F(SqVMTest, LongPrintIsCutAtACharacterBoundary) {
    const struct {
        const char* script;
        size_t length;
    } cases[] = {
        // Fits: 2047 bytes and the terminating zero.
        {"local s = \"\"; for (local i = 0; i < 2047; i++) s += \"a\"; std.print(s);", 2047},
        // The two-byte character at bytes 2046 and 2047 would be split: it goes.
        {"local s = \"\"; for (local i = 0; i < 2046; i++) s += \"a\"; std.print(s + \"\\xC3\\xA9\");", 2046},
        // 682 three-byte characters make 2046 bytes; the 683rd does not fit.
        {"local s = \"\"; for (local i = 0; i < 700; i++) s += \"\\xE2\\x82\\xAC\"; std.print(s);", 2046},
        {"local s = \"\"; for (local i = 0; i < 5000; i++) s += \"ab\"; std.error(s);", 2047},
    };
    for (const auto& c : cases) {
        log.clear();
        EXPECT_TRUE(run(c.script)) << c.script;
        const std::vector<LogLines::Line> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.script;
        const std::string text =
            lines[0].level == qen::logging::Error ? lines[0].text.substr(8) : lines[0].text;
        EXPECT_EQ(text.size(), c.length) << c.script;
        const unsigned char last = static_cast<unsigned char>(text.back());
        EXPECT_TRUE(last < 0x80 || last == 0xAC || last == 0xA9) << c.script; // ends on a whole character
    }
}

TEST_F(SqVMTest, ExecuteBufferLeavesTheEngineStackAsItFoundIt) {
    const struct {
        std::string_view script;
        bool succeeds;
    } cases[] = {
        {"return 5;", true},
        {"local a = [1, 2, 3]; a.append(4);", true},
        {"local x = ;", false},
        {"throw \"run-time\";", false},
        {"function f() { return g(); } f();", false},
        {"", true},
        {std::string_view("std.print(1);\0 garbage after the zero byte", 44), true},
        {std::string_view("\0\0\0", 3), true},
    };
    SQVM* v = vm.getEngineVM();
    sq_pushinteger(v, 99); // something of the caller's on the stack
    for (const auto& c : cases) {
        const SQInteger before = sq_gettop(v);
        EXPECT_EQ(run(c.script), c.succeeds) << c.script;
        EXPECT_EQ(sq_gettop(v), before) << c.script;
    }
    SQInteger value = 0;
    sq_getinteger(v, -1, &value);
    EXPECT_EQ(value, 99);
    sq_pop(v, 1);
}

TEST_F(SqVMTest, NullTextAndNullSourceNameAreHarmless) {
    EXPECT_TRUE(vm.executeBuffer(nullptr, 0, "none"));
    EXPECT_TRUE(vm.executeBuffer(nullptr, 100, "none"));
    EXPECT_FALSE(vm.executeBuffer("local x = ;", 11, nullptr));
    EXPECT_EQ(log.count(qen::logging::Error, "[SQCOMPILER] unknown:1:"), 1);
    EXPECT_FALSE(vm.executeBuffer("throw \"x\";", 10, nullptr));
    EXPECT_EQ(log.count(qen::logging::Error, "[SQINTERPRETER] x"), 1);
}

TEST_F(SqVMTest, EngineVMLeadsBackToItsWrapper) {
    EXPECT_EQ(qenSq::VM::fromEngineVM(vm.getEngineVM()), &vm);
    SQVM* bare = sq_open(64);
    EXPECT_EQ(qenSq::VM::fromEngineVM(bare), nullptr);
    sq_close(bare);
}

} // namespace
