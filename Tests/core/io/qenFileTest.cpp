// qen::File: separators, path splitting, deletion, creation with protection, resizing, sizes,
// copying without harm to the destination, access judged by mode bits, resolved paths and the
// regular-file test.
#include "core/io/qenFile.h"

#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qen::File;
using qen::String;

class FileTest : public qen::test::TemporaryDirectoryTest {
protected:
    // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID
    // and sticky. EXPECT is used because ASSERT macros work only in functions that return void.
    mode_t modeOf(const std::string& name) const {
        struct stat status;
        EXPECT_EQ(stat((temp / name).c_str(), &status), 0) << name;
        return status.st_mode & 07777;
    }
    // A failing ASSERT leaves this helper only; the calling test goes on.
    void setMode(const std::string& name, mode_t mode) const {
        ASSERT_EQ(chmod((temp / name).c_str(), mode), 0) << name;
    }
    // Names in the temporary directory, so tests can see that no temporary file stays behind.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
            found.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to compare with a
        // fixed list.
        std::sort(found.begin(), found.end());
        return found;
    }
};

// The mask can be read only by setting it, so it is 0 for a moment and then put back. It belongs
// to the whole process: no other thread may create files meanwhile.
mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Text in which misplaced blocks show up. The letters alone would repeat every 26 bytes; i / 251
// shifts them by one more letter every 251 bytes. Index 0 gives 'a', index 1 'h', and index 251
// gives (1757 + 1) % 26 = 16, which is 'q'.
std::string pattern(size_t length) {
    std::string text(length, 0);
    for (size_t i = 0; i < length; ++i)
        text[i] = char('a' + (i * 7 + i / 251) % 26);
    return text;
}

TEST(FilePathTest, SeparatorConversionsTurnBackslashesIntoSlashes) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""}, {"a\\b\\c", "a/b/c"}, {"a/b", "a/b"}, {"\\\\server\\share\\", "//server/share/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Both conversions change the string in place, so each gets its own copy. The host's
        // separator is the slash here, hence one expected value for both.
        String unix(c.input), host(c.input);
        qen::pathSeparatorToUnix(unix);
        qen::pathSeparatorToHost(host);
        EXPECT_EQ(unix, c.expected);
        EXPECT_EQ(host, c.expected);
    }
}

TEST(FilePathTest, SplitsAtTheLastSeparatorOfEitherKind) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    };
    // A separator at the very end is no place to split, so "dir/" stays whole as the name. For
    // "/top" the directory comes out empty and the root is lost, which matters to isAccessible
    // further down. The directory part keeps its backslashes unconverted.
    const Case cases[] = {
        {"a/b\\c.txt", "a/b", "c.txt"},  {"a\\b/c.txt", "a\\b", "c.txt"},
        {"name.txt", "", "name.txt"},    {"dir/", "", "dir/"},
        {"dir\\", "", "dir\\"},          {"/top", "", "top"},
        {"/usr/lib/x", "/usr/lib", "x"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The old values show that both outputs are overwritten, even where the result is empty.
        String directory = "old", name = "old";
        File::splitFilePath(c.path, directory, name);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(FileTest, NullOrEmptyPathsFailWithAnErrorLine) {
    using Operation = bool (*)(const char*);
    // Lambdas without captures convert to plain function pointers, which brings the different
    // signatures into one table. getFileSize reports failure as 0, so its entry compares with 0 to
    // yield false. copyFile appears twice because each of its two paths is checked.
    const Operation operations[] = {
        File::deleteFile,
        File::existsFile,
        [](const char* path) { return File::createEmptyFile(path, 10, false); },
        [](const char* path) { return File::truncateFile(path, 10); },
        [](const char* path) { return File::getFileSize(path) != 0; },
        [](const char* path) { return File::copyFile(path, "x"); },
        [](const char* path) { return File::copyFile("x", path); },
        [](const char* path) { return File::isAccessible(path, true); },
    };
    // The cast gives null the type of the other element, which the braced list needs to deduce one
    // type.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        for (size_t i = 0; i < std::size(operations); ++i) {
            SCOPED_TRACE(testing::Message() << "operation " << i << (path ? " empty" : " null"));
            qen::test::LogCapture log;
            EXPECT_FALSE(operations[i](path));
            EXPECT_NE(log.text().find("[ERROR] "), std::string::npos) << log.text();
            EXPECT_NE(log.text().find("no path given"), std::string::npos) << log.text();
        }
    }
}

