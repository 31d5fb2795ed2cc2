// The Linux adapter's start-up: the command line it accepts, the directories and language it
// sets on the System, and what the platform delegates answer once bound.
#include "glue-linux/qenLinuxAdapter.h"

#include "core/media/qenImage.h"
#include "core/system/qenNotification.h"
#include "core/system/qenSystem.h"
#include "glue-linux/qenLinuxDeviceId.h"
#include "support/qenProcessEnvironment.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qen::String;
using qen::test::Arguments;
using qen::test::EnvironmentValue;

// One row for checkLinuxArguments: the arguments, the exact error text expected, and the help flag
// expected where the line is accepted.
struct CommandLineCase {
    std::vector<std::string> arguments;
    const char* error; // null when the command line is accepted
    bool help = false;
};

TEST(LinuxArgumentsTest, AcceptsTheHelpResourcesAndSignInOptions) {
    // An option that takes a value swallows the next argument whatever it looks like. The server
    // and the user need each other, and the password file needs both. A missing value is reported
    // ahead of a missing partner: "--user alice --server" complains about the URI.
    const CommandLineCase cases[] = {
        {{}, nullptr},
        {{"--resources", "/opt/res"}, nullptr},
        {{"--resources", "a", "--resources", "b"}, nullptr},
        {{"--help"}, nullptr, true},
        {{"--resources", "a", "--help"}, nullptr, true},
        // A directory named like the option is still the directory.
        {{"--resources", "--help"}, nullptr, false},
        {{"--resources"}, "option '--resources' needs a directory"},
        {{"-h"}, "unknown option '-h'"},
        {{"--resources", "a", "-x"}, "unknown option '-x'"},
        {{"launch-url"}, "unknown option 'launch-url'"},
        {{"--resources=a"}, "unknown option '--resources=a'"},
        {{"--server", "qsp://h:1", "--user", "alice"}, nullptr},
        {{"--user", "alice", "--password-file", "pw", "--server", "h", "--resources", "r"}, nullptr},
        {{"--server", "h"}, "option '--server' needs '--user'"},
        {{"--user", "alice"}, "option '--user' needs '--server'"},
        {{"--password-file", "pw"}, "option '--password-file' needs '--server' and '--user'"},
        {{"--server", "h", "--user"}, "option '--user' needs a login"},
        {{"--user", "alice", "--server"}, "option '--server' needs a URI"},
        {{"--server", "h", "--user", "a", "--password-file"}, "option '--password-file' needs a file"},
        // No option takes the password itself.
        {{"--server", "h", "--user", "a", "--password", "secret"}, "unknown option '--password'"},
    };
    for (const CommandLineCase& row : cases) {
        Arguments arguments(row.arguments);
        SCOPED_TRACE(::testing::PrintToString(row.arguments));
        String error;
        // Starts as the opposite of what the row expects, so a check that accepts the line but
        // never sets the flag fails the comparison below.
        bool help = !row.help;
        EXPECT_EQ(qen::checkLinuxArguments(arguments.argc(), arguments.argv(), error, help),
                  row.error == nullptr);
        // An accepted line must leave the error empty; a null in the row is turned into "" because
        // it cannot be compared as text.
        EXPECT_EQ(error, row.error ? row.error : "");
        // What the flag holds beside an error is left open, so callers should look at the result
        // first.
        if (!row.error) {
            EXPECT_EQ(help, row.help);
        }
    }
}

