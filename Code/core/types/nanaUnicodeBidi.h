// nana::unicode_bidi: a simplified Unicode Bidirectional Algorithm over one line of text.
//
// linestr() resolves explicit embeddings, weak and neutral types and implicit levels, and
// returns the line's runs in visual order. Characters inside a run are not reordered: a run
// with an odd level is drawn right to left by its caller. The classes of the characters come
// from nana::bidi_charmap (nanaBidiCharmap.h).
#pragma once

#include <cstddef>
#include <vector>

namespace nana {

class unicode_bidi {
public:
    // Internal class codes: the group sits in the high bits (0x0000 strong, 0x1000 weak,
    // 0x2000 neutral).
    // clang-format off
    enum class bidi_char : unsigned {
        L = 0x0000, LRE, LRO, R, AL, RLE, RLO,
        PDF = 0x1000, EN, ES, ET, AN, CS, NSM, BN,
        B = 0x2000, S, WS, ON
    };
    // clang-format on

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
    // the runs in visual order, left to right. A length of 0 gives no run. Linear in the
    // length, however deep or unbalanced the embeddings are.
    void linestr(const wchar_t* text, unsigned long length, std::vector<entity>& output);

private:
    // A node of the reordering tree: a run (leaf) or a group of runs whose lowest level is
    // `level`; children are chained through `next`.
    struct ReorderNode {
        std::size_t next;
        std::size_t first;
        std::size_t last;
        unsigned level;
    };

    void splitRuns(const wchar_t* text, unsigned long length);
    void reorder(std::vector<entity>& output);

    std::vector<entity> m_levels;         // the runs in logical order, reused by every phase
    std::vector<remember> m_saved;        // embedding states saved by the open embeddings
    std::vector<ReorderNode> m_nodes;     // scratch of the reordering
    std::vector<std::size_t> m_nodeStack; // scratch of the reordering
};

} // namespace nana
