// qen::LinuxKeyboardText: code-point editing of the desktop keyboard's buffer, wiping what it
// lets go.
#include "glue-linux/qenLinuxKeyboardText.h"

#include "core/types/qenWipe.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace qen {

namespace {

// The whole capacity: a buffer that shrank keeps its longer past after its end.
void wipe(std::vector<int32_t>& values) {
    if (values.capacity() > 0)
        OPENSSL_cleanse(values.data(), values.capacity() * sizeof(int32_t));
}

void writeCodePointsUtf8(const int32_t* from, const int32_t* to, String& out) {
    wipeString(out);
    out.reserve(size_t(to - from) * 4);
    for (; from != to; ++from)
        out.utf8_append(*from);
}

void parse(const char* utf8, std::vector<int32_t>& out) {
    String source(utf8 ? utf8 : "");
    // Never more code points than bytes: no growth leaves a copy behind in freed memory.
    out.reserve(out.size() + source.size());
    String::const_iterator it = source.begin();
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
    const int n = length();
    m_selection = IVec2<int>(std::clamp(selection.x, 0, n), std::clamp(selection.y, 0, n));
}

void LinuxKeyboardText::clear() {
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
    std::vector<int32_t> typed;
    parse(utf8, typed);
    if (typed.empty())
        return false;
    const int at = low();
    replace(at, high(), typed);
    const int cursor = at + int(typed.size());
    wipe(typed);
    m_selection = IVec2<int>(cursor, cursor);
    return true;
}

bool LinuxKeyboardText::erase(bool backward) {
    int from = low();
    int to = high();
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
    if (!extend && m_selection.x != m_selection.y)
        cursor = step < 0 ? low() : high();
    else
        cursor = std::clamp(m_selection.y + step, 0, length());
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
    std::vector<int32_t> next;
    next.reserve(m_codePoints.size() - size_t(to - from) + with.size());
    next.insert(next.end(), m_codePoints.begin(), m_codePoints.begin() + from);
    next.insert(next.end(), with.begin(), with.end());
    next.insert(next.end(), m_codePoints.begin() + to, m_codePoints.end());
    wipe(m_codePoints);
    m_codePoints.swap(next);
}

} // namespace qen
