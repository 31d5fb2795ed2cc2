// qen::ResourceLocator: lookup order by priority and path, packages with and without
// "resources.ini", packages whose "resources.ini" is no file, refused directories and names.
#include "core/io/qenResourceLocator.h"

#include "core/io/qenINIParser.h"
#include "support/qenHostileFiles.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qen::ResourceDirectoryEntry;
using qen::ResourceLocator;
using qen::String;

// Builds package directories in which every file contains the name of its package, so that reading
// a located file tells which package won the lookup.
class ResourceLocatorTest : public qen::test::TemporaryDirectoryTest {
protected:
    // A package directory holding the given resource files (each containing its package's name).
    void makePackage(const std::string& name, const std::vector<std::string>& resources,
                     const char* settings = nullptr) {
        temp.makeDirectory(name);
        for (const std::string& resource : resources)
            temp.write(name + "/" + resource, name);
        // Without settings no "resources.ini" is written, and the package counts with priority 0.
        if (settings)
            temp.write(name + "/resources.ini", settings);
    }

    // Cuts the temporary directory and the slash after it from the path, because temp.read() takes
    // relative names; the path must therefore lie inside that directory. An empty path, the answer
    // for a resource not found, becomes "none".
    std::string packageOf(const String& path) {
        return path.empty() ? std::string("none") : temp.read(path.substr(temp.path().size() + 1));
    }

    ResourceLocator locator;
};

// The sort puts the entry to be searched first at the front: higher priority, then greater path.
// Paths compare byte by byte as unsigned values, so "\xff" comes before "b" and "B" (0x42) after
// "a" (0x61). "ab" is greater than its own prefix "a".
TEST(ResourceDirectoryEntryTest, OrdersByPriorityThenByGreaterPath) {
    std::vector<ResourceDirectoryEntry> entries = {
        {5, "b"}, {5, "a"}, {10, "a"}, {5, "ab"}, {-1, "z"}, {5, "\xff"}, {5, "B"},
    };
    std::sort(entries.begin(), entries.end());
    const std::vector<std::pair<int, std::string>> expected = {
        {10, "a"}, {5, "\xff"}, {5, "b"}, {5, "ab"}, {5, "a"}, {5, "B"}, {-1, "z"},
    };
    // Must stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].priority, expected[i].first);
        EXPECT_EQ(entries[i].path, expected[i].second);
    }
}

// A stronger package hides only the files it has itself: "both.txt" comes from the package with
// priority 10, while "base-only.txt" is still found in the one with 0.
TEST_F(ResourceLocatorTest, PackagePriorityDecidesWhereAResourceIsFound) {
    makePackage("res-base", {"both.txt", "base-only.txt"});
    makePackage("res-hd", {"both.txt"}, "[general]\npriority = 10\n");
    locator.addResourcePackagesFromDirectory(temp.path().c_str());
    EXPECT_EQ(locator.locateResource("both.txt"), temp / "res-hd/both.txt");
    EXPECT_EQ(locator.locateResource("base-only.txt"), temp / "res-base/base-only.txt");
    EXPECT_EQ(locator.locateResource("nowhere.txt"), "");
}

// None of the packages has settings, so all have priority 0 and the path decides: "res-b" over
// "res-a", and "res-ab" over "res-a" because the longer path is greater.
TEST_F(ResourceLocatorTest, EqualPrioritiesPreferTheGreaterPath) {
    makePackage("res-b", {"both.txt"});
    makePackage("res-a", {"both.txt"});
    makePackage("res-ab", {"all.txt"});
    makePackage("res-a/res-nested", {"all.txt"}); // only direct subdirectories are packages
    temp.write("res-a/all.txt", "res-a");
    locator.addResourcePackagesFromDirectory(temp.path().c_str());
    EXPECT_EQ(packageOf(locator.locateResource("both.txt")), "res-b");
    EXPECT_EQ(packageOf(locator.locateResource("all.txt")), "res-ab");
}