TEST(LinuxArgumentsTest, AcceptsAnUnattendedRunWithFramesFromOneToAMillion) {
    // One text covers every bad count: zero, a sign, a blank, trailing letters, an empty or
    // missing value, and numbers too large.
    const char* const framesError = "option '--exit-after-frames' needs a whole number from 1 to 1000000";
    // The limits are tried from both sides: 1 and 1000000 pass, 0 and 1000001 do not. Leading
    // zeros are allowed, so "0007" passes. The longest number exceeds 64 bits and must be refused
    // rather than wrap round into the range. A screenshot needs a frame count, but a frame count
    // needs no screenshot.
    const CommandLineCase cases[] = {
        {{"--exit-after-frames", "1"}, nullptr},
        {{"--exit-after-frames", "1000000"}, nullptr},
        {{"--exit-after-frames", "0007", "--screenshot", "shot.png"}, nullptr},
        {{"--screenshot", "shot.png", "--exit-after-frames", "30"}, nullptr},
        {{"--exit-after-frames", "30", "--screenshot", "--help"}, nullptr, false},
        {{"--exit-after-frames", "0"}, framesError},
        {{"--exit-after-frames", "-5"}, framesError},
        {{"--exit-after-frames", "+5"}, framesError},
        {{"--exit-after-frames", "12x"}, framesError},
        {{"--exit-after-frames", " 12"}, framesError},
        {{"--exit-after-frames", ""}, framesError},
        {{"--exit-after-frames", "1000001"}, framesError},
        {{"--exit-after-frames", "1000000000"}, framesError},
        {{"--exit-after-frames", "99999999999999999999999"}, framesError},
        {{"--exit-after-frames"}, framesError},
        {{"--exit-after-frames", "10", "--screenshot"}, "option '--screenshot' needs a file"},
        {{"--screenshot", "shot.png"}, "option '--screenshot' needs '--exit-after-frames'"},
    };
    for (const CommandLineCase& row : cases) {
        Arguments arguments(row.arguments);
        SCOPED_TRACE(::testing::PrintToString(row.arguments));
        String error;
        bool help = !row.help;
        EXPECT_EQ(qen::checkLinuxArguments(arguments.argc(), arguments.argv(), error, help),
                  row.error == nullptr);
        EXPECT_EQ(error, row.error ? row.error : "");
    }
}

TEST(LinuxArgumentsTest, RunOptionsComeFromTheirValuesOnly) {
    // Read in pairs, this gives a screenshot, a user, a frame count and a server. A reader that
    // merely searched for "--exit-after-frames" would stop at the second argument and take
    // "--user" for the count.
    Arguments arguments({"--screenshot", "--exit-after-frames", "--user", "--screenshot",
                         "--exit-after-frames", "250", "--server", "h"});
    const qen::LinuxRunOptions options = qen::linuxRunOptions(arguments.argc(), arguments.argv());
    EXPECT_EQ(options.exitAfterFrames, 250);
    // "--screenshot --exit-after-frames" names a file; the user is "--screenshot".
    EXPECT_EQ(options.screenshot, "--exit-after-frames");
    // The run options and the sign-in options are read from the same line by separate functions,
    // so each has to step over the other's options together with their values.
    EXPECT_EQ(qen::linuxSignInOptions(arguments.argc(), arguments.argv()).user, "--screenshot");
    EXPECT_EQ(qen::linuxSignInOptions(arguments.argc(), arguments.argv()).server, "h");

    Arguments none({"--resources", "r"});
    const qen::LinuxRunOptions unlimited = qen::linuxRunOptions(none.argc(), none.argv());
    // 0 means that no frame limit was given. It cannot be mistaken for a real count, since
    // checkLinuxArguments refuses 0.
    EXPECT_EQ(unlimited.exitAfterFrames, 0);
    EXPECT_TRUE(unlimited.screenshot.empty());
}

TEST(LinuxArgumentsTest, SignInOptionsComeFromTheirValuesOnly) {
    Arguments arguments(
        {"--resources", "--server", "--user", "alice", "--server", "qsp://h:7", "--password-file", "--user"});
    const qen::LinuxSignInOptions options = qen::linuxSignInOptions(arguments.argc(), arguments.argv());
    // "--server" after "--resources" is the directory's name, not the option.
    EXPECT_EQ(options.server, "qsp://h:7");
    EXPECT_EQ(options.user, "alice");
    // The last argument is a value here. Treated as an option, it would send the reader looking
    // for a login past the end of the line.
    EXPECT_EQ(options.passwordFile, "--user");
    Arguments none({"--resources", "r"});
    // An empty server is how the options say that no sign-in was asked for.
    EXPECT_TRUE(qen::linuxSignInOptions(none.argc(), none.argv()).server.empty());
}

