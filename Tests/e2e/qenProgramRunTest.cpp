// The built program run unattended: "--exit-after-frames N" ends it after N steps as SIGTERM
// would, and "--screenshot FILE" writes the last frame of its window as an 8-bit RGB PNG, first on
// the sign-in screen and then signed in to the test server (a child process of its own). A command
// line that asks for too few or too many frames starts nothing; without a window, or with a file
// that cannot be written, the program says so and ends with status 1.
#include "core/rendering/qenColorPreset.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenGLTestContext.h"
#include "support/qenGoldenImage.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qen::test::ChildProcess;
using qen::test::RGBAPicture;

// Generous: the sanitizer build starts slowly. Only a broken program ever waits this long.
constexpr auto RunLimit = 120s;
// On the sign-in screen, long enough for it to have faded in.
constexpr const char* SignInScreenFrames = "120";
// Long enough (fifteen seconds at 60 frames a second) for the sign-in over loopback to be done and
// the sign-in screen to have faded out, even in the sanitizer build.
constexpr const char* SignedInFrames = "900";
constexpr const char* Password = "through-the-looking-glass-9";

class ProgramRunTest : public qen::test::TemporaryDirectoryTest {
protected:
    void SetUp() override {
        // These runs test the program's flags, files and statuses, not its threads (the in-process
        // road covers those); the thread-checked program draws too slowly for their frame counts.
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the program's runs are checked in the other trees";
#endif
        temp.makeDirectory("home");
    }

    // HOME and the XDG directories in the temporary directory; the sanitizers' settings pass on,
    // and the display's when `display` (with Mesa's software rasteriser, as the drawing tests use).
    std::vector<std::string> environment(bool display = true) const {
        std::vector<std::string> result = {"HOME=" + (temp / "home"), "XDG_DATA_HOME=" + (temp / "data"),
                                           "XDG_CACHE_HOME=" + (temp / "cache"), "LANG=en_US.UTF-8",
                                           "PATH=/usr/bin:/bin"};
        qen::test::addSanitizerOptions(result);
        if (display) {
            for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
                if (const char* value = std::getenv(name))
                    result.push_back(std::string(name) + "=" + value);
            }
            result.push_back("LIBGL_ALWAYS_SOFTWARE=1");
        }
        return result;
    }

    // Runs the program to its end; its exit status, or -1 when it did not exit.
    int run(ChildProcess& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment) {
        if (!program.start(qen::test::buildPath(QEN_PELLIX_PROGRAM), arguments, environment, temp.path()))
            return -1;
        const int status = program.finish(RunLimit);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the program unattended with a screenshot and reads it: an 8-bit RGB PNG of the default
    // window's size.
    void screenshot(const std::vector<std::string>& arguments, const std::string& name, RGBAPicture& picture,
                    ChildProcess& program) {
        ASSERT_EQ(run(program, arguments, environment()), 0) << program.output() << program.errors();
        EXPECT_NE(program.output().find("[LINUX] leaving run loop on frame limit"), std::string::npos)
            << program.output();
        struct stat status;
        ASSERT_EQ(lstat((temp / name).c_str(), &status), 0) << program.errors();
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0600u) << "the picture may show patient data";
        const std::string bytes = temp.read(name);
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(int((unsigned char)bytes[24]), 8) << "8 bits a channel";
        EXPECT_EQ(int((unsigned char)bytes[25]), 2) << "RGB without alpha";
        ASSERT_TRUE(qen::test::readPNGFile(temp / name, picture));
        ASSERT_EQ(picture.width, 1024);
        ASSERT_EQ(picture.height, 768);
    }
};

// Standard error's first line; the leak checker's report of the suppressions it used may follow.
bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// The share of the picture's pixels within `tolerance` of the colour.
double shareOf(const RGBAPicture& picture, const qen::test::RGBA& colour, int tolerance) {
    size_t count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (qen::test::largestDifference(picture.pixel(x, y), colour, 3) <= tolerance)
                ++count;
    return double(count) / double(size_t(picture.width) * size_t(picture.height));
}

TEST_F(ProgramRunTest, RefusesABadFrameCountOrAScreenshotWithoutOneAndStartsNothing) {
    const std::string shot = temp / "shot.png";
    const std::vector<std::vector<std::string>> commandLines = {
        {"--exit-after-frames", "0"},
        {"--exit-after-frames", "-5"},
        {"--exit-after-frames", "12x"},
        {"--exit-after-frames", "1000000000"},
        {"--exit-after-frames"},
        {"--screenshot", shot},
        {"--exit-after-frames", "5", "--screenshot"},
    };
    for (const std::vector<std::string>& arguments : commandLines) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        ChildProcess program;
        EXPECT_EQ(run(program, arguments, environment()), 2) << program.errors();
        EXPECT_NE(program.errors().find("\nusage: pellix "), std::string::npos) << program.errors();
        EXPECT_EQ(program.output(), "") << "nothing started";
    }
    EXPECT_FALSE(temp.exists("data"));
    EXPECT_FALSE(temp.exists("shot.png"));
}

TEST_F(ProgramRunTest, WithoutAWindowWritesNoScreenshotAndEndsWithStatus1) {
    std::vector<std::string> unreachable = environment(false);
    unreachable.push_back("DISPLAY=:9876"); // no server answers there
    for (const std::vector<std::string>& environment : {this->environment(false), unreachable}) {
        SCOPED_TRACE(environment.back());
        ChildProcess program;
        EXPECT_EQ(run(program, {"--exit-after-frames", "5", "--screenshot", temp / "shot.png"}, environment),
                  1)
            << program.output();
        EXPECT_TRUE(startsWith(program.errors(), "pellix: no window for --screenshot\n")) << program.errors();
        EXPECT_EQ(program.output().find("entering Linux run loop"), std::string::npos) << program.output();
        EXPECT_FALSE(temp.exists("shot.png"));
    }
}

