// The built client as a whole: start-up order up to the run loop, shutdown on a stop signal
// (also one that comes during start-up), the private directories it makes, its window when a
// display exists (inside the screen, on small screens too), the usage it prints, the refusal of
// a command line it does not know, and the sign-in its command line asks for, against the test
// server.
#include "core/io/qenResourceDirectory.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenGLTestContext.h"
#include "support/qenJourney.h"
#include "support/qenSQLiteIntegrity.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <ostream>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Last: Xlib defines names such as None and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using qen::test::ChildProcess;
using qen::test::LogCapture;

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

// The warning lines other than those a run without a display gives and the missing translations:
// the program ships the translations of its screens with them (English first), so the shell's
// dialogs and the demo server address may still lack theirs.
std::vector<std::string> unexpectedWarnings(const std::vector<std::string>& all) {
    std::vector<std::string> unexpected;
    for (const std::string& line : all)
        if (line.find("[WARNING]") != std::string::npos &&
            line.find("[WARNING] [TR] missing ") == std::string::npos &&
            line.find("[WARNING] [PELLIX] no renderer: frames are not drawn") == std::string::npos)
            unexpected.push_back(line);
    return unexpected;
}

mode_t modeOf(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The top-level window whose _NET_WM_PID is the process's; 0 when there is none.
Window windowOf(Display* display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (pidAtom != None &&
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                   &items, &after, &value) == Success &&
                value && items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(value)) == pid)
                found = children[i];
            if (value)
                XFree(value);
        }
        XFree(children);
    }
    return found;
}

// Asks the top-level window of the process to close as a window manager's close button does: a
// WM_DELETE_WINDOW message to the window whose _NET_WM_PID is the process's. False when no such
// window is found.
bool closeWindowOf(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window found = windowOf(display, pid);
    if (found) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = found;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, found, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return found != 0;
}

// A rectangle on an X screen, "x,y WxH" in a failure's message.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};
std::ostream& operator<<(std::ostream& stream, const ScreenRect& rect) {
    return stream << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
}

// Sets the desktop's usable area on the screen of `displayName` as a desktop with a panel does:
// the root window's _NET_WORKAREA. False when the display cannot be opened.
bool setWorkArea(const std::string& displayName, const ScreenRect& area) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return false;
    const long value[] = {area.x, area.y, area.width, area.height};
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(value), 4);
    // Once the server has it, the program started next reads it.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// What the X server of `displayName` says of its screen and of the process's window (its inside,
// in the screen's coordinates); false when the display or the window is not found.
bool screenAndWindowOf(const std::string& displayName, pid_t pid, ScreenRect& screen, ScreenRect& window) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return false;
    const Window found = windowOf(display, pid);
    XWindowAttributes attributes;
    Window child = 0;
    const bool known =
        found && XGetWindowAttributes(display, found, &attributes) &&
        XTranslateCoordinates(display, found, DefaultRootWindow(display), 0, 0, &window.x, &window.y, &child);
    if (known) {
        window.width = attributes.width;
        window.height = attributes.height;
        screen = {0, 0, DisplayWidth(display, DefaultScreen(display)),
                  DisplayHeight(display, DefaultScreen(display))};
    }
    XCloseDisplay(display);
    return known;
}

class LinuxProgramTest : public qen::test::TemporaryDirectoryTest {
protected:
    // HOME and the XDG directories in the temporary directory (the data home in the folder
    // given); the sanitizers' settings pass on.
    std::vector<std::string> environment(const std::string& data = "data") const {
        std::vector<std::string> result = {"HOME=" + (temp / "home"), "XDG_DATA_HOME=" + (temp / data),
                                           "XDG_CACHE_HOME=" + (temp / "cache"), "LANG=de_DE.UTF-8",
                                           "PATH=/usr/bin:/bin"};
        qen::test::addSanitizerOptions(result);
        return result;
    }

    bool start(ChildProcess& program, const std::vector<std::string>& arguments) {
        return program.start(qen::test::buildPath(QEN_PELLIX_PROGRAM), arguments, environment(), temp.path());
    }

    // Starts the program on a resource package in the environment and waits for the application
    // singleton (made by the first main-loop step, inside the run loop). A later start finds the
    // package the first one made.
    void startUntilSingleton(ChildProcess& program, const std::vector<std::string>& environment) {
        if (!temp.exists("resources/res-base")) {
            temp.makeDirectory("home");
            temp.makeDirectory("resources");
            temp.makeDirectory("resources/res-base");
            // The build's base package, file by file: the theme loads its fonts once the
            // display's metrics are set.
            for (const auto& entry : std::filesystem::directory_iterator(
                     std::string(qen::getBuildResourceDirectory()) + "/res-base")) {
                const std::string link = temp / ("resources/res-base/" + entry.path().filename().string());
                ASSERT_EQ(symlink(entry.path().c_str(), link.c_str()), 0) << link;
            }
        }
        ASSERT_TRUE(program.start(qen::test::buildPath(QEN_PELLIX_PROGRAM),
                                  {"--resources", temp / "resources"}, environment, temp.path()));
        ASSERT_TRUE(program.waitForOutput("[PELLIX] initializing mobile viewer", StartLimit))
            << program.output() << program.errors();
    }

