// Copy, cut and paste of the desktop keyboard's buffer: the selection (in code points) goes to the
// clipboard, a cut deletes it, a paste is typed text (repaired to UTF-8, cut at 64 KiB on a
// code-point boundary with one warning); a password field (type 2) never copies or cuts but
// pastes. Through a window under Xvfb: Ctrl from the key event's own modifiers reaches the desktop
// clipboard, showing the keyboard hands nothing back, a typed secret stays out of every log line
// and is wiped when the input ends; and end to end with xdotool typing into two text fields.
#include "glue-linux/qenLinuxClipboard.h"

#include "core/gui/qenGadgetTextField.h"
#include "core/system/qenSystem.h"
#include "glue-linux/qenLinuxGLWindow.h"
#include "glue-linux/qenLinuxInput.h"
#include "glue-linux/qenLinuxKeyboardText.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenFreedSecretWatch.h"
#include "support/qenGLTestContext.h"
#include "support/qenKeyboardRecorder.h"
#include "support/qenLogLines.h"
#include "support/qenSecretSearch.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace linux_clipboard_test {
namespace {

using qen::IVec2;
using qen::LinuxClipboardAction;
using qen::LinuxKeyboardText;
using qen::SmartPointer;
using Call = qen::test::KeyboardInputRecorder::Call;

// Stands in for the desktop clipboard so the edit functions run without a window or SDL. `has` is
// kept apart from `held` because "no text" and "an empty text" are different cases in the table
// below.
class MemoryClipboard : public qen::LinuxClipboardStore {
public:
    void put(const qen::String& text) override {
        held = text;
        has = true;
        ++puts;
    }
    // The output is filled even when the answer is false, so a caller has to go by the returned
    // flag and not by whether `out` is empty.
    bool take(qen::String& out) override {
        out = held;
        return has;
    }
    std::string held;
    bool has = false;
    int puts = 0;
};

// The buffer hands out its text through an output parameter; returning it as std::string lets the
// expectations compare and print it directly.
std::string textOf(const LinuxKeyboardText& buffer) {
    qen::String text;
    buffer.text(text);
    return text;
}

TEST(LinuxClipboard, CopyCutAndPasteWorkOnCodePointsAndSpareSecretFields) {
    struct Row {
        const char* name;
        const char* text;
        // Start and end in code points, in the order given: {4, 1} is a selection made backward,
        // and {2, 2} is a bare cursor after the second character.
        IVec2<int> selection;
        int type;
        LinuxClipboardAction action;
        const char* clipboardBefore; // null: the clipboard holds no text
        bool changed;
        const char* textAfter;
        // Compared with orderedSelection(), so the backward {4, 1} is expected as {1, 4} here.
        IVec2<int> selectionAfter; // ordered
        const char* clipboardAfter;
    };
    // These have to be compile-time constants, as two of them serve as case labels in the switch
    // below.
    constexpr auto Copy = LinuxClipboardAction::Copy;
    constexpr auto Cut = LinuxClipboardAction::Cut;
    constexpr auto Paste = LinuxClipboardAction::Paste;
    // Offsets must not be taken as bytes: in "h\xC3\xA9llo" the range {1, 4} is the two-byte
    // character plus "ll", four bytes, where bytes 1 to 4 would stop after the first 'l'. The
    // character beyond the BMP takes four bytes yet counts as one, so {1, 2} holds all of it. Its
    // literal is split before "b" because a hex escape would otherwise take that letter as a
    // further digit.
    const Row rows[] = {
        {"paste at the cursor", "ab", {2, 2}, 1, Paste, "XY", true, "abXY", {4, 4}, "XY"},
        {"paste over the selection", "hello", {1, 4}, 1, Paste, "A", true, "hAo", {2, 2}, "A"},
        {"paste of nothing", "ab", {1, 1}, 1, Paste, nullptr, false, "ab", {1, 1}, nullptr},
        {"paste of an empty text", "ab", {1, 1}, 1, Paste, "", false, "ab", {1, 1}, ""},
        {"copy", "hello", {0, 5}, 1, Copy, "old", false, "hello", {0, 5}, "hello"},
        {"copy of a backward selection", "hello", {4, 1}, 1, Copy, "old", false, "hello", {1, 4}, "ell"},
        {"copy counts code points",
         "h\xC3\xA9llo w\xC3\xB6rld",
         {1, 4},
         1,
         Copy,
         "old",
         false,
         "h\xC3\xA9llo w\xC3\xB6rld",
         {1, 4},
         "\xC3\xA9ll"},
        {"copy beyond the BMP",
         "a\xF0\x9F\x98\x80"
         "b",
         {1, 2},
         1,
         Copy,
         nullptr,
         false,
         "a\xF0\x9F\x98\x80"
         "b",
         {1, 2},
         "\xF0\x9F\x98\x80"},
        {"copy of no selection", "hello", {2, 2}, 1, Copy, "old", false, "hello", {2, 2}, "old"},
        {"cut", "hello", {1, 3}, 1, Cut, "old", true, "hlo", {1, 1}, "el"},
        {"cut of no selection", "hello", {3, 3}, 1, Cut, "old", false, "hello", {3, 3}, "old"},
        {"a secret field never copies", "s3cret", {0, 6}, 2, Copy, "old", false, "s3cret", {0, 6}, "old"},
        {"nor cuts", "s3cret", {0, 6}, 2, Cut, "old", false, "s3cret", {0, 6}, "old"},
        {"but pastes", "s3", {2, 2}, 2, Paste, "cret", true, "s3cret", {6, 6}, "cret"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinuxKeyboardText buffer;
        buffer.assign(row.text, row.selection, row.type);
        MemoryClipboard clipboard;
        // Null in the row becomes `has == false`. The text is then set to "" on the next line,
        // since a std::string must not be built from a null pointer.
        clipboard.has = row.clipboardBefore != nullptr;
        clipboard.held = row.clipboardBefore ? row.clipboardBefore : "";
        // Copy reports no change, so this stays false for copy rows and their `changed` column
        // must be false too.
        bool changed = false;
        switch (row.action) {
        case Copy:
            qen::linuxClipboardCopy(buffer, clipboard);
            break;
        case Cut:
            changed = qen::linuxClipboardCut(buffer, clipboard);
            break;
        // Only Paste arrives here, as no row uses None. A row with a new action would silently be
        // run as a paste unless it gets a case of its own.
        default:
            changed = qen::linuxClipboardPaste(buffer, clipboard);
            break;
        }
        EXPECT_EQ(changed, row.changed);
        EXPECT_EQ(textOf(buffer), row.textAfter);
        EXPECT_EQ(buffer.orderedSelection(), row.selectionAfter);
        EXPECT_EQ(clipboard.has, row.clipboardAfter != nullptr);
        EXPECT_EQ(clipboard.held, row.clipboardAfter ? row.clipboardAfter : "");
        // The type has to survive each edit: it is what bars copying from a secret field, so an
        // edit that reset it would open the field to the next Ctrl+C.
        EXPECT_EQ(buffer.keyboardType(), row.type);
    }
}

TEST(LinuxClipboard, PastedBytesAreRepairedAsTheSystemRepairsKeyboardText) {
    // Four kinds of broken input: a byte that UTF-8 never uses, a two-byte character without its
    // second byte, an encoded surrogate, and a three-byte character without its last byte. "\xFF"
    // and "A" are separate literals because 'A' is a hex digit and would join the escape.
    for (const char* bytes : {"\xFF"
                              "A",
                              "a\xC3", "\xED\xA0\x80x", "ok\xE2\x82"}) {
        SCOPED_TRACE(bytes);
        LinuxKeyboardText buffer;
        MemoryClipboard clipboard;
        clipboard.has = true;
        clipboard.held = bytes;
        EXPECT_TRUE(qen::linuxClipboardPaste(buffer, clipboard));
        // The expected text comes from utf8_fix() itself, so this pins that a paste uses the same
        // repair, not what the repair produces. A change to utf8_fix() passes here unnoticed.
        EXPECT_EQ(textOf(buffer), std::string(qen::String(bytes).utf8_fix()));
    }
}

TEST(LinuxClipboard, PastesAbove64KiBAreCutAtACodePointWithOneWarning) {
    struct Row {
        std::string pasted;
        // The limit is in bytes but the buffer's length is in code points. With limit - 2 letters
        // and one two-byte character the paste fills the limit exactly, yet counts limit - 1 code
        // points.
        size_t keptCodePoints;
        int warnings;
    };
    const std::string twoByte = "\xC3\xA9";
    const Row rows[] = {
        {std::string(qen::LinuxMaxPasteBytes, 'a'), qen::LinuxMaxPasteBytes, 0},
        {std::string(qen::LinuxMaxPasteBytes + 1, 'a'), qen::LinuxMaxPasteBytes, 1},
        // The two-byte character would end one byte past the limit: it goes whole.
        {std::string(qen::LinuxMaxPasteBytes - 1, 'a') + twoByte, qen::LinuxMaxPasteBytes - 1, 1},
        {std::string(qen::LinuxMaxPasteBytes - 2, 'a') + twoByte, qen::LinuxMaxPasteBytes - 1, 0},
    };
    for (const Row& row : rows) {
        // The size names the row; tracing the text itself would put some 64 KiB into a failure
        // message.
        SCOPED_TRACE(row.pasted.size());
        // Made anew for each row and before the paste, so the counts below belong to this row
        // alone.
        qen::test::LogLines log;
        LinuxKeyboardText buffer;
        MemoryClipboard clipboard;
        clipboard.has = true;
        clipboard.held = row.pasted;
        EXPECT_TRUE(qen::linuxClipboardPaste(buffer, clipboard));
        EXPECT_EQ(size_t(buffer.length()), row.keptCodePoints);
        EXPECT_EQ(buffer.orderedSelection(), IVec2<int>(int(row.keptCodePoints), int(row.keptCodePoints)));
        EXPECT_EQ(log.count(qen::logging::Warning, "pasted text cut"), row.warnings);
        // Counts lines of every level, not just the warning looked for above, so a paste that fits
        // must log nothing and a cut one exactly its single warning.
        EXPECT_EQ(log.lines().size(), size_t(row.warnings));
    }
}

// The function gets the key alone and cannot see modifiers, so whoever calls it has to check for
// Ctrl first; otherwise a typed 'c' would count as a copy. Keys answered with None are left to the
// ordinary editing path.
TEST(LinuxClipboard, OnlyCtrlCXAndVAreClipboardKeys) {
    EXPECT_EQ(qen::linuxClipboardAction(SDLK_c), LinuxClipboardAction::Copy);
    EXPECT_EQ(qen::linuxClipboardAction(SDLK_x), LinuxClipboardAction::Cut);
    EXPECT_EQ(qen::linuxClipboardAction(SDLK_v), LinuxClipboardAction::Paste);
    EXPECT_EQ(qen::linuxClipboardAction(SDLK_a), LinuxClipboardAction::None);
    EXPECT_EQ(qen::linuxClipboardAction(SDLK_HOME), LinuxClipboardAction::None);
}

// Builds a key press to be passed straight to handleEvent(). It does not go through SDL's queue,
// so SDL's own modifier state knows nothing of it and Ctrl or Shift is present only in `mod`.
SDL_Event key(SDL_Keycode sym, Uint16 mod, uint32_t window) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event text(const char* typed, uint32_t window) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window;
    // Text that does not fit the event's fixed array is cut. For shorter text strncpy fills the
    // remaining count with zeros, which ends the string.
    std::strncpy(e.text.text, typed, sizeof(e.text.text) - 1);
    return e;
}

// SDL allocates the returned text, so it is copied first and then given back with SDL_free. A null
// result reads as "", which makes a failed read look like an empty clipboard.
std::string desktopClipboard() {
    char* held = SDL_GetClipboardText();
    std::string text = held ? held : "";
    SDL_free(held);
    return text;
}

class LinuxClipboardWindowTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        QEN_SKIP_WITHOUT_DISPLAY();
        // Set before the window opens, because Mesa reads it while setting up GL; later it would
        // have no effect on this window's context.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        beginStep(1000);
        window = new qen::LinuxGLWindow();
        qen::LinuxGLWindow::Options options;
        options.width = 160;
        options.height = 120;
        options.hidden = hidden;
        options.title = title.c_str();
        // A failed assertion leaves SetUp at once. The test body is then not run but TearDown is,
        // so the members must be fit for closing at each point from here on.
        ASSERT_TRUE(window->open(options));
        window->attachToSystem();
        input = window->getInput();
        ASSERT_NE(input, nullptr);
        id = input->getWindowID();
        // Takes the events that opening the window queued, so they don't mix with those a test
        // makes.
        window->pollEvents();
    }
    void TearDown() override {
        // The window is null when SetUp skipped for want of a display. It may also be closed
        // already, as one test below closes it itself, so close() has to bear a second call.
        if (window)
            window->close();
        window = nullptr;
        FrameClockTest::TearDown();
    }

    // Read once, when SetUp opens the window: a derived fixture has to change it before calling
    // this SetUp.
    bool hidden = true;
    // Unique, so xdotool finds this window only.
    std::string title = "clipboard test " + std::to_string(getpid());
    SmartPointer<qen::LinuxGLWindow> window;
    // Belongs to the window and is not deleted here; it must not be used once the window is
    // closed.
    qen::LinuxInput* input = nullptr;
    uint32_t id = 0;
};