TEST_F(FileTest, DeletesFilesAndReportsWhatFailed) {
    temp.makeDirectory("dir");
    temp.write("dir/file", "x");
    EXPECT_TRUE(File::deleteFile((temp.path() + "\\dir\\file").c_str())); // backslashes reach the host
    EXPECT_FALSE(temp.exists("dir/file"));

    qen::test::LogCapture log;
    // Deleting a file that is already gone returns false, but is logged as a warning and not as an
    // error.
    EXPECT_FALSE(File::deleteFile((temp / "dir/file").c_str()));
    EXPECT_EQ(log.text(), "[WARNING] file '" + (temp / "dir/file") +
                              "' could not be deleted: No such file or directory\n");
}

TEST_F(FileTest, ExistsForFilesAndDirectoriesOnly) {
    temp.makeDirectory("dir");
    temp.write("dir/file", "");
    // Despite its name, existsFile is true for directories as well.
    EXPECT_TRUE(File::existsFile((temp / "dir").c_str()));
    EXPECT_TRUE(File::existsFile((temp / "dir/file").c_str()));
    EXPECT_TRUE(File::existsFile((temp.path() + "\\dir\\file").c_str()));
    EXPECT_FALSE(File::existsFile((temp / "dir/missing").c_str()));
    // A path below a regular file cannot exist; this counts as absent like any missing name.
    EXPECT_FALSE(File::existsFile((temp / "dir/file/below").c_str()));
}

TEST_F(FileTest, CreatesZeroFilledFileOfTheSize) {
    ASSERT_TRUE(File::createEmptyFile((temp / "new").c_str(), 5000, false));
    EXPECT_EQ(temp.read("new"), std::string(5000, '\0'));
    // The usual mode for a new file: with a umask of 022 this is 0644.
    EXPECT_EQ(modeOf("new"), 0666 & ~currentUmask());
}

TEST_F(FileTest, CreatingAnExistingFileKeepsItsContentUpToTheSize) {
    struct Case {
        unsigned size;
        std::string expected;
    };
    // An existing file is not emptied first: it is cut to 5 bytes or extended to 14, with zeros
    // after the 11 it had. The length is passed to the string because a literal with zeros inside
    // would otherwise end at the first one.
    const Case cases[] = {
        {5, "hello"},
        {11, "hello world"},
        {14, std::string("hello world\0\0\0", 14)},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Written anew for each case, since the call before has changed its length.
        temp.write("file", "hello world");
        ASSERT_TRUE(File::createEmptyFile((temp / "file").c_str(), c.size, false));
        EXPECT_EQ(temp.read("file"), c.expected);
    }
}

TEST_F(FileTest, ProtectedFilesAreForTheOwnerOnly) {
    ASSERT_TRUE(File::createEmptyFile((temp / "new").c_str(), 10, true));
    EXPECT_EQ(modeOf("new"), 0600u);

    // A file that exists with wider access is narrowed from 0644 to 0600. The size of 4 is the
    // length of "data", so the content must stay whole.
    temp.write("existing", "data");
    setMode("existing", 0644);
    ASSERT_TRUE(File::createEmptyFile((temp / "existing").c_str(), 4, true));
    EXPECT_EQ(modeOf("existing"), 0600u);
    EXPECT_EQ(temp.read("existing"), "data");
}

TEST_F(FileTest, CreationRefusesSymbolicLinksAndMissingDirectories) {
    temp.write("target", "keep");
    ASSERT_EQ(symlink((temp / "target").c_str(), (temp / "link").c_str()), 0);
    {
        // This capture ends with its block, so the exact comparison below sees only the line of
        // the second failure.
        qen::test::LogCapture log;
        // If the link were followed, the target would be extended to 100 bytes and have its mode
        // changed; the check below shows that it was not.
        EXPECT_FALSE(File::createEmptyFile((temp / "link").c_str(), 100, true));
        EXPECT_EQ(log.text(), "[ERROR] file could not be created: " + (temp / "link") + "\n");
    }
    EXPECT_EQ(temp.read("target"), "keep");

    qen::test::LogCapture log;
    EXPECT_FALSE(File::createEmptyFile((temp / "missing/file").c_str(), 1, false));
    EXPECT_EQ(log.text(), "[ERROR] file could not be created: " + (temp / "missing/file") + "\n");
}

