// Copy, cut and paste of the desktop keyboard's buffer (qenLinuxKeyboardText.h) through the
// desktop clipboard. qen::LinuxInput calls them for Ctrl+C, Ctrl+X and Ctrl+V.
//
// A password field (keyboard type 2) never copies or cuts: every program on the desktop reads the
// clipboard. It pastes as any field does. Pasted text is repaired to UTF-8 as the System repairs
// keyboard text, and cut to 64 KiB at a code-point boundary. No log line carries the text, only
// lengths.
#pragma once

#include "core/types/qenString.h"

#include <cstddef>

namespace qen {

class LinuxKeyboardText;

// Where copied text goes and pasted text comes from: the desktop's clipboard through SDL in the
// program (linuxDesktopClipboard), a plain text in tests and the fuzzer.
class LinuxClipboardStore {
public:
    virtual ~LinuxClipboardStore() = default;
    virtual void put(const String& text) = 0;
    // The clipboard's text into out (wiped first); false when it holds none.
    virtual bool take(String& out) = 0;
};

// The desktop clipboard; needs SDL's video running (a window open).
LinuxClipboardStore& linuxDesktopClipboard();

// A paste longer than this (in bytes of UTF-8) is cut.
inline constexpr size_t LinuxMaxPasteBytes = size_t(64) * 1024;

// The clipboard actions of a key with Ctrl held ('c', 'x', 'v').
enum class LinuxClipboardAction { None, Copy, Cut, Paste };
LinuxClipboardAction linuxClipboardAction(int keyCode);

// Copies the selection; true when something went to the clipboard (not from a password field,
// not an empty selection).
bool linuxClipboardCopy(const LinuxKeyboardText& buffer, LinuxClipboardStore& clipboard);
// Copies the selection and deletes it; true when the text changed.
bool linuxClipboardCut(LinuxKeyboardText& buffer, LinuxClipboardStore& clipboard);
// Replaces the selection with the clipboard's text, as if typed; true when the text changed.
bool linuxClipboardPaste(LinuxKeyboardText& buffer, LinuxClipboardStore& clipboard);

// Valid UTF-8 of at most LinuxMaxPasteBytes from any bytes; the end never splits a code point.
// `cut` says whether the text was longer.
void repairPastedText(String& text, bool& cut);

} // namespace qen
