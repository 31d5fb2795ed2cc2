// import(name): each name is tried once per VM, native imports before module files, module files
// only from the resource packages, names that could leave them refused, and every outcome logged
// under the VM's source path.
#include "core/io/qenResourceLocator.h"
#include "qenSqScriptFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace importtest {
namespace {

using qen::logging::Error;
using qen::logging::Info;
using ::testing::ElementsAre;

// An import callback is a plain function pointer and cannot capture, so its results go into
// globals, which SetUp resets for each test.
int g_calls = 0;
std::string g_argument;
void countingImport(qen::VM*, const char* argument) {
    ++g_calls;
    g_argument = argument;
}
void otherImport(qen::VM*, const char*) {
    // Adds 100 where the other callback adds 1, so the total shows which one ran: 1, 100 or, for
    // both, 101.
    g_calls += 100;
}

// SetUp writes the package "res-test" before it registers the temporary directory, since packages
// are looked for at that moment. Module files are looked up at import, so tests can add more to
// the package later.
class VMImportTest : public qen::test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        g_calls = 0;
        g_argument.clear();
        temp.makeDirectory("res-test");
        temp.write("res-test/mod.sq", "modvalue <- 7;");
        qen::system()->resourceLocator->addResourcePackagesFromDirectory(temp.path().c_str());
    }
    // The full path of a module, which is also the source name in its import line and compile
    // errors.
    std::string modulePath(const char* name) { return temp.path() + "/res-test/" + name + ".sq"; }
    // The number of slots in the root table.
    SQInteger rootSize() {
        sq_pushroottable(engineVM());
        const SQInteger size = sq_getsize(engineVM(), -1);
        // Takes the pushed root table off again, so the engine's stack is as high as before.
        sq_pop(engineVM(), 1);
        return size;
    }

    qen::test::TemporaryDirectory temp;
};

// The "qen" table exists but is empty: the core imports are only registered, and a name such as
// qen.System appears once its import runs.
TEST_F(VMImportTest, NewVMHasTheCoreImportsAndNoSearchPath) {
    EXPECT_TRUE(vm()->getSearchPaths().empty());
    ASSERT_NE(vm()->findImport("qen.System"), nullptr);
    EXPECT_EQ(vm()->findImport("qen.Nothing"), nullptr);
    EXPECT_THAT(printed("std.print(typeof import); std.print(typeof qen); std.print(qen.len());"),
                ElementsAre("function", "table", "0"));
}

TEST_F(VMImportTest, NativeImportRunsOnceAndLogsOnce) {
    EXPECT_THAT(printed("import(\"qen.System\"); import(\"qen.System\");"
                        "std.print(qen.System().getStaticClassName());"),
                ElementsAre("importing <qen.System> from internal", "System"));
    EXPECT_TRUE(vm()->isImported("qen.System"));
}

// The module's "<-" makes its slot in the table it runs in, and the caller reads it there. The
// second import adds no line, so the list has two entries.
TEST_F(VMImportTest, ModuleFileFromTheResourcePackageRunsInTheRootTable) {
    EXPECT_THAT(printed("import(\"mod\"); std.print(modvalue); import(\"mod\");"),
                ElementsAre("importing <mod> from '" + modulePath("mod") + "'", "7"));
}

TEST_F(VMImportTest, NativeImportWinsOverAModuleFile) {
    // The package also holds mod.sq, so both sources could serve this name. The missing "modvalue"
    // shows that the file did not run.
    vm()->setImportCallback("mod", &countingImport, "arg");
    EXPECT_THAT(printed("import(\"mod\"); std.print(\"modvalue\" in this);"),
                ElementsAre("importing <mod> from internal", "false"));
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_argument, "arg");
}

TEST_F(VMImportTest, LastRegistrationWinsAndANullArgumentKeepsTheOldOne) {
    vm()->setImportCallback("x", &otherImport, "first");
    // The new callback replaces the old one, while the null argument leaves "first" in place. One
    // import thus gives a count of 1, not 100.
    vm()->setImportCallback("x", &countingImport, nullptr);
    ASSERT_TRUE(run("import(\"x\");"));
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_argument, "first");
    // Registered after the import: not run again.
    vm()->setImportCallback("x", &otherImport, nullptr);
    ASSERT_TRUE(run("import(\"x\");"));
    // A second run would have called otherImport and made this 101.
    EXPECT_EQ(g_calls, 1);
}