// Runs the adapter's start-up against the fixture's System. Start-up creates directories and keeps
// a device id in one of them, so each test points the XDG homes or HOME into temp before calling
// initializeLinux; otherwise it would write into the home of whoever runs the tests.
class LinuxAdapterTest : public qen::test::SystemTest {
protected:
    // The adapter keeps its session bus, and with it the client's bus name, until it is
    // deinitialised: a later test's program could then neither claim the name nor be reached.
    void TearDown() override {
        // The adapter goes first, while what the base fixture set up still stands.
        qen::deinitializeLinux();
        qen::test::SystemTest::TearDown();
    }

    // An environment value for a row: paths starting with "/" are placed in the temporary
    // directory; null stays null (unset).
    const char* rowValue(const char* value, std::string& storage) const {
        // Null, "" and "relative" pass through unchanged, while "/data" becomes a path below temp.
        // Null has to be tested first, as the second test reads the first character.
        if (!value || value[0] != '/')
            return value;
        // The result points into storage, so the caller must keep that string alive and unchanged
        // while using it, and needs a separate one for each value.
        storage = temp.path() + value;
        return storage.c_str();
    }

    // Destroyed with the fixture object, after TearDown, so the directories are still there while
    // the adapter shuts down.
    qen::test::TemporaryDirectory temp;
};

// The inputs are values for rowValue, where null leaves the variable unset. The expected paths
// begin with "/" so that they can be appended to the temporary path.
struct DirectoryCase {
    const char* dataHome;
    const char* cacheHome;
    const char* expectedApplication; // below the temporary directory
    const char* expectedCache;
};

TEST_F(LinuxAdapterTest, PlacesTheDirectoriesUnderTheXdgHomes) {
    const DirectoryCase cases[] = {
        {"/data", "/cache", "/data/pellix", "/cache/pellix"},
        {nullptr, nullptr, "/home/.local/share/pellix", "/home/.cache/pellix"},
        // Empty and relative values are not places: the defaults below HOME stand.
        {"", "relative", "/home/.local/share/pellix", "/home/.cache/pellix"},
    };
    // Set for every row, including the first, which thereby shows that the XDG homes win over
    // HOME.
    EnvironmentValue home("HOME", (temp / "home").c_str());
    for (const DirectoryCase& row : cases) {
        SCOPED_TRACE(row.expectedApplication);
        // Declared before the environment values that point into them, so they are destroyed after
        // those.
        std::string dataStorage;
        std::string cacheStorage;
        EnvironmentValue data("XDG_DATA_HOME", rowValue(row.dataHome, dataStorage));
        EnvironmentValue cache("XDG_CACHE_HOME", rowValue(row.cacheHome, cacheStorage));
        const std::string application = temp.path() + row.expectedApplication;
        const std::string cacheDirectory = temp.path() + row.expectedCache;
        // Asked before start-up: both functions work from the environment, not from what the
        // System holds.
        EXPECT_EQ(qen::linuxApplicationDirectory(), application);
        EXPECT_EQ(qen::linuxCacheDirectory(), cacheDirectory);

        Arguments arguments({});
        qen::test::LogCapture log;
        // The adapter is not deinitialised between rows, so a repeated start has to replace the
        // directories the previous row left on the System.
        qen::initializeLinux(arguments.argc(), arguments.argv());
        EXPECT_EQ(system().applicationDirectory, application);
        EXPECT_EQ(system().cacheDirectory, cacheDirectory);
        EXPECT_EQ(system().legacyCacheDirectory, cacheDirectory);
        // The + 1 skips the leading slash: "/data/pellix" becomes "data/pellix", relative to temp.
        // The test makes no such directory itself, so start-up must have created it.
        EXPECT_TRUE(temp.exists(row.expectedApplication + 1));
        EXPECT_TRUE(temp.exists(row.expectedCache + 1));
        EXPECT_NE(log.text().find("initializing Linux adapter"), std::string::npos) << log.text();
    }
}

