// The built program left alone, watched from outside. The test server runs as a child process
// (Tests/data/e2e/server.ini, with the CT phantom); the client runs as a journey's client
// (support/qenJourney.h), on a display of its own, with a preloaded watch (Tests/tools/qenFrameWatch.cpp)
// that notes each frame it presents, each input event its step takes, the end of each step's event poll and
// each read of bytes from the server. Left alone on the sign-in screen, on the inbox and on an open view, the
// client draws no frame and uses less than 2 % of a core over 30 s (its processor time from /proc, so a busy
// machine does not count against it); a click, or a wheel step over the view, is drawn by the
// step that takes it or by the next one, and a message that another user's logic (in this test's
// process) sends it is drawn soon after the step that reads its bytes. Clicks go through xdotool
// at places of the 1024 x 768 window.
#include "pellix/qenMessagingLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenRepository.h"
#include "support/qenBuildPath.h"
#include "support/qenGLTestContext.h"
#include "support/qenJourney.h"

#include "e2e/qenDemoHospitalFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qen_idle_client_test {

using namespace std::chrono_literals;

// How long the client is left alone, and the share of one core it may use meanwhile.
constexpr auto AloneTime = 30s;
#if defined(__SANITIZE_ADDRESS__)
// The address-checked program spends about twice the processor time of the built one on the same
// steps (its idle waits measured 2.5 to 3.8 % of a core against 1.3 to 1.8 %): it may use three
// times the built program's share. No frame is allowed in either.
constexpr double MostOfACore = 0.02 * 3;
#else
constexpr double MostOfACore = 0.02;
#endif
// The client is quiet once this long passes without a frame: fades and downloads have ended, and
// a start slowed by a busy machine (a pause before the sign-in screen fades in) is over.
constexpr auto QuietTime = 5s;
// ... and the client itself went on meanwhile: this many steps (a few seconds of idle steps) ran
// without a frame. A client that a busy machine held back for the QuietTime is not quiet yet.
constexpr size_t QuietSteps = 45;
constexpr auto QuietLimit = 60s;
constexpr const char* Password = "alice-e2e-wonderland";
constexpr const char* BobPassword = "bob-e2e-looking-glass";

// SDL's event types as the watch writes them.
constexpr const char* MouseButtonDown = "input 401";
constexpr const char* MouseWheel = "input 403";

// Places in the window (1024 x 768 pixels), as the client lays them out there.
struct Place {
    int x;
    int y;
};
constexpr Place EmptySignInArea{512, 120};
constexpr Place AgreeButton{264, 622};
constexpr Place EmptyInboxArea{512, 560};
constexpr Place ChatsTab{134, 57};
constexpr Place PhantomStudyThumbnail{77, 234};
constexpr Place PhantomSeriesThumbnail{76, 188};
constexpr Place ViewCentre{512, 384};

