// qen::LinuxKeyboardText: code-point editing of the desktop keyboard's buffer, wiping what it
// lets go.
#include "glue-linux/qenLinuxKeyboardText.h"

#include "core/types/qenWipe.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace qen {

namespace {

// The whole capacity: a buffer that shrank keeps its longer past after its end.
void wipe(std::vector<int32_t>& values) {
    // A vector without storage may return null from data(), so there is nothing to cleanse then.
    if (values.capacity() > 0)
        OPENSSL_cleanse(values.data(), values.capacity() * sizeof(int32_t));
}

void writeCodePointsUtf8(const int32_t* from, const int32_t* to, String& out) {
    wipeString(out);
    // Four bytes is the longest UTF-8 form of a code point, so the appends fit the reserved space
    // and no regrowth leaves an unwiped copy behind.
    out.reserve(size_t(to - from) * 4);
    for (; from != to; ++from)
        out.utf8_append(*from);
}

void parse(const char* utf8, std::vector<int32_t>& out) {
    String source(utf8 ? utf8 : "");
    // Never more code points than bytes: no growth leaves a copy behind in freed memory.
    out.reserve(out.size() + source.size());
    String::const_iterator it = source.begin();
    // A zero code point ends the loop, so a zero is never stored in the text.
    while (const int32_t c = source.utf8_parse(it))
        out.push_back(c);
    wipeString(source);
}

} // namespace

void LinuxKeyboardText::assign(const char* text, const IVec2<int>& selection, int keyboardType) {
    m_keyboardType = keyboardType;
    std::vector<int32_t> codePoints;
    parse(text, codePoints);
    replace(0, length(), codePoints);
    wipe(codePoints);
    // Measured after the replacement, because the selection must fit the new text: {2, 9} on five
    // code points becomes {2, 5}.
    const int n = length();
    m_selection = IVec2<int>(std::clamp(selection.x, 0, n), std::clamp(selection.y, 0, n));
}

void LinuxKeyboardText::clear() {
    // Must come before clear(), which drops the elements but leaves their bytes in the buffer.
    wipe(m_codePoints);
    m_codePoints.clear();
    m_selection = IVec2<int>(0, 0);
    m_keyboardType = 0;
}

void LinuxKeyboardText::text(String& out) const {
    writeCodePointsUtf8(m_codePoints.data(), m_codePoints.data() + m_codePoints.size(), out);
}

void LinuxKeyboardText::selectedText(String& out) const {
    writeCodePointsUtf8(m_codePoints.data() + low(), m_codePoints.data() + high(), out);
}

bool LinuxKeyboardText::insert(const char* utf8) {
    String source(utf8 ? utf8 : "");
    // The repair has to come first: insertValidUtf8 trusts each lead byte and reads the following
    // bytes without checking for the end.
    String repaired = source.utf8_fix();
    wipeString(source);
    const bool changed = insertValidUtf8(repaired);
    wipeString(repaired);
    return changed;
}

bool LinuxKeyboardText::insertValidUtf8(const String& utf8) {
    // Counted first, then decoded straight into the text: a long paste costs no second buffer.
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const size_t size = utf8.size();
    size_t count = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx), which gives one per code
    // point: 61 C3 A9 counts as 2.
    for (size_t i = 0; i < size; ++i)
        count += (bytes[i] & 0xC0) != 0x80;
    // Empty input returns before the gap is opened, so it does not delete the selected text.
    if (count == 0)
        return false;
    const int at = low();
    int32_t* out = openGap(at, high(), count);
    // The lead byte gives the sequence length, and each continuation byte adds six bits. E2 82 AC
    // gives 0x2000 | 0x80 | 0x2C = 0x20AC. The loop fills exactly the `count` slots that openGap
    // made.
    for (size_t i = 0; i < size;) {
        const uint32_t lead = bytes[i];
        if (lead < 0x80) {
            *out++ = int32_t(lead);
            i += 1;
        } else if (lead < 0xE0) {
            *out++ = int32_t((lead & 0x1F) << 6 | (bytes[i + 1] & 0x3Fu));
            i += 2;
        } else if (lead < 0xF0) {
            *out++ = int32_t((lead & 0x0F) << 12 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu));
            i += 3;
        } else {
            *out++ = int32_t((lead & 0x07) << 18 | (bytes[i + 1] & 0x3Fu) << 12 |
                             (bytes[i + 2] & 0x3Fu) << 6 | (bytes[i + 3] & 0x3Fu));
            i += 4;
        }
    }
    const int cursor = at + int(count);
    m_selection = IVec2<int>(cursor, cursor);
    return true;
}

