// The Linux adapter's reading of the environment: language codes from locale names, the XDG
// base directories, private directories, and the resource packages of the data folder.
#include "glue-linux/qenLinuxEnvironment.h"

#include "core/io/qenResourceLocator.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qen::String;

// A null locale is a row of its own: it covers a variable that isn't set at all, next to the empty
// string for one set to nothing.
struct LocaleCase {
    const char* locale;
    const char* expected;
};

TEST(LinuxEnvironmentTest, TakesOnlyTheLanguageCodeOfALocale) {
    // The accepted codes are the two or three letters before a separator ('_', '.', '@', '-') or
    // the end of the name, in lower case: "DE_de" gives "de", "fil_PH.UTF-8" gives "fil". One
    // letter, seven letters, a digit among them or a leading slash make the name unusable and give
    // "en", as C and POSIX do.
    const LocaleCase cases[] = {
        {"de_DE.UTF-8", "de"},
        {"fr_CH", "fr"},
        {"pt_BR.UTF-8@euro", "pt"},
        {"sr@latin", "sr"},
        {"it", "it"},
        {"fil_PH.UTF-8", "fil"},
        {"DE_de", "de"},
        {"zh-Hans", "zh"},
        {"en_US.UTF-8", "en"},
        {"C", "en"},
        {"C.UTF-8", "en"},
        {"POSIX", "en"},
        {"", "en"},
        {nullptr, "en"},
        {"english", "en"},
        {"d_DE", "en"},
        {"12_34", "en"},
        {"de1_DE", "en"},
        {"/etc/locale", "en"},
    };
    for (const LocaleCase& row : cases) {
        // Just the label swaps null for a text; the call below still receives the null pointer.
        SCOPED_TRACE(row.locale ? row.locale : "(null)");
        EXPECT_EQ(qen::languageFromLocale(row.locale), row.expected);
    }
}

// The fields stand in order of precedence. Null means unset and "" set but empty; both pass the
// choice on to the next variable.
struct EnvironmentCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
};

TEST(LinuxEnvironmentTest, ReadsTheFirstSetLocaleVariable) {
    // In the second row the empty LC_ALL is skipped, so LC_MESSAGES decides and "fr_FR" gives
    // "fr", although LANG names Italian.
    const EnvironmentCase cases[] = {
        {"de_DE.UTF-8", "fr_FR", "it_IT", "de"},
        {"", "fr_FR", "it_IT", "fr"},
        {nullptr, nullptr, "it_IT", "it"},
        // LC_ALL overrides the others even when it names the C locale.
        {"C", "fr_FR", "it_IT", "en"},
        {nullptr, "", "", "en"},
        {nullptr, nullptr, nullptr, "en"},
    };
    for (const EnvironmentCase& row : cases) {
        SCOPED_TRACE(::testing::Message() << (row.lcAll ? row.lcAll : "(null)") << " / "
                                          << (row.lcMessages ? row.lcMessages : "(null)") << " / "
                                          << (row.lang ? row.lang : "(null)"));
        EXPECT_EQ(qen::languageFromEnvironment(row.lcAll, row.lcMessages, row.lang), row.expected);
    }
}

// An empty expected path means that no directory can be named, because neither an absolute value
// nor a home is there.
struct DirectoryCase {
    const char* xdgValue;
    const char* home;
    const char* expected;
};

TEST(LinuxEnvironmentTest, UsesAnAbsoluteXdgValueElseTheDefaultBelowHome) {
    // The home with a trailing slash must give the same path as the one without, not a doubled
    // slash. The last row shows that an absolute value needs no home.
    const DirectoryCase cases[] = {
        {"/data/user", "/home/ana", "/data/user"},
        {nullptr, "/home/ana", "/home/ana/.local/share"},
        {"", "/home/ana", "/home/ana/.local/share"},
        // The convention says a relative value is invalid and to be ignored.
        {"relative/data", "/home/ana", "/home/ana/.local/share"},
        {nullptr, "/home/ana/", "/home/ana/.local/share"},
        {nullptr, "", ""},
        {nullptr, nullptr, ""},
        {"/data/user", nullptr, "/data/user"},
    };
    for (const DirectoryCase& row : cases) {
        SCOPED_TRACE(::testing::Message() << (row.xdgValue ? row.xdgValue : "(null)") << " / "
                                          << (row.home ? row.home : "(null)"));
        EXPECT_EQ(qen::xdgBaseDirectory(row.xdgValue, row.home, ".local/share"), row.expected);
    }
}

