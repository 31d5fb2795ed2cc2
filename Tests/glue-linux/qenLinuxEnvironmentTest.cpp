// The Linux adapter's reading of the environment: language codes from locale names, the XDG
// base directories, and private directories.
#include "glue-linux/qenLinuxEnvironment.h"

#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using qen::String;

struct LocaleCase {
    const char* locale;
    const char* expected;
};

TEST(LinuxEnvironmentTest, TakesOnlyTheLanguageCodeOfALocale) {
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
        SCOPED_TRACE(row.locale ? row.locale : "(null)");
        EXPECT_EQ(qen::languageFromLocale(row.locale), row.expected);
    }
}

struct EnvironmentCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
};

TEST(LinuxEnvironmentTest, ReadsTheFirstSetLocaleVariable) {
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

struct DirectoryCase {
    const char* xdgValue;
    const char* home;
    const char* expected;
};

TEST(LinuxEnvironmentTest, UsesAnAbsoluteXdgValueElseTheDefaultBelowHome) {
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
    EXPECT_FALSE(qen::createPrivateDirectory((temp / "file/pellix").c_str()));
    EXPECT_FALSE(qen::createPrivateDirectory(""));
    EXPECT_FALSE(qen::createPrivateDirectory(nullptr));
    EXPECT_NE(log.text().find("[ERROR] [LINUX] directory '" + (temp / "file") + "' could not be created"),
              std::string::npos)
        << log.text();
}

} // namespace
