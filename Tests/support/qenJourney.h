// qen::test journeys: the built program walked as a user walks it. A JourneyServer runs
// qen_test_server with a configuration on a loopback port it chooses (kept over a restart), a
// JourneyClient runs the program with a home of its own on a virtual display of its own (Xvfb,
// started and stopped with it), moves and clicks the pointer, turns the wheel and types through
// real X input (xdotool), reads what the program shows from its layout dump (QEN_LAYOUT_DUMP,
// glue-linux/qenLinuxLayoutDump.h) and from the window's pixels, and waits for a condition with
// a bounded limit that reports what it last saw. expectCleanJourney holds the checks every
// journey ends with: no "[ERROR]" line that the journey did not name, no "NOTR:" or raw
// translation key in a text the program drew, and no secret in any log line.
#pragma once

#include "support/qenChildProcess.h"
#include "support/qenGoldenImage.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qen::test {

using namespace std::chrono_literals;

// How long a journey waits for one thing before it fails; only a broken program reaches it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::milliseconds JourneyLimit = 120s;
#else
inline constexpr std::chrono::milliseconds JourneyLimit = 60s;
#endif

// Xvfb on a display number it chooses itself (-displayfd), so parallel runs never race for one.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // `screen` is Xvfb's "WIDTHxHEIGHTxDEPTH" of its one screen.
    ::testing::AssertionResult start(const std::string& workingDirectory,
                                     const std::string& screen = "1280x1024x24");
    void stop();
    // ":N" once started.
    const std::string& name() const { return m_name; }

private:
    ChildProcess m_server;
    std::string m_name;
};

// One line of the layout dump: a gadget the render pass reached, or a text drawn.
struct LayoutItem {
    bool gadget = false;
    int depth = 0;
    std::string className;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool touchable = false;
    std::string text;

    int centreX() const { return (x0 + x1) / 2; }
    int centreY() const { return (y0 + y1) / 2; }
};

// What one frame showed.
class ScreenLayout {
public:
    // Reads a dump; an empty or unreadable one gives frame 0 and no items.
    static ScreenLayout parse(const std::string& dump);

    // What shows the text `text`: the topmost touchable gadget (drawn last) whose label it is,
    // else the text drawn last that is exactly it (a gadget that draws its buttons itself shows
    // only their texts); null when there is none.
    const LayoutItem* find(std::string_view text) const&;
    // The topmost gadget of the class; null when there is none.
    const LayoutItem* topmost(std::string_view className) const&;
    // The topmost touchable gadget of the class, the `index`th counted from the first drawn.
    const LayoutItem* gadgetOfClass(std::string_view className, size_t index = 0) const&;
    // The first touchable gadget of the class `className` inside the topmost gadget of the class
    // `parentClass`; null when there is none.
    const LayoutItem* inside(std::string_view parentClass, std::string_view className) const&;
    // The first drawn text that the pattern matches whole; null when there is none.
    const LayoutItem* matching(const std::regex& pattern) const&;
    // Not on a layout about to go (client.layout().find(...)): the item would be gone too.
    const LayoutItem* find(std::string_view text) const&& = delete;
    const LayoutItem* topmost(std::string_view className) const&& = delete;
    const LayoutItem* gadgetOfClass(std::string_view className, size_t index = 0) const&& = delete;
    const LayoutItem* inside(std::string_view parentClass, std::string_view className) const&& = delete;
    const LayoutItem* matching(const std::regex& pattern) const&& = delete;
    // Whether a text drawn in the frame holds `part`.
    bool shows(std::string_view part) const;
    // The drawn texts, one a line, for a failure's message.
    std::string texts() const;
    // Whether the gadget with the item's bounds holds the keyboard.
    bool holdsKeyboard(const LayoutItem& field) const;

    uint64_t frame = 0;
    // The program rests on this frame: nothing changes on screen until its next input or event.
    bool resting = false;
    std::vector<LayoutItem> items;
    // The bounds of the gadget that holds the keyboard; all zero when none does.
    LayoutItem keyboard;
};

// qen_test_server as a child process.
class JourneyServer {
public:
    JourneyServer(const TemporaryDirectory& temp, std::string name);
    ~JourneyServer();

