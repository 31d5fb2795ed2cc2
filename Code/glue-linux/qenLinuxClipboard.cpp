// Copy, cut and paste of the desktop keyboard's buffer, and the desktop clipboard through SDL.
#include "glue-linux/qenLinuxClipboard.h"

#include "core/system/qenLogging.h"
#include "core/types/qenWipe.h"
#include "glue-linux/qenLinuxKeyboardText.h"

#include <SDL.h>
#include <openssl/crypto.h>

#include <cstring>

namespace qen {

namespace {

// Connects the desktop keyboard's text buffer to a clipboard store, here the desktop's own through
// SDL. A key code is mapped to an action, and copy, cut and paste work on whichever store they are
// given. Cut is a copy followed by an erase, so whatever stops a copy stops a cut too. Paste takes
// the store's text, repairs and shortens it, then inserts it, and the local strings that held the
// text are wiped afterwards.
class DesktopClipboard : public LinuxClipboardStore {
public:
    void put(const String& text) override {
        if (SDL_SetClipboardText(text.c_str()) != 0)
            QEN_LOG_WARNING << "[LINUX] the clipboard took no text: " << SDL_GetError();
    }
    bool take(String& out) override {
        wipeString(out);
        if (!SDL_HasClipboardText())
            return false;
        char* text = SDL_GetClipboardText();
        if (!text)
            return false;
        out = text;
        // SDL's copy may be a password pasted from elsewhere into a password field.
        OPENSSL_cleanse(text, std::strlen(text));
        // SDL hands this text over to the caller, so it has to be released with SDL's own free,
        // and only after the wipe has measured and cleared it.
        SDL_free(text);
        return true;
    }
};

} // namespace

LinuxClipboardStore& linuxDesktopClipboard() {
    static DesktopClipboard clipboard;
    return clipboard;
}

LinuxClipboardAction linuxClipboardAction(int keyCode) {
    switch (keyCode) {
    case SDLK_c:
        return LinuxClipboardAction::Copy;
    case SDLK_x:
        return LinuxClipboardAction::Cut;
    case SDLK_v:
        return LinuxClipboardAction::Paste;
    default:
        return LinuxClipboardAction::None;
    }
}

bool linuxClipboardCopy(const LinuxKeyboardText& buffer, LinuxClipboardStore& clipboard) {
    if (buffer.isSecure())
        return false;
    const IVec2<int> selection = buffer.orderedSelection();
    // An empty selection stops before put, so the clipboard keeps what it held.
    if (selection.x == selection.y)
        return false;
    String text;
    buffer.selectedText(text);
    clipboard.put(text);
    wipeString(text);
    return true;
}

bool linuxClipboardCut(LinuxKeyboardText& buffer, LinuxClipboardStore& clipboard) {
    if (!linuxClipboardCopy(buffer, clipboard))
        return false;
    return buffer.erase(true);
}

void repairPastedText(String& text, bool& cut) {
    String repaired = text.utf8_fix();
    wipeString(text);
    cut = repaired.size() > LinuxMaxPasteBytes;
    if (cut) {
        // The byte at `end` is the first one left out. If a three-byte character starts at 65535,
        // the byte at 65536 is a continuation byte, so `end` steps back to 65535 and the whole
        // character is dropped.
        size_t end = LinuxMaxPasteBytes;
        // Back to the first byte of the code point that would be split.
        while (end > 0 && (uint8_t(repaired[end]) & 0xC0) == 0x80)
            --end;
        text.assign(repaired.data(), end);
    } else {
        text = repaired;
    }
    wipeString(repaired);
}

bool linuxClipboardPaste(LinuxKeyboardText& buffer, LinuxClipboardStore& clipboard) {
    String text;
    if (!clipboard.take(text))
        return false;
    // Taken before the repair, which can change the length, so the warning gives the size that
    // arrived.
    const size_t received = text.size();
    bool cut = false;
    repairPastedText(text, cut);
    if (cut)
        QEN_LOG_WARNING << "[LINUX] pasted text cut to " << text.size() << " of " << received << " bytes";
    const bool changed = buffer.insertValidUtf8(text);
    wipeString(text);
    return changed;
}

} // namespace qen