// Each file name is shared by the packages to be compared, so each lookup settles one pair or
// group of priorities.
TEST_F(ResourceLocatorTest, PriorityTextsFollowTheIntegerRules) {
    makePackage("res-hex", {"a", "b"}, "[general]\npriority = 0x10\n");
    makePackage("res-fifteen", {"a", "b", "c"}, "[general]\npriority = 15\n");
    makePackage("res-seventeen", {"b"}, "[general]\npriority = 021\n");
    // A settings file that cannot be parsed leaves its package in the search with priority 0,
    // whereas a refused one, tested below, removes the package.
    makePackage("res-broken", {"c", "d"}, "[general]\nno equals sign here\n");
    // The 99 stands in another section and must not count.
    makePackage("res-unset", {"d", "e"}, "[other]\npriority = 99\n");
    // The parser reads 4294967295 as unsigned; as a signed priority it is -1 and ranks below
    // packages without settings.
    makePackage("res-negative", {"e"}, "[general]\npriority = 0xffffffff\n");
    // Takes up the warnings about the broken file; their text is not compared here.
    qen::test::LogCapture log;
    locator.addResourcePackagesFromDirectory(temp.path().c_str());
    struct Case {
        const char* name;
        const char* package;
    };
    const Case cases[] = {
        {"a", "res-hex"},       // 16 over 15
        {"b", "res-seventeen"}, // octal 17 over 16
        {"c", "res-fifteen"},   // an unreadable file gives 0
        {"d", "res-unset"},     // 0 and 0: the greater path
        {"e", "res-unset"},     // 0 over -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packageOf(locator.locateResource(c.name)), c.package);
    }
}

// A "resources.ini" that is a FIFO, a device, a folder, a link to one of those or an over-size
// file neither hangs nor exhausts start-up: one warning names it, its package is left out, and
// the packages beside it are added.
TEST_F(ResourceLocatorTest, LeavesOutAPackageWhoseSettingsAreNoRegularFile) {
    // Every kind gets a fresh folder and a fresh locator, so packages of one round cannot answer
    // in the next.
    for (const qen::test::HostileFile& hostile : qen::test::hostileFiles()) {
        SCOPED_TRACE(hostile.kind);
        qen::test::TemporaryDirectory folder;
        folder.makeDirectory("res-hostile");
        folder.write("res-hostile/x", "res-hostile");
        if (!hostile.make(folder, "res-hostile/resources.ini", qen::INIParser::MaxFileSize + 1))
            continue; // a device node needs privileges; the link to /dev/zero stands in for it
        folder.makeDirectory("res-good");
        folder.write("res-good/resources.ini", "[general]\npriority = 3\n");
        folder.write("res-good/y", "res-good");
        ResourceLocator packages;
        qen::test::LogCapture log;
        packages.addResourcePackagesFromDirectory(folder.path().c_str());
        // "x" exists on disk, so the empty answer shows that the whole package was left out and
        // not merely given the default priority.
        EXPECT_EQ(packages.locateResource("x"), "");
        EXPECT_EQ(packages.locateResource("y"), folder / "res-good/y");
        EXPECT_EQ(log.text().rfind(
                      "[WARNING] inifile '" + (folder / "res-hostile/resources.ini") + "' refused: ", 0),
                  0u)
            << log.text();
        // Checked after both lookups, which must therefore log nothing themselves.
        EXPECT_EQ(std::count(log.text().begin(), log.text().end(), '\n'), 1) << log.text();
    }
}

TEST_F(ResourceLocatorTest, OnlyDashedSubdirectoriesArePackages) {
    makePackage("resources", {"x"});
    makePackage("res", {"x"});
    temp.write("res-file", "not a directory");
    // The trailing backslash shows that the directory may be given with either separator and with
    // one at its end.
    locator.addResourcePackagesFromDirectory((temp.path() + "\\").c_str());
    EXPECT_EQ(locator.locateResource("x"), "");
    // None of them was added, so adding them now is no duplicate.
    EXPECT_TRUE(locator.addResourceDirectory((temp / "resources").c_str(), 0));
    EXPECT_TRUE(locator.addResourceDirectory((temp / "res-file").c_str(), 0));
}

TEST_F(ResourceLocatorTest, RefusesMissingAndDuplicateDirectories) {
    temp.makeDirectory("dir");
    EXPECT_TRUE(locator.addResourceDirectory((temp / "dir").c_str(), 0));
    // Both are other spellings of the directory just added. A trailing slash is dropped and a
    // backslash becomes a slash before the comparison, so the message shows the cleaned path. The
    // new priority 5 does not make it a different entry.
    for (const std::string& again : {temp / "dir/", temp.path() + "\\dir"}) {
        SCOPED_TRACE(again);
        qen::test::LogCapture log;
        EXPECT_FALSE(locator.addResourceDirectory(again.c_str(), 5));
        EXPECT_EQ(log.text(),
                  "resource locator already contains resource directory '" + (temp / "dir") + "'\n");
    }
    qen::test::LogCapture log;
    EXPECT_FALSE(locator.addResourceDirectory((temp / "missing/").c_str(), 0));
    EXPECT_EQ(log.text(), "[WARNING] resource directory '" + (temp / "missing") + "' does not exist\n");
}

