// The device identifier file: made once, kept private, reused, and replaced only when damaged.
#include "glue-linux/qenLinuxDeviceId.h"

#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using qen::String;

class DeviceIdTest : public qen::test::TemporaryDirectoryTest {
protected:
    std::string idFile() const { return temp / qen::DeviceIdFileName; }
    // Answers 0 when the file cannot be examined, which never equals 0600, so a missing file fails
    // the mode checks. The mask drops the file type and keeps the permission and special bits.
    mode_t idFileMode() const {
        struct stat status;
        if (stat(idFile().c_str(), &status) != 0)
            return 0;
        return status.st_mode & 07777;
    }
};

TEST_F(DeviceIdTest, MakesARandomVersion4UuidKeptForTheOwnerOnly) {
    const String id = qen::loadOrCreateDeviceId(temp.path().c_str());
    ASSERT_TRUE(qen::isDeviceIdText(id)) << id;
    // Position 14 opens the third group (8 + 1 + 4 + 1) and carries the UUID version; position 19
    // opens the fourth and carries the variant, whose two fixed top bits leave only 8, 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(String("89ab").find(id[19]), String::npos) << id;
    EXPECT_EQ(temp.read(qen::DeviceIdFileName), id + "\n");
    EXPECT_EQ(idFileMode(), 0600u);
}

TEST_F(DeviceIdTest, ReusesTheKeptIdentifier) {
    const String first = qen::loadOrCreateDeviceId(temp.path().c_str());
    const String second = qen::loadOrCreateDeviceId(temp.path().c_str());
    // Two failed calls would both answer "" and compare equal, so the first has to be shown to
    // hold something.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(second, first);
}

TEST_F(DeviceIdTest, DirectoriesGetIdentifiersOfTheirOwn) {
    qen::test::TemporaryDirectory other;
    EXPECT_NE(qen::loadOrCreateDeviceId(temp.path().c_str()),
              qen::loadOrCreateDeviceId(other.path().c_str()));
}

TEST_F(DeviceIdTest, AcceptsAKeptIdentifierWithoutLineEndAndNarrowsItsMode) {
    const char* kept = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0";
    temp.write(qen::DeviceIdFileName, kept);
    // Set explicitly so that the file starts wider than allowed whatever the process's umask;
    // otherwise the mode check below could pass without any narrowing.
    ASSERT_EQ(chmod(idFile().c_str(), 0644), 0);
    EXPECT_EQ(qen::loadOrCreateDeviceId(temp.path().c_str()), kept);
    EXPECT_EQ(idFileMode(), 0600u);
}

TEST_F(DeviceIdTest, ReplacesADamagedFileWithAWarning) {
    // Each breaks one rule: no content, no UUID at all, upper-case digits, text after the line
    // end, and the digits without their hyphens. A missing line end is not damage, as the test
    // above shows.
    const char* damaged[] = {"", "not a uuid\n", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0\n",
                             "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0\nextra",
                             "0f1e2d3c4b5a49788695a4b3c2d1e0f0\n"};
    for (const char* content : damaged) {
        SCOPED_TRACE(content);
        temp.write(qen::DeviceIdFileName, content);
        // Opened inside the loop, so the warning found below has to come from this round and not
        // from an earlier file.
        qen::test::LogCapture log;
        const String id = qen::loadOrCreateDeviceId(temp.path().c_str());
        EXPECT_TRUE(qen::isDeviceIdText(id)) << id;
        EXPECT_EQ(temp.read(qen::DeviceIdFileName), id + "\n");
        EXPECT_EQ(idFileMode(), 0600u);
        EXPECT_NE(log.text().find("[WARNING] [LINUX] device identifier file '" + idFile() + "' is damaged"),
                  std::string::npos)
            << log.text();
    }
}