TEST_F(LinuxClipboardWindowTest, CtrlKeysCopyCutAndPasteThroughTheDesktopClipboard) {
    SmartPointer<qen::test::KeyboardInputRecorder> receiver(new qen::test::KeyboardInputRecorder());
    system().showKeyboard(receiver.get(), "ab", 1, IVec2<int>(2, 2));
    // Showing hands nothing back: the text is the receiver's own.
    EXPECT_TRUE(receiver->calls.empty());
    EXPECT_EQ(input->getKeyboardText().keyboardType(), 1);
    ASSERT_EQ(SDL_SetClipboardText("XY"), 0);

    // The cursor stands after "ab", so "XY" is appended and the cursor moves from 2 to 4. The
    // receiver gets the whole resulting text, not just the pasted part.
    EXPECT_TRUE(input->handleEvent(key(SDLK_v, KMOD_LCTRL, id)));
    ASSERT_EQ(receiver->calls.size(), 1u);
    EXPECT_EQ(receiver->calls[0].kind, Call::Input);
    EXPECT_EQ(receiver->calls[0].text, "abXY");
    EXPECT_EQ(receiver->calls[0].selection, IVec2<int>(4, 4));

    // Ctrl is read from the key itself: a plain 'v' is no paste.
    EXPECT_FALSE(input->handleEvent(key(SDLK_v, KMOD_NONE, id)));
    // Shift+Left twice selects "XY"; Shift+Home all of it.
    EXPECT_TRUE(input->handleEvent(key(SDLK_LEFT, KMOD_LSHIFT, id)));
    // The cursor goes from 4 to 3 to 2 while the other end stays at 4, hence the selection (2, 4).
    EXPECT_TRUE(input->handleEvent(key(SDLK_LEFT, KMOD_LSHIFT, id)));
    EXPECT_EQ(receiver->calls.back().selection, IVec2<int>(2, 4));
    // False although the copy worked: a copy alters neither text nor selection, so the clipboard
    // has to be read to see it. This press uses the right Ctrl, the others the left.
    EXPECT_FALSE(input->handleEvent(key(SDLK_c, KMOD_RCTRL, id)));
    EXPECT_EQ(desktopClipboard(), "XY");
    // The fixed end is still 4, so moving the cursor to 0 widens the selection to the whole text,
    // which the cut then takes.
    EXPECT_TRUE(input->handleEvent(key(SDLK_HOME, KMOD_LSHIFT, id)));
    EXPECT_EQ(receiver->calls.back().selection, IVec2<int>(0, 4));
    EXPECT_TRUE(input->handleEvent(key(SDLK_x, KMOD_LCTRL, id)));
    EXPECT_EQ(receiver->calls.back().text, "");
    EXPECT_EQ(desktopClipboard(), "abXY");
    EXPECT_EQ(receiver->calls.back().selection, IVec2<int>(0, 0));
}