    // Waits for the program's end and expects status 0.
    void expectCleanExit(ChildProcess& program) {
        const int status = program.finish(StartLimit);
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << program.output() << program.errors();
        EXPECT_EQ(WEXITSTATUS(status), 0) << program.output() << program.errors();
    }

    // Starts the program, lets it reach its run loop, stops it with the signal and expects the
    // shutdown order to end it with status 0.
    void runToTheLoopAndStop(ChildProcess& program, const std::vector<std::string>& arguments, int signal) {
        ASSERT_TRUE(start(program, arguments));
        ASSERT_TRUE(program.waitForOutput("entering Linux run loop", StartLimit))
            << program.output() << program.errors();
        ASSERT_TRUE(program.sendSignal(signal));
        ASSERT_NO_FATAL_FAILURE(expectCleanExit(program));
    }

    // Starts the program, then ends it with SIGTERM.
    void runUntilSigterm(ChildProcess& program, const std::vector<std::string>& environment) {
        ASSERT_NO_FATAL_FAILURE(startUntilSingleton(program, environment));
        ASSERT_TRUE(program.sendSignal(SIGTERM));
        ASSERT_NO_FATAL_FAILURE(expectCleanExit(program));
    }

    // The headless environment and the display's (with Mesa's software rasteriser, set as the test
    // run sets it: one drawing thread and no shader cache's, which the thread-sanitizer build relies
    // on, Tests/tsan-suppressions.txt). A display named here (":N") stands in for the test's own.
    std::vector<std::string> displayEnvironment(const std::string& display = "") const {
        std::vector<std::string> result = environment();
        for (const char* name : {"DISPLAY", "XAUTHORITY", "LP_NUM_THREADS", "MESA_SHADER_CACHE_DISABLE"}) {
            if (std::strcmp(name, "DISPLAY") == 0 && !display.empty())
                result.push_back("DISPLAY=" + display);
            else if (const char* value = std::getenv(name))
                result.push_back(std::string(name) + "=" + value);
        }
        result.push_back("LIBGL_ALWAYS_SOFTWARE=1");
        return result;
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
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(runUntilSigterm(program, environment()));

    const std::vector<std::string> all = lines(program.output());
    ASSERT_FALSE(all.empty());
    // The banner has no time prefix and comes first.
    EXPECT_EQ(all[0].rfind("pellix client ", 0), 0u) << all[0];
    const int localTime = findLine(all, "[SYSTEM] current local time: ");
    const int version = findLine(all, "[SYSTEM] build version: ");
    const int systemTags = findLine(all, "[SYSTEM] system tags: ");
    const int adapter = findLine(all, "initializing Linux adapter");
    const int loop = findLine(all, "entering Linux run loop");
    const int created = findLine(all, "[PELLIX] initializing mobile viewer");
    const int leaving = findLine(all, "[LINUX] leaving run loop on SIGTERM");
    const int released = findLine(all, "[PELLIX] deinitializing mobileviewer");
    // The test's environment has no DISPLAY.
    EXPECT_GE(findLine(all, "[LINUX] no display: running headless"), 0) << program.output();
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
    // Nothing went wrong on the way; a warning about resources would show here too. Two warnings
    // are expected: this build ships no demo server address (the logic looks for one at start),
    // and without a display the shell has nothing to draw into (once it drew a full frame).
    EXPECT_EQ(program.output().find("[ERROR]"), std::string::npos) << program.output();
    EXPECT_EQ(unexpectedWarnings(all), std::vector<std::string>()) << program.output();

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
            ASSERT_TRUE(program.start(qen::test::buildPath(QEN_PELLIX_PROGRAM),
                                      {"--resources", temp / "resources"}, environment(data), temp.path()));
            ASSERT_TRUE(program.waitForOutput("pellix client ", StartLimit)) << program.errors();
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            ASSERT_TRUE(program.sendSignal(signal));
            program.sendSignal(signal); // may find the process gone already
            ASSERT_NO_FATAL_FAILURE(expectCleanExit(program));
            EXPECT_EQ(temporaryFiles(temp / (data + "/pellix")), std::vector<std::string>());
        }
    }
}