TEST_F(LinuxAdapterTest, AnswersTheDeviceQuestionsFromLinux) {
    EnvironmentValue data("XDG_DATA_HOME", (temp / "data").c_str());
    EnvironmentValue cache("XDG_CACHE_HOME", (temp / "cache").c_str());
    Arguments arguments({});
    {
        qen::test::LogCapture log;
        qen::initializeLinux(arguments.argc(), arguments.argv());
    }
    // Kept as a String of its own, because it is compared again after the second start.
    const String uid = system().delegateGetDeviceUID.send();
    // Searching backwards from position 0 tests for the prefix alone. The prefix is 11 characters
    // long, and asserting it keeps the substr(11) calls below within the text.
    ASSERT_EQ(uid.rfind("linux:uuid:", 0), 0u) << uid;
    // The file holds the bare identifier and a newline; the "linux:uuid:" prefix is added only in
    // the answer.
    const String kept = temp.read("data/pellix/device-id");
    EXPECT_EQ(uid.substr(11) + "\n", kept);
    EXPECT_TRUE(qen::isDeviceIdText(uid.substr(11)));
    EXPECT_STREQ(system().delegateGetDeviceOSName.send(), "Linux");
    // Model, version and name depend on the machine, so no value can be fixed here beyond their
    // not being "OS X".
    EXPECT_STRNE(system().delegateGetDeviceModel.send(), "OS X");
    EXPECT_STRNE(system().delegateGetDeviceOSVersion.send(), "OS X");
    EXPECT_STRNE(system().delegateGetDeviceName.send(), "OS X");
    EXPECT_GT(system().delegateGetFreeDiskSpace.send(), 0u);
    EXPECT_FALSE(system().delegateIsDevicePinSecured.send());
    // Glyphs the bitmap fonts lack come from the platform's faces.
    EXPECT_GT(system().delegateGetGlyphBase.send(qen::IVec2<unsigned>(11, 15)), 11.0f);
    qen::Image glyph;
    EXPECT_TRUE(system().delegateGenerateGlyph.send(qen::IVec2<unsigned>(11, 15), 0x5D0, glyph));
    EXPECT_EQ(glyph.getImageFormat(), 204);
    {
        // Without a mail program (xdg-email) on the path no mail is composed.
        EnvironmentValue path("PATH", (temp / "nowhere").c_str());
        qen::test::LogCapture log;
        // The directory on PATH is never created, so the launch fails even on a machine that has
        // xdg-email, and no mail window opens during a test run.
        EXPECT_FALSE(system().delegateSendMail.send("to@example.org", "subject", "body"));
        EXPECT_NE(log.text().find("[ERROR] [LINUX] cannot start xdg-email"), std::string::npos) << log.text();
    }

    // A second start of the program reads the same identifier back.
    qen::test::LogCapture log;
    qen::initializeLinux(arguments.argc(), arguments.argv());
    EXPECT_EQ(String(system().delegateGetDeviceUID.send()), uid);
}