TEST_F(ProgramRunTest, WithoutAScreenshotStopsAfterTheFramesHeadlessToo) {
    ChildProcess program;
    EXPECT_EQ(run(program, {"--exit-after-frames", "3"}, environment(false)), 0) << program.errors();
    EXPECT_NE(program.output().find("[LINUX] leaving run loop on frame limit"), std::string::npos)
        << program.output();
    // The shutdown order ran.
    EXPECT_NE(program.output().find("[PELLIX] deinitializing mobileviewer"), std::string::npos)
        << program.output();
}

TEST_F(ProgramRunTest, AScreenshotThatCannotBeWrittenEndsWithStatus1AndTheReason) {
    QEN_SKIP_WITHOUT_DISPLAY();
    const std::string shot = temp / "missing/shot.png";
    ChildProcess program;
    EXPECT_EQ(run(program, {"--exit-after-frames", "5", "--screenshot", shot}, environment()), 1)
        << program.output();
    EXPECT_TRUE(startsWith(program.errors(),
                           "pellix: cannot write screenshot " + shot + ": No such file or directory\n"))
        << program.errors();
    EXPECT_FALSE(temp.exists("missing"));
}

// Not signed in, the window shows the sign-in screen, whose background fills most of it. A link
// at the screenshot's path is replaced, and the file it named keeps its bytes.
TEST_F(ProgramRunTest, ScreenshotOnTheSignInScreenIsMostlyItsBackground) {
    QEN_SKIP_WITHOUT_DISPLAY();
    temp.write("precious.txt", "keep me\n");
    ASSERT_EQ(symlink((temp / "precious.txt").c_str(), (temp / "shot.png").c_str()), 0);
    ChildProcess program;
    RGBAPicture picture;
    ASSERT_NO_FATAL_FAILURE(
        screenshot({"--exit-after-frames", SignInScreenFrames, "--screenshot", temp / "shot.png"}, "shot.png",
                   picture, program));
    EXPECT_GT(shareOf(picture, qen::test::colorBytes(qen::ColorPreset::NotSoDarkGray), 2), 0.5);
    EXPECT_EQ(temp.read("precious.txt"), "keep me\n");
}

// The program against the test server: it signs in from the command line, and its last frame is
// no longer the sign-in screen.
TEST_F(ProgramRunTest, ScreenshotAfterSignInDiffersFromTheSignInScreen) {
    QEN_SKIP_WITHOUT_DISPLAY();
    temp.write("server.ini", std::string("[server]\nport = 0\n\n[users]\nalice = ") + Password + "\n");
    ChildProcess server;
    ASSERT_TRUE(server.start(qen::test::buildPath(QEN_TEST_SERVER), {"--config", temp / "server.ini"},
                             environment(false), temp.path()));
    ASSERT_TRUE(server.waitForOutput("listening on 127.0.0.1:", RunLimit)) << server.errors();
    ASSERT_TRUE(server.waitForOutput("\n", RunLimit, server.output().find("listening on")));
    const size_t at =
        server.output().find("listening on 127.0.0.1:") + std::strlen("listening on 127.0.0.1:");
    const int port = std::stoi(server.output().substr(at));
    temp.write("pw", std::string(Password) + "\n");
    ASSERT_EQ(::chmod((temp / "pw").c_str(), 0600), 0);

    ChildProcess signedOut;
    RGBAPicture before;
    ASSERT_NO_FATAL_FAILURE(
        screenshot({"--exit-after-frames", SignInScreenFrames, "--screenshot", temp / "before.png"},
                   "before.png", before, signedOut));
    ChildProcess signedIn;
    RGBAPicture after;
    ASSERT_NO_FATAL_FAILURE(screenshot({"--server", "qsp://127.0.0.1:" + std::to_string(port), "--user",
                                        "alice", "--password-file", temp / "pw", "--exit-after-frames",
                                        SignedInFrames, "--screenshot", temp / "after.png"},
                                       "after.png", after, signedIn));
    EXPECT_NE(signedIn.output().find("signed in as alice to 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos)
        << signedIn.output() << signedIn.errors();
    const qen::test::PictureDifference difference = qen::test::comparePictures(before, after, 8, 3);
    EXPECT_GT(difference.pixelsOverStrict, size_t(before.width) * size_t(before.height) / 2);

    ASSERT_TRUE(server.sendSignal(SIGTERM));
    const int status = server.finish(RunLimit);
    ASSERT_TRUE(WIFEXITED(status)) << status << server.output();
    // The password reached neither log.
    EXPECT_EQ(server.output().find(Password), std::string::npos);
    EXPECT_EQ(signedIn.output().find(Password), std::string::npos);
    EXPECT_EQ(signedIn.errors().find(Password), std::string::npos);
}

// One frame asked for: the first step only starts the application and draws nothing, so the run
// goes on to the first frame really drawn and writes that one.
TEST_F(ProgramRunTest, AScreenshotOfOneFrameIsTheFirstFrameDrawn) {
    QEN_SKIP_WITHOUT_DISPLAY();
    ChildProcess program;
    RGBAPicture picture;
    ASSERT_NO_FATAL_FAILURE(screenshot({"--exit-after-frames", "1", "--screenshot", temp / "first.png"},
                                       "first.png", picture, program));
    EXPECT_EQ(program.errors().find("pellix: cannot write screenshot"), std::string::npos)
        << program.errors();
}

} // namespace