// A stop signal once the data folder is claimed, while the program waits for its password on a
// pipe that stays empty: the start ends there with status 0, as a stop signal ends every later
// moment of it, and nothing else starts.
TEST_F(LinuxProgramTest, AStopSignalWhileThePasswordIsAwaitedEndsTheStartWithStatus0) {
    temp.makeDirectory("home");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ChildProcess program;
        program.holdInputOpen();
        ASSERT_TRUE(start(program, {"--server", "qsp://127.0.0.1:1", "--user", "alice"}));
        // The claim writes the process ID into the lock file; the wait for the password follows.
        const std::string holder = std::to_string(program.pid()) + "\n";
        const auto deadline = std::chrono::steady_clock::now() + StartLimit;
        while (temp.read("data/pellix/pellix.lock") != holder && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(temp.read("data/pellix/pellix.lock"), holder) << program.errors();
        ASSERT_TRUE(program.sendSignal(signal));
        ASSERT_NO_FATAL_FAILURE(expectCleanExit(program));
        EXPECT_EQ(program.output(), "");
        EXPECT_EQ(program.errors(), "");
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
        {"--bogus"},       {"--resources"},      {"stray"}, {"--resources", ".", "-v"},
        {"--dpi", "abc"},  {"--dpi", "0"},       {"--dpi"}, {"--diagonal", "-1"},
        {"--dpi", "2001"}, {"--diagonal", "nan"}};
    for (const std::vector<std::string>& arguments : commandLines) {
        SCOPED_TRACE(arguments.back());
        ChildProcess program;
        ASSERT_TRUE(start(program, arguments));
        const int status = program.finish(StartLimit);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(program.errors().find("usage: pellix [--help] [--resources DIR] [--server URI --user LOGIN "
                                        "[--password-file FILE]]\n"),
                  std::string::npos)
            << program.errors();
        EXPECT_EQ(program.output(), "");
    }
    // Nothing was started, so nothing was made.
    EXPECT_FALSE(temp.exists("data"));
}

TEST_F(LinuxProgramTest, HelpPrintsTheUsageOfEveryOptionAndExitsZero) {
    ChildProcess program;
    ASSERT_TRUE(start(program, {"--help"}));
    const int status = program.finish(StartLimit);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(
        program.output().rfind(
            "usage: pellix [--help] [--resources DIR] [--server URI --user LOGIN [--password-file FILE]]\n",
            0),
        0u)
        << program.output();
    for (const char* option :
         {"\n  --help ", "\n  --resources DIR ", "\n  --server URI ", "\n  --user LOGIN ",
          "\n  --password-file FILE ", "\n  --dpi N ", "\n  --diagonal INCHES "})
        EXPECT_NE(program.output().find(option), std::string::npos) << option;
    EXPECT_EQ(program.errors(), "");
    EXPECT_FALSE(temp.exists("data"));
}

TEST_F(LinuxProgramTest, OpensAWindowOnADisplayAndStillEndsOnSigterm) {
    QEN_SKIP_WITHOUT_DISPLAY();
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(runUntilSigterm(program, displayEnvironment()));

    const std::vector<std::string> all = lines(program.output());
    const int opened = findLine(all, "[LINUX] window opened 1024x768");
    const int loop = findLine(all, "entering Linux run loop");
    const int leaving = findLine(all, "[LINUX] leaving run loop on SIGTERM");
    EXPECT_GE(opened, 0) << program.output();
    EXPECT_GT(loop, opened);
    EXPECT_GT(leaving, loop);
    // No shader failed, and every GL object went while the context was current.
    EXPECT_EQ(program.output().find("[ERROR]"), std::string::npos) << program.output();
    EXPECT_EQ(unexpectedWarnings(all), std::vector<std::string>()) << program.output();
    EXPECT_LT(findLine(all, "[WARNING] [PELLIX] no renderer"), 0) << "the window gave a renderer";
}

// The window on screens of its own sizes, as their X server places it: on a screen smaller than
// 1024 x 768 the window fits the screen whole, its title row and left edge included; below a
// desktop's panel it fits the rest; on a screen smaller still than the smallest size the
// interface is laid out for (800 x 600) it keeps that size from the screen's top-left corner; on
// a large screen it keeps 1024 x 768, centred.
TEST_F(LinuxProgramTest, OpensItsWindowInsideTheScreen) {
    struct Row {
        const char* screen;
        ScreenRect workArea; // none when empty
        ScreenRect expected;
    };
    const Row rows[] = {
        {"800x600x24", {}, {0, 0, 800, 600}},
        {"1280x1024x24", {}, {128, 128, 1024, 768}},
        {"1024x768x24", {0, 30, 1024, 738}, {0, 30, 1024, 738}},
        {"640x480x24", {}, {0, 0, 800, 600}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screen);
        qen::test::VirtualDisplay display;
        ASSERT_TRUE(display.start(temp.path(), row.screen));
        if (row.workArea.width > 0) {
            ASSERT_TRUE(setWorkArea(display.name(), row.workArea));
        }
        ChildProcess program;
        ASSERT_NO_FATAL_FAILURE(startUntilSingleton(program, displayEnvironment(display.name())));
        ScreenRect screen, window;
        ASSERT_TRUE(screenAndWindowOf(display.name(), program.pid(), screen, window)) << program.output();
        EXPECT_EQ(window, row.expected) << "on the screen " << screen;
        if (screen.width >= 800 && screen.height >= 600) {
            EXPECT_GE(window.x, 0) << window;
            EXPECT_GE(window.y, 0) << window;
            EXPECT_LE(window.x + window.width, screen.width) << window;
            EXPECT_LE(window.y + window.height, screen.height) << window;
        }
        const std::string opened = "[LINUX] window opened " + std::to_string(row.expected.width) + "x" +
                                   std::to_string(row.expected.height);
        EXPECT_GE(findLine(lines(program.output()), opened), 0) << program.output();
        ASSERT_TRUE(program.sendSignal(SIGTERM));
        ASSERT_NO_FATAL_FAILURE(expectCleanExit(program));
    }
}