TEST_F(LinuxClipboardWindowTest, ASecretFieldNeitherCopiesNorCutsButPastes) {
    SmartPointer<qen::test::KeyboardInputRecorder> receiver(new qen::test::KeyboardInputRecorder());
    // A known text is placed first, so that a refused copy or cut shows as this text still being
    // there.
    ASSERT_EQ(SDL_SetClipboardText("kept"), 0);
    system().showKeyboard(receiver.get(), "s3cret", 2, IVec2<int>(0, 6));
    EXPECT_TRUE(input->getKeyboardText().isSecure());
    EXPECT_FALSE(input->handleEvent(key(SDLK_c, KMOD_LCTRL, id)));
    EXPECT_FALSE(input->handleEvent(key(SDLK_x, KMOD_LCTRL, id)));
    EXPECT_TRUE(receiver->calls.empty());
    EXPECT_EQ(desktopClipboard(), "kept");
    // The refused cut left all six characters selected, so the paste replaces them and the result
    // is exactly "kept", not a mixture.
    EXPECT_TRUE(input->handleEvent(key(SDLK_v, KMOD_LCTRL, id)));
    EXPECT_EQ(receiver->lastText(), "kept");
    // Hiding wipes the buffer and forgets its type.
    system().hideKeyboard(receiver.get());
    EXPECT_EQ(input->getKeyboardText().length(), 0);
    EXPECT_FALSE(input->getKeyboardText().isSecure());
}