// The processor time, user and system, that the process has used so far.
double processorSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold blanks, end at the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15)
            system = std::stoull(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// The server and the other users' logics are the demo hospital fixture's.
class IdleClientTest : public qen::test::DemoHospitalTest {
protected:
    void SetUp() override {
        DemoHospitalTest::SetUp();
#if defined(__SANITIZE_THREAD__)
        // The thread-checked program is many times slower, and its threads are checked in process.
        GTEST_SKIP() << "the program's runs are checked in the other trees";
#endif
        QEN_SKIP_WITHOUT_DISPLAY();
        watchPath = temp / "frames";
    }
    void TearDown() override {
        EXPECT_TRUE(client.stop());
        DemoHospitalTest::TearDown();
    }

    // The watch, preloaded before the address sanitizer's runtime, which is fine here.
    std::vector<std::string> watchEnvironment() const {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {"LD_PRELOAD=" + qen::test::buildPath(QEN_FRAME_WATCH), "QEN_FRAME_WATCH=" + watchPath,
                std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                    "verify_asan_link_order=0"};
    }

    void startClient(const std::vector<std::string>& arguments) {
        ASSERT_TRUE(client.start(arguments, watchEnvironment()));
    }
    void click(Place at, int button = 1) {
        client.click(at.x, at.y, button);
    }

    // The watch's lines, from line `from` on.
    std::vector<std::string> watched(size_t from = 0) const {
        std::ifstream file(watchPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return from < lines.size() ? std::vector<std::string>(lines.begin() + ptrdiff_t(from), lines.end())
                                   : std::vector<std::string>();
    }
    static size_t frames(const std::vector<std::string>& lines) {
        return size_t(std::count(lines.begin(), lines.end(), "frame"));
    }
    // The watch's lines with runs of one line counted ("step x12"), for a failure's message.
    static std::string summary(const std::vector<std::string>& lines) {
        std::string text;
        for (size_t i = 0; i < lines.size();) {
            size_t end = i;
            while (end < lines.size() && lines[end] == lines[i])
                ++end;
            text += lines[i] + (end - i > 1 ? " x" + std::to_string(end - i) : "") + ", ";
            i = end;
        }
        return text;
    }

    // Waits until QuietTime passes and QuietSteps steps run without a frame; false when they
    // never do within QuietLimit.
    bool waitUntilQuiet() {
        const auto limit = std::chrono::steady_clock::now() + QuietLimit;
        size_t seen = frames(watched());
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < limit) {
            client.idle(100ms);
            const std::vector<std::string> lines = watched();
            const size_t now = frames(lines);
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
                continue;
            }
            const auto lastFrame = std::find(lines.rbegin(), lines.rend(), "frame");
            if (std::chrono::steady_clock::now() - since >= QuietTime &&
                size_t(std::count(lines.rbegin(), lastFrame, "step")) >= QuietSteps)
                return true;
        }
        return false;
    }

    // Leaves the client alone: it draws no frame and stays under its share of a core.
    void expectIdle(const char* where) {
        SCOPED_TRACE(where);
        ASSERT_TRUE(waitUntilQuiet());
        const size_t before = watched().size();
        const double start = processorSeconds(client.pid());
        client.idle(AloneTime);
        const double used = processorSeconds(client.pid()) - start;
        const std::vector<std::string> lines = watched(before);
        // The figure itself, for the run's log: how far below its share the client stays.
        std::printf("idle client on the %s: %.2f s of processor time in %lld s, %zu steps\n", where, used,
                    static_cast<long long>(AloneTime.count()),
                    size_t(std::count(lines.begin(), lines.end(), "step")));
        EXPECT_EQ(frames(lines), 0u) << "an idle client draws nothing: " << summary(lines);
        EXPECT_LT(used, MostOfACore * std::chrono::duration<double>(AloneTime).count())
            << used << " s of processor time in " << AloneTime.count() << " s";
    }

    // The stimulus `input` (an SDL event type) is drawn by the step that takes it or by the next:
    // at most two ends of a step's event poll lie between it and the next frame.
    void expectDrawnWithinAFrame(const char* what, const std::function<void()>& stimulus, const char* input) {
        SCOPED_TRACE(what);
        const size_t before = watched().size();
        stimulus();
        const auto limit = std::chrono::steady_clock::now() + QuietLimit;
        std::vector<std::string> lines;
        for (;;) {
            lines = watched(before);
            const auto taken = std::find(lines.begin(), lines.end(), input);
            if (taken != lines.end() && std::find(taken, lines.end(), "frame") != lines.end())
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the client never drew it";
            client.idle(50ms);
        }
        const auto taken = std::find(lines.begin(), lines.end(), input);
        const auto frame = std::find(taken, lines.end(), "frame");
        EXPECT_LE(std::count(taken, frame, "step"), 2) << "steps before the frame that draws it";
    }

    // Alice's client, started on the server and signed in, past the environment warning of a first
    // sign-in.
    void startSignedInClient() {
        ASSERT_NO_FATAL_FAILURE(startServerWith(qen::test::buildPath(QEN_E2E_SERVER_CONFIG)));
        serverSecrets.push_back(Password);
        temp.write("pw", std::string(Password) + "\n");
        ASSERT_EQ(::chmod((temp / "pw").c_str(), 0600), 0);
        ASSERT_NO_FATAL_FAILURE(
            startClient({"--server", serverURI(), "--user", "alice", "--password-file", temp / "pw"}));
        ASSERT_TRUE(client.waitForLog("signed in as alice"));
        ASSERT_TRUE(waitUntilQuiet());
        expectDrawnWithinAFrame(
            "agreeing", [&] { click(AgreeButton); }, MouseButtonDown);
    }

    std::string watchPath;
    qen::test::JourneyClient client{temp, "client"};
};

