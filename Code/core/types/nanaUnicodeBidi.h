// nana::unicode_bidi: a simplified Unicode Bidirectional Algorithm over one line of text.
//
// linestr() resolves explicit embeddings, weak and neutral types and implicit levels, and
// returns the line's runs in visual order. Characters inside a run are not reordered: a run
// with an odd level is drawn right to left by its caller. The classes of the characters come
// from nana::bidi_charmap (nanaBidiCharmap.h).
#pragma once

#include <vector>

namespace nana {

class unicode_bidi {
public:
    // Internal class codes: the group sits in the high bits (0x0000 strong, 0x1000 weak,
    // 0x2000 neutral).
    enum class bidi_char : unsigned {
        L = 0x0000, LRE, LRO, R, AL, RLE, RLO,
        PDF = 0x1000, EN, ES, ET, AN, CS, NSM, BN,
        B = 0x2000, S, WS, ON
    };

    struct entity {
        const wchar_t* begin; // first character of the run in the caller's text
        const wchar_t* end;   // one past its last character
        bidi_char type;       // resolved class: L, R, EN or AN, rarely another weak code
        unsigned level;       // embedding level: even left to right, odd right to left
    };

    struct remember {
        unsigned level;
        int directional_override; // 0 none, 1 right to left, 2 left to right
    };

    // Analyses `length` characters (UTF-16 code units in wchar_t) and replaces `output` with
    // the runs in visual order, left to right. A length of 0 gives no run.
    void linestr(const wchar_t* text, unsigned long length, std::vector<entity>& output);

private:
    std::vector<entity> m_levels; // the runs in logical order, reused by every phase
};

} // namespace nana