TEST_F(LinuxProgramTest, ClosingTheWindowEndsTheProgramAsSigtermDoes) {
    QEN_SKIP_WITHOUT_DISPLAY();
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(startUntilSingleton(program, displayEnvironment()));
    ASSERT_TRUE(closeWindowOf(program.pid())) << program.output();
    ASSERT_NO_FATAL_FAILURE(expectCleanExit(program));
    const std::vector<std::string> all = lines(program.output());
    const int leaving = findLine(all, "[LINUX] leaving run loop on window close");
    EXPECT_GE(leaving, 0) << program.output();
    EXPECT_GT(findLine(all, "[PELLIX] deinitializing mobileviewer"), leaving);
    EXPECT_EQ(program.output().find("[ERROR]"), std::string::npos) << program.output();
}

TEST_F(LinuxProgramTest, RunsHeadlessWithOneWarningWhenTheDisplayCannotBeOpened) {
    std::vector<std::string> environment = this->environment();
    environment.push_back("DISPLAY=:9876"); // no server answers there
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(runUntilSigterm(program, environment));

    const std::vector<std::string> all = lines(program.output());
    const int warning = findLine(all, "[WARNING] [LINUX] no OpenGL window: ");
    EXPECT_GE(warning, 0) << program.output();
    EXPECT_LT(warning, findLine(all, "entering Linux run loop"));
    // That warning (besides those of any run without a display), and nothing opened.
    EXPECT_EQ(unexpectedWarnings(all).size(), 1u) << program.output();
    EXPECT_LT(findLine(all, "[LINUX] window opened"), 0) << program.output();
}

TEST_F(LinuxProgramTest, SetsTheDisplayMetricsOnceFromTheOptionsWhenHeadless) {
    temp.makeDirectory("resources");
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(runToTheLoopAndStop(
        program, {"--resources", temp / "resources", "--dpi", "163", "--diagonal", "4.0"}, SIGTERM));
    const std::vector<std::string> all = lines(program.output());
    const int metrics = findLine(all, "linux display width=1280 height=800 dpi=163 diagonal=4.00");
    EXPECT_GE(metrics, 0) << program.output();
    EXPECT_LT(metrics, findLine(all, "entering Linux run loop"));
    EXPECT_EQ(std::count_if(
                  all.begin(), all.end(),
                  [](const std::string& line) { return line.find("linux display ") != std::string::npos; }),
              1)
        << program.output();
}

TEST_F(LinuxProgramTest, SetsTheDisplayMetricsOnceAfterTheWindowOpened) {
    QEN_SKIP_WITHOUT_DISPLAY();
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(runUntilSigterm(program, displayEnvironment()));
    const std::vector<std::string> all = lines(program.output());
    const int opened = findLine(all, "[LINUX] window opened");
    const int metrics = findLine(all, "linux display width=");
    EXPECT_GE(opened, 0) << program.output();
    EXPECT_GT(metrics, opened) << program.output();
    EXPECT_EQ(std::count_if(
                  all.begin(), all.end(),
                  [](const std::string& line) { return line.find("linux display ") != std::string::npos; }),
              1)
        << program.output();
}

// The program against the test server with the sample configuration that the README names,
// which runs in a child process of its own.
class LinuxProgramSignInTest : public LinuxProgramTest {
protected:
    void SetUp() override {
        temp.makeDirectory("home");
        ASSERT_TRUE(server.start(qen::test::buildPath(QEN_TEST_SERVER),
                                 {"--config", qen::test::buildPath(QEN_TEST_SERVER_CONFIG)}, environment(),
                                 temp.path()));
        ASSERT_TRUE(server.waitForOutput("listening on 127.0.0.1:", StartLimit)) << server.errors();
        ASSERT_TRUE(server.waitForOutput("\n", StartLimit, server.output().find("listening on")));
        const size_t at =
            server.output().find("listening on 127.0.0.1:") + std::strlen("listening on 127.0.0.1:");
        port = std::stoi(server.output().substr(at));
        temp.write("pw", "wonderland-7\n");
        ::chmod((temp / "pw").c_str(), 0600);
    }
    void TearDown() override {
        // The server stops cleanly on SIGTERM, and no password reached its log.
        ASSERT_TRUE(server.sendSignal(SIGTERM));
        const int status = server.finish(StartLimit);
        ASSERT_TRUE(WIFEXITED(status)) << status << server.output();
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(server.output().find("wonderland"), std::string::npos);
    }
    std::string serverURI() const { return "qsp://127.0.0.1:" + std::to_string(port); }

    ChildProcess server;
    int port = 0;
};