    // Starts the server with the configuration file; with a state folder (made when missing) it
    // keeps its port, its users' identities and devices there, so it can be stopped and started
    // again under the same address and clients resume their sessions.
    ::testing::AssertionResult start(const std::string& config, bool keepState = false);
    // SIGTERM; it must end with status 0.
    ::testing::AssertionResult stop();
    bool running() const { return m_process != nullptr; }
    std::string uri() const { return "qsp://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }
    // Everything the server wrote, earlier runs included: standard output, then standard error.
    std::string log() const;

    // Waits until the server's standard output holds `text` after `from` (a position in log());
    // the failure shows what it wrote after that.
    ::testing::AssertionResult waitForLog(std::string_view text, size_t from = 0,
                                          std::chrono::milliseconds limit = JourneyLimit);

private:
    const TemporaryDirectory& m_temp;
    std::string m_name;
    std::unique_ptr<ChildProcess> m_process;
    std::string m_finished;
    int m_port = 0;
};

// The built program with a home of its own on a display of its own.
class JourneyClient {
public:
    JourneyClient(const TemporaryDirectory& temp, std::string name);
    ~JourneyClient();

    // Starts the display (once) and the program with the arguments and the extra environment
    // ("NAME=value", in place of an entry of the same name), and waits until its window is up
    // and has drawn a frame.
    ::testing::AssertionResult start(const std::vector<std::string>& arguments = {},
                                     const std::vector<std::string>& environment = {});
    // SIGTERM; it must end with status 0. The display stays for a next start.
    ::testing::AssertionResult stop();
    // Xvfb's screen ("WIDTHxHEIGHTxDEPTH") for the display that the next start starts; the
    // program's window opens inside it, no larger than it.
    void setScreen(std::string screen) { m_screen = std::move(screen); }
    bool running() const { return m_process.pid() > 0; }
    pid_t pid() const { return m_process.pid(); }
    // Lets the time pass, reading what the program writes meanwhile.
    void idle(std::chrono::milliseconds time) { m_process.waitForOutput("\x01", time); }

    // Real X input at window pixels.
    void click(int x, int y, int button = 1);
    void click(const LayoutItem& item) { click(item.centreX(), item.centreY()); }
    void doubleClick(int x, int y);
    void drag(int fromX, int fromY, int toX, int toY);
    // Positive steps turn the wheel down (button 5), negative up (button 4).
    void wheel(int x, int y, int steps);
    // Text as typed on the keyboard, and keys by their X names ("Return", "ctrl+a"). Both wait
    // first, as a user looks before typing, until the program shows an input that holds the
    // keyboard (waitForKeyboard); Escape alone, the back action, waits for none.
    void type(const std::string& text);
    void key(const std::string& keys);
    // Waits until the layout shows an input holding the keyboard and, after a click (or double
    // click, drag or long press), one that the click gave it: the input under the click, or
    // another than held the keyboard when the click was made (a tap that opens a panel whose
    // field takes the keyboard).
    ::testing::AssertionResult waitForKeyboard(std::chrono::milliseconds limit = JourneyLimit);
    // Clicks at window pixels and types the text while the program is held up (SIGSTOP), then lets
    // it go on: it takes the press, the release and the keys in one step, as a program that a
    // loaded machine held up does.
    ::testing::AssertionResult clickAndTypeInOneStep(int x, int y, const std::string& text);
    // A long press: the button held down at window pixels until the layout passes `condition`
    // (the program shows that it took the press as a long one), then let go; the failure names
    // `what`. The program counts the press from when it takes it, so a press held for a fixed
    // time turns into a tap when the program takes it late.
    ::testing::AssertionResult pressUntil(int x, int y, const std::string& what,
                                          const std::function<bool(const ScreenLayout&)>& condition,
                                          std::chrono::milliseconds limit = JourneyLimit);
    // The window's title, as the window manager shows it (an unread count stands there).
    std::string windowName();
    // Waits until the window's title is `title`.
    ::testing::AssertionResult waitForWindowName(const std::string& title,
                                                 std::chrono::milliseconds limit = JourneyLimit);
    // SIGKILL, as a crash ends the program: nothing of it runs after the signal, and what it
    // wrote stays in log(). Succeeds when the program died of that signal; the display stays for
    // a next start on the same data folder.
    ::testing::AssertionResult kill();
    // Ends the program's display (its Xvfb stopped, as when the desktop session ends under it) and
    // waits for the program's own end: its wait status, or -1 when it did not end within the limit
    // (it is then killed). The next start starts a display anew.
    int endDisplay();
    // Clicks an input and waits until it shows its cursor (its picture changes): a slow program
    // takes the keyboard a few frames after the click, and keys typed before that go nowhere.
    ::testing::AssertionResult clickToType(const LayoutItem& field);
    // Taps the field, waits until it holds the keyboard (keys typed before would be lost or go
    // to the field that held it), then types the text.
    ::testing::AssertionResult typeInto(const LayoutItem& field, const std::string& text);