TEST_F(VMImportTest, FailuresAreLoggedAndNotRetried) {
    temp.write("res-test/broken.sq", "local x = ;");
    // The module imports itself. Its name counts as tried before the file runs, so the inner
    // import does nothing and acount ends at 1; a second run would make it 2.
    temp.write("res-test/a.sq", "import(\"a\"); acount <- (\"acount\" in this) ? acount + 1 : 1;");
    log.clear();
    // A failed import is logged but raises no script error, so run() succeeds and the later
    // imports are still reached. The number 42 is looked up as the text "42".
    ASSERT_TRUE(run("import(42); import(\"missing\"); import(\"broken\"); import(\"broken\");"
                    "import(\"a\"); std.print(\"acount \" + acount);"));
    EXPECT_EQ(log.count(Error, "no import found for <42>"), 1);
    EXPECT_EQ(log.count(Error, "no import found for <missing>"), 1);
    EXPECT_EQ(log.count(Error, "[SQCOMPILER] " + modulePath("broken") + ":1:"), 1);
    // Counts compile errors of any source, so the second import of "broken" has added none.
    EXPECT_EQ(log.count(Error, "[SQCOMPILER] "), 1);
    EXPECT_EQ(log.count(Info, "importing <broken> from"), 1);
    EXPECT_EQ(log.count(Info, "importing <a> from"), 1);
    // A text of its own: the module paths are random and may hold any digit.
    EXPECT_EQ(log.count(Info, "acount 1"), 1);
}

TEST_F(VMImportTest, ImportTakesExactlyOneArgument) {
    EXPECT_EQ(failure("import();"), "invalid argument count on native static method call");
    EXPECT_EQ(failure("import(\"a\", \"b\");"), "invalid argument count on native static method call");
}

TEST_F(VMImportTest, ModuleNamesThatCouldLeaveTheResourcesAreRefused) {
    // Lies beside the package directory, exactly where "../outside" would lead from inside it.
    temp.write("outside.sq", "escaped <- 1;");
    // These pass through two levels of escapes, C++ and then script: the four backslashes reach
    // the import as one, and "mod\\x01" arrives as "mod" and a control character.
    const char* names[] = {"../outside", "res-test/mod", "..\\\\outside", ".hidden",
                           "a..b",       "mod\\x01",     "/etc/x"};
    for (const char* name : names) {
        log.clear();
        const std::string script = std::string("import(\"") + name + "\"); import(\"" + name + "\");";
        ASSERT_TRUE(run(script)) << script;
        // Two imports give one refusal, so a refused name is also tried only once.
        EXPECT_EQ(log.count(Error, "> refused"), 1) << name;
        EXPECT_EQ(log.count(Info, "importing"), 0) << name;
    }
    EXPECT_THAT(printed("std.print(\"escaped\" in this);"), ElementsAre("false"));
}

TEST_F(VMImportTest, HostileModuleFilesGiveOneErrorAndImportNothingElse) {
    // The three files are one with no text, one of 16 MiB (16u << 20 is 16777216 bytes) of a
    // single character, and one with bytes that are not valid UTF-8 both inside and outside a
    // string.
    temp.write("res-test/empty.sq", "");
    temp.write("res-test/huge.sq", std::string(16u << 20, '@'));
    temp.write("res-test/invalid.sq", "y <- \"\xff\xfe\xc0\" \xc3\xff;");
    const SQInteger before = rootSize();
    for (const char* name : {"empty", "huge", "invalid"}) {
        log.clear();
        const std::string script = std::string("import(\"") + name + "\");";
        ASSERT_TRUE(run(script));
        EXPECT_EQ(log.count(Info, "importing <"), 1) << name;
        // At most one, not exactly one, because the empty file may well run without an error.
        EXPECT_LE(texts(Error).size(), 1u) << name;
    }
    // An equal size shows that no file left a slot behind, not even the "y" at the start of
    // invalid.sq: a file that fails to compile runs none of its statements.
    EXPECT_EQ(rootSize(), before);
}

} // namespace
} // namespace importtest