// A path that can't be read gives 0, which no expectation here accepts, so a missing directory
// fails the comparison. The mask 07777 keeps the set-id and sticky bits besides the permissions,
// so 0700 means that none of those is set either.
mode_t modeOf(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

class PrivateDirectoryTest : public qen::test::TemporaryDirectoryTest {};

TEST_F(PrivateDirectoryTest, CreatesMissingParentsAndTheDirectoryForTheOwnerOnly) {
    const std::string path = temp / "data/share/pellix";
    ASSERT_TRUE(qen::createPrivateDirectory(path.c_str()));
    // Parents that the call itself had to create are as private as the last directory; one that
    // already existed keeps its mode, as LeavesAnExistingParentAsItIs checks.
    EXPECT_EQ(modeOf(temp / "data"), 0700u);
    EXPECT_EQ(modeOf(temp / "data/share"), 0700u);
    EXPECT_EQ(modeOf(path), 0700u);
    // A second start finds it as it was.
    EXPECT_TRUE(qen::createPrivateDirectory(path.c_str()));
    EXPECT_EQ(modeOf(path), 0700u);
}

TEST_F(PrivateDirectoryTest, NarrowsAnExistingDirectoryOpenToOthers) {
    temp.makeDirectory("pellix");
    const std::string path = temp / "pellix";
    // chmod isn't subject to the umask, so the directory starts at exactly 0755 whatever the
    // environment of the test run.
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    ASSERT_TRUE(qen::createPrivateDirectory(path.c_str()));
    EXPECT_EQ(modeOf(path), 0700u);
}

TEST_F(PrivateDirectoryTest, LeavesAnExistingParentAsItIs) {
    temp.makeDirectory("shared");
    ASSERT_EQ(chmod((temp / "shared").c_str(), 0755), 0);
    ASSERT_TRUE(qen::createPrivateDirectory((temp / "shared/pellix").c_str()));
    EXPECT_EQ(modeOf(temp / "shared"), 0755u);
}

TEST_F(PrivateDirectoryTest, FailsWhereAFileOrNothingStands) {
    temp.write("file", "x");
    qen::test::LogCapture log;
    EXPECT_FALSE(qen::createPrivateDirectory((temp / "file").c_str()));
    // A regular file stands where the parent should be, so nothing can be created below it.
    EXPECT_FALSE(qen::createPrivateDirectory((temp / "file/pellix").c_str()));
    EXPECT_FALSE(qen::createPrivateDirectory(""));
    EXPECT_FALSE(qen::createPrivateDirectory(nullptr));
    // The quote right after "file" ties the message to the first call; the one for "file/pellix"
    // would not match.
    EXPECT_NE(log.text().find("[ERROR] [LINUX] directory '" + (temp / "file") + "' could not be created"),
              std::string::npos)
        << log.text();
}

// The data folder's packages (what scripts/run writes for its demo hospital) replace built-in
// texts, but only while no one but the user can have written them.
struct UserResources {
    UserResources() {
        temp.makeDirectory("base");
        temp.makeDirectory("base/res-base");
        temp.write("base/res-base/tr-demoserver-url.txt", "built in");
        temp.makeDirectory("data");
        temp.makeDirectory("data/resources");
        temp.makeDirectory("data/resources/res-demo");
        temp.write("data/resources/res-demo/resources.ini", "[general]\npriority = 10\n");
        temp.write("data/resources/res-demo/tr-demoserver-url.txt", "qsp://127.0.0.1:41234");
        // Sets the modes explicitly because a umask that leaves group write on would make even the
        // unchanged folders count as writable by others.
        for (const char* folder : {"data", "data/resources", "data/resources/res-demo"})
            chmod((temp / folder).c_str(), 0700);
    }
    // Where the locator finds the address after the built-in package and the data folder's.
    std::string found() {
        // A new locator for each call starts without packages, so the path returned depends on the
        // folders as they are now.
        qen::SmartPointer<qen::ResourceLocator> locator(new qen::ResourceLocator);
        locator->addResourcePackagesFromDirectory((temp / "base").c_str());
        qen::addUserResourcePackages(*locator, String(temp / "data"));
        return locator->locateResource("tr-demoserver-url.txt");
    }
    // ASSERT_EQ leaves just this function when it fails: the failure is recorded, but the calling
    // test goes on.
    void mode(const char* folder, mode_t mode) { ASSERT_EQ(chmod((temp / folder).c_str(), mode), 0); }
    // The rename keeps contents and modes, so behind the link in the "folder is a link" row lies a
    // package that would otherwise be read.
    void moveAway() {
        ASSERT_EQ(::rename((temp / "data/resources").c_str(), (temp / "elsewhere").c_str()), 0);
    }

    qen::test::TemporaryDirectory temp;
};

TEST(LinuxUserResourcesTest, APackageOfTheUsersOwnReplacesTheBuiltInText) {
    // What separates the rows is write permission for others: 0755 & 0022 is 0 and is read, while
    // 0770 leaves 0020 and 0707 leaves 0002, and both are refused.
    const struct {
        const char* name;
        std::function<void(UserResources&)> change;
        bool read;
        const char* warning; // empty: nothing logged
    } rows[] = {
        {"private", [](UserResources&) {}, true, ""},
        {"readable by all", [](UserResources& f) { f.mode("data/resources", 0755); }, true, ""},
        {"folder writable by the group", [](UserResources& f) { f.mode("data/resources", 0770); }, false,
         "not read: others may write it"},
        {"folder writable by all", [](UserResources& f) { f.mode("data/resources", 0707); }, false,
         "not read: others may write it"},
        {"package writable by the group", [](UserResources& f) { f.mode("data/resources/res-demo", 0770); },
         false, "/res-demo' not read: others may write it"},
        {"folder is a link",
         [](UserResources& f) {
             // The folder has to go first, since symlink fails on a name that exists.
             f.moveAway();
             ASSERT_EQ(::symlink((f.temp / "elsewhere").c_str(), (f.temp / "data/resources").c_str()), 0);
         },
         false, "not read: it is no directory"},
        {"no folder", [](UserResources& f) { f.moveAway(); }, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so changed modes and moved folders don't reach the next one.
        UserResources folders;
        row.change(folders);
        // Opened after the change and before found(), so it captures what the reading of the
        // packages logs.
        qen::test::LogCapture log;
        const std::string demo = folders.temp / "data/resources/res-demo/tr-demoserver-url.txt";
        const std::string builtIn = folders.temp / "base/res-base/tr-demoserver-url.txt";
        // A refused folder must still yield the built-in text, not an empty path.
        EXPECT_EQ(folders.found(), row.read ? demo : builtIn);
        if (*row.warning) {
            EXPECT_NE(log.text().find(row.warning), std::string::npos) << log.text();
        } else {
            // Rules out a refusal message alone; other log lines don't fail the row. A missing
            // folder is thus passed over without a warning.
            EXPECT_EQ(log.text().find("not read"), std::string::npos) << log.text();
        }
    }
}

} // namespace
