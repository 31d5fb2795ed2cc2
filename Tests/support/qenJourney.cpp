// qen::test journeys: Xvfb, the program and the server as child processes, input through
// xdotool, the window's pixels through Xlib, the layout from the program's dump file.
#include "support/qenJourney.h"

#include "support/qenBuildPath.h"
#include "support/qenPictureFiles.h"
#include "support/qenSecretSearch.h"
#include "tools/qenPhantomStudy.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace qen::test {

namespace {

// Xlib ends the process on a protocol error unless a handler takes it. The program's window may go
// at any moment (the program ends, or starts anew with another window), so while the journey asks
// the display about it an error only makes that call fail.
class XErrorsFailCalls {
public:
    // Xlib has one error handler for the whole process. The one in place is kept here and put back
    // by the destructor, so an object of this class should live only as long as the calls it
    // covers, and nested ones unwind in order.
    XErrorsFailCalls()
        : m_previous(XSetErrorHandler(&failCall)) {}
    ~XErrorsFailCalls() { XSetErrorHandler(m_previous); }
    // A copy would put the previous handler back a second time, possibly while another object
    // still counts on its own.
    XErrorsFailCalls(const XErrorsFailCalls&) = delete;
    XErrorsFailCalls& operator=(const XErrorsFailCalls&) = delete;

private:
    // Xlib ignores the returned value. What matters is that the handler returns at all: the
    // request that failed then reports it through its own result, as XGetWindowAttributes does
    // with 0.
    static int failCall(Display*, XErrorEvent*) { return 0; }
    XErrorHandler m_previous;
};

// Undoes the escapes of the dump, where a line break inside a text would otherwise end its line. A
// backslash followed by n becomes a line break, and before another character it is dropped, so two
// backslashes give one. A lone backslash at the very end is kept.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

::testing::AssertionResult exitedCleanly(int status, const std::string& who, const std::string& errors) {
    // The exit code means something only when the process exited by itself, so that is asked
    // first. Death by a signal counts as a failure, also when the signal was the SIGTERM a stop()
    // sent: the process has to handle it and exit with 0.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << who << " ended with wait status " << status << "\n" << errors;
}

// The resource folders of the build tree (res-*).
std::vector<std::filesystem::path> resourceFolders() {
    // A folder that cannot be read gives an empty list instead of an exception. No keys are known
    // then, and journeyText falls back to the key itself.
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(buildPath(QEN_JOURNEY_RESOURCES), error))
        if (entry.is_directory() && entry.path().filename().string().rfind("res-", 0) == 0)
            folders.push_back(entry.path());
    // A directory is listed in no particular order. Sorting makes journeyText choose the same
    // folder in each run when several hold a text for one key.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// Every translation key of the resources ("tr-KEY.txt", "tr-KEY.LANG.txt").
const std::set<std::string>& translationKeys() {
    // Gathered once, at the first question, and kept for the rest of the process; resources added
    // later are not noticed.
    static const std::set<std::string> keys = [] {
        std::set<std::string> found;
        for (const std::filesystem::path& folder : resourceFolders()) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                std::string name = entry.path().filename().string();
                if (name.rfind("tr-", 0) != 0 || name.size() < 8 || name.substr(name.size() - 4) != ".txt")
                    continue;
                // Takes off "tr-" and ".txt", seven characters together, which is why names
                // shorter than eight were passed over: they would leave no key.
                name = name.substr(3, name.size() - 7);
                const size_t dot = name.rfind('.');
                // Only a dot followed by exactly two characters counts as a language.
                // "tr-sign-in.en.txt" has become "sign-in.en" and now loses ".en", while a longer
                // ending stays part of the key.
                if (dot != std::string::npos && name.size() - dot == 3)
                    name.erase(dot);
                found.insert(name);
            }
        }
        return found;
    }();
    return keys;
}

// A drawn text that is nothing but a key the resources translate: a text that was never
// translated. Keys of one plain word may be the word itself, so only keys with a '-' count.
bool isRawKey(const std::string& text) {
    // Both halves must hold: the text has the form of a key, and the resources know it. A text
    // such as a date with dashes has the form but is no known key, so it passes.
    const bool keyLike =
        text.find('-') != std::string::npos && std::all_of(text.begin(), text.end(), [](char c) {
            return std::islower(uint8_t(c)) || std::isdigit(uint8_t(c)) || c == '-';
        });
    return keyLike && translationKeys().count(text) != 0;
}

} // namespace

// ---- VirtualDisplay ----

::testing::AssertionResult VirtualDisplay::start(const std::string& workingDirectory,
                                                 const std::string& screen) {
    // A display that runs already is kept, so a client can be started several times on the same
    // one.
    if (!m_name.empty())
        return ::testing::AssertionSuccess();
    // The server announces its number on standard output once it listens; an earlier server's
    // announcement stays in the output before it. No key repeats ("-r"): a busy machine may hold
    // xdotool up between a key's press and its release for longer than the repeat delay, and the
    // held key would type its letter twice.
    const size_t from = m_server.output().size();
    if (!m_server.start("/usr/bin/Xvfb",
                        {"-displayfd", "1", "-screen", "0", screen, "-noreset", "-nolisten", "tcp", "-r"},
                        {"PATH=/usr/bin:/bin"}, workingDirectory))
        return ::testing::AssertionFailure() << "Xvfb did not start";
    // Waiting for the line break, not just for some output, makes sure that the whole number has
    // arrived before its digits are read.
    if (!m_server.waitForOutput("\n", JourneyLimit, from))
        return ::testing::AssertionFailure() << "Xvfb announced no display: " << m_server.errors();
    std::string number;
    for (const char c : m_server.output().substr(from))
        if (std::isdigit(uint8_t(c)))
            number += c;
    m_name = ":" + number;
    return ::testing::AssertionSuccess();
}

// Clearing the name is what lets a later start() launch a new server; until then start() takes the
// display as running.
void VirtualDisplay::stop() {
    if (m_server.pid() > 0) {
        m_server.sendSignal(SIGTERM);
        m_server.finish(std::chrono::milliseconds(10000));
    }
    m_name.clear();
}

// ---- ScreenLayout ----

ScreenLayout ScreenLayout::parse(const std::string& dump) {
    // Each line of the dump is split at its tabs, and the first field says what the line
    // describes. A line of an unknown kind, or with another number of fields than its kind has, is
    // skipped, so a dump cut off in the middle does no harm by its short last line.
    ScreenLayout layout;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        // Empty fields are kept, so a gadget without text still has its nine fields, and an empty
        // line still has the one field that is looked at below.
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // The fraction is dropped, so "12.7" becomes 12. A coordinate that was never computed is
        // dumped as "nan" and becomes 0.
        const auto number = [](const std::string& text) {
            return text == "nan" ? 0 : std::atoi(text.c_str());
        };
        LayoutItem item;
        if (fields[0] == "frame" && fields.size() == 2) {
            layout.frame = std::stoull(fields[1]);
            continue;
        } else if (fields[0] == "gadget" && fields.size() == 9) {
            item.gadget = true;
            item.depth = number(fields[1]);
            item.className = fields[2];
            item.x0 = number(fields[3]);
            item.y0 = number(fields[4]);
            item.x1 = number(fields[5]);
            item.y1 = number(fields[6]);
            item.touchable = fields[7] == "1";
            item.text = unescape(fields[8]);
        } else if (fields[0] == "resting" && fields.size() == 1) {
            layout.resting = true;
            continue;
        } else if (fields[0] == "keyboard" && fields.size() == 5) {
            layout.keyboard.x0 = number(fields[1]);
            layout.keyboard.y0 = number(fields[2]);
            layout.keyboard.x1 = number(fields[3]);
            layout.keyboard.y1 = number(fields[4]);
            continue;
        } else if (fields[0] == "text" && fields.size() == 6) {
            item.x0 = number(fields[1]);
            item.y0 = number(fields[2]);
            item.x1 = number(fields[3]);
            item.y1 = number(fields[4]);
            item.text = unescape(fields[5]);
        } else {
            continue;
        }
        // The order of the dump is kept. The searches depend on it: what comes later was drawn
        // over what came before, and a gadget's descendants follow it.
        layout.items.push_back(std::move(item));
    }
    return layout;
}