    // The latest frame's layout; its drawn texts are remembered for expectCleanJourney.
    ScreenLayout layout();
    // The window's pixels now (RGBA, alpha 255).
    RGBAPicture screenshot();
    // Writes the window's picture into the test's folder as `name`.png, and returns its path;
    // with QEN_JOURNEY_PICTURES naming a folder, a copy goes there too, named after the test.
    std::string savePicture(const std::string& name);

    // Waits until the layout passes `condition`, within the limit; the failure names `what` and
    // the texts the last frame drew.
    ::testing::AssertionResult waitForLayout(const std::string& what,
                                             const std::function<bool(const ScreenLayout&)>& condition,
                                             std::chrono::milliseconds limit = JourneyLimit);
    // Waits until something shows the text `text` (ScreenLayout::find) and returns it; false
    // when nothing does within the limit.
    ::testing::AssertionResult waitFor(std::string_view text, LayoutItem& found);
    // Waits until something shows the text `text`, then until the picture rests (waitForStill),
    // and clicks the text where it rests: a row of a list or a menu entry still sliding in is
    // elsewhere by the time a busy program takes the click.
    ::testing::AssertionResult clickWhenStill(std::string_view text);
    // Waits until the window's picture passes `condition`; the failure saves the last picture.
    ::testing::AssertionResult waitForPicture(const std::string& what,
                                              const std::function<bool(const RGBAPicture&)>& condition,
                                              std::chrono::milliseconds limit = JourneyLimit);
    // Waits until fades and slides are over: two pictures at least 150 ms apart differ in at most
    // a thousandth of their pixels (a pulsing cursor may still move), and the program drew two
    // frames between them, or it says that it rests since the latest input (input that changes
    // nothing on screen still draws frames for a while, then the program says so). Pictures
    // alike while a busy machine holds the program up say nothing, however long it holds it up.
    ::testing::AssertionResult waitForStill(std::chrono::milliseconds limit = JourneyLimit);
    // Waits until the program's standard output holds `text` after `from`.
    ::testing::AssertionResult waitForLog(std::string_view text, size_t from = 0,
                                          std::chrono::milliseconds limit = JourneyLimit);

    // Standard output and standard error so far, of every start.
    const std::string& log();
    const std::string& errors() const { return m_process.errors(); }
    // Every text the layouts read so far showed.
    const std::set<std::string>& textsSeen() const { return m_textsSeen; }
    const std::string& display() const { return m_display.name(); }

    // A start of the program that ended by itself: its exit status (-1 when a signal ended it or
    // it did not end within the limit) and what it wrote.
    struct Run {
        int status = -1;
        std::string output;
        std::string errors;
    };
    // Starts the program once more on this client's home and display, as a user's second start
    // on the same data folder, with the arguments and the extra environment, and waits for its end.
    Run runAgain(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
    // Where the program keeps its data: its database, its lock and its socket.
    std::string dataFolder() const;
    // Maps a window of another program over the whole of the program's window, as another
    // application brought to the front; it stays until the client goes. False when the program's
    // window stays the topmost window of the display.
    ::testing::AssertionResult coverWindow();
    // Waits until the program's window is the topmost window of the display.
    ::testing::AssertionResult waitForWindowOnTop(std::chrono::milliseconds limit = JourneyLimit);

private:
    class Cover;

    void xdotool(const std::vector<std::string>& arguments);
    // A click (or press) at window pixels that may give an input the keyboard: typing waits for
    // its effect (waitForKeyboard).
    void pointerAt(int x, int y);
    // The program's last lines of output, for a failure's message.
    std::string logTail();
    // When the program last wrote its layout dump; the clock's earliest time when it has none.
    std::filesystem::file_time_type layoutWritten() const;
    std::vector<std::string> environment(const std::vector<std::string>& extra) const;

    const TemporaryDirectory& m_temp;
    std::string m_name;
    VirtualDisplay m_display;
    std::string m_screen = "1280x1024x24";
    ChildProcess m_process;
    std::string m_window;
    std::set<std::string> m_textsSeen;
    int m_pictures = 0;
    std::filesystem::file_time_type m_lastInput = std::filesystem::file_time_type::min();
    // The latest click that typing has not waited for yet, and what held the keyboard then.
    bool m_clickToWaitFor = false;
    int m_clickX = 0, m_clickY = 0;
    LayoutItem m_keyboardAtClick;
    // Before the display in the order of destruction: its connection closes first.
    std::unique_ptr<Cover> m_cover;
};

// The demo hospital's users (Tests/data/qen_test_server.ini) and its phantom patient, whom every
// signed-in inbox lists and whom no log may name.
inline constexpr const char* AlicePassword = "wonderland-7";
inline constexpr const char* BobPassword = "looking;glass";
inline constexpr const char* CarolPassword = "through-the-glass-5";
inline constexpr const char* CarolPIN = "271828";
inline const std::vector<std::string> PhantomPatientTexts = {"Phantom^Test", "Test Phantom", "PH-0001"};

// A journey's fixture: its temporary folder, the steps journeys share, and its wall time printed
// at its end. The thread-checked tree skips journeys: its program is many times slower, and its
// threads are checked in process.
class JourneyTest : public TemporaryDirectoryTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string demoConfig() const;
    // `secrets` with the phantom patient's texts.
    static std::vector<std::string> withPatient(std::vector<std::string> secrets);