TEST_F(FileTest, TruncatesExistingFilesAndLogsTheNewSize) {
    temp.write("file", "0123456789");
    {
        qen::test::LogCapture log;
        ASSERT_TRUE(File::truncateFile((temp / "file").c_str(), 4));
        EXPECT_EQ(log.text(), "truncated file '" + (temp / "file") + "' to size 4\n");
    }
    EXPECT_EQ(temp.read("file"), "0123");
    // Despite the name, a larger size extends the file, here from 4 to 6 bytes with zeros at the
    // end.
    ASSERT_TRUE(File::truncateFile((temp / "file").c_str(), 6));
    EXPECT_EQ(temp.read("file"), std::string("0123\0\0", 6));

    qen::test::LogCapture log;
    // Unlike createEmptyFile, truncateFile does not create a missing file.
    EXPECT_FALSE(File::truncateFile((temp / "missing").c_str(), 4));
    EXPECT_FALSE(temp.exists("missing"));
    EXPECT_EQ(log.text(), "[ERROR] file could not be opened\n");
}

TEST_F(FileTest, TruncationBeyondTheLargestFileSizeFails) {
    temp.write("file", "0123");
    qen::test::LogCapture log;
    // The value exceeds the largest signed 64-bit offset; converted without a check it would
    // become -1. The call must fail and leave the four bytes alone.
    EXPECT_FALSE(File::truncateFile((temp / "file").c_str(), ~0ull));
    EXPECT_EQ(log.text(), "[ERROR] file could not be extended\n");
    EXPECT_EQ(temp.read("file"), "0123");
}

TEST_F(FileTest, SizesBeyondFourGigabytesAreReportedWhole) {
    // 5 GiB + 3 is 5368709123. A size kept in 32 bits would come out as 1 GiB + 3, or 1073741827,
    // so the test notices a lost upper half.
    const unsigned long long size = (5ull << 30) + 3; // sparse: takes no disk space
    temp.write("large", "");
    ASSERT_TRUE(File::truncateFile((temp / "large").c_str(), size));
    EXPECT_EQ(File::getFileSize((temp / "large").c_str()), size);
    temp.write("small", "12345");
    EXPECT_EQ(File::getFileSize((temp / "small").c_str()), 5u);
}

TEST_F(FileTest, SizeOfMissingFileOrDirectoryIsZeroWithALogLine) {
    temp.makeDirectory("dir");
    for (const char* name : {"missing", "dir"}) {
        SCOPED_TRACE(name);
        qen::test::LogCapture log;
        // 0 stands for failure here, so the number alone does not tell a caller whether the file
        // is missing or empty. A directory gives 0 as well, not the size the system records for
        // it.
        EXPECT_EQ(File::getFileSize((temp / name).c_str()), 0u);
        EXPECT_EQ(log.text(), "[ERROR] cant determine size of file '" + (temp / name) + "'\n");
    }
}

TEST_F(FileTest, CopiesContentOverALongerDestinationAndKeepsItsMode) {
    // 24593 bytes go over 40960, so any rest of the longer old content would show at the end.
    const std::string content = pattern(3 * 8192 + 17);
    temp.write("source", content);
    temp.write("destination", pattern(5 * 8192));
    setMode("destination", 0640);
    ASSERT_TRUE(File::copyFile((temp / "destination").c_str(), (temp / "source").c_str()));
    EXPECT_EQ(temp.read("destination"), content);
    EXPECT_EQ(temp.read("source"), content);
    // The content passes through a temporary file, yet the destination must end up with the mode
    // it had before.
    EXPECT_EQ(modeOf("destination"), 0640u);
    EXPECT_EQ(names(), (std::vector<std::string>{"destination", "source"}));
}

TEST_F(FileTest, CopiesEmptyFilesAndCreatesNewDestinations) {
    temp.write("empty", "");
    temp.write("source", "abc");
    ASSERT_TRUE(File::copyFile((temp / "copy-of-empty").c_str(), (temp / "empty").c_str()));
    ASSERT_TRUE(File::copyFile((temp / "copy").c_str(), (temp / "source").c_str()));
    EXPECT_EQ(temp.read("copy-of-empty"), "");
    EXPECT_EQ(temp.read("copy"), "abc");
    // A destination that did not exist gets the mode of any new file under the current umask, as
    // there is no earlier mode to keep.
    EXPECT_EQ(modeOf("copy"), 0666 & ~currentUmask());
}

