// qen::Directory: listings, directory creation, free disk space, and cache-file names and
// sweeping.
#include "core/io/qenDirectory.h"

#include "core/system/qenSystemInternals.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <sys/statvfs.h>

namespace {

using qen::Directory;
using qen::String;

using DirectoryTest = qen::test::TemporaryDirectoryTest;

// Every entry of a listing with its directory flag.
std::map<std::string, bool> list(const char* path, bool skipDots) {
    // The path may be null, and a directory that cannot be opened yields an empty map, because the
    // first read already returns false.
    Directory directory(path, skipDots);
    std::map<std::string, bool> entries;
    // The third output is filled with a marker before each read, so the check for an empty string
    // proves that read clears it every time.
    String name, other = "stale";
    bool isDirectory = false;
    while (directory.read(name, isDirectory, other)) {
        EXPECT_EQ(other, "");
        // emplace reports false for a name already in the map, which would otherwise hide an entry
        // that is listed twice.
        EXPECT_TRUE(entries.emplace(name, isDirectory).second) << "listed twice: " << name;
        other = "stale";
    }
    return entries;
}

// "cache_<tag>_" + eight lower-case hexadecimal digits + ".qen".
bool isCacheName(const std::string& name, const std::string& tag) {
    const std::string prefix = "cache_" + tag + "_";
    // The 12 characters after the prefix are eight digits and the four of the ending. The length
    // is compared first because compare throws if its start lies beyond the end of the string.
    if (name.size() != prefix.size() + 12 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(prefix.size() + 8, 4, ".qen") != 0)
        return false;
    // The first character that is no lower-case hexadecimal digit must be the dot of the ending.
    // For the tag "image" the prefix has 12 characters, so the digits stand at 12 to 19 and the
    // dot at 20.
    return name.find_first_not_of("0123456789abcdef", prefix.size()) == prefix.size() + 8;
}

TEST_F(DirectoryTest, ListsEntriesWithTheirKind) {
    temp.makeDirectory("sub");
    temp.write("file", "");
    // A link to a directory is listed as no directory: the flag describes the entry itself and not
    // what it points to. Code that descends by this flag therefore does not follow links.
    ASSERT_EQ(symlink((temp / "sub").c_str(), (temp / "link-to-sub").c_str()), 0);
    const std::map<std::string, bool> withoutDots = {{"sub", true}, {"file", false}, {"link-to-sub", false}};
    EXPECT_EQ(list(temp.path().c_str(), true), withoutDots);

    std::map<std::string, bool> withDots = withoutDots;
    withDots.emplace(".", true);
    withDots.emplace("..", true);
    EXPECT_EQ(list(temp.path().c_str(), false), withDots);
}

TEST_F(DirectoryTest, ListingEndsAndStaysEnded) {
    temp.write("only", "");
    Directory directory(temp.path().c_str(), true);
    String name;
    // Starts as true, so the false expected below must have been written by read.
    bool isDirectory = true;
    ASSERT_TRUE(directory.read(name, isDirectory));
    EXPECT_EQ(name, "only");
    EXPECT_FALSE(isDirectory);
    // Reading on after the end is allowed and returns false again; the listing does not start
    // over.
    EXPECT_FALSE(directory.read(name, isDirectory));
    EXPECT_FALSE(directory.read(name, isDirectory));
}

TEST_F(DirectoryTest, PathsAcceptBackslashesAndTrailingSeparators) {
    temp.makeDirectory("sub");
    temp.write("sub/file", "");
    const std::map<std::string, bool> expected = {{"file", false}};
    // The host takes a backslash as an ordinary character of a name, so without conversion the
    // second and fourth paths would name nothing that exists and list as empty.
    for (const std::string& path :
         {temp / "sub", temp.path() + "\\sub", temp / "sub/", temp.path() + "\\sub\\"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(list(path.c_str(), true), expected);
    }
}

TEST_F(DirectoryTest, NullOrEmptyPathListsTheWorkingDirectory) {
    temp.makeDirectory("sub");
    temp.write("file", "");
    // Both paths mean the process's working directory, which is moved to the temporary one first;
    // otherwise the result would depend on where the tests are started.
    qen::test::WorkingDirectory working(temp.path());
    const std::map<std::string, bool> expected = {{"sub", true}, {"file", false}};
    EXPECT_EQ(list(nullptr, true), expected);
    EXPECT_EQ(list("", true), expected);
}

TEST_F(DirectoryTest, MissingDirectoryListsNothing) {
    temp.write("file", "");
    // The dot entries are asked for, so even an empty directory would list two names. An empty map
    // means that nothing was opened, neither for the missing path nor for the regular file.
    EXPECT_TRUE(list((temp / "missing").c_str(), false).empty());
    EXPECT_TRUE(list((temp / "file").c_str(), false).empty());
}

TEST_F(DirectoryTest, CreatesDirectoriesAndAcceptsExistingOnes) {
    const std::string path = temp / "new";
    EXPECT_TRUE(Directory::createDirectory(path.c_str()));
    EXPECT_EQ(list(temp.path().c_str(), true), (std::map<std::string, bool>{{"new", true}}));
    // An existing directory counts as success, so callers need not check for it first.
    EXPECT_TRUE(Directory::createDirectory(path.c_str()));
}

TEST_F(DirectoryTest, CreationFailsWhereNoDirectoryCanBe) {
    temp.write("file", "");
    // The first path is taken by a regular file, the second lacks its parent: only the last
    // element of a path is created, not the ones above it.
    for (const std::string& path : {temp / "file", temp / "missing/new"}) {
        SCOPED_TRACE(path);
        qen::test::LogCapture log;
        EXPECT_FALSE(Directory::createDirectory(path.c_str()));
        // rfind with position 0 tests whether the text starts with the line. The end is left open,
        // as the system's reason for the failure follows there.
        EXPECT_EQ(log.text().rfind("[ERROR] directory '" + path + "' could not be created: ", 0), 0u)
            << log.text();
    }
    EXPECT_EQ(temp.read("file"), "");
}

TEST_F(DirectoryTest, FreeDiskSpaceIsWhatAnUnprivilegedUserMayUse) {
    struct statvfs status;
    ASSERT_EQ(statvfs(temp.path().c_str(), &status), 0);
    unsigned long long bytes = 0;
    ASSERT_TRUE(Directory::getFreeDiskSpace(temp.path().c_str(), bytes));
    // Other programs may change the figure between the two queries.
    const double expected = double(status.f_bavail) * double(status.f_frsize);
    EXPECT_NEAR(double(bytes), expected, 64.0 * 1024 * 1024);

    // On failure the output keeps its old value, so callers must look at the returned flag and not
    // at the number.
    bytes = 12345;
    EXPECT_FALSE(Directory::getFreeDiskSpace((temp / "missing").c_str(), bytes));
    EXPECT_EQ(bytes, 12345u);
}

TEST_F(DirectoryTest, NewCacheFilesAreUnusedNamesOfTheTag) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const String path = Directory::getNewCacheFile(temp.path().c_str(), "image");
        ASSERT_EQ(path.rfind(temp.path() + "/", 0), 0u) << path;
        // The 1 skips the slash between directory and name.
        const std::string name = path.substr(temp.path().size() + 1);
        ASSERT_TRUE(isCacheName(name, "image")) << path;
        ASSERT_TRUE(seen.insert(name).second) << "named twice: " << path;
        temp.write(name, ""); // later calls must avoid it
    }
}