    // Clicks what shows the translation of `key`, once something does.
    static void clickOn(JourneyClient& client, const std::string& key);
    // Fills the sign-in form as a user does: the server's address into the empty form (which
    // offers the demo server until an address is typed), the user name, each unless the form
    // shows it already, then the password, and Return.
    static void typeSignIn(JourneyClient& client, const JourneyServer& server, const std::string& user,
                           const std::string& password);
    // Waits until the sign-in screen is gone.
    static ::testing::AssertionResult signedIn(JourneyClient& client);
    // Starts the client signed in from the command line (the password in an owner-only file), then
    // agrees to the terms a new data folder asks for; ends at the resting inbox.
    void startSignedIn(JourneyClient& client, const JourneyServer& server, const std::string& user,
                       const std::string& password, const std::vector<std::string>& environment = {});

    // The demo configuration with the line `line` replaced by `replacement`, written into the
    // test's folder as `name`; its path. Fails the test when the demo has no such line.
    std::string demoConfigWith(const std::string& name, const std::string& line,
                               const std::string& replacement) const;
    // One client of startSignedIn below.
    struct SignIn {
        JourneyClient& client;
        std::string user;
        std::string password;
        std::vector<std::string> environment = {};
    };
    // startSignedIn for several clients at once: every program is started before the first is
    // waited for, so their sign-ins and first frames overlap.
    void startSignedIn(const JourneyServer& server, const std::vector<SignIn>& clients);
    // From the contacts tab into the chat with `contact`; `field` is the chat's message field.
    static void openChat(JourneyClient& client, const std::string& contact, LayoutItem& field);
    // Agrees to the terms when they show, as at a user's first sign-in in a data folder; ends
    // when the picture rests.
    static void agreeToTerms(JourneyClient& client);

private:
    std::chrono::steady_clock::time_point m_started;
};

// The checks every journey ends with, over the clients' and servers' logs and the clients' drawn
// texts: no "[ERROR]" line unless it holds one of `expectedErrors`; no "NOTR:" and no text that is
// a translation key of the program's resources; none of `secrets` (passwords, PINs, patient
// texts) in any form in any log.
void expectCleanJourney(const std::vector<JourneyClient*>& clients,
                        const std::vector<JourneyServer*>& servers, const std::vector<std::string>& secrets,
                        const std::vector<std::string>& expectedErrors = {});

// The translation of `key` in English, from the program's resources in the build tree; the key
// itself when there is none (so a failure shows it).
std::string journeyText(const std::string& key);

// The pixel's largest channel difference from the colour is within the tolerance.
bool pixelIs(const RGBAPicture& picture, int x, int y, const RGBA& colour, int tolerance = 8);

// A session bus of the journey's own (dbus-daemon, its socket in the test's folder), so that
// clients on it reach each other and never the desktop of whoever runs the tests. Clients run
// without a bus unless their environment names one.
class JourneySessionBus {
public:
    explicit JourneySessionBus(const TemporaryDirectory& temp)
        : m_temp(temp) {}
    ~JourneySessionBus();
    JourneySessionBus(const JourneySessionBus&) = delete;
    JourneySessionBus& operator=(const JourneySessionBus&) = delete;

    ::testing::AssertionResult start();
    // "DBUS_SESSION_BUS_ADDRESS=…", the entry of a client's environment that puts it on the bus.
    std::string environment() const { return "DBUS_SESSION_BUS_ADDRESS=" + m_address; }

private:
    const TemporaryDirectory& m_temp;
    ChildProcess m_daemon;
    std::string m_address;
};

// Waits until the client's view shows the CT phantom's middle slice (tools/qenPhantomStudy.h) at
// the series' own level and window, and rests: its number drawn, the water disc's grey over a
// tenth of the picture at least and the soft-tissue square's grey taking the square's share of
// the disc, whatever the zoom.
::testing::AssertionResult waitForPhantomSlice(JourneyClient& client);

} // namespace qen::test