// A gadget that can be touched wins over a text that is merely drawn, so a button is found before
// a label with the same words. Both passes run from the back and so prefer what lies on top. The
// pointer leads into items and is good only while this layout lives.
const LayoutItem* ScreenLayout::find(std::string_view text) const& {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->gadget && it->touchable && it->text == text)
            return &*it;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (!it->gadget && it->text == text)
            return &*it;
    return nullptr;
}

// Unlike find(), this does not ask whether the gadget can be touched, so a dialog or sign-in
// screen that takes no touches itself is found too.
const LayoutItem* ScreenLayout::topmost(std::string_view className) const& {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->gadget && it->className == className)
            return &*it;
    return nullptr;
}

// The index counts from 0 in the order of the dump, over touchable gadgets of the class only. It
// goes down just when the other conditions hold, because they are tested first: with index 2, two
// matches are passed over and the third is returned.
const LayoutItem* ScreenLayout::gadgetOfClass(std::string_view className, size_t index) const& {
    for (const LayoutItem& item : items)
        if (item.gadget && item.touchable && item.className == className && index-- == 0)
            return &item;
    return nullptr;
}

// Searches below the topmost gadget of the parent class only, so the same kind of gadget elsewhere
// on the screen is not mistaken for it.
const LayoutItem* ScreenLayout::inside(std::string_view parentClass, std::string_view className) const& {
    const LayoutItem* parent = topmost(parentClass);
    if (!parent)
        return nullptr;
    // Descendants follow their parent with a greater depth. Below a parent of depth 3, items of
    // depth 4, 5 and 4 belong to it, and the next one of depth 3 ends the search, as does the
    // first item that is no gadget.
    for (auto it = items.begin() + (parent - items.data()) + 1;
         it != items.end() && it->gadget && it->depth > parent->depth; ++it)
        if (it->touchable && it->className == className)
            return &*it;
    return nullptr;
}

// The whole text has to match the pattern, not a part of it; shows() is the test for a part.
const LayoutItem* ScreenLayout::matching(const std::regex& pattern) const& {
    for (const LayoutItem& item : items)
        if (!item.gadget && std::regex_match(item.text, pattern))
            return &item;
    return nullptr;
}

bool ScreenLayout::shows(std::string_view part) const {
    return std::any_of(items.begin(), items.end(), [&](const LayoutItem& item) {
        return !item.gadget && item.text.find(part) != std::string::npos;
    });
}

std::string ScreenLayout::texts() const {
    std::string out = "frame " + std::to_string(frame) + " drew:";
    for (const LayoutItem& item : items)
        if (!item.gadget && !item.text.empty())
            out += "\n  \"" + item.text + "\" at " + std::to_string(item.x0) + "," + std::to_string(item.y0);
    return out;
}

// ---- JourneyServer ----

bool ScreenLayout::holdsKeyboard(const LayoutItem& field) const {
    // An empty rectangle stands for no input holding the keyboard, so it is ruled out before the
    // corners are compared. Only the place is compared: a field that has moved since it was looked
    // up no longer counts as the holder.
    return keyboard.x1 > keyboard.x0 && keyboard.x0 == field.x0 && keyboard.y0 == field.y0 &&
           keyboard.x1 == field.x1 && keyboard.y1 == field.y1;
}

JourneyServer::JourneyServer(const TemporaryDirectory& temp, std::string name)
    : m_temp(temp)
    , m_name(std::move(name)) {}

// Ends a server that the test left running, for example after a failed assertion. The way it ended
// is not judged here; only stop() reports that.
JourneyServer::~JourneyServer() {
    if (m_process) {
        m_process->sendSignal(SIGTERM);
        m_process->finish(std::chrono::milliseconds(10000));
    }
}

::testing::AssertionResult JourneyServer::start(const std::string& config, bool keepState) {
    const std::string home = m_temp / (m_name + "-home");
    std::filesystem::create_directories(home);
    std::vector<std::string> arguments = {"--config", config};
    if (keepState) {
        // The folder's name comes from the server's name alone, so a server started again with its
        // state kept finds what the run before left there.
        std::filesystem::create_directories(m_temp / (m_name + "-state"));
        arguments.insert(arguments.end(), {"--state", m_temp / (m_name + "-state")});
    }
    std::vector<std::string> environment = {"HOME=" + home, "PATH=/usr/bin:/bin"};
    addSanitizerOptions(environment);
    // Each start gets a new process object, whose output begins empty. What earlier runs wrote is
    // kept by stop() in m_finished.
    m_process = std::make_unique<ChildProcess>();
    if (!m_process->start(buildPath(QEN_JOURNEY_SERVER), arguments, environment, m_temp.path()))
        return ::testing::AssertionFailure() << "qen_test_server did not start";
    // Two waits: the first for the announcement, the second for the line break after it. Without
    // the second the port could be read while only some of its digits have arrived.
    const std::string announced = "listening on 127.0.0.1:";
    if (!m_process->waitForOutput(announced, JourneyLimit) ||
        !m_process->waitForOutput("\n", JourneyLimit, m_process->output().rfind(announced)))
        return ::testing::AssertionFailure() << "qen_test_server did not listen:\n"
                                             << m_process->output() << m_process->errors();
    // Reads the digits right after the announcement; atoi stops at the line break.
    m_port = std::atoi(m_process->output().c_str() + m_process->output().rfind(announced) + announced.size());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult JourneyServer::stop() {
    if (!m_process)
        return ::testing::AssertionSuccess();
    m_process->sendSignal(SIGTERM);
    const int status = m_process->finish(std::chrono::milliseconds(20000));
    // Must happen before the process object goes. Positions taken earlier from log() stay within
    // the text because finished runs keep their place at its front.
    m_finished += m_process->output() + m_process->errors();
    // Copied because the process that owns the text is released on the next line, while the report
    // below still needs it.
    const std::string errors = m_process->errors();
    m_process = nullptr;
    return exitedCleanly(status, "qen_test_server", errors);
}

std::string JourneyServer::log() const {
    // Reading keeps the server's pipes from filling up and a position taken in the log current.
    if (m_process)
        m_process->waitForOutput("\x01", std::chrono::milliseconds(1));
    // Finished runs come first, then the running one with its standard output before its errors.
    // JourneyServer::waitForLog counts on the finished part being in front.
    return m_finished + (m_process ? m_process->output() + m_process->errors() : std::string());
}

// ---- JourneyClient ----

JourneyClient::JourneyClient(const TemporaryDirectory& temp, std::string name)
    : m_temp(temp)
    , m_name(std::move(name)) {
    // Folders that exist already are left as they are, so a second client object with the same
    // name in the same temporary directory goes on with the data of the first.
    for (const char* folder : {"home", "data", "cache", "config", "pictures"})
        std::filesystem::create_directories(m_temp / (m_name + "/" + folder));
}

JourneyClient::~JourneyClient() {
    if (m_process.pid() > 0) {
        m_process.sendSignal(SIGTERM);
        m_process.finish(std::chrono::milliseconds(20000));
    }
}

// Gives the client folders of its own for home, data, cache and configuration, so that clients
// running side by side do not share any. The display's name goes in too, so the display has to be
// running before this is called.
std::vector<std::string> JourneyClient::environment(const std::vector<std::string>& extra) const {
    const std::string folder = m_temp / m_name;
    std::vector<std::string> result = {"HOME=" + folder + "/home",
                                       "XDG_DATA_HOME=" + folder + "/data",
                                       "XDG_CACHE_HOME=" + folder + "/cache",
                                       "XDG_CONFIG_HOME=" + folder + "/config",
                                       "LANG=en_US.UTF-8",
                                       "PATH=/usr/bin:/bin",
                                       "LIBGL_ALWAYS_SOFTWARE=1",
                                       "DISPLAY=" + m_display.name(),
                                       "QEN_LAYOUT_DUMP=" + folder + "/layout"};
    addSanitizerOptions(result);
    for (const std::string& entry : extra) {
        // Entries have the form NAME=value, and the name is taken together with its '='. An extra
        // "HOME=/x" therefore replaces the HOME entry, but not one whose name merely begins with
        // HOME. A later extra entry also replaces an earlier one of the same name.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        result.erase(std::remove_if(result.begin(), result.end(),
                                    [&](const std::string& kept) { return kept.rfind(name, 0) == 0; }),
                     result.end());
        result.push_back(entry);
    }
    return result;
}