TEST_F(FileTest, CopyFromMissingSourceKeepsTheOldDestination) {
    temp.write("destination", "old");
    qen::test::LogCapture log;
    // The destination comes first and the source second. The old content must survive, so the
    // destination may not be emptied before the source is known to be readable.
    EXPECT_FALSE(File::copyFile((temp / "destination").c_str(), (temp / "missing").c_str()));
    EXPECT_NE(log.text().find("[ERROR] file '" + (temp / "missing") + "' could not be copied"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(temp.read("destination"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"destination"});
}

TEST_F(FileTest, CopyFromADirectoryFailsAndLeavesNothingBehind) {
    temp.makeDirectory("dir");
    temp.write("destination", "old");
    qen::test::LogCapture log;
    // A directory as source must fail before the destination is replaced; names() would show a
    // temporary file that was left.
    EXPECT_FALSE(File::copyFile((temp / "destination").c_str(), (temp / "dir").c_str()));
    EXPECT_EQ(temp.read("destination"), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"destination", "dir"}));
}

TEST_F(FileTest, CopyOntoADirectoryFailsAndLeavesNoTemporaryFile) {
    temp.makeDirectory("dir");
    temp.write("dir/inside", "keep");
    temp.write("source", "new");
    qen::test::LogCapture log;
    // A file cannot take the place of a directory. The directory keeps what is inside, and no
    // temporary copy stays next to it.
    EXPECT_FALSE(File::copyFile((temp / "dir").c_str(), (temp / "source").c_str()));
    EXPECT_EQ(temp.read("dir/inside"), "keep");
    EXPECT_EQ(names(), (std::vector<std::string>{"dir", "source"}));
}

TEST_F(FileTest, CopyIntoAReadOnlyFileSystemKeepsTheOldDestination) {
    // procfs refuses new files even to root.
    std::ifstream before("/proc/version");
    std::stringstream old;
    old << before.rdbuf();
    // Guards the comparison at the end: two failed reads would both give an empty string and pass
    // as equal.
    ASSERT_FALSE(old.str().empty());
    temp.write("source", "new");
    qen::test::LogCapture log;
    EXPECT_FALSE(File::copyFile("/proc/version", (temp / "source").c_str()));
    std::ifstream after("/proc/version");
    std::stringstream now;
    now << after.rdbuf();
    EXPECT_EQ(now.str(), old.str());
}

// In a child process: copies with files limited to 4 KiB, and exits with 0 when the copy failed.
[[noreturn]] void copyUnderAFileSizeLimit(const std::string& destination, const std::string& source) {
    // By default SIGXFSZ kills the process at the first write beyond the limit. Ignored, it lets
    // the write return EFBIG, so copyFile can handle the failure and clean up.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    // Status 2 marks a limit that could not be set and 1 a copy that succeeded. Both differ from
    // the expected 0, so neither passes for the tested failure.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::_Exit(2);
    // _Exit runs no destructors or exit handlers, so the child does not tear down objects
    // inherited from the parent test.
    std::_Exit(File::copyFile(destination.c_str(), source.c_str()) ? 1 : 0);
}

// Copies that fail for every user, root included (mode bits do not stop root): a file size limit
// makes the copy's writes fail half-way (EFBIG), and a destination below a regular file cannot
// get its temporary copy (ENOTDIR). Either way the destination keeps what it held and no
// temporary file stays behind.
TEST_F(FileTest, ACopyThatFailsKeepsTheOldDestination) {
    temp.write("destination", "old");
    // 20000 bytes are well above the limit of 4096, so the copy starts and breaks off part of the
    // way.
    temp.write("source", pattern(20000));
    const std::string destination = temp / "destination";
    const std::string source = temp / "source";
    // The limit is set in a child process, which reports by its exit status.
    EXPECT_EXIT(copyUnderAFileSizeLimit(destination, source), testing::ExitedWithCode(0), "");
    // The child shares the files with this process though not its memory, so what it left behind
    // can be checked here.
    EXPECT_EQ(temp.read("destination"), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"destination", "source"}));

    qen::test::LogCapture log;
    EXPECT_FALSE(File::copyFile((temp / "source/destination").c_str(), source.c_str()));
    // The slash operator binds more tightly than plus, so the path is joined before the strings
    // are added.
    EXPECT_NE(log.text().find("could not be copied to '" + temp / "source/destination" +
                              "': creating the temporary copy: Not a directory"),
              std::string::npos)
        << log.text();
    // The source is also the regular file in the middle of the failed destination path, so it is
    // checked for damage too.
    EXPECT_EQ(temp.read("source"), pattern(20000));
    EXPECT_EQ(names(), (std::vector<std::string>{"destination", "source"}));
}

