// qen::LinuxKeyboardText: the text and selection that the desktop keyboard edits for the
// System's keyboard receiver. A platform keyboard owns the editing and hands the receiver its
// whole text after each change (qenLinuxInput.cpp); this is the desktop's stand-in for that
// keyboard's buffer. It may hold a password, so every buffer it lets go is wiped first, and it
// keeps the keyboard type so the clipboard can tell a password field (type 2) from others.
#pragma once

#include "core/types/qenMath.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <vector>

namespace qen {

class LinuxKeyboardText {
public:
    LinuxKeyboardText() = default;
    ~LinuxKeyboardText() { clear(); }
    LinuxKeyboardText(const LinuxKeyboardText&) = delete;
    LinuxKeyboardText& operator=(const LinuxKeyboardText&) = delete;

    // The type of a password field: its text is never copied out.
    static constexpr int SecureKeyboardType = 2;

    // Takes the receiver's text (repaired UTF-8), selection (code points, clamped to it) and
    // keyboard type.
    void assign(const char* text, const IVec2<int>& selection, int keyboardType = 0);
    // Wipes and empties the text; the type goes back to 0.
    void clear();

    int keyboardType() const { return m_keyboardType; }
    bool isSecure() const { return m_keyboardType == SecureKeyboardType; }

    // The selection is {anchor, cursor} in code points; the cursor is where typing goes.
    const IVec2<int>& selection() const { return m_selection; }
    // {start, end} with start <= end, as the receivers read a selection.
    IVec2<int> orderedSelection() const { return IVec2<int>(low(), high()); }
    int length() const { return int(m_codePoints.size()); }
    // The whole text as UTF-8 into out (wiped first).
    void text(String& out) const;
    // The selected code points as UTF-8 into out (wiped first).
    void selectedText(String& out) const;

    // Replaces the selected code points with the UTF-8 text; the cursor follows it.
    // False when nothing changed.
    bool insert(const char* utf8);
    // The same for text that is valid UTF-8 already (String::utf8_fix's result), without
    // repairing it again.
    bool insertValidUtf8(const String& utf8);
    // Deletes the selection, else the code point before (backward) or after the cursor.
    bool erase(bool backward);
    // Moves the cursor by one code point (or to an end); a selection collapses to its side
    // unless extend keeps the anchor. False when the selection stayed as it was.
    bool moveBy(int step, bool extend);
    bool moveToEnd(bool toEnd, bool extend);

private:
    int low() const { return m_selection.x < m_selection.y ? m_selection.x : m_selection.y; }
    int high() const { return m_selection.x < m_selection.y ? m_selection.y : m_selection.x; }
    // Replaces the code points [from, to) with the given ones in a new buffer, wiping the old.
    void replace(int from, int to, const std::vector<int32_t>& with);
    // Replaces the code points [from, to) with `count` unset ones and returns the first; the
    // text grows in place while its capacity allows, else into a new buffer (the old one wiped).
    int32_t* openGap(int from, int to, size_t count);

    std::vector<int32_t> m_codePoints;
    IVec2<int> m_selection{0, 0};
    int m_keyboardType = 0;
};

} // namespace qen
