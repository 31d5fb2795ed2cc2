// qen::LinuxInput: turns the SDL2 window's mouse, wheel, touch-screen and keyboard events into
// the System's touch snapshots, back presses and keyboard-receiver calls, as a phone's platform
// layer would. The window (qenLinuxGLWindow) feeds it every event it reads.
//
// Mouse mapping: the left button is a finger (raw flags 0), so a click works wherever a tap does;
// the right button a pointer with the secondary button (0x0C); the middle button, or the left one
// with Ctrl, a pointer with the primary button (0x0A); one wheel notch a pointer touch with the
// wheel flag (0x18) that lasts one snapshot, its value 120 per notch, positive away from the user
// (as the desktop's scroll-direction setting has it). Escape and the mouse's X1 button are the
// back action. Positions are framebuffer pixels, y downwards.
#pragma once

#include "core/system/qenTouchState.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "glue-linux/qenLinuxKeyboardText.h"

#include <cstdint>
#include <vector>

union SDL_Event;

namespace qen {

class LinuxClipboardStore;

class LinuxInput : public Object {
    QEN_OBJECT(LinuxInput)
public:
    // Raw touch flags this layer sets (the touch state's readers know them by value).
    enum Flags : uint32_t {
        FlagPrimaryButton = 0x02,
        FlagSecondaryButton = 0x04,
        FlagPointer = TouchState::RawFlagSecondary, // a mouse rather than a finger
        FlagWheel = TouchState::RawFlagWheel,
    };
    static constexpr int32_t WheelNotchValue = TouchState::WheelNotch;
    // Notches per event beyond this are taken as this many (a broken or hostile device).
    static constexpr int32_t MaxWheelNotches = 10000;
    // Contacts down at once (fingers and the mouse); a finger beyond them is ignored, so lost
    // finger-up events cannot grow the list without end.
    static constexpr size_t MaxContacts = 20;

    // Events of other windows are not used (those of no window are).
    explicit LinuxInput(uint32_t windowID);
    ~LinuxInput() override;
    LinuxInput(const LinuxInput&) = delete;
    LinuxInput& operator=(const LinuxInput&) = delete;

    // Binds the System's show- and hide-keyboard delegates: SDL's text input runs while a
    // receiver holds the keyboard (until the window's next read of events after it is hidden,
    // settleTextInput), and stops now until one does. The keyboard height stays 0 (the desktop
    // keyboard covers nothing). Ctrl+C, Ctrl+X and Ctrl+V use the clipboard (qenLinuxClipboard.h);
    // Shift with the arrows, Home and End extends the selection.
    void attachToSystem();

    // Uses one event: true when it changed the touches, the back presses or the keyboard's text
    // or selection.
    // Main thread.
    bool handleEvent(const SDL_Event& event);

    // Before the window reads its next events: SDL's text input stops when the keyboard was
    // hidden since and no receiver took it again. Stopping drops the typed text SDL holds, so it
    // never happens between the hide and the show of one switch: the System hides the keyboard
    // on its way to showing it for a field of another kind, and the keys typed right behind the
    // tap that chose that field wait in SDL's queue (touchesPending).
    void settleTextInput();
    // Whether a touch snapshot this input queued still waits for the interface's touch pass. The
    // window leaves typing queued behind it until it has been taken: a tap gives the keyboard to
    // its field in that pass, which a step may leave out (an idle frame), and keys taken before
    // it would reach the field that held the keyboard before (a password typed right after a tap
    // on its field, in the clear into the user name field).
    bool touchesPending() const;

    uint32_t getWindowID() const { return m_windowID; }

    // Where Ctrl+C, Ctrl+X and Ctrl+V copy to and paste from: the desktop clipboard unless a test
    // sets another (which must outlive this input).
    void setClipboard(LinuxClipboardStore& clipboard) { m_clipboard = &clipboard; }
    // The keyboard's buffer (tests look at its type and contents).
    const LinuxKeyboardText& getKeyboardText() const { return m_keyboardText; }

private:
    struct Contact {
        bool mouse = false;
        int64_t device = 0; // touch device of a finger
        int64_t finger = 0; // finger id, or the mouse button that holds the pointer
        uintptr_t rawID = 0;
        Float2 position;
        uint32_t flags = 0;
    };

    bool handleMouseButton(const SDL_Event& event, bool down);
    bool handleMouseMotion(const SDL_Event& event);
    bool handleWheel(const SDL_Event& event);
    bool handleFinger(const SDL_Event& event);
    bool handleKey(const SDL_Event& event);
    bool handleText(const SDL_Event& event);

    // Window 0 is no window at all: SDL gives it while it knows no focus (without a window
    // manager keys arrive so), and the program has this one window.
    bool ownsWindow(uint32_t windowID) const { return windowID == m_windowID || windowID == 0; }
    // Mouse positions come in window units; the framebuffer may have more pixels (high density).
    void updateScale();
    Float2 mouseToFramebuffer(int x, int y) const;
    Contact* findMouse();
    Contact* findFinger(int64_t device, int64_t finger);
    void removeContact(const Contact* contact);
    // Moves a contact: an update while the last motion snapshot is still pending rewrites that
    // snapshot, so a burst of motion between two steps costs one snapshot.
    void moveContact(Contact& contact, const Float2& position);
    // Queues a snapshot of every contact down (plus an extra one, for a wheel notch).
    void pushSnapshot(const TouchState::RawTouchList::RawTouch* extra = nullptr);
    void fillSnapshot(TouchState::RawTouchList& list, uint32_t time) const;
    uintptr_t nextRawID() { return ++m_lastRawID; }
    void countBackPress();

    // The System's keyboard delegates.
    void slotShowKeyboard(const char* text, int keyboardType, const IVec2<int>& selection);
    void slotHideKeyboard();
    // A receiver holds the keyboard; a dead one ends the text input.
    bool keyboardHeld();
    // Hands the receiver the whole text (or only the selection) after an edit.
    void sendText();
    void sendSelection();

    uint32_t m_windowID;
    Float2 m_scale{1, 1};
    std::vector<Contact> m_contacts;
    uintptr_t m_lastRawID = 0;
    // The latest snapshot queued; the touch state holds it too until its pass takes it.
    SmartPointer<TouchState::RawTouchList> m_lastSnapshot;
    // It holds only motion: more motion rewrites it while it waits.
    bool m_lastSnapshotIsMotion = false;
    bool m_keyboardShown = false;
    bool m_textInputStarted = false;
    LinuxKeyboardText m_keyboardText;
    LinuxClipboardStore* m_clipboard;
};

} // namespace qen