::testing::AssertionResult JourneyClient::start(const std::vector<std::string>& arguments,
                                                const std::vector<std::string>& extraEnvironment) {
    if (::testing::AssertionResult display = m_display.start(m_temp.path(), m_screen); !display)
        return display;
    // The dump of an earlier run would otherwise satisfy the wait for a first frame at the end,
    // before this run has drawn anything.
    std::filesystem::remove(m_temp / (m_name + "/layout"));
    // The output of earlier starts stays in the log: this start's lines come after it.
    const size_t started = m_process.output().size();
    if (!m_process.start(buildPath(QEN_JOURNEY_PROGRAM), arguments, environment(extraEnvironment),
                         m_temp / m_name))
        return ::testing::AssertionFailure() << "pellix did not start";
    if (!m_process.waitForOutput("entering Linux run loop", JourneyLimit, started))
        return ::testing::AssertionFailure() << "pellix did not run:\n"
                                             << m_process.output() << m_process.errors();
    // With --sync xdotool itself waits until a window of that name exists. How it ended is not
    // looked at: no window shows as empty output, which is tested below.
    ChildProcess search;
    if (!search.start("/usr/bin/xdotool", {"search", "--sync", "--name", "^Pellix"}, environment({}),
                      m_temp.path()))
        return ::testing::AssertionFailure() << "xdotool did not start";
    search.finish(JourneyLimit);
    // Several windows may match, one on each line; the first is taken, and its number is used for
    // all input and pictures from here on.
    m_window = search.output().substr(0, search.output().find('\n'));
    if (m_window.empty())
        return ::testing::AssertionFailure() << "no window named Pellix on " << m_display.name();
    return waitForLayout("a first frame", [](const ScreenLayout& layout) { return layout.frame > 0; });
}

::testing::AssertionResult JourneyClient::stop() {
    // Stopping a client that does not run succeeds, so a test may stop it without knowing whether
    // it has ended already.
    if (m_process.pid() <= 0)
        return ::testing::AssertionSuccess();
    m_process.sendSignal(SIGTERM);
    const int status = m_process.finish(JourneyLimit);
    return exitedCleanly(status, "pellix", m_process.errors());
}

// A failed assertion ends this method only, not its caller. A caller that must not go on asks
// HasFatalFailure(), as clickAndTypeInOneStep does.
void JourneyClient::xdotool(const std::vector<std::string>& arguments) {
    ChildProcess tool;
    ASSERT_TRUE(tool.start("/usr/bin/xdotool", arguments, environment({}), m_temp.path()));
    const int status = tool.finish(JourneyLimit);
    // Taken after xdotool has ended, so a layout file written later than this was written after
    // the input was sent. It uses the clock of file times because waitForStill compares it with
    // one.
    m_lastInput = std::filesystem::file_time_type::clock::now();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool failed: " << tool.errors();
}

// Called before the click is sent: it keeps which input held the keyboard until then, and
// waitForKeyboard later tells by it whether the click has had its effect.
void JourneyClient::pointerAt(int x, int y) {
    m_clickToWaitFor = true;
    m_clickX = x;
    m_clickY = y;
    // Read as it is, without counting its texts as seen.
    m_keyboardAtClick = ScreenLayout::parse(readWholeFile(m_temp / (m_name + "/layout"))).keyboard;
}

void JourneyClient::click(int x, int y, int button) {
    pointerAt(x, y);
    xdotool({"mousemove", "--window", m_window, std::to_string(x), std::to_string(y), "click",
             std::to_string(button)});
}

void JourneyClient::doubleClick(int x, int y) {
    pointerAt(x, y);
    xdotool({"mousemove", "--window", m_window, std::to_string(x), std::to_string(y), "click", "--repeat",
             "2", "--delay", "80", "1"});
}

// Sent as one xdotool command, so no time is lost to starting a process between press and release.
void JourneyClient::drag(int fromX, int fromY, int toX, int toY) {
    std::vector<std::string> arguments = {"mousemove",           "--window",  m_window, std::to_string(fromX),
                                          std::to_string(fromY), "mousedown", "1"};
    // In steps, as a hand moves: a gadget sees the motion between press and release.
    constexpr int Steps = 8;
    // Whole-number division, with the last step landing exactly on the target: from 0 to 100 the
    // steps are at 12, 25, 37, 50, 62, 75, 87 and 100.
    for (int i = 1; i <= Steps; ++i)
        arguments.insert(arguments.end(), {"sleep", "0.02", "mousemove", "--window", m_window,
                                           std::to_string(fromX + (toX - fromX) * i / Steps),
                                           std::to_string(fromY + (toY - fromY) * i / Steps)});
    arguments.insert(arguments.end(), {"mouseup", "1"});
    // The point of release is what counts as the click for a later waitForKeyboard.
    pointerAt(toX, toY);
    xdotool(arguments);
}

// In X the wheel is buttons 4 (up) and 5 (down), one click for each notch, so 3 steps scroll down
// three notches and -3 scroll up as many. The pointer is not noted as a click: scrolling is not
// expected to move the keyboard.
void JourneyClient::wheel(int x, int y, int steps) {
    xdotool({"mousemove", "--window", m_window, std::to_string(x), std::to_string(y), "click", "--repeat",
             std::to_string(std::abs(steps)), "--delay", "30", steps > 0 ? "5" : "4"});
}