TEST_F(IdleClientTest, OnTheSignInScreenDrawsNothingUntilClicked) {
    ASSERT_NO_FATAL_FAILURE(startClient({}));
    ASSERT_NO_FATAL_FAILURE(expectIdle("sign-in screen"));
    expectDrawnWithinAFrame(
        "a click", [&] { click(EmptySignInArea); }, MouseButtonDown);
}

TEST_F(IdleClientTest, OnTheInboxAndOnAnOpenViewDrawsNothingUntilClickedOrScrolled) {
    ASSERT_NO_FATAL_FAILURE(startSignedInClient());

    ASSERT_NO_FATAL_FAILURE(expectIdle("inbox"));
    expectDrawnWithinAFrame(
        "a click", [&] { click(EmptyInboxArea); }, MouseButtonDown);

    // The phantom's study, then its series: the view opens and downloads it.
    ASSERT_TRUE(waitUntilQuiet());
    click(PhantomStudyThumbnail);
    ASSERT_TRUE(waitUntilQuiet());
    const size_t logged = client.log().size();
    click(PhantomSeriesThumbnail);
    ASSERT_TRUE(client.waitForLog("stopping download", logged));

    ASSERT_NO_FATAL_FAILURE(expectIdle("open view"));
    expectDrawnWithinAFrame(
        "a wheel step", [&] { click(ViewCentre, 5); }, MouseWheel);
}

// A message from Bob, sent by his logic here while Alice's client sleeps on her chats: the client
// reads its bytes at its next step and draws his row with it soon after (the banner and the tab's
// count follow after the notifications' quiet interval). The packets are decoded on a worker and
// handed to the logic by a step, which notes the change that the following step draws: at most
// three ends of a step's event poll lie between the read that brought it and the frame.
TEST_F(IdleClientTest, OnTheChatsDrawsAReceivedMessageSoonAfterItsBytesArrive) {
    ASSERT_NO_FATAL_FAILURE(startSignedInClient());
    Client& bob = signedInClient("bob", BobPassword);
    qen::GUID alice;
    ASSERT_TRUE(pumpUntil([&] {
        for (const qen::SmartPointer<qen::Datum>& datum :
             bob.logic->m_messagingLogic->m_contactsRepository->datums)
            if (const qen::DatumExtContact* contact = datum->getContact();
                contact && contact->userName == "alice")
                alice = contact->userGUID;
        return alice != qen::GUID();
    }));
    ASSERT_TRUE(waitUntilQuiet());
    expectDrawnWithinAFrame(
        "the chats", [&] { click(ChatsTab); }, MouseButtonDown);
    ASSERT_NO_FATAL_FAILURE(expectIdle("chats"));

    const size_t before = watched().size();
    bob.logic->m_messagingLogic->slotComposeSendMessage("Good morning, Alice", qen::GUID(), nullptr, false,
                                                        alice, 0);
    std::vector<std::string> lines;
    const auto drawnAfterReceiving = [&] {
        client.idle(1ms);
        lines = watched(before);
        const auto received = std::find(lines.begin(), lines.end(), "receive");
        return std::find(received, lines.end(), "frame") != lines.end();
    };
    ASSERT_TRUE(pumpUntil(drawnAfterReceiving)) << "the client never drew it: " << summary(lines);
    // The message may come in answer to a query of the client's that an announcement started: the
    // bytes that brought it are the last read before the frame.
    const auto frame = std::find(std::find(lines.begin(), lines.end(), "receive"), lines.end(), "frame");
    const auto received = std::find(std::make_reverse_iterator(frame), lines.rend(), "receive").base() - 1;
    EXPECT_LE(std::count(received, frame, "step"), 3) << summary(lines);
}

} // namespace qen_idle_client_test