// The lookup between the two additions matters: the second directory arrives when the list has
// already been searched, and it must still take its place by priority. By path alone, "low" would
// win over "high".
TEST_F(ResourceLocatorTest, AdditionsAfterALookupAreSortedIn) {
    makePackage("low", {"x"});
    makePackage("high", {"x"});
    ASSERT_TRUE(locator.addResourceDirectory((temp / "low").c_str(), 1));
    EXPECT_EQ(packageOf(locator.locateResource("x")), "low");
    ASSERT_TRUE(locator.addResourceDirectory((temp / "high").c_str(), 2));
    EXPECT_EQ(packageOf(locator.locateResource("x")), "high");
}

TEST_F(ResourceLocatorTest, NamesMayReachIntoSubdirectories) {
    makePackage("dir", {});
    temp.makeDirectory("dir/fonts");
    temp.write("dir/fonts/page.bin", "dir");
    temp.write("dir/..hidden", "dir");
    temp.write("dir/a..b", "dir");
    ASSERT_TRUE(locator.addResourceDirectory((temp.path() + "\\dir\\").c_str(), 0));
    // Both separators work, and a "." step is harmless. Two dots are refused only as a whole path
    // component, so "..hidden" and "a..b" are ordinary file names.
    for (const char* name : {"fonts/page.bin", "fonts\\page.bin", "..hidden", "a..b", "fonts/./page.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(packageOf(locator.locateResource(name)), "dir");
    }
}

// Names are judged by their text, not by where they lead: "sub/.." would stay inside the directory
// and is refused all the same. Absolute names are refused too, also with a leading backslash.
TEST_F(ResourceLocatorTest, RefusesNamesThatLeaveTheResourceDirectories) {
    makePackage("dir", {});
    temp.makeDirectory("dir/sub");
    temp.write("outside", "outside");
    ASSERT_TRUE(locator.addResourceDirectory((temp / "dir").c_str(), 0));
    // The last name holds a zero byte, and its length of 18 is given because the constructor would
    // otherwise stop after "sub". A C function would also see only "sub" and miss the steps
    // upwards behind it.
    const std::string names[] = {
        temp / "outside",
        "../outside",
        "sub/../../outside",
        "sub\\..\\..\\outside",
        "..",
        "sub/..",
        "\\outside",
        std::string("sub\0/../../outside", 18),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        qen::test::LogCapture log;
        // Passed as a string_view so that the whole name, including what follows the zero byte,
        // reaches the check.
        EXPECT_EQ(locator.locateResource(std::string_view(name)), "");
        EXPECT_EQ(log.text().rfind("[WARNING] resource name '", 0), 0u) << log.text();
        EXPECT_EQ(std::count(log.text().begin(), log.text().end(), '\n'), 1);
    }
}

// The result is the same empty path as for a resource that is not found; only the logged error
// tells the two apart.
TEST_F(ResourceLocatorTest, NullOrEmptyNameIsAnError) {
    makePackage("dir", {});
    ASSERT_TRUE(locator.addResourceDirectory((temp / "dir").c_str(), 0));
    // The cast gives both elements the type const char*; with a plain nullptr the type of the list
    // could not be deduced.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        qen::test::LogCapture log;
        EXPECT_EQ(locator.locateResource(name), "");
        EXPECT_EQ(log.text(), "[ERROR] locateResource: no name given\n");
    }
}

// The base is the system fixture and not the one with a temporary directory, so this class holds
// its own.
class SystemResourceLocatorTest : public qen::test::SystemTest {
protected:
    qen::test::TemporaryDirectory temp;
};

TEST_F(SystemResourceLocatorTest, SystemStartsWithAnEmptyLocatorOfItsOwn) {
    ResourceLocator* locator = system().resourceLocator;
    ASSERT_NE(locator, nullptr);
    // The system is the only owner. The test merely borrows the pointer and takes no reference.
    EXPECT_EQ(locator->getReferenceCount(), 1);
    temp.makeDirectory("res-base");
    temp.write("res-base/x", "");
    // The package already exists on disk, but the system's locator searches nothing until
    // directories are added to it.
    EXPECT_EQ(locator->locateResource("x"), "");
    locator->addResourcePackagesFromDirectory(temp.path().c_str());
    EXPECT_EQ(locator->locateResource("x"), temp / "res-base/x");
}

} // namespace