TEST_F(FileTest, CopyOntoItselfKeepsTheContent) {
    temp.write("file", pattern(20000));
    // The alias makes source and destination the same file under two names, which comparing the
    // path strings would miss. Emptying the destination before reading would lose all content in
    // each of the three copies, yet each must report success.
    ASSERT_EQ(symlink((temp / "file").c_str(), (temp / "alias").c_str()), 0);
    EXPECT_TRUE(File::copyFile((temp / "file").c_str(), (temp / "file").c_str()));
    EXPECT_TRUE(File::copyFile((temp / "alias").c_str(), (temp / "file").c_str()));
    EXPECT_TRUE(File::copyFile((temp / "file").c_str(), (temp / "alias").c_str()));
    EXPECT_EQ(temp.read("file"), pattern(20000));
    EXPECT_EQ(names(), (std::vector<std::string>{"alias", "file"}));
}

TEST_F(FileTest, AccessFollowsTheOwnerModeBits) {
    temp.makeDirectory("open");
    temp.makeDirectory("readable");
    temp.write("read-only", "");
    temp.write("read-write", "");
    temp.write("write-only", "");
    temp.write("none", "");
    // The entries are all created first and restricted afterwards.
    setMode("read-only", 0444);
    setMode("read-write", 0600);
    setMode("write-only", 0200);
    setMode("none", 0077); // group and others do not count
    setMode("open", 0700);
    setMode("readable", 0500);
    struct Case {
        const char* name;
        bool readOnly;
        bool expected;
    };
    // Access without readOnly needs both owner bits, so write-only fails either way. A missing
    // path is judged by its nearest existing ancestor: "open/a/b/not-yet" goes up past two missing
    // levels to "open" with 0700. "readable" with 0500 allows reading but no new file. Going by
    // mode bits gives root the same answers as any other user.
    const Case cases[] = {
        {"read-only", true, true},
        {"read-only", false, false},
        {"read-write", true, true},
        {"read-write", false, true},
        {"write-only", true, false},
        {"write-only", false, false},
        {"none", true, false},
        {"none", false, false},
        {"open/not-yet", false, true},
        {"open/a/b/not-yet", false, true},
        {"readable/not-yet", true, true},
        {"readable/not-yet", false, false},
        {"readable", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.readOnly ? " read" : " write"));
        EXPECT_EQ(File::isAccessible((temp / c.name).c_str(), c.readOnly), c.expected);
    }
}

TEST_F(FileTest, MissingPathWithoutAncestorIsNotAccessible) {
    // A bare name has no directory part, so the search for an ancestor ends at once and does not
    // turn to the working directory.
    EXPECT_FALSE(File::isAccessible("qen-no-such-file-here", true));
    EXPECT_FALSE(File::isAccessible("/qen-no-such-file-here", true)); // the directory part is empty
}

TEST_F(FileTest, RealPathResolvesLinksAndParentElements) {
    temp.makeDirectory("real");
    temp.write("real/file", "x");
    ASSERT_EQ(symlink((temp / "real").c_str(), (temp / "linked").c_str()), 0);
    // The expected path is made canonical as well, since the temporary directory itself may be
    // reached through a link.
    const std::string real = std::filesystem::canonical(temp / "real").string();
    EXPECT_EQ(File::getRealPath((temp / "linked").c_str()), real);
    // The parent element and the trailing slash both vanish from the result.
    EXPECT_EQ(File::getRealPath((temp / "real/../linked/").c_str()), real);
    EXPECT_EQ(File::getRealPath((temp / "linked/file").c_str()), real + "/file");
    // Failure gives an empty string and no log line, even for null and empty paths, unlike the
    // operations tested above that log an error for them.
    qen::test::LogCapture log;
    EXPECT_EQ(File::getRealPath((temp / "missing").c_str()), "");
    EXPECT_EQ(File::getRealPath(""), "");
    EXPECT_EQ(File::getRealPath(nullptr), "");
    EXPECT_EQ(log.text(), "");
}

TEST_F(FileTest, RegularFilesAreNeitherDirectoriesNorLinks) {
    temp.write("file", "x");
    temp.makeDirectory("directory");
    ASSERT_EQ(symlink((temp / "file").c_str(), (temp / "link").c_str()), 0);
    EXPECT_TRUE(File::isRegularFile((temp / "file").c_str()));
    EXPECT_FALSE(File::isRegularFile((temp / "directory").c_str()));
    // The link points to a regular file but is judged as itself, so it is refused.
    EXPECT_FALSE(File::isRegularFile((temp / "link").c_str()));
    EXPECT_FALSE(File::isRegularFile((temp / "missing").c_str()));
    EXPECT_FALSE(File::isRegularFile(nullptr));
}

} // namespace