// Letters sent before an input holds the keyboard would be lost or go to the wrong one, hence the
// wait. The "--" keeps a text that begins with a dash from being read as an option.
void JourneyClient::type(const std::string& text) {
    ASSERT_TRUE(waitForKeyboard());
    xdotool({"type", "--delay", "30", "--", text});
}

// Escape alone goes out without the wait, as it can be meant for a screen where no input holds the
// keyboard.
void JourneyClient::key(const std::string& keys) {
    if (keys != "Escape") {
        ASSERT_TRUE(waitForKeyboard());
    }
    xdotool({"key", "--", keys});
}

::testing::AssertionResult JourneyClient::waitForKeyboard(std::chrono::milliseconds limit) {
    // A copy, taken once: the holder from before the last click is what each layout is compared
    // with.
    const LayoutItem before = m_keyboardAtClick;
    const auto same = [](const LayoutItem& a, const LayoutItem& b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    };
    std::string what = "an input holding the keyboard";
    if (m_clickToWaitFor)
        what += " after the click at " + std::to_string(m_clickX) + "," + std::to_string(m_clickY);
    const ::testing::AssertionResult held = waitForLayout(
        what,
        [&](const ScreenLayout& layout) {
            const LayoutItem& held = layout.keyboard;
            if (held.x1 <= held.x0)
                return false;
            const bool under =
                held.x0 <= m_clickX && m_clickX < held.x1 && held.y0 <= m_clickY && m_clickY < held.y1;
            // Without a click to wait for, any holder will do. After one, the holder must lie
            // under the click or be another than before it. With a click at 120,40, a holder from
            // 100,30 to 300,60 counts at once; one elsewhere counts only if it was not the holder
            // when the click was made.
            return !m_clickToWaitFor || under || !same(held, before);
        },
        limit);
    // Forgotten only on success, so a second attempt after a timeout still waits for the same
    // click. Once it is settled, further typing into the same input does not wait for it again.
    if (held)
        m_clickToWaitFor = false;
    return held;
}

::testing::AssertionResult JourneyClient::clickAndTypeInOneStep(int x, int y, const std::string& text) {
    // While the program is stopped, the click and the letters gather in its connection, and it
    // meets them all at once when it goes on. The text is sent straight through xdotool here
    // because type() would wait for a keyboard holder that a stopped program cannot show.
    if (!m_process.sendSignal(SIGSTOP))
        return ::testing::AssertionFailure() << "pellix could not be held up";
    pointerAt(x, y);
    // xdotool ends only once the X server has taken its input: the events wait in the program's
    // connection.
    xdotool({"mousemove", "--window", m_window, std::to_string(x), std::to_string(y), "click", "1"});
    xdotool({"type", "--delay", "30", "--", text});
    // Comes before the failure is looked at, so the program is never left stopped when xdotool
    // failed.
    m_process.sendSignal(SIGCONT);
    if (::testing::Test::HasFatalFailure())
        return ::testing::AssertionFailure() << "xdotool failed";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult JourneyClient::typeInto(const LayoutItem& field, const std::string& text) {
    click(field);
    // Stricter than waitForKeyboard: the holder must have exactly the field's rectangle. The field
    // must therefore come from a layout at rest, or it may have moved by the time it is compared.
    const ::testing::AssertionResult held = waitForLayout(
        "the field at " + std::to_string(field.x0) + "," + std::to_string(field.y0) + " holding the keyboard",
        [&](const ScreenLayout& layout) { return layout.holdsKeyboard(field); });
    if (held)
        type(text);
    return held;
}

const std::string& JourneyClient::log() {
    // Reading keeps the program's pipes from filling up.
    if (m_process.pid() > 0)
        m_process.waitForOutput("\x01", std::chrono::milliseconds(1));
    return m_process.output();
}

// Each reading also adds the drawn texts to m_textsSeen, which expectCleanJourney later searches
// for untranslated ones. Texts of frames that were drawn between two readings are not in it.
ScreenLayout JourneyClient::layout() {
    ScreenLayout layout = ScreenLayout::parse(readWholeFile(m_temp / (m_name + "/layout")));
    for (const LayoutItem& item : layout.items)
        if (!item.gadget && !item.text.empty())
            m_textsSeen.insert(item.text);
    return layout;
}

// Without a display, a window or an image the picture is empty, with a width of 0. The callers
// that wait test for that, as the window may be gone for a moment.
RGBAPicture JourneyClient::screenshot() {
    RGBAPicture picture;
    // Declared before the connection is opened, and so gone only after it is closed: errors that
    // arrive with the last replies are still caught.
    const XErrorsFailCalls errors;
    Display* display = XOpenDisplay(m_display.name().c_str());
    if (!display)
        return picture;
    const Window window = Window(std::stoul(m_window));
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes)) {
        if (XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                                      unsigned(attributes.height), AllPlanes, ZPixmap)) {
            picture = RGBAPicture(attributes.width, attributes.height);
            // Moves the channel down to bit 0 and scales it to 0 to 255, whatever the depth of the
            // display. A red mask of 0xF800 gives a shift of 11 and a mask of 31, so a stored 16
            // becomes 16 × 255 / 31 = 131. With eight bits the value stays as it is, and an empty
            // mask gives 0 without dividing by it.
            const auto channel = [](unsigned long pixel, unsigned long mask) {
                int shift = 0;
                while (mask && !(mask & 1)) {
                    mask >>= 1;
                    ++shift;
                }
                return (unsigned char)(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
            };
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    unsigned char* out = picture.at(x, y);
                    out[0] = channel(pixel, image->red_mask);
                    out[1] = channel(pixel, image->green_mask);
                    out[2] = channel(pixel, image->blue_mask);
                    // The pixels of the window are taken as opaque; no alpha is read from the
                    // display.
                    out[3] = 255;
                }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return picture;
}

std::string JourneyClient::savePicture(const std::string& name) {
    const std::string path = m_temp / (m_name + "/pictures/" + name + ".png");
    // Taken once, so that both files written below show the same moment.
    const RGBAPicture picture = screenshot();
    writePNGFile(path, picture);
    // Kept past the test for whoever looks at a journey's checkpoints.
    if (const char* folder = std::getenv("QEN_JOURNEY_PICTURES"); folder && *folder) {
        // There is no current test outside a running one, so the pointer may be null and the
        // test's name is then left out.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        writePNGFile(std::string(folder) + "/" + (test ? std::string(test->name()) + "-" : "") + m_name +
                         "-" + name + ".png",
                     picture);
    }
    return path;
}