TEST_F(LinuxClipboardWindowTest, NoLogLineCarriesTypedOrPastedText) {
    qen::test::SecretLogCheck check;
    const char* secret = check.secret("s3cret");
    SmartPointer<qen::test::KeyboardInputRecorder> receiver(new qen::test::KeyboardInputRecorder());
    system().showKeyboard(receiver.get(), "", 2, IVec2<int>(0, 0));
    for (const char* c = secret; *c; ++c)
        input->handleEvent(text(std::string(1, *c).c_str(), id));
    // Selects all that was typed, so that the copy and the cut after it have something to refuse.
    input->handleEvent(key(SDLK_HOME, KMOD_LSHIFT, id));
    input->handleEvent(key(SDLK_c, KMOD_LCTRL, id));
    input->handleEvent(key(SDLK_x, KMOD_LCTRL, id));
    // An over-long paste is the one edit that logs.
    const std::string pasted = std::string(secret) + std::string(qen::LinuxMaxPasteBytes, 'a') + secret;
    // The secret stands at both ends of the paste. The first lies within the limit and is kept,
    // the second lies beyond it and is cut off, so neither the kept nor the dropped part may show
    // in the warning.
    ASSERT_EQ(SDL_SetClipboardText(pasted.c_str()), 0);
    input->handleEvent(key(SDLK_v, KMOD_LCTRL, id));
    // Searching backward from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(receiver->lastText().rfind(secret, 0), 0u);
    system().hideKeyboard(receiver.get());
    // Checked after hiding, so that lines logged while the keyboard closes are covered too.
    check.check();
}