TEST_F(LinuxProgramSignInTest, SignsInAndRunsUntilStopped) {
    ChildProcess program;
    ASSERT_TRUE(start(program, {"--server", serverURI(), "--user", "alice", "--password-file", temp / "pw"}));
    const std::string line = "signed in as alice to 127.0.0.1:" + std::to_string(port) + "\n";
    ASSERT_TRUE(program.waitForOutput(line, StartLimit)) << program.output() << program.errors();
    ASSERT_TRUE(server.waitForOutput("[LOGIN:alice] [AUTH.SUCCESS] authenticated", StartLimit))
        << server.output();
    ASSERT_TRUE(program.sendSignal(SIGTERM));
    const int status = program.finish(StartLimit);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << program.output() << program.errors();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(program.errors(), "");
    EXPECT_NE(program.output().find("[AUTH.SUCCESS] authenticated"), std::string::npos);
    EXPECT_EQ(program.output().find("wonderland"), std::string::npos);
}

TEST_F(LinuxProgramSignInTest, PasswordFromStandardInputWhenItIsNoTerminal) {
    ChildProcess program;
    // The sample's second user has a quoted password that holds the INI comment sign.
    program.setInput("looking;glass\n");
    ASSERT_TRUE(start(program, {"--server", "127.0.0.1:" + std::to_string(port), "--user", "bob"}));
    ASSERT_TRUE(program.waitForOutput("signed in as bob to ", StartLimit))
        << program.output() << program.errors();
    ASSERT_TRUE(program.sendSignal(SIGINT));
    const int status = program.finish(StartLimit);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // No prompt: standard input is no terminal.
    EXPECT_EQ(program.errors(), "");
}

TEST_F(LinuxProgramSignInTest, FailedSignInEndsWithStatus1AndTheReason) {
    const int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length);
    struct Row {
        const char* name;
        std::string server;
        const char* input;
        const char* error;
    };
    const Row rows[] = {
        {"wrong password", serverURI(), "looking-glass\n", "pellix: sign-in failed: Authentication failed\n"},
        {"refused port", "qsp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "wonderland-7\n",
         "pellix: sign-in failed: connection closed (reason 6)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChildProcess program;
        program.setInput(row.input);
        ASSERT_TRUE(start(program, {"--server", row.server, "--user", "alice"}));
        const int status = program.finish(StartLimit);
        ASSERT_TRUE(WIFEXITED(status)) << status << program.output();
        EXPECT_EQ(WEXITSTATUS(status), 1) << program.output();
        EXPECT_EQ(program.errors(), row.error);
        EXPECT_EQ(program.output().find("signed in"), std::string::npos);
    }
    ::close(refusing);
}

TEST_F(LinuxProgramSignInTest, PasswordFileOthersCanReadIsRefusedBeforeConnecting) {
    ::chmod((temp / "pw").c_str(), 0644);
    ChildProcess program;
    ASSERT_TRUE(start(program, {"--server", serverURI(), "--user", "alice", "--password-file", temp / "pw"}));
    const int status = program.finish(StartLimit);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(program.errors(),
              "pellix: " + (temp / "pw") + " must be readable only by its owner (chmod 600)\n");
    EXPECT_EQ(program.output(), "") << "nothing started";
    EXPECT_EQ(server.output().find("[CONNECT.SUCCESS]"), std::string::npos);
}

// The test server refuses a configuration it cannot serve, before it listens.
TEST_F(LinuxProgramTest, TestServerRefusesABadConfigurationWithStatus2) {
    struct Row {
        const char* config;
        const char* error;
    };
    const Row rows[] = {
        {"[server]\nport = 70000\n", "qen_test_server: [server] port must be a number from 0 to 65535\n"},
        {"[server]\nport = -1\n", "qen_test_server: [server] port must be a number from 0 to 65535\n"},
        {"[server]\ntokenLogin = maybe\n",
         "qen_test_server: [server] tokenLogin and guests must be yes or no\n"},
        {"[server]\nguests = 1\n", "qen_test_server: [server] tokenLogin and guests must be yes or no\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.config);
        temp.write("server.ini", row.config);
        ChildProcess server;
        ASSERT_TRUE(server.start(qen::test::buildPath(QEN_TEST_SERVER), {"--config", temp / "server.ini"},
                                 environment(), temp.path()));
        const int status = server.finish(StartLimit);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(server.errors(), row.error);
        EXPECT_EQ(server.output().find("listening on"), std::string::npos);
    }
    ChildProcess server;
    ASSERT_TRUE(server.start(qen::test::buildPath(QEN_TEST_SERVER), {"--config", temp / "missing.ini"},
                             environment(), temp.path()));
    const int status = server.finish(StartLimit);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(server.errors(), "qen_test_server: can not read " + (temp / "missing.ini") + "\n");
}

} // namespace

namespace {

// Launch URLs: the link a desktop hands the program, with a password in it.
class LinuxProgramLaunchURLTest : public LinuxProgramTest {
protected:
    static constexpr const char* Secret = "pellix://srv.example/emrv1?u=x&pw=geheim";

    // The headless environment on the test's private session bus.
    std::vector<std::string> busEnvironment() const {
        std::vector<std::string> result = environment();
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            result.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + address);
        return result;
    }

    void prepareResources() {
        temp.makeDirectory("home");
        temp.makeDirectory("resources");
    }