::testing::AssertionResult
JourneyClient::waitForLayout(const std::string& what,
                             const std::function<bool(const ScreenLayout&)>& condition,
                             std::chrono::milliseconds limit) {
    // The condition is tried at least once, even with a limit of zero. The wait ends early when
    // the program is gone, since no new frame can come then.
    const auto until = std::chrono::steady_clock::now() + limit;
    ScreenLayout last;
    do {
        last = layout();
        // A file that is missing or still without its frame line parses to frame 0. Such a layout
        // is not shown to the condition, which could otherwise take an empty screen for something
        // having gone away.
        if (last.frame > 0 && condition(last))
            return ::testing::AssertionSuccess();
        // Serves as a pause between two tries that goes on reading the program's output: the byte
        // waited for is not one its log is expected to hold.
        m_process.waitForOutput("\x01", std::chrono::milliseconds(40));
    } while (std::chrono::steady_clock::now() < until && m_process.pid() > 0);
    // Each failure picture gets the next number, so a later failure of the same client does not
    // write over an earlier one.
    return ::testing::AssertionFailure()
           << m_name << " never showed " << what << "; the last " << last.texts()
           << "\npicture: " << savePicture("failure-" + std::to_string(++m_pictures)) << "\n"
           << logTail();
}

std::string JourneyClient::logTail() {
    // What the program said last tells why it never got there; the journey's folder goes with it.
    constexpr size_t Lines = 30;
    const std::string& all = log();
    // Walks back from the end until 31 line breaks are counted. When the log ends with a line
    // break, that one closes the last line, and the 31st lies just before the last 30 lines. A
    // shorter log is given whole.
    size_t start = all.size();
    for (size_t lines = 0; start > 0 && lines <= Lines; --start)
        if (all[start - 1] == '\n')
            ++lines;
    return m_name + "'s last log lines:\n" + all.substr(start);
}

::testing::AssertionResult JourneyClient::waitFor(std::string_view text, LayoutItem& found) {
    return waitForLayout("\"" + std::string(text) + "\"", [&](const ScreenLayout& layout) {
        // The item is copied out because the pointer leads into a layout that is gone when the
        // wait returns. When the text never shows, found keeps its old value.
        const LayoutItem* item = layout.find(text);
        if (item)
            found = *item;
        return item != nullptr;
    });
}

::testing::AssertionResult
JourneyClient::waitForPicture(const std::string& what,
                              const std::function<bool(const RGBAPicture&)>& condition,
                              std::chrono::milliseconds limit) {
    // Works like waitForLayout, but on the pixels of the window, for things the dump does not
    // tell.
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        const RGBAPicture picture = screenshot();
        if (picture.width > 0 && condition(picture))
            return ::testing::AssertionSuccess();
        m_process.waitForOutput("\x01", std::chrono::milliseconds(60));
    } while (std::chrono::steady_clock::now() < until && m_process.pid() > 0);
    return ::testing::AssertionFailure()
           << m_name << "'s picture never showed " << what
           << "; the last: " << savePicture("failure-" + std::to_string(++m_pictures)) << "\n"
           << layout().texts();
}

::testing::AssertionResult JourneyClient::clickWhenStill(std::string_view text) {
    LayoutItem item;
    if (::testing::AssertionResult shown = waitFor(text, item); !shown)
        return shown;
    if (::testing::AssertionResult still = waitForStill(); !still)
        return still;
    // Looked up a second time: while the picture was coming to rest the item may have moved or
    // been replaced, and a click at its first place would miss it.
    if (::testing::AssertionResult shown = waitFor(text, item); !shown)
        return shown;
    click(item);
    return ::testing::AssertionSuccess();
}

// A missing file counts as written at the earliest possible time, so it is never newer than the
// last input and waitForStill does not take it for a program at rest.
std::filesystem::file_time_type JourneyClient::layoutWritten() const {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(m_temp / (m_name + "/layout"), error);
    return error ? std::filesystem::file_time_type::min() : written;
}

::testing::AssertionResult JourneyClient::waitForStill(std::chrono::milliseconds limit) {
    // An unchanged picture alone does not prove rest, as a busy program may simply not have drawn
    // yet. So one of two further signs is needed: the program has drawn at least two more frames
    // that look the same, or it says itself that it rests, in a layout written after the last
    // input.
    const auto until = std::chrono::steady_clock::now() + limit;
    RGBAPicture before = screenshot();
    // Read after the picture: it shows this frame or an older one.
    uint64_t shownBefore = layout().frame;
    do {
        m_process.waitForOutput("\x01", std::chrono::milliseconds(150));
        // Read before the picture: it shows this frame or a newer one. Two frames more, because
        // the file may follow the window by one.
        const std::filesystem::file_time_type written = layoutWritten();
        const ScreenLayout shown = layout();
        // With frame 40 noted at the first picture, frame 42 is the first that counts; 41 might
        // still be the frame which that picture showed.
        const bool drewAgain = shown.frame >= shownBefore + 2;
        // The file's time was read before its content. If the file is replaced in between, the
        // older time goes with the newer content, which can only delay the answer. A rest reported
        // before the last input says nothing about what the input causes.
        const bool rests = shown.resting && written > m_lastInput;
        RGBAPicture now = screenshot();
        // Any change of colour counts as a difference, but up to one pixel in a thousand may
        // change: 480 in a window of 800 × 600. The sizes are compared first, as comparePictures
        // needs, and an empty picture never counts as still.
        const bool alike = now.width == before.width && now.height == before.height && now.width > 0 &&
                           comparePictures(before, now, 0, 3).pixelsOverStrict * 1000 <=
                               size_t(now.width) * size_t(now.height);
        if (alike && (drewAgain || rests))
            return ::testing::AssertionSuccess();
        // Alike so far: the frames to come are counted from the same first picture.
        if (!alike) {
            // The picture changed, so the count of frames starts anew. The frame is again read
            // after the picture, for the same reason as at the beginning.
            before = std::move(now);
            shownBefore = layout().frame;
        }
    } while (std::chrono::steady_clock::now() < until && m_process.pid() > 0);
    return ::testing::AssertionFailure()
           << m_name
           << "'s picture never came to rest: " << savePicture("failure-" + std::to_string(++m_pictures));
}

::testing::AssertionResult JourneyClient::waitForLog(std::string_view text, size_t from,
                                                     std::chrono::milliseconds limit) {
    // The text is looked for from the given position on. A test takes the log's size before an
    // action and passes it here, so that a line from an earlier action does not answer for this
    // one.
    if (m_process.waitForOutput(text, limit, from))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << m_name << " never wrote \"" << text << "\":\n"
           << m_process.output().substr(std::min(from, m_process.output().size())) << m_process.errors();
}

::testing::AssertionResult JourneyClient::clickToType(const LayoutItem& field) {
    // Taken before the click, as the cursor is found by what it changes. With the field's area
    // known, a change elsewhere in the window does not count.
    const RGBAPicture before = screenshot();
    click(field);
    return waitForPicture("the cursor in the input at " + std::to_string(field.x0) + "," +
                              std::to_string(field.y0),
                          [&](const RGBAPicture& now) {
                              if (now.width != before.width || now.height != before.height)
                                  return false;
                              // Held within the window, as a field may reach beyond its edge and
                              // pixel() does not check its arguments. The limit of 40 in one
                              // channel passes over faint changes.
                              for (int y = std::max(field.y0, 0); y < std::min(field.y1, now.height); ++y)
                                  for (int x = std::max(field.x0, 0); x < std::min(field.x1, now.width); ++x)
                                      if (largestDifference(before.pixel(x, y), now.pixel(x, y), 3) > 40)
                                          return true;
                              return false;
                          });
}

// ---- the steps journeys share ----

void JourneyTest::SetUp() {
#if defined(__SANITIZE_THREAD__)
    // The skip returns from here at once, and GoogleTest then leaves out the body of the test.
    GTEST_SKIP() << "the program's runs are checked in the other trees";
#endif
    m_started = std::chrono::steady_clock::now();
}