TEST_F(LinuxClipboardWindowTest, APastedSecretIsWipedWhenTheInputEnds) {
    const std::string secret = "correct horse battery staple";
    // The secret as 32-bit code points with the low byte first: 'c' becomes 63 00 00 00. A search
    // for the plain bytes would miss a buffer that stores its text this way.
    std::string codePoints;
    for (const char c : secret)
        codePoints.append(std::string{c, '\0', '\0', '\0'});
    ASSERT_EQ(SDL_SetClipboardText(secret.c_str()), 0);
    SmartPointer<qen::test::KeyboardInputRecorder> receiver(new qen::test::KeyboardInputRecorder());
    {
        qen::test::FreedSecretWatch released;
        system().showKeyboard(receiver.get(), "", 2, IVec2<int>(0, 0));
        input->handleEvent(key(SDLK_v, KMOD_LCTRL, id));
        // Shortens the text from 28 to 27 characters, so memory left over from an edit is watched
        // as well as the final buffer.
        input->handleEvent(key(SDLK_BACKSPACE, KMOD_NONE, id));
        // The window goes with the keyboard still shown: the buffer's destruction wipes it.
        window->close();
        // Has to come before the checks: they build and free strings holding the secret
        // themselves, which the watch would otherwise report.
        released.stop();
        // Proves that the secret did reach the buffer; without it the two searches below would
        // pass on a paste that never happened.
        EXPECT_EQ(receiver->lastText(), secret.substr(0, secret.size() - 1));
        // 64 bytes are the first 16 code points, the same 16 characters that the next line seeks
        // as plain bytes. The backspace did not touch them.
        EXPECT_FALSE(released.sawReleased(codePoints.substr(0, 64)));
        EXPECT_FALSE(released.sawReleased(secret.substr(0, 16)));
        receiver->calls.clear();
    }
}