bool LinuxKeyboardText::erase(bool backward) {
    int from = low();
    int to = high();
    // Without a selection the range grows by one code point. With the cursor at 3, backward
    // removes [2, 3) and leaves it at 2, while forward removes [3, 4) and leaves it at 3.
    if (from == to) {
        if (backward && from > 0)
            --from;
        else if (!backward && to < length())
            ++to;
        else
            return false;
    }
    replace(from, to, {});
    m_selection = IVec2<int>(from, from);
    return true;
}

bool LinuxKeyboardText::moveBy(int step, bool extend) {
    const IVec2<int> before = m_selection;
    int cursor;
    // Collapsing uses only the sign of the step: {4, 1} with step 1 puts the cursor at 4, not 2.
    if (!extend && m_selection.x != m_selection.y)
        cursor = step < 0 ? low() : high();
    else
        cursor = std::clamp(m_selection.y + step, 0, length());
    // When extending, the cursor may pass to the left of the anchor; low() and high() put the two
    // in order for the editing methods.
    m_selection = IVec2<int>(extend ? m_selection.x : cursor, cursor);
    return !(m_selection == before);
}

bool LinuxKeyboardText::moveToEnd(bool toEnd, bool extend) {
    const IVec2<int> before = m_selection;
    const int cursor = toEnd ? length() : 0;
    m_selection = IVec2<int>(extend ? m_selection.x : cursor, cursor);
    return !(m_selection == before);
}

void LinuxKeyboardText::replace(int from, int to, const std::vector<int32_t>& with) {
    int32_t* gap = openGap(from, to, with.size());
    // The data() of an empty vector may be null, which memcpy must not be given.
    if (!with.empty())
        std::memcpy(gap, with.data(), with.size() * sizeof(int32_t));
}

// Needs 0 <= from <= to <= length(). The caller must fill all `count` slots before the text is
// read and set the selection itself; the pointer holds only until the buffer changes again.
int32_t* LinuxKeyboardText::openGap(int from, int to, size_t count) {
    const size_t size = m_codePoints.size();
    // With 10 code points, replacing [2, 5) by one gives tail 5 and needed 8: the tail moves from
    // index 5 to 3, and slots 8 and 9 are wiped.
    const size_t tail = size - size_t(to);
    const size_t needed = size - size_t(to - from) + count;
    if (needed <= m_codePoints.capacity()) {
        // In place: the tail moves inside the one buffer, and what the text no longer covers is
        // wiped, so no copy is left anywhere.
        if (needed > size)
            m_codePoints.resize(needed);
        // Any growth is already done here, so the tail's destination lies inside the vector;
        // staying within capacity, it did not reallocate.
        int32_t* data = m_codePoints.data();
        if (tail > 0)
            std::memmove(data + from + count, data + to, tail * sizeof(int32_t));
        if (needed < size) {
            // Wiped while these slots are still elements, since shrinking the vector does not
            // clear them.
            OPENSSL_cleanse(data + needed, (size - needed) * sizeof(int32_t));
            m_codePoints.resize(needed);
        }
        return m_codePoints.data() + from;
    }
    std::vector<int32_t> next;
    next.reserve(needed);
    next.insert(next.end(), m_codePoints.begin(), m_codePoints.begin() + from);
    next.resize(size_t(from) + count);
    next.insert(next.end(), m_codePoints.begin() + to, m_codePoints.end());
    // After the swap `next` owns the old buffer and frees it on return, so it has to be wiped by
    // then.
    wipe(m_codePoints);
    m_codePoints.swap(next);
    return m_codePoints.data() + from;
}

} // namespace qen