// The tests above run without a System, so cache names can be made without one. This fixture adds
// a System to show where the random numbers come from when there is one.
class DirectoryWithSystemTest : public qen::test::SystemTest {
protected:
    qen::test::TemporaryDirectory temp;
};

TEST_F(DirectoryWithSystemTest, NewCacheFilesDrawFromTheSystemsRandomSource) {
    // The random source is created on first use: it is null before the first name is drawn and set
    // afterwards.
    ASSERT_EQ(system().internals->random.get(), nullptr);
    const String first = Directory::getNewCacheFile(temp.path().c_str(), "audio");
    const String second = Directory::getNewCacheFile(temp.path().c_str(), "audio");
    EXPECT_NE(system().internals->random.get(), nullptr);
    for (const String& path : {first, second}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(path.rfind(temp.path() + "/", 0), 0u);
        EXPECT_TRUE(isCacheName(path.substr(temp.path().size() + 1), "audio"));
    }
    // Neither file is written in between, so the names differ because of the numbers drawn and not
    // because an existing file was avoided.
    EXPECT_NE(first, second);
}

TEST_F(DirectoryTest, NewCacheFileNeedsADirectoryAndATag) {
    for (const auto& [directory, tag] : {std::pair<const char*, const char*>{nullptr, "image"},
                                         {"", "image"},
                                         {"/tmp", nullptr},
                                         {"/tmp", ""}}) {
        // Null is replaced by a word, because streaming a null character pointer is undefined.
        SCOPED_TRACE(testing::Message() << (directory ? directory : "null") << " " << (tag ? tag : "null"));
        qen::test::LogCapture log;
        EXPECT_EQ(Directory::getNewCacheFile(directory, tag), "");
        EXPECT_EQ(log.text().rfind("[ERROR] ", 0), 0u) << log.text();
    }
}

TEST_F(DirectoryTest, CleaningDeletesOnlyTheTagsUnkeptCacheFiles) {
    struct Case {
        const char* name;
        bool directory;
        bool kept;
        bool remains;
    };
    // The sweep asks for the prefix with the tag and its underscore, and for the ending. It does
    // not ask for eight digits, so "cache_audio_.qen" goes although isCacheName would reject it.
    // The underscore spares "cache_audiobook_", and a directory stays even with a fully matching
    // name.
    const Case cases[] = {
        {"cache_audio_00000001.qen", false, false, false},
        {"cache_audio_00000002.qen", false, true, true},
        {"cache_audio_.qen", false, false, false},
        {"cache_image_00000003.qen", false, false, true},
        {"cache_audio_00000004.txt", false, false, true},
        {"cache_audio_00000005.qen", true, false, true},
        {"cache_audiobook_00000006.qen", false, false, true},
        {"xcache_audio_00000007.qen", false, false, true},
        {"cache_audio_00000008.qen.bak", false, false, true},
    };
    // The set holds full paths, not bare names.
    qen::Set<String> keep;
    for (const Case& c : cases) {
        if (c.directory)
            temp.makeDirectory(c.name);
        else
            temp.write(c.name, "x");
        if (c.kept)
            keep.insert(temp / c.name);
    }
    keep.insert(temp / "cache_audio_99999999.qen"); // kept paths need not exist

    size_t gone = 0;
    for (const Case& c : cases)
        gone += c.remains ? 0 : 1;
    // The directory is given with a trailing backslash while the kept paths are joined with a
    // slash. They must still compare equal, or the kept file 00000002 would be deleted. The result
    // counts deleted files only, here two.
    EXPECT_EQ(Directory::cleanCacheDirectory((temp.path() + "\\").c_str(), "audio", keep), gone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(temp.exists(c.name), c.remains);
    }
    // A second sweep finds nothing left to delete.
    EXPECT_EQ(Directory::cleanCacheDirectory(temp.path().c_str(), "audio", keep), 0u);
}

} // namespace