TEST_F(DeviceIdTest, AnswersNothingWhenNoIdentifierCanBeKept) {
    qen::test::LogCapture log;
    EXPECT_EQ(qen::loadOrCreateDeviceId((temp / "missing").c_str()), "");
    EXPECT_EQ(qen::loadOrCreateDeviceId(""), "");
    EXPECT_EQ(qen::loadOrCreateDeviceId(nullptr), "");
    // The path is matched up to the dot after the file name: the step that fails is on the
    // temporary file, whose name continues with the process number. The directory is not created
    // on demand.
    EXPECT_NE(log.text().find("[ERROR] [LINUX] device identifier file '" + (temp / "missing") + "/" +
                              qen::DeviceIdFileName + "."),
              std::string::npos)
        << log.text();
}

TEST_F(DeviceIdTest, LeavesNoTemporaryFileBehind) {
    qen::test::LogCapture log;
    qen::loadOrCreateDeviceId(temp.path().c_str());
    // Makes the second call replace a file where the first one created it, so both ways of writing
    // are covered.
    temp.write(qen::DeviceIdFileName, "damaged");
    qen::loadOrCreateDeviceId(temp.path().c_str());
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
        EXPECT_EQ(entry.path().filename(), qen::DeviceIdFileName);
        ++entries;
    }
    // Needed beside the name check in the loop, which would pass without a single comparison if
    // the directory were empty.
    EXPECT_EQ(entries, 1u);
}

// A run killed between writing its temporary file and naming it leaves "device-id.<pid>.tmp":
// the next start removes those of processes that are gone (and its own), and only those.
TEST_F(DeviceIdTest, RemovesTemporaryFilesOfProcessesThatAreGone) {
    // Gives a process number that was real and is now free. The child leaves through _exit so that
    // it runs none of the test program's exit handlers, and the parent has to wait for it, because
    // an ended but unawaited child still counts as existing.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string gone = std::string(qen::DeviceIdFileName) + "." + std::to_string(child) + ".tmp";
    const std::string own = std::string(qen::DeviceIdFileName) + "." + std::to_string(getpid()) + ".tmp";
    // The parent process serves as the live one: its file may be in use and must stay.
    const std::string live = std::string(qen::DeviceIdFileName) + "." + std::to_string(getppid()) + ".tmp";
    // Near misses of the pattern: a number with a letter in it, no number, another prefix, and no
    // ".tmp" ending. None may be removed, even where the number belongs to the ended child.
    const std::vector<std::string> unrelated = {"device-id.x1.tmp", "device-id..tmp",
                                                "other." + std::to_string(child) + ".tmp",
                                                "device-id." + std::to_string(child)};
    for (const std::string& name : {gone, own, live})
        temp.write(name, "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0\n");
    for (const std::string& name : unrelated)
        temp.write(name, "");
    // A valid identifier is in place, so nothing has to be written; the leftovers must go on an
    // ordinary start too.
    temp.write(qen::DeviceIdFileName, "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0\n");

    qen::test::LogCapture log;
    EXPECT_EQ(qen::loadOrCreateDeviceId(temp.path().c_str()), "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0");
    EXPECT_FALSE(temp.exists(gone)) << log.text();
    EXPECT_FALSE(temp.exists(own));
    EXPECT_TRUE(temp.exists(live));
    for (const std::string& name : unrelated)
        EXPECT_TRUE(temp.exists(name)) << name;
}

struct TextCase {
    const char* text;
    bool expected;
};

TEST(DeviceIdTextTest, AcceptsOnlyTheCanonicalLowerCaseForm) {
    // Only the form counts: the all-zero text passes although it has neither version 4 nor its
    // variant. The refused ones differ by upper case, one digit too few, one too many, a '+' for a
    // hyphen, and a letter that is no hex digit.
    const TextCase cases[] = {
        {"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0", true},   {"00000000-0000-0000-0000-000000000000", true},
        {"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0", false},  {"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f", false},
        {"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f00", false}, {"0f1e2d3c+4b5a-4978-8695-a4b3c2d1e0f0", false},
        {"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0fg", false},  {"", false},
    };
    for (const TextCase& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(qen::isDeviceIdText(row.text), row.expected);
    }
}

} // namespace
