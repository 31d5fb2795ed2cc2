// The built client as a whole: start-up order up to the run loop, shutdown on a stop signal
// (also one that comes during start-up), the private directories it makes, and the refusal of a
// command line it does not know.
#include "support/qenChildProcess.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using qen::test::ChildProcess;

// Generous: the sanitizer build starts slowly. Only a broken program ever waits this long.
constexpr auto StartLimit = 60s;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// The index of the first line after `from` whose text behind the time prefix starts with
// `start`; -1 when there is none.
int findLine(const std::vector<std::string>& all, std::string_view start, int from = 0) {
    for (int i = from; i < int(all.size()); ++i) {
        std::string_view line = all[size_t(i)];
        if (line.size() > 10 && line[0] == '[' && line[8] == ']' && line[9] == ' ')
            line.remove_prefix(10);
        if (line.substr(0, start.size()) == start)
            return i;
    }
    return -1;
}

mode_t modeOf(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

class LinuxProgramTest : public qen::test::TemporaryDirectoryTest {
protected:
    // HOME and the XDG directories in the temporary directory (the data home in the folder
    // given); the sanitizers' settings pass on.
    std::vector<std::string> environment(const std::string& data = "data") const {
        std::vector<std::string> result = {"HOME=" + (temp / "home"), "XDG_DATA_HOME=" + (temp / data),
                                           "XDG_CACHE_HOME=" + (temp / "cache"), "LANG=de_DE.UTF-8",
                                           "PATH=/usr/bin:/bin"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                result.push_back(std::string(name) + "=" + value);
        }
        return result;
    }

    bool start(ChildProcess& program, const std::vector<std::string>& arguments) {
        return program.start(QEN_PELLIX_PROGRAM, arguments, environment(), temp.path());
    }

    // Starts the program, lets it reach its run loop, stops it with the signal and expects the
    // shutdown order to end it with status 0.
    void runToTheLoopAndStop(ChildProcess& program, const std::vector<std::string>& arguments, int signal) {
        ASSERT_TRUE(start(program, arguments));
        ASSERT_TRUE(program.waitForOutput("entering Linux run loop", StartLimit))
            << program.output() << program.errors();
        ASSERT_TRUE(program.sendSignal(signal));
        const int status = program.finish(StartLimit);
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << program.output() << program.errors();
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
};

// The names in a directory that end in ".tmp".
std::vector<std::string> temporaryFiles(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name.ends_with(".tmp"))
                names.emplace_back(name);
        }
        closedir(listing);
    }
    return names;
}

TEST_F(LinuxProgramTest, StartsInOrderAndShutsDownOnSigterm) {
    temp.makeDirectory("home");
    temp.makeDirectory("resources");
    temp.makeDirectory("resources/res-base");
    ChildProcess program;
    ASSERT_TRUE(start(program, {"--resources", temp / "resources"}));
    // The application singleton comes from the first main-loop step, inside the run loop.
    ASSERT_TRUE(program.waitForOutput("[PELLIX] application singleton created", StartLimit))
        << program.output() << program.errors();
    ASSERT_TRUE(program.sendSignal(SIGTERM));
    const int status = program.finish(StartLimit);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << program.output() << program.errors();
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.output() << program.errors();

    const std::vector<std::string> all = lines(program.output());
    ASSERT_FALSE(all.empty());
    // The banner has no time prefix and comes first.
    EXPECT_EQ(all[0].rfind("pellix client ", 0), 0u) << all[0];
    const int localTime = findLine(all, "[SYSTEM] current local time: ");
    const int version = findLine(all, "[SYSTEM] build version: ");
    const int systemTags = findLine(all, "[SYSTEM] system tags: ");
    const int adapter = findLine(all, "initializing Linux adapter");
    const int loop = findLine(all, "entering Linux run loop");
    const int created = findLine(all, "[PELLIX] application singleton created");
    const int leaving = findLine(all, "[LINUX] leaving run loop on SIGTERM");
    const int released = findLine(all, "[PELLIX] application singleton released");
    const std::vector<std::pair<const char*, int>> order = {{"banner", 0},
                                                            {"local time", localTime},
                                                            {"build version", version},
                                                            {"system tags", systemTags},
                                                            {"adapter", adapter},
                                                            {"run loop", loop},
                                                            {"singleton", created},
                                                            {"leaving", leaving},
                                                            {"released", released}};
    for (size_t i = 1; i < order.size(); ++i) {
        SCOPED_TRACE(order[i].first);
        EXPECT_GT(order[i].second, order[i - 1].second) << program.output();
    }
    // Nothing went wrong on the way; a warning about resources would show here too.
    EXPECT_EQ(program.output().find("[ERROR]"), std::string::npos) << program.output();
    EXPECT_EQ(program.output().find("[WARNING]"), std::string::npos) << program.output();

    EXPECT_EQ(modeOf(temp / "data/pellix"), 0700u);
    EXPECT_EQ(modeOf(temp / "cache/pellix"), 0700u);
    EXPECT_EQ(modeOf(temp / "data/pellix/device-id"), 0600u);
}

