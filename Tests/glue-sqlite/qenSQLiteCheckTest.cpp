// qen_sqlite_check, the administrators' integrity check of a closed database with the client's
// own engine: "ok" and status 0 for a database the store wrote (where the stock sqlite3 tool's
// check raises its false alarm) and for one whose writer was killed (its log read in place), the engine's
// findings and status 1 for a row the stock engine wrote out of item order, an overwritten page or a file
// that is no database, one line and status 2 for a file it cannot check (none there, or held by a running
// writer), and never a byte changed or a file made beside the database.
#include "glue-sqlite/qenSQLiteStore.h"

#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTemporaryDirectory.h"
#include "tools/qenSQLiteCrashWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>

namespace {

using qen::Item;
using qen::SQLiteStore;
using qen::test::ChildProcess;
using qen::test::TemporaryDirectory;
using namespace std::chrono_literals;

struct ToolRun {
    int status = -1;
    std::string output;
    std::string errors;
};

ToolRun runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    ChildProcess child;
    ToolRun run;
    if (!child.start(program, arguments, {"PATH=/usr/bin:/bin"}, "/"))
        return run;
    const int status = child.finish(60s);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = child.output();
    run.errors = child.errors();
    return run;
}

ToolRun check(const std::string& database) {
    return runProgram(qen::test::buildPath(QEN_SQLITE_CHECK), {database});
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> folderContents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string bytes;
        if (FILE* file = std::fopen(entry.path().c_str(), "rb")) {
            char buffer[4096];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                bytes.append(buffer, got);
            std::fclose(file);
        }
        contents[entry.path().filename().string()] = bytes;
    }
    return contents;
}

class SQLiteCheckTest : public qen::test::FrameClockTest {
public:
    std::string database() const { return temp / "rirodu.qen"; }

    // A database as the client leaves it: keys whose byte order is not their item order, enough
    // of them, with values long enough, to fill many pages.
    void writeDatabase() {
        SQLiteStore store(database().c_str(), true, nullptr);
        ASSERT_TRUE(store.good());
        store.begin();
        for (int64_t n = -300; n < 1500; ++n)
            store.set(qen::test::crashWriterKey(n * 37), qen::test::crashWriterValue(n + 300));
        store.commit();
        store.close();
    }
    // Overwrites bytes of the file in place.
    void overwrite(long offset, const std::string& bytes) {
        FILE* file = std::fopen(database().c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fseek(file, offset, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }

    TemporaryDirectory temp;
};

TEST_F(SQLiteCheckTest, FindsASoundDatabaseSoundWhereTheStockCheckRaisesAFalseAlarm) {
    ASSERT_NO_FATAL_FAILURE(writeDatabase());
    const auto before = folderContents(temp.path());
    const ToolRun run = check(database());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "ok\n");
    EXPECT_EQ(folderContents(temp.path()), before) << "the check wrote";

    // The stock tool cannot know the item order and reports the sound index as damaged.
    const ToolRun stock = runProgram(QEN_SQLITE_CLI, {"-readonly", database(), "PRAGMA integrity_check"});
    EXPECT_EQ(stock.status, 0) << stock.errors;
    EXPECT_NE(stock.output, "ok\n");
    EXPECT_NE(stock.output.find("missing from index sqlite_autoindex_t_1"), std::string::npos)
        << stock.output;
}

// A writer killed with its last commits still in the write-ahead log, as a client that stopped
// short leaves its database: the check reads them, and leaves the log as it found it.
TEST_F(SQLiteCheckTest, ChecksTheLogAClientThatStoppedShortLeftWithoutTouchingIt) {
    ChildProcess writer;
    ASSERT_TRUE(writer.start(qen::test::buildPath(QEN_SQLITE_CRASH_WRITER), {database(), "0", "300", "hold"},
                             {"PATH=/usr/bin:/bin"}, temp.path()));
    ASSERT_TRUE(writer.waitForOutput("holding\n", 60s)) << writer.errors();
    writer.sendSignal(SIGKILL);
    writer.finish(30s);
    const auto before = folderContents(temp.path());
    ASSERT_TRUE(before.count("rirodu.qen-wal"));
    const ToolRun run = check(database());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "ok\n");
    EXPECT_EQ(folderContents(temp.path()), before) << "the check wrote";
}

TEST_F(SQLiteCheckTest, ReportsADamagedDatabaseWithStatusOne) {
    struct Row {
        const char* name;
        std::function<void(SQLiteCheckTest&)> damage;
    };
    const Row rows[] = {
        {"a row the stock engine wrote",
         [](SQLiteCheckTest& test) {
             // INT(-1) in two bytes, which the stock engine files by its bytes.
             const ToolRun stock =
                 runProgram(QEN_SQLITE_CLI, {test.database(), "INSERT INTO t VALUES(x'21FF', x'00')"});
             EXPECT_EQ(stock.status, 0) << stock.errors;
         }},
        {"a page overwritten",
         [](SQLiteCheckTest& test) { test.overwrite(20 * 4096, std::string(4096, '\x55')); }},
        {"no database at all",
         [](SQLiteCheckTest& test) { test.overwrite(0, "This is a text of no database: no header.\n"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(database());
        ASSERT_NO_FATAL_FAILURE(writeDatabase());
        row.damage(*this);
        const auto before = folderContents(temp.path());
        const ToolRun run = check(database());
        EXPECT_EQ(run.status, 1) << run.output << run.errors;
        EXPECT_NE(run.output, "ok\n");
        EXPECT_FALSE(run.output.empty());
        EXPECT_EQ(folderContents(temp.path()), before) << "the check wrote";
    }
}

TEST_F(SQLiteCheckTest, SaysWhyItCannotCheckWithStatusTwo) {
    const ToolRun missing = check(database());
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.errors.rfind("qen_sqlite_check: can not check " + database() + ": ", 0), 0u)
        << missing.errors;
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "the check made a file";

    // A writer holds the database open, as a running client does.
    ChildProcess writer;
    ASSERT_TRUE(writer.start(qen::test::buildPath(QEN_SQLITE_CRASH_WRITER), {database(), "0", "10", "hold"},
                             {"PATH=/usr/bin:/bin"}, temp.path()));
    ASSERT_TRUE(writer.waitForOutput("holding\n", 60s)) << writer.errors();
    const ToolRun held = check(database());
    EXPECT_EQ(held.status, 2) << held.output;
    EXPECT_EQ(held.errors, "qen_sqlite_check: can not check " + database() +
                               ": the database is in use (is the client still running?)\n");

    const ToolRun usage = runProgram(qen::test::buildPath(QEN_SQLITE_CHECK), {});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.errors, "usage: qen_sqlite_check DATABASE\n");
}

} // namespace