void JourneyTest::TearDown() {
    std::printf("journey %s: %.1f s\n", ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count());
}

std::string JourneyTest::demoConfig() const {
    return buildPath(QEN_JOURNEY_DEMO_CONFIG);
}

// For the list of secrets that expectCleanJourney looks for: a journey that shows the phantom
// study must not write its patient's texts into a log either.
std::vector<std::string> JourneyTest::withPatient(std::vector<std::string> secrets) {
    secrets.insert(secrets.end(), PhantomPatientTexts.begin(), PhantomPatientTexts.end());
    return secrets;
}

// Takes a translation key, not the text on screen, so a journey goes on working when the wording
// changes. It clicks as soon as the text is there, without waiting for rest; clickWhenStill is for
// things that still move.
void JourneyTest::clickOn(JourneyClient& client, const std::string& key) {
    LayoutItem item;
    ASSERT_TRUE(client.waitFor(journeyText(key), item));
    client.click(item);
}

// Goes through the form in the order in which its fields come up: the address is field 0, the user
// field 1, the password field 2. What the form already holds is not typed again, apart from the
// password, so this also works on a form that returns after a refused attempt.
void JourneyTest::typeSignIn(JourneyClient& client, const JourneyServer& server, const std::string& user,
                             const std::string& password) {
    // The field `index` of the form as it rests now: the rows move as fields appear and as a
    // shown reason goes.
    const auto field = [&](size_t index) {
        // A lambda with a result cannot use the ASSERT macros, which return nothing. A missing
        // field therefore gives an empty item, and typeInto fails on it, since no keyboard holder
        // matches an empty rectangle.
        EXPECT_TRUE(client.waitForStill());
        const ScreenLayout layout = client.layout();
        const LayoutItem* found = layout.gadgetOfClass("GadgetTextField", index);
        return found ? *found : LayoutItem();
    };
    // Nothing over the form any more: a dialog or PIN entry still fading out takes the clicks.
    const auto uncovered = [](const ScreenLayout& layout) {
        return !layout.topmost("GadgetDialog") && !layout.topmost("GadgetPIN");
    };
    ASSERT_TRUE(client.waitForLayout("the address field", [&](const ScreenLayout& layout) {
        return layout.gadgetOfClass("GadgetTextField", 0) != nullptr && uncovered(layout);
    }));
    // The address it holds, read from the form at rest: a frame drawn on the way back from a
    // refusal may not show it, and typed again it would be doubled.
    ASSERT_TRUE(client.waitForStill());
    if (!client.layout().shows(server.uri())) {
        ASSERT_TRUE(client.typeInto(field(0), server.uri()));
    }
    // Once the third field exists the first two do as well, so this one test covers both the user
    // and the password field.
    ASSERT_TRUE(client.waitForLayout("the user and password fields", [&](const ScreenLayout& layout) {
        return layout.gadgetOfClass("GadgetTextField", 2) != nullptr && uncovered(layout);
    }));
    // The layout is kept in a variable of the condition and read once. The name counts as filled
    // in when it is the whole text of an item; otherwise it is typed and has to show before the
    // password follows.
    if (const ScreenLayout form = client.layout(); !form.find(user)) {
        ASSERT_TRUE(client.typeInto(field(1), user));
        ASSERT_TRUE(client.waitForLayout("the user name",
                                         [&](const ScreenLayout& layout) { return layout.find(user); }));
    }
    ASSERT_TRUE(client.typeInto(field(2), password));
    client.key("Return");
}

::testing::AssertionResult JourneyTest::signedIn(JourneyClient& client) {
    // Success means that a frame was drawn without the sign-in screen; the inbox itself is not
    // looked for.
    return client.waitForLayout("the inbox without the sign-in screen", [](const ScreenLayout& layout) {
        return layout.topmost("GadgetSecureLogin") == nullptr;
    });
}

void JourneyTest::startSignedIn(JourneyClient& client, const JourneyServer& server, const std::string& user,
                                const std::string& password, const std::vector<std::string>& environment) {
    // A single client is the list of one, so both ways of starting share the handling of the
    // password file, the log and the terms.
    startSignedIn(server, {{client, user, password, environment}});
}

std::string JourneyTest::demoConfigWith(const std::string& name, const std::string& line,
                                        const std::string& replacement) const {
    std::string config = readWholeFile(demoConfig());
    // The line break put in front lets the first line match like the others. It also makes the
    // position fit: the match begins one character before the line in the longer string, which is
    // just where the line begins in config. The line must be whole and end with a line break.
    const size_t at = ("\n" + config).find("\n" + line + "\n");
    EXPECT_NE(at, std::string::npos) << "the demo configuration has no line \"" << line << "\"";
    if (at != std::string::npos)
        config.replace(at, line.size(), replacement);
    // The file is written also when the line was not found, then without the change; the
    // expectation above has failed the test by that time.
    temp.write(name, config);
    return temp / name;
}

// ---- the common checks ----

void expectCleanJourney(const std::vector<JourneyClient*>& clients,
                        const std::vector<JourneyServer*>& servers, const std::vector<std::string>& secrets,
                        const std::vector<std::string>& expectedErrors) {
    // Collects the logs first and checks afterwards, so clients and servers go through the same
    // search. Call it when the journey's steps are done, as it sees only what has been written and
    // read up to now.
    std::vector<std::pair<std::string, std::string>> logs;
    for (JourneyClient* client : clients) {
        logs.emplace_back("the client on " + client->display(), client->log() + client->errors());
        for (const std::string& text : client->textsSeen()) {
            EXPECT_EQ(text.find("NOTR:"), std::string::npos) << "drawn: " << text;
            EXPECT_FALSE(isRawKey(text)) << "drawn as a raw translation key: " << text;
        }
    }
    for (JourneyServer* server : servers)
        logs.emplace_back("the server", server->log());
    for (const auto& [who, log] : logs) {
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            // An expected error is given as a part of its line and excuses only lines that contain
            // it. It does not have to occur.
            const bool expected =
                std::any_of(expectedErrors.begin(), expectedErrors.end(),
                            [&](const std::string& part) { return line.find(part) != std::string::npos; });
            EXPECT_TRUE(line.find("[ERROR]") == std::string::npos || expected) << who << " wrote: " << line;
        }
        // The message gives only the length of the secret and who wrote it: printing the secret or
        // the line would put it into the output of the test as well.
        for (const std::string& secret : secrets)
            EXPECT_TRUE(secretFormsIn(log, secret).empty())
                << who << " wrote a secret of " << secret.size() << " bytes";
    }
}

std::string journeyText(const std::string& key) {
    // The suffix is the outer loop, so an English text in any folder is preferred to one without a
    // language in the first folder. Line breaks at the end belong to the file, not to the text as
    // drawn, and are taken off. A key without a file comes back unchanged.
    for (const char* suffix : {".en.txt", ".txt"})
        for (const std::filesystem::path& folder : resourceFolders()) {
            const std::filesystem::path file = folder / ("tr-" + key + suffix);
            if (std::filesystem::exists(file)) {
                std::string text = readWholeFile(file.string());
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                return text;
            }
        }
    return key;
}