    // The command line as the process list shows it.
    static std::string commandLineOf(pid_t pid) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    static int count(const std::string& text, std::string_view part) {
        int found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

    // Starts the client with the URL, waits until it handled it and checks that nothing of the
    // password shows.
    void startWithURL(ChildProcess& program, const std::vector<std::string>& environment) {
        ASSERT_NO_FATAL_FAILURE(prepareResources());
        ASSERT_TRUE(program.start(qen::test::buildPath(QEN_PELLIX_PROGRAM),
                                  {"--resources", temp / "resources", Secret}, environment, temp.path()));
        ASSERT_TRUE(program.waitForOutput("[PELLIX] handling URL pellix://srv.example", StartLimit))
            << program.output() << program.errors();
        const std::string commandLine = commandLineOf(program.pid());
        EXPECT_EQ(commandLine.find("geheim"), std::string::npos);
        EXPECT_NE(commandLine.find("--resources"), std::string::npos);
    }
};

TEST_F(LinuxProgramLaunchURLTest, HandsTheURLToTheSingletonOnceAndHidesItFromTheProcessList) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithURL(program, busEnvironment()));

    // A second start with a link hands it to the running client and ends without a window.
    ChildProcess second;
    ASSERT_TRUE(second.start(qen::test::buildPath(QEN_PELLIX_PROGRAM), {"pellix://srv.example/pin?pin=1"},
                             busEnvironment(), temp.path()));
    const int status = second.finish(StartLimit);
    ASSERT_TRUE(WIFEXITED(status)) << status << second.output() << second.errors();
    EXPECT_EQ(WEXITSTATUS(status), 0) << second.output() << second.errors();
    EXPECT_EQ(second.output().find("initializing Linux adapter"), std::string::npos) << second.output();
    const size_t first = program.output().find("[PELLIX] handling URL pellix://srv.example");
    ASSERT_TRUE(program.waitForOutput("[PELLIX] handling URL pellix://srv.example", StartLimit, first + 1))
        << program.output();

    ASSERT_TRUE(program.sendSignal(SIGTERM));
    ASSERT_NO_FATAL_FAILURE(expectCleanExit(program));
    EXPECT_EQ(count(program.output(), "[PELLIX] handling URL "), 2) << program.output();
    EXPECT_EQ(program.output().find("geheim"), std::string::npos);
    EXPECT_EQ(program.errors().find("geheim"), std::string::npos);
}

TEST_F(LinuxProgramLaunchURLTest, WithoutABusTheClientStartsAndHandlesTheURL) {
    ChildProcess program;
    ASSERT_NO_FATAL_FAILURE(startWithURL(program, environment()));
    ASSERT_TRUE(program.sendSignal(SIGTERM));
    ASSERT_NO_FATAL_FAILURE(expectCleanExit(program));
    EXPECT_EQ(count(program.output(), "[PELLIX] handling URL "), 1) << program.output();
    EXPECT_EQ(program.output().find("geheim"), std::string::npos);
}

TEST_F(LinuxProgramLaunchURLTest, RefusesALaunchURLThatIsTooLongOrNoURIWithTheUsage) {
    for (const std::string& url :
         {"pellix:" + std::string(8200, 'a'), std::string("pellix://a b/?pw=geheim")}) {
        ChildProcess program;
        ASSERT_TRUE(start(program, {url}));
        const int status = program.finish(StartLimit);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(program.errors().find("usage: pellix"), std::string::npos) << program.errors();
        EXPECT_EQ(program.errors().find("geheim"), std::string::npos) << program.errors();
        EXPECT_TRUE(program.output().empty()) << program.output();
    }
}

} // namespace

namespace {

// One client per data folder, with real processes. The first client signs in to the test server
// and runs on; second starts on its folder hand over their link, or ask for its window, over the
// session bus or the folder's socket, or end with the line and status a user reads, and never
// open the database. A killed client blocks no start; a link goes to the client of its own folder
// even when another folder's client owns the bus name; a lock or socket file that is not ours
// stops the start. The database passes the engine's integrity check afterwards, and the next
// start resumes the stored sign-in.
class LinuxProgramDataFolderTest : public LinuxProgramSignInTest {
protected:
    // A link the running client handles without signing anyone in: a PIN for another user.
    static constexpr const char* Link = "pellix://srv.example/pin?login=626f62";
    static constexpr const char* Handled = "[PELLIX] handling URL pellix://srv.example";
    static constexpr const char* AskedForWindow = "[LINUX] a second start asked for the window";

    std::string folder(const std::string& data = "data") const { return temp / (data + "/pellix"); }

    // The headless environment on the test's private session bus.
    std::vector<std::string> busEnvironment(const std::string& data = "data") const {
        std::vector<std::string> result = environment(data);
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            result.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + address);
        return result;
    }

    void startClient(ChildProcess& program, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const char* until) {
        ASSERT_TRUE(
            program.start(qen::test::buildPath(QEN_PELLIX_PROGRAM), arguments, environment, temp.path()));
        ASSERT_TRUE(program.waitForOutput(until, StartLimit)) << program.output() << program.errors();
    }