// Each stop signal, twice in a row, at random moments between the banner and the run loop (where
// the device identifier is written): the process runs its shutdown order and exits with 0, and
// no temporary file is left in the application directory.
TEST_F(LinuxProgramTest, StopSignalsDuringStartUpEndInOrderAndLeaveNoTemporaryFile) {
    constexpr int TriesPerSignal = 8;
    // Start-up up to the run loop takes about 50 ms in the default build; later moments are in the
    // loop, which the test above covers.
    constexpr int LatestMicroseconds = 60000;
    std::random_device entropy;
    const unsigned seed = entropy();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, LatestMicroseconds);
    temp.makeDirectory("home");
    temp.makeDirectory("resources");
    int run = 0;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (int i = 0; i < TriesPerSignal; ++i, ++run) {
            const int delay = moment(random);
            SCOPED_TRACE(testing::Message() << strsignal(signal) << " after " << delay << " us (seed " << seed
                                            << ", run " << run << ")");
            // A new application directory each time, so every run writes the device identifier.
            const std::string data = "data" + std::to_string(run);
            ChildProcess program;
            ASSERT_TRUE(program.start(QEN_PELLIX_PROGRAM, {"--resources", temp / "resources"},
                                      environment(data), temp.path()));
            ASSERT_TRUE(program.waitForOutput("pellix client ", StartLimit)) << program.errors();
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            ASSERT_TRUE(program.sendSignal(signal));
            program.sendSignal(signal); // may find the process gone already
            const int status = program.finish(StartLimit);
            ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << program.output() << program.errors();
            EXPECT_EQ(WEXITSTATUS(status), 0) << program.output() << program.errors();
            EXPECT_EQ(temporaryFiles(temp / (data + "/pellix")), std::vector<std::string>());
        }
    }
}

TEST_F(LinuxProgramTest, StartsWithAWarningWhenTheResourceDirectoryIsMissing) {
    temp.makeDirectory("home");
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(runToTheLoopAndStop(program, {"--resources", temp / "missing"}, SIGINT));
    EXPECT_NE(program.output().find("[WARNING] resource directory '" + (temp / "missing") + "'"),
              std::string::npos)
        << program.output();
}

// The settings of a resource package are a link to an endless device: start-up names the file
// in a warning, leaves that package out and reaches the run loop.
TEST_F(LinuxProgramTest, StartsPastAPackageWhoseSettingsAreALinkToAnEndlessDevice) {
    temp.makeDirectory("home");
    temp.makeDirectory("resources");
    temp.makeDirectory("resources/res-zero");
    const std::string settings = temp / "resources/res-zero/resources.ini";
    ASSERT_EQ(symlink("/dev/zero", settings.c_str()), 0);
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(runToTheLoopAndStop(program, {"--resources", temp / "resources"}, SIGTERM));
    EXPECT_NE(program.output().find("[WARNING] inifile '" + settings + "' refused: not a regular file"),
              std::string::npos)
        << program.output();
}

TEST_F(LinuxProgramTest, RefusesAnUnknownCommandLineWithStatus2) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"--bogus"}, {"--resources"}, {"stray"}, {"--resources", ".", "-v"}};
    for (const std::vector<std::string>& arguments : commandLines) {
        SCOPED_TRACE(arguments.back());
        ChildProcess program;
        ASSERT_TRUE(start(program, arguments));
        const int status = program.finish(StartLimit);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(program.errors().find("usage: pellix [--resources DIR]"), std::string::npos)
            << program.errors();
        EXPECT_EQ(program.output(), "");
    }
    // Nothing was started, so nothing was made.
    EXPECT_FALSE(temp.exists("data"));
}

} // namespace