// A place outside the picture is simply not that colour, so the test can be used on an empty
// screenshot while waiting. Alpha is left out.
bool pixelIs(const RGBAPicture& picture, int x, int y, const RGBA& colour, int tolerance) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
        return false;
    return largestDifference(picture.pixel(x, y), colour, 3) <= tolerance;
}

// ---- second starts and the session bus ----

JourneyClient::Run JourneyClient::runAgain(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& extraEnvironment) {
    // Runs the program a second time with the same folders and display as the first and waits for
    // it to end. The status keeps its initial value when the program did not start or was ended by
    // a signal, so a test can tell that from an exit code.
    Run run;
    ChildProcess second;
    if (!second.start(buildPath(QEN_JOURNEY_PROGRAM), arguments, environment(extraEnvironment),
                      m_temp / m_name))
        return run;
    const int status = second.finish(JourneyLimit);
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.output = second.output();
    run.errors = second.errors();
    return run;
}

std::string JourneyClient::dataFolder() const {
    return m_temp / (m_name + "/data/pellix");
}

void JourneyTest::openChat(JourneyClient& client, const std::string& contact, LayoutItem& field) {
    LayoutItem row;
    ASSERT_TRUE(client.waitFor(contact, row));
    client.click(row);
    const std::string placeholder = journeyText("message");
    ASSERT_TRUE(client.waitForLayout("the chat with " + contact, [&](const ScreenLayout& layout) {
        const LayoutItem* found = layout.find(placeholder);
        // Set anew at each try, so a field found in one frame does not survive into a later frame
        // that no longer shows it.
        field = found ? *found : LayoutItem();
        return found && layout.find(contact);
    }));
    ASSERT_TRUE(client.waitForStill());
    // The field is read again after the picture came to rest, because the caller clicks at its
    // place and the chat may still have been moving when it was first found.
    ASSERT_TRUE(client.waitFor(placeholder, field));
}

void JourneyTest::agreeToTerms(JourneyClient& client) {
    ASSERT_TRUE(client.waitForStill());
    const std::string agree = journeyText("agree");
    // Kept in a variable because the button found in it is a pointer into this layout. The terms
    // may not show at all, and then nothing is clicked.
    const ScreenLayout shown = client.layout();
    if (const LayoutItem* button = shown.find(agree)) {
        client.click(*button);
        ASSERT_TRUE(client.waitForLayout("the inbox without the terms",
                                         [&](const ScreenLayout& layout) { return !layout.find(agree); }));
    }
    ASSERT_TRUE(client.waitForStill());
}

// A connection of the test's own to the client's display, holding a plain window.
class JourneyClient::Cover {
public:
    // Takes over the connection, and the destructor closes it. With the connection the X server
    // also removes the windows made through it, so the covering window lasts exactly as long as
    // this object.
    explicit Cover(Display* display)
        : display(display) {}
    ~Cover() { XCloseDisplay(display); }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;

    Display* const display;
};

namespace {

// The topmost viewable child of the display's root window: without a window manager, the
// program's window is one of them.
Window topmostWindow(Display* display) {
    Window root = 0, parent = 0, top = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    // Bottom to top in the stacking order.
    for (unsigned i = count; i-- > 0 && !top;) {
        // Windows that are not mapped, or that went away since the list was made, are passed over.
        // When none is viewable the result is 0, which is no window's number.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            top = children[i];
    }
    // The list was allocated by Xlib and belongs to the caller; it is null when the root has no
    // children.
    if (children)
        XFree(children);
    return top;
}

} // namespace

// ---- additions: a crash, the server's log, the phantom's picture ----

::testing::AssertionResult JourneyClient::kill() {
    // Unlike stop(), this expects the process to die of the signal: SIGKILL leaves it no time to
    // save or tidy up, so the next start meets the folders as a crash leaves them.
    if (m_process.pid() <= 0)
        return ::testing::AssertionFailure() << m_name << " is not running";
    m_process.sendSignal(SIGKILL);
    const int status = m_process.finish(JourneyLimit);
    // A program that ended by itself just before the signal did not crash, and the test would go
    // on from the wrong state, so that is a failure.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << m_name << " ended with wait status " << status << " instead of dying of SIGKILL\n"
           << m_process.errors();
}

int JourneyClient::endDisplay() {
    // This process's own connection to the display goes first: Xlib ends a process that loses one.
    m_cover = nullptr;
    m_display.stop();
    // Returns the raw wait status, not an exit code, and does not judge it: the caller has to
    // decide how a program may end when its display goes away.
    return m_process.finish(JourneyLimit);
}

::testing::AssertionResult JourneyServer::waitForLog(std::string_view text, size_t from,
                                                     std::chrono::milliseconds limit) {
    if (!m_process)
        return ::testing::AssertionFailure() << "qen_test_server is not running";
    // The position counts from the start of log(), where the finished runs stand. With 500
    // characters of those, position 620 is 120 in the running process, and position 300 means its
    // beginning.
    const size_t earlier = m_finished.size();
    if (m_process->waitForOutput(text, limit, from > earlier ? from - earlier : 0))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "qen_test_server never wrote \"" << text << "\":\n"
                                         << log().substr(std::min(from, log().size()));
}

namespace {

// The middle slice has no bone (PhantomStudy::BoneSlices).
::testing::AssertionResult showsPhantomSlice(const RGBAPicture& picture) {
    using Phantom = PhantomStudy;
    // The grey of a HU value through the level window, as the lookup maps it without calibration.
    const auto grey = [](int hu) {
        // The lower edge of the window maps to 0, its upper edge to 255, a value in its middle to
        // about 127.5. Values outside are held at the ends.
        const double low = Phantom::WindowCenter - Phantom::WindowWidth / 2;
        return std::clamp((hu - low) / Phantom::WindowWidth, 0.0, 1.0) * 255;
    };
    const double waterGrey = grey(Phantom::Water), softTissueGrey = grey(Phantom::SoftTissue);
    size_t water = 0, softTissue = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const RGBA p = picture.pixel(x, y);
            // The slice is grey, so a pixel whose channels differ by more than 2 belongs to
            // something else on the screen, such as a coloured control, and is not counted.
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 2)
                continue;
            water += std::abs(p[1] - waterGrey) <= 3;
            softTissue += std::abs(p[1] - softTissueGrey) <= 3;
        }
    // Only the proportion of the two tissues is judged, which stays the same at any zoom or window
    // size: the square's area divided by that of the whole disc, which is π times the radius
    // squared. The disc is the sum of both because the square lies within it.
    const size_t disc = water + softTissue;
    const double square =
        double(Phantom::SoftTissueX1 - Phantom::SoftTissueX0) * double(Phantom::SquareY1 - Phantom::SquareY0);
    const double expected = square / (M_PI * Phantom::Radius * Phantom::Radius);
    const double share = disc ? double(softTissue) / double(disc) : 0.0;
    // The disc must fill at least a tenth of the picture, 48000 pixels of 800 × 600, so that a few
    // grey pixels of the right proportion do not pass. The share may be off by less than 0.01,
    // which leaves room for the pixels along the edges.
    if (disc * 10 >= size_t(picture.width) * size_t(picture.height) && std::abs(share - expected) < 0.01)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the phantom's slice not shown: " << water << " water and " << softTissue
           << " soft-tissue pixels of " << picture.width * picture.height << ", the square's share " << share
           << " instead of " << expected;
}

} // namespace