    // Signed in at the server and then locally, which the folder's database keeps.
    void startSignedIn(ChildProcess& program, const std::vector<std::string>& environment) {
        startClient(program, {"--server", serverURI(), "--user", "alice", "--password-file", temp / "pw"},
                    environment, "signed in as alice to ");
        ASSERT_TRUE(program.waitForOutput("[LOCALLOGIN.SUCCESS] successful local login of ", StartLimit,
                                          program.output().find("signed in as alice to ")))
            << program.output();
    }

    // The running client resumes the sign-in its folder holds.
    void startResumed(ChildProcess& program) {
        startClient(program, {}, environment(), "[LOCALLOGIN.SUCCESS] successful local login of ");
        ASSERT_TRUE(program.waitForOutput(":alice\n", StartLimit)) << program.output();
    }

    // Runs a second start to its end.
    int secondStart(ChildProcess& second, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment) {
        if (!second.start(qen::test::buildPath(QEN_PELLIX_PROGRAM), arguments, environment, temp.path()))
            return -1;
        const int status = second.finish(StartLimit);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The kinds of the locks the process holds on the file ("FLOCK", "POSIX"), from /proc/locks.
    static std::vector<std::string> locksOn(pid_t pid, const std::string& path) {
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
            return {};
        std::vector<std::string> kinds;
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line);
            std::string number, kind, advisory, access, holder, file;
            fields >> number >> kind;
            if (kind == "->")
                continue;
            fields >> advisory >> access >> holder >> file;
            if (holder == std::to_string(pid) &&
                file.substr(file.rfind(':') + 1) == std::to_string(status.st_ino))
                kinds.push_back(kind);
        }
        std::sort(kinds.begin(), kinds.end());
        kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
        return kinds;
    }

    // Waits for the next occurrence of the text after `from`, and moves `from` past it.
    static bool waitForNext(ChildProcess& program, const std::string& text, size_t& from) {
        if (!program.waitForOutput(text, StartLimit, from))
            return false;
        from = program.output().find(text, from) + 1;
        return true;
    }
};

TEST_F(LinuxProgramDataFolderTest, ASecondStartHandsOverOrStopsAndTheFirstKeepsItsDatabase) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    ChildProcess first;
    ASSERT_NO_FATAL_FAILURE(startSignedIn(first, busEnvironment()));
    const std::string stillRunning = "pellix: already running for this data folder\n";
    struct Row {
        const char* name;
        bool bus;
        bool link;
        bool socketGone;
        int status;
        std::string errors;
        const char* firstLogs;
    };
    const Row rows[] = {
        {"link over the bus", true, true, false, 0, "", Handled},
        {"no link over the bus", true, false, false, 0, "", AskedForWindow},
        {"link over the socket", false, true, false, 0, "", Handled},
        {"no link over the socket", false, false, false, 0, "", AskedForWindow},
        {"link with neither road", false, true, true, 1, stillRunning, nullptr},
        {"no link with neither road", false, false, true, 0, stillRunning, nullptr},
    };
    size_t handled = 0;
    size_t asked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.socketGone)
            unlink((folder() + "/pellix.socket").c_str());
        ChildProcess second;
        const int status =
            secondStart(second, row.link ? std::vector<std::string>{Link} : std::vector<std::string>{},
                        row.bus ? busEnvironment() : environment());
        EXPECT_EQ(status, row.status) << second.output() << second.errors();
        EXPECT_EQ(second.errors(), row.errors);
        // Nothing started: no banner, no log, no database.
        EXPECT_EQ(second.output(), "");
        if (row.firstLogs == Handled) {
            EXPECT_TRUE(waitForNext(first, Handled, handled)) << first.output();
        } else if (row.firstLogs == AskedForWindow) {
            EXPECT_TRUE(waitForNext(first, AskedForWindow, asked)) << first.output();
        }
    }
    // The first still holds its folder and its database, as the engine believes it does.
    EXPECT_EQ(locksOn(first.pid(), folder() + "/pellix.lock"), std::vector<std::string>{"FLOCK"});
    EXPECT_EQ(locksOn(first.pid(), folder() + "/rirodu.qen"), std::vector<std::string>{"POSIX"});
    ASSERT_TRUE(first.sendSignal(SIGTERM));
    ASSERT_NO_FATAL_FAILURE(expectCleanExit(first));
    EXPECT_EQ(LogCapture::countOccurrences(first.output(), Handled), 2) << first.output();
    EXPECT_EQ(first.output().find("[STORE.SQLITE] context="), std::string::npos) << first.output();
    EXPECT_EQ(qen::test::sqliteIntegrityCheck(folder() + "/rirodu.qen"), "ok\n");

    ChildProcess next;
    ASSERT_NO_FATAL_FAILURE(startResumed(next));
    ASSERT_TRUE(next.sendSignal(SIGTERM));
    ASSERT_NO_FATAL_FAILURE(expectCleanExit(next));
    EXPECT_EQ(next.output().find("[STORE.SQLITE] context="), std::string::npos) << next.output();
    EXPECT_EQ(next.output().find("malformed"), std::string::npos) << next.output();
}