class LinuxClipboardEndToEndTest : public LinuxClipboardWindowTest {
protected:
    void SetUp() override {
        // xdotool has to find and focus the window, so it is shown. The flag must be set before
        // the base SetUp, which reads it when opening.
        hidden = false;
        LinuxClipboardWindowTest::SetUp();
    }

    // Runs xdotool with the window focused, then reads the window's events until `done` holds
    // (at most two seconds).
    template <class Done>
    bool xdotool(const std::string& commands, Done done) {
        // The anchors make the pattern match the whole title, so a window whose title merely
        // contains it is not picked. The command runs to its end before any event is read here;
        // the keys wait in the queue until the loop below.
        const std::string line =
            "xdotool search --name '^" + title + "$' windowfocus --sync " + commands + " >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0)
            return false;
        for (int i = 0; i < 200; ++i) {
            window->pollEvents();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Running out of time gives the same answer as a failed command, so callers add the state
        // of the fields or clipboard to their message.
        return false;
    }
};

TEST_F(LinuxClipboardEndToEndTest, TextCopiedInOneFieldIsPastedIntoAnother) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    SmartPointer<qen::GadgetTextField> first(new qen::GadgetTextField());
    SmartPointer<qen::GadgetTextField> second(new qen::GadgetTextField());
    first->showKeyboard();
    ASSERT_TRUE(xdotool("type --delay 20 hello", [&] { return first->m_content == "hello"; }))
        << first->m_content;
    // The process has the display, and so the clipboard, to itself: one copy and one paste.
    first->showKeyboard();
    // End followed by Shift+Home selects the whole line wherever the cursor stood. Waiting on the
    // clipboard rather than the field is needed because a copy leaves the field as it was.
    ASSERT_TRUE(
        xdotool("key --delay 20 End shift+Home ctrl+c", [&] { return desktopClipboard() == "hello"; }))
        << "clipboard " << desktopClipboard();
    // Moves typing to the second field. It is empty, so its End and Shift+Home select nothing and
    // the paste is a plain insertion.
    second->showKeyboard();
    EXPECT_TRUE(xdotool("key --delay 20 End shift+Home ctrl+v", [&] { return second->m_content == "hello"; }))
        << "clipboard " << desktopClipboard() << ", second field " << second->m_content;
    EXPECT_EQ(first->m_content, "hello");
}

} // namespace
} // namespace linux_clipboard_test