::testing::AssertionResult JourneyClient::coverWindow() {
    const XErrorsFailCalls errors;
    // The connection outlives this call, because the covering window would vanish with it. A
    // second cover goes through the same connection.
    if (!m_cover) {
        Display* display = XOpenDisplay(m_display.name().c_str());
        if (!display)
            return ::testing::AssertionFailure() << "cannot open " << m_display.name();
        m_cover = std::make_unique<Cover>(display);
    }
    Display* display = m_cover->display;
    XWindowAttributes attributes;
    // The position is relative to the parent window. Without a window manager that is the root, so
    // it can be used directly for the new window.
    if (!XGetWindowAttributes(display, Window(std::stoul(m_window)), &attributes))
        return ::testing::AssertionFailure() << "no window " << m_window;
    const Window cover =
        XCreateSimpleWindow(display, DefaultRootWindow(display), attributes.x, attributes.y,
                            unsigned(attributes.width), unsigned(attributes.height), 0, 0, 0x404040);
    XMapRaised(display, cover);
    // Xlib only queues requests. Waiting until the server has handled them makes sure that the
    // order asked for next already includes the new window.
    XSync(display, False);
    if (topmostWindow(display) != cover)
        return ::testing::AssertionFailure() << "the covering window is not on top";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult JourneyClient::waitForWindowOnTop(std::chrono::milliseconds limit) {
    const XErrorsFailCalls errors;
    Display* display = XOpenDisplay(m_display.name().c_str());
    if (!display)
        return ::testing::AssertionFailure() << "cannot open " << m_display.name();
    const Window window = Window(std::stoul(m_window));
    const auto until = std::chrono::steady_clock::now() + limit;
    bool onTop = false;
    // The order is asked for before the time is looked at, so even a limit of zero gives one try.
    // The result is kept in onTop because the connection is closed before it is judged.
    while (!(onTop = topmostWindow(display) == window) && std::chrono::steady_clock::now() < until &&
           m_process.pid() > 0)
        m_process.waitForOutput("\x01", std::chrono::milliseconds(40));
    XCloseDisplay(display);
    if (onTop)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << m_name << "'s window never came to the top";
}

JourneySessionBus::~JourneySessionBus() {
    if (m_daemon.pid() > 0) {
        m_daemon.sendSignal(SIGTERM);
        m_daemon.finish(std::chrono::milliseconds(10000));
    }
}

::testing::AssertionResult JourneySessionBus::start() {
    // The daemon prints its address once it listens.
    if (!m_daemon.start("/usr/bin/dbus-daemon",
                        {"--session", "--nofork", "--nopidfile", "--print-address=1",
                         "--address=unix:path=" + (m_temp / "session-bus")},
                        {"PATH=/usr/bin:/bin"}, m_temp.path()))
        return ::testing::AssertionFailure() << "dbus-daemon did not start";
    if (!m_daemon.waitForOutput("\n", JourneyLimit))
        return ::testing::AssertionFailure() << "dbus-daemon announced no address: " << m_daemon.errors();
    // Only the first line is the address; it can be handed to clients once start() has succeeded.
    m_address = m_daemon.output().substr(0, m_daemon.output().find('\n'));
    return ::testing::AssertionSuccess();
}

// ---- long presses and the window's title ----

::testing::AssertionResult
JourneyClient::pressUntil(int x, int y, const std::string& what,
                          const std::function<bool(const ScreenLayout&)>& condition,
                          std::chrono::milliseconds limit) {
    pointerAt(x, y);
    // The button stays down after xdotool has ended, so the program sees one long press while its
    // layouts are read.
    xdotool({"mousemove", "--window", m_window, std::to_string(x), std::to_string(y), "mousedown", "1"});
    const ::testing::AssertionResult taken = waitForLayout(what, condition, limit);
    // Let go also after a failure: the display outlives the program for a next start.
    xdotool({"mouseup", "1"});
    return taken;
}

std::string JourneyClient::windowName() {
    // Gives an empty string when xdotool cannot start or prints no title, for instance because the
    // window is gone.
    ChildProcess tool;
    if (!tool.start("/usr/bin/xdotool", {"getwindowname", m_window}, environment({}), m_temp.path()))
        return std::string();
    tool.finish(JourneyLimit);
    std::string name = tool.output();
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

::testing::AssertionResult JourneyClient::waitForWindowName(const std::string& title,
                                                            std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string last;
    do {
        // The whole title has to be equal. The last one read is kept for the message.
        last = windowName();
        if (last == title)
            return ::testing::AssertionSuccess();
        m_process.waitForOutput("\x01", std::chrono::milliseconds(60));
    } while (std::chrono::steady_clock::now() < until && m_process.pid() > 0);
    return ::testing::AssertionFailure()
           << m_name << "'s window was never titled \"" << title << "\"; the last title: \"" << last << "\"";
}

::testing::AssertionResult waitForPhantomSlice(JourneyClient& client) {
    using Phantom = PhantomStudy;
    // The slice's number as drawn counts from 1: with a depth of 20, index 10 shows as "11/20".
    const std::string slice = std::to_string(Phantom::Depth / 2 + 1) + "/" + std::to_string(Phantom::Depth);
    if (::testing::AssertionResult shown = client.waitForLayout(
            "the phantom's middle slice", [&](const ScreenLayout& layout) { return layout.shows(slice); });
        !shown)
        return shown;
    if (::testing::AssertionResult shown = client.waitForPicture(
            "the phantom's middle slice",
            [](const RGBAPicture& picture) { return bool(showsPhantomSlice(picture)); });
        !shown)
        return shown;
    // The picture may still be changing after it first looked right, for example while it is
    // scaled, so the slice is checked once more on a screenshot taken at rest.
    if (::testing::AssertionResult still = client.waitForStill(); !still)
        return still;
    return showsPhantomSlice(client.screenshot());
}

// ---- several clients signed in at once ----

void JourneyTest::startSignedIn(const JourneyServer& server, const std::vector<SignIn>& clients) {
    // All clients are started before the first sign-in is waited for, so their sign-ins can
    // overlap. The positions in logged go with the clients of the same index.
    std::vector<size_t> logged;
    for (const SignIn& signIn : clients) {
        const std::string file = "password-" + signIn.user;
        temp.write(file, signIn.password + "\n");
        // The password reaches the program through a file that only its owner can read, not
        // through the arguments, which other processes can list. The file is named after the user,
        // so clients of the same user share it.
        ASSERT_EQ(::chmod((temp / file).c_str(), 0600), 0);
        // Taken before the start: a client that was signed in earlier has the same line in its log
        // already, and only a new one may count.
        logged.push_back(signIn.client.log().size());
        ASSERT_TRUE(signIn.client.start(
            {"--server", server.uri(), "--user", signIn.user, "--password-file", temp / file},
            signIn.environment));
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        JourneyClient& client = clients[i].client;
        ASSERT_TRUE(client.waitForLog("signed in as " + clients[i].user, logged[i]));
        ASSERT_TRUE(signedIn(client));
        // The terms show with the inbox, at a user's first sign-in in the data folder only.
        ASSERT_NO_FATAL_FAILURE(agreeToTerms(client));
    }
}

} // namespace qen::test