TEST_F(LinuxProgramDataFolderTest, AKilledClientBlocksNoStartAndItsDatabaseOpensNormally) {
    ChildProcess first;
    ASSERT_NO_FATAL_FAILURE(startSignedIn(first, environment()));
    ASSERT_TRUE(first.sendSignal(SIGTERM));
    ASSERT_NO_FATAL_FAILURE(expectCleanExit(first));
    // The next client resumes the stored sign-in, holding the folder and its database, and is
    // killed.
    ChildProcess killed;
    ASSERT_NO_FATAL_FAILURE(startResumed(killed));
    ASSERT_TRUE(killed.sendSignal(SIGKILL));
    ASSERT_TRUE(WIFSIGNALED(killed.finish(StartLimit)));
    // Its lock file and socket stay behind.
    EXPECT_TRUE(temp.exists("data/pellix/pellix.lock"));
    EXPECT_TRUE(temp.exists("data/pellix/pellix.socket"));

    ChildProcess next;
    ASSERT_NO_FATAL_FAILURE(startResumed(next));
    EXPECT_NE(next.output().find("[STORE.SQLITE] opened database '" + folder() + "/rirodu.qen'"),
              std::string::npos)
        << next.output();
    // The socket the killed client left was replaced: the next link arrives there.
    ChildProcess second;
    EXPECT_EQ(secondStart(second, {Link}, environment()), 0) << second.errors();
    ASSERT_TRUE(next.waitForOutput(Handled, StartLimit)) << next.output();
    ASSERT_TRUE(next.sendSignal(SIGTERM));
    ASSERT_NO_FATAL_FAILURE(expectCleanExit(next));
    EXPECT_EQ(next.output().find("[STORE.SQLITE] context="), std::string::npos) << next.output();
    EXPECT_EQ(qen::test::sqliteIntegrityCheck(folder() + "/rirodu.qen"), "ok\n");
}

TEST_F(LinuxProgramDataFolderTest, ALinkGoesToTheClientOfItsFolderWhoeverOwnsTheBusName) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    temp.makeDirectory("resources");
    const std::vector<std::string> arguments = {"--resources", temp / "resources"};
    // The first client owns the bus name; the second, on another folder, has only its socket.
    ChildProcess owner;
    ASSERT_NO_FATAL_FAILURE(startClient(owner, arguments, busEnvironment("one"), "entering Linux run loop"));
    ChildProcess other;
    ASSERT_NO_FATAL_FAILURE(startClient(other, arguments, busEnvironment("two"), "entering Linux run loop"));
    for (ChildProcess* target : {&other, &owner}) {
        ChildProcess second;
        EXPECT_EQ(secondStart(second, {Link}, busEnvironment(target == &owner ? "one" : "two")), 0)
            << second.errors();
        ASSERT_TRUE(target->waitForOutput(Handled, StartLimit)) << target->output();
    }
    for (ChildProcess* client : {&owner, &other}) {
        ASSERT_TRUE(client->sendSignal(SIGTERM));
        ASSERT_NO_FATAL_FAILURE(expectCleanExit(*client));
        EXPECT_EQ(LogCapture::countOccurrences(client->output(), Handled), 1) << client->output();
    }
}

TEST_F(LinuxProgramDataFolderTest, ALockOrSocketFileThatIsNotOursStopsTheStart) {
    temp.makeDirectory("data");
    temp.makeDirectory("data/pellix");
    ::chmod(folder().c_str(), 0700);
    temp.write("elsewhere", "keep me");
    const std::string lock = folder() + "/pellix.lock";
    const std::string socket = folder() + "/pellix.socket";
    struct Row {
        const char* name;
        std::string path;
        void (*plant)(const std::string& path, const std::string& elsewhere);
        std::string errors;
    };
    const Row rows[] = {
        {"lock file as a symbolic link", lock,
         [](const std::string& path, const std::string& elsewhere) {
             ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
         },
         "pellix: refusing the lock file '" + lock + "': it is a symbolic link\n"},
        {"lock file as a FIFO", lock,
         [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "pellix: refusing the lock file '" + lock + "': it is not a regular file\n"},
        {"lock file others may read", lock,
         [](const std::string& path, const std::string&) {
             std::ofstream(path) << "";
             ASSERT_EQ(chmod(path.c_str(), 0644), 0);
         },
         "pellix: refusing the lock file '" + lock + "': group or others may access it\n"},
        {"socket as a symbolic link", socket,
         [](const std::string& path, const std::string& elsewhere) {
             ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
         },
         "pellix: refusing the socket '" + socket + "': it is a symbolic link\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(row.plant(row.path, temp / "elsewhere"));
        ChildProcess program;
        EXPECT_EQ(secondStart(program, {}, environment()), 1);
        EXPECT_EQ(program.errors(), row.errors);
        EXPECT_EQ(program.output(), "");
        EXPECT_FALSE(temp.exists("data/pellix/rirodu.qen"));
        EXPECT_EQ(temp.read("elsewhere"), "keep me");
        ASSERT_EQ(unlink(row.path.c_str()), 0);
    }
}

} // namespace