TEST_F(LinuxAdapterTest, WithoutASessionBusLogsALocalNotificationWithoutItsTitleOrText) {
    EnvironmentValue data("XDG_DATA_HOME", (temp / "data").c_str());
    EnvironmentValue cache("XDG_CACHE_HOME", (temp / "cache").c_str());
    // Both ways to a session bus are closed before start-up: the explicit address, and the runtime
    // directory where a bus socket is found by default.
    EnvironmentValue bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    EnvironmentValue runtime("XDG_RUNTIME_DIR", "/nonexistent");
    Arguments arguments({});
    {
        qen::test::LogCapture log;
        qen::initializeLinux(arguments.argc(), arguments.argv());
    }
    qen::SmartPointer<qen::Notification> notification = new qen::Notification();
    notification->title = "Doe, Jane";
    notification->message = "CT thorax 1970-01-01";
    // The second pair carries the same text, so a log line that quoted those fields instead would
    // be caught too.
    notification->secondTitle = notification->title;
    notification->secondMessage = notification->message;
    qen::test::LogCapture log;
    system().delegateLocalOSNotification.send(notification.get());
    EXPECT_NE(log.text().find("local notification"), std::string::npos) << log.text();
    // One word of each text is searched for, so a line that quotes only a part of it also fails.
    EXPECT_EQ(log.text().find("Jane"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("thorax"), std::string::npos) << log.text();
}

TEST_F(LinuxAdapterTest, FreeSpaceThatCannotBeReadIsAllOnesNotZero) {
    EnvironmentValue data("XDG_DATA_HOME", (temp / "data").c_str());
    EnvironmentValue cache("XDG_CACHE_HOME", (temp / "cache").c_str());
    Arguments arguments({});
    {
        qen::test::LogCapture log;
        qen::initializeLinux(arguments.argc(), arguments.argv());
    }
    // While the directory exists the answer is neither 0 nor all ones, so the all ones below can
    // only come from its removal.
    EXPECT_GT(system().delegateGetFreeDiskSpace.send(), 0u);
    EXPECT_LT(system().delegateGetFreeDiskSpace.send(), ~0ull);
    // The directory goes: the file system can no longer be asked about it.
    std::filesystem::remove_all(temp / "data");
    qen::test::LogCapture log;
    EXPECT_EQ(system().delegateGetFreeDiskSpace.send(), ~0ull);
    EXPECT_NE(log.text().find("[ERROR] [LINUX] free disk space of '"), std::string::npos) << log.text();
}

// The three variables stand in their order of precedence; null leaves one unset.
struct LanguageCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
};

TEST_F(LinuxAdapterTest, SetsTheLanguageFromTheLocale) {
    EnvironmentValue data("XDG_DATA_HOME", (temp / "data").c_str());
    EnvironmentValue cache("XDG_CACHE_HOME", (temp / "cache").c_str());
    // The first variable that is set decides: "fr_FR.UTF-8" in LC_MESSAGES beats LANG and gives
    // "fr". "POSIX" in LC_ALL gives "en" and does not fall through to the French below it. With
    // nothing set the language is "en" as well.
    const LanguageCase cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr"},
        {"POSIX", "fr_FR.UTF-8", "de_DE.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "en"},
    };
    for (const LanguageCase& row : cases) {
        SCOPED_TRACE(row.expected);
        EnvironmentValue lcAll("LC_ALL", row.lcAll);
        EnvironmentValue lcMessages("LC_MESSAGES", row.lcMessages);
        EnvironmentValue lang("LANG", row.lang);
        // A value no row expects, so the language found afterwards was set by this start and is
        // not left over from the previous row.
        system().language = "xx";
        Arguments arguments({});
        qen::test::LogCapture log;
        qen::initializeLinux(arguments.argc(), arguments.argv());
        EXPECT_EQ(system().language, row.expected);
    }
}

TEST_F(LinuxAdapterTest, StartsWithoutAResourceDirectory) {
    EnvironmentValue data("XDG_DATA_HOME", (temp / "data").c_str());
    EnvironmentValue cache("XDG_CACHE_HOME", (temp / "cache").c_str());
    // The directory is never created. The command line is still well formed, so its absence shows
    // only at start-up, as a warning.
    Arguments arguments({"--resources", temp / "missing"});
    qen::test::LogCapture log;
    qen::initializeLinux(arguments.argc(), arguments.argv());
    EXPECT_NE(log.text().find("[WARNING] resource directory '" + (temp / "missing") + "'"), std::string::npos)
        << log.text();
    // Start-up went on past the warning and still set the application directory.
    EXPECT_EQ(system().applicationDirectory, temp / "data/pellix");
}

} // namespace
