// qen::LinuxInput: SDL2 events to touch snapshots, back presses and the keyboard receiver's text.
#include "glue-linux/qenLinuxInput.h"

#include "core/gui/qenKeyboardReceiver.h"
#include "core/system/qenSystem.h"
#include "core/types/qenString.h"
#include "core/types/qenWipe.h"
#include "glue-linux/qenLinuxClipboard.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string.h>

namespace qen {

namespace {

bool finite(const Float2& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// A touch pad moves the mouse pointer as well, which this layer already follows; a device SDL
// does not list (an event a program pushed) counts as a touch screen.
bool isTouchPad(SDL_TouchID device) {
    const int count = SDL_GetNumTouchDevices();
    for (int i = 0; i < count; ++i) {
        if (SDL_GetTouchDevice(i) != device)
            continue;
        const SDL_TouchDeviceType type = SDL_GetTouchDeviceType(device);
        return type == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE || type == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE;
    }
    return false;
}

} // namespace

LinuxInput::LinuxInput(uint32_t windowID)
    : m_windowID(windowID)
    , m_clipboard(&linuxDesktopClipboard()) {}

LinuxInput::~LinuxInput() {
    if (m_textInputStarted)
        SDL_StopTextInput();
}

void LinuxInput::attachToSystem() {
    System* system = internal::g_system;
    if (!system)
        return;
    system->delegateShowKeyboard.connect(this, &LinuxInput::slotShowKeyboard);
    system->delegateHideKeyboard.connect(this, &LinuxInput::slotHideKeyboard);
    // SDL starts with text input on; it runs only while a receiver holds the keyboard.
    SDL_StopTextInput();
    m_textInputStarted = false;
    updateScale();
}

bool LinuxInput::handleEvent(const SDL_Event& event) {
    if (!internal::g_system)
        return false;
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        return handleMouseButton(event, true);
    case SDL_MOUSEBUTTONUP:
        return handleMouseButton(event, false);
    case SDL_MOUSEMOTION:
        return handleMouseMotion(event);
    case SDL_MOUSEWHEEL:
        return handleWheel(event);
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        return handleFinger(event);
    case SDL_KEYDOWN:
        return handleKey(event);
    case SDL_TEXTINPUT:
        return handleText(event);
    case SDL_WINDOWEVENT:
        if (ownsWindow(event.window.windowID) && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            updateScale();
        return false;
    default:
        return false;
    }
}

bool LinuxInput::handleMouseButton(const SDL_Event& event, bool down) {
    const SDL_MouseButtonEvent& button = event.button;
    // Touches reach us as fingers; SDL's mouse copies of them would count twice.
    if (button.which == SDL_TOUCH_MOUSEID || !ownsWindow(button.windowID))
        return false;
    if (button.button == SDL_BUTTON_X1) {
        if (down)
            countBackPress();
        return down;
    }
    Contact* mouse = findMouse();
    const Float2 position = mouseToFramebuffer(button.x, button.y);
    if (!down) {
        // Only the button that took the pointer lets it go.
        if (!mouse || mouse->finger != button.button)
            return false;
        if (mouse->position != position)
            moveContact(*mouse, position);
        removeContact(mouse);
        pushSnapshot();
        return true;
    }
    if (mouse || m_contacts.size() >= MaxContacts)
        return false;
    uint32_t flags = 0;
    switch (button.button) {
    case SDL_BUTTON_LEFT:
        flags = (SDL_GetModState() & KMOD_CTRL) ? FlagPointer | FlagPrimaryButton : 0;
        break;
    case SDL_BUTTON_MIDDLE:
        flags = FlagPointer | FlagPrimaryButton;
        break;
    case SDL_BUTTON_RIGHT:
        flags = FlagPointer | FlagSecondaryButton;
        break;
    default:
        return false;
    }
    Contact contact;
    contact.mouse = true;
    contact.finger = button.button;
    contact.rawID = nextRawID();
    contact.position = position;
    contact.flags = flags;
    m_contacts.push_back(contact);
    pushSnapshot();
    return true;
}

bool LinuxInput::handleMouseMotion(const SDL_Event& event) {
    const SDL_MouseMotionEvent& motion = event.motion;
    if (motion.which == SDL_TOUCH_MOUSEID || !ownsWindow(motion.windowID))
        return false;
    Contact* mouse = findMouse();
    if (!mouse)
        return false; // a hovering mouse touches nothing
    const Float2 position = mouseToFramebuffer(motion.x, motion.y);
    if (mouse->position == position)
        return false;
    moveContact(*mouse, position);
    return true;
}

bool LinuxInput::handleWheel(const SDL_Event& event) {
    const SDL_MouseWheelEvent& wheel = event.wheel;
    if (wheel.which == SDL_TOUCH_MOUSEID || !ownsWindow(wheel.windowID))
        return false;
    // SDL has already applied the desktop's scroll-direction setting; positive turns away from
    // the user.
    const int32_t notches = std::clamp(wheel.y, -MaxWheelNotches, MaxWheelNotches);
    if (notches == 0)
        return false;
    TouchState::RawTouchList::RawTouch touch;
    touch.id = reinterpret_cast<const void*>(nextRawID());
    touch.position = mouseToFramebuffer(wheel.mouseX, wheel.mouseY);
    touch.flags = FlagPointer | FlagWheel;
    touch.value = notches * WheelNotchValue;
    // A notch is a touch of one snapshot: it begins with the first and ends with the second.
    pushSnapshot(&touch);
    pushSnapshot();
    return true;
}

bool LinuxInput::handleFinger(const SDL_Event& event) {
    const SDL_TouchFingerEvent& finger = event.tfinger;
    // SDL's touch copies of mouse events; the mouse is handled as itself.
    if (finger.touchId == SDL_MOUSE_TOUCHID)
        return false;
    if (!ownsWindow(finger.windowID))
        return false;
    const System* system = internal::g_system;
    const Float2 position(finger.x * float(system->framebufferWidth),
                          finger.y * float(system->framebufferHeight));
    const bool usable = finite(position);
    if (event.type == SDL_FINGERDOWN) {
        if (!usable || isTouchPad(finger.touchId))
            return false;
        // A finger id that comes down again while still down lost its lift on the way: the old
        // contact ends first, then a new one begins.
        if (Contact* stale = findFinger(finger.touchId, finger.fingerId)) {
            removeContact(stale);
            pushSnapshot();
        }
        if (m_contacts.size() >= MaxContacts)
            return false;
        Contact contact;
        contact.device = finger.touchId;
        contact.finger = finger.fingerId;
        contact.rawID = nextRawID();
        contact.position = position;
        m_contacts.push_back(contact);
        pushSnapshot();
        return true;
    }
    Contact* contact = findFinger(finger.touchId, finger.fingerId);
    if (!contact)
        return false;
    if (event.type == SDL_FINGERMOTION) {
        if (!usable || contact->position == position)
            return false;
        moveContact(*contact, position);
        return true;
    }
    // A lift always ends the contact, even where its last position is unusable.
    if (usable && contact->position != position)
        moveContact(*contact, position);
    removeContact(contact);
    pushSnapshot();
    return true;
}

bool LinuxInput::handleKey(const SDL_Event& event) {
    const SDL_KeyboardEvent& key = event.key;
    if (!ownsWindow(key.windowID))
        return false;
    if (key.keysym.sym == SDLK_ESCAPE) {
        // A held key repeats; the back action is taken once per press.
        if (key.repeat)
            return false;
        countBackPress();
        return true;
    }
    if (!keyboardHeld())
        return false;
    const bool extend = (key.keysym.mod & KMOD_SHIFT) != 0;
    bool textChanged = false;
    bool selectionChanged = false;
    const LinuxClipboardAction clipboard =
        (key.keysym.mod & KMOD_CTRL) ? linuxClipboardAction(key.keysym.sym) : LinuxClipboardAction::None;
    if (clipboard == LinuxClipboardAction::Copy) {
        linuxClipboardCopy(m_keyboardText, *m_clipboard);
        return false;
    }
    if (clipboard != LinuxClipboardAction::None) {
        textChanged = clipboard == LinuxClipboardAction::Cut
                          ? linuxClipboardCut(m_keyboardText, *m_clipboard)
                          : linuxClipboardPaste(m_keyboardText, *m_clipboard);
        if (textChanged)
            sendText();
        return textChanged;
    }
    switch (key.keysym.sym) {
    case SDLK_BACKSPACE:
        textChanged = m_keyboardText.erase(true);
        break;
    case SDLK_DELETE:
        textChanged = m_keyboardText.erase(false);
        break;
    case SDLK_LEFT:
        selectionChanged = m_keyboardText.moveBy(-1, extend);
        break;
    case SDLK_RIGHT:
        selectionChanged = m_keyboardText.moveBy(1, extend);
        break;
    case SDLK_HOME:
        selectionChanged = m_keyboardText.moveToEnd(false, extend);
        break;
    case SDLK_END:
        selectionChanged = m_keyboardText.moveToEnd(true, extend);
        break;
    // The receivers read a line break as "done" (a one-line field ends its editing) and a tab
    // as "next field", as they do from a phone's keyboard.
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        textChanged = m_keyboardText.insert("\n");
        break;
    case SDLK_TAB:
        textChanged = m_keyboardText.insert("\t");
        break;
    default:
        return false;
    }
    if (textChanged)
        sendText();
    else if (selectionChanged)
        sendSelection();
    return textChanged || selectionChanged;
}

bool LinuxInput::handleText(const SDL_Event& event) {
    const SDL_TextInputEvent& input = event.text;
    if (!ownsWindow(input.windowID))
        return false;
    if (!keyboardHeld())
        return false;
    // A pushed event need not end its text inside the field.
    char typed[sizeof(input.text) + 1] = {};
    std::memcpy(typed, input.text, sizeof(input.text));
    const bool changed = m_keyboardText.insert(typed);
    explicit_bzero(typed, sizeof(typed));
    if (!changed)
        return false;
    sendText();
    return true;
}

void LinuxInput::updateScale() {
    m_scale = Float2(1, 1);
    SDL_Window* window = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetWindowFromID(m_windowID) : nullptr;
    if (!window)
        return;
    int width = 0;
    int height = 0;
    int pixelsWide = 0;
    int pixelsHigh = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_GL_GetDrawableSize(window, &pixelsWide, &pixelsHigh);
    if (width > 0 && height > 0 && pixelsWide > 0 && pixelsHigh > 0)
        m_scale = Float2(float(pixelsWide) / float(width), float(pixelsHigh) / float(height));
}

Float2 LinuxInput::mouseToFramebuffer(int x, int y) const {
    return Float2(float(x) * m_scale.x, float(y) * m_scale.y);
}

LinuxInput::Contact* LinuxInput::findMouse() {
    for (Contact& contact : m_contacts) {
        if (contact.mouse)
            return &contact;
    }
    return nullptr;
}

LinuxInput::Contact* LinuxInput::findFinger(int64_t device, int64_t finger) {
    for (Contact& contact : m_contacts) {
        if (!contact.mouse && contact.device == device && contact.finger == finger)
            return &contact;
    }
    return nullptr;
}

void LinuxInput::removeContact(const Contact* contact) {
    m_contacts.erase(m_contacts.begin() + (contact - m_contacts.data()));
}

void LinuxInput::moveContact(Contact& contact, const Float2& position) {
    contact.position = position;
    System* system = internal::g_system;
    if (m_lastSnapshotIsMotion && touchesPending()) {
        m_lastSnapshot->touches.clear();
        fillSnapshot(*m_lastSnapshot, system->getTime());
        return;
    }
    m_lastSnapshot = new TouchState::RawTouchList();
    m_lastSnapshotIsMotion = true;
    fillSnapshot(*m_lastSnapshot, system->getTime());
    system->getTouchState()->pushRawTouchList(m_lastSnapshot.get());
}

void LinuxInput::pushSnapshot(const TouchState::RawTouchList::RawTouch* extra) {
    System* system = internal::g_system;
    SmartPointer<TouchState::RawTouchList> list(new TouchState::RawTouchList());
    const uint32_t now = system->getTime();
    fillSnapshot(*list, now);
    if (extra) {
        list->touches.push_back(*extra);
        list->touches.back().time = now;
    }
    system->getTouchState()->pushRawTouchList(list.get());
    m_lastSnapshot = list;
    // Later motion must not be folded into a snapshot older than this one.
    m_lastSnapshotIsMotion = false;
}

bool LinuxInput::touchesPending() const {
    // The touch state holds a reference while the snapshot waits for its pass, and takes the
    // snapshots oldest first: the latest one taken means all were.
    return m_lastSnapshot && m_lastSnapshot->getReferenceCount() > 1;
}

void LinuxInput::fillSnapshot(TouchState::RawTouchList& list, uint32_t time) const {
    list.touches.reserve(m_contacts.size() + 1);
    for (const Contact& contact : m_contacts) {
        TouchState::RawTouchList::RawTouch touch;
        touch.id = reinterpret_cast<const void*>(contact.rawID);
        touch.position = contact.position;
        touch.time = time;
        touch.flags = contact.flags;
        list.touches.push_back(touch);
    }
}

void LinuxInput::countBackPress() {
    System* system = internal::g_system;
    system->getTouchState()->backPressCount += 1;
    system->changeStamp = system->frameTime.load();
}

void LinuxInput::slotShowKeyboard(const char* text, int keyboardType, const IVec2<int>& selection) {
    // Nothing goes back to the receiver: the text is its own.
    m_keyboardText.assign(text, selection, keyboardType);
    m_keyboardShown = true;
    if (!m_textInputStarted) {
        SDL_StartTextInput();
        m_textInputStarted = true;
    }
}

void LinuxInput::slotHideKeyboard() {
    // Typing goes nowhere from now on; SDL's text input stops at the next read of events.
    m_keyboardShown = false;
    m_keyboardText.clear();
}

void LinuxInput::settleTextInput() {
    if (m_textInputStarted && !m_keyboardShown) {
        SDL_StopTextInput();
        m_textInputStarted = false;
    }
}

bool LinuxInput::keyboardHeld() {
    if (!m_keyboardShown)
        return false;
    if (internal::g_system->getKeyboardReceiver())
        return true;
    // The receiver died without hiding the keyboard: nobody types any more.
    slotHideKeyboard();
    return false;
}

void LinuxInput::sendText() {
    System* system = internal::g_system;
    KeyboardReceiver* receiver = system->getKeyboardReceiver();
    if (!receiver)
        return;
    system->changeStamp = system->frameTime.load();
    String text;
    m_keyboardText.text(text);
    const IVec2<int> selection = m_keyboardText.orderedSelection();
    // The receiver may show the keyboard anew (its own text back) or hide it: the buffer is
    // not touched after this call.
    receiver->processKeyboardInput(text.c_str(), selection);
    wipeString(text);
}

void LinuxInput::sendSelection() {
    System* system = internal::g_system;
    if (KeyboardReceiver* receiver = system->getKeyboardReceiver()) {
        system->changeStamp = system->frameTime.load();
        receiver->processKeyboardSelection(m_keyboardText.orderedSelection());
    }
}

} // namespace qen
