// nana::unicode_bidi: the eight steps of the line analysis, all on the list of runs.
//
// Runs (not characters) carry the resolution; every step is one linear pass over them, and
// the reordering builds a tree of nested level groups so that deep embeddings stay linear.
#include "core/types/nanaUnicodeBidi.h"

#include "core/types/nanaBidiCharmap.h"

#include <algorithm>
#include <iterator>

namespace nana {

namespace {

using bidi_char = unicode_bidi::bidi_char;
using entity = unicode_bidi::entity;

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Internal codes of the class numbers 0 to 18.
constexpr bidi_char internalCodes[] = {
    bidi_char::L,   bidi_char::LRE, bidi_char::LRO, bidi_char::R,   bidi_char::AL,
    bidi_char::RLE, bidi_char::RLO, bidi_char::PDF, bidi_char::EN,  bidi_char::ES,
    bidi_char::ET,  bidi_char::AN,  bidi_char::CS,  bidi_char::NSM, bidi_char::BN,
    bidi_char::B,   bidi_char::S,   bidi_char::WS,  bidi_char::ON,
};
static_assert(std::size(internalCodes) == bidi_charmap::ON + 1);

constexpr wchar_t kLRE = 0x202A;
constexpr wchar_t kRLE = 0x202B;
constexpr wchar_t kPDF = 0x202C;
constexpr wchar_t kLRO = 0x202D;
constexpr wchar_t kRLO = 0x202E;

bool isOdd(unsigned level) {
    return (level & 1u) != 0;
}

// The direction a level starts with: R for an odd level, else L.
bidi_char startType(unsigned level) {
    return isOdd(level) ? bidi_char::R : bidi_char::L;
}

bool isNeutral(bidi_char type) {
    return (static_cast<unsigned>(type) & 0xF000u) == 0x2000u;
}

// Step 1: R or AL first gives 1, L first or no strong character 0.
unsigned paragraphLevel(const wchar_t* text, const wchar_t* end) {
    for (const wchar_t* p = text; p != end; ++p) {
        switch (bidi_charmap::bidi_char_type(*p)) {
        case bidi_charmap::L:
            return 0;
        case bidi_charmap::R:
        case bidi_charmap::AL:
            return 1;
        default:
            break;
        }
    }
    return 0;
}

// Step 3: AL becomes R, EN after AL becomes AN, NSM takes the type before it.
void resolveWeakFirst(std::vector<entity>& runs) {
    bidi_char previous = startType(runs.front().level);
    bool afterArabic = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        entity& run = runs[i];
        if (i > 0 && run.level != runs[i - 1].level)
            previous = startType(run.level);
        switch (run.type) {
        case bidi_char::AL:
            run.type = bidi_char::R;
            afterArabic = true;
            break;
        case bidi_char::L:
        case bidi_char::R:
            afterArabic = false;
            break;
        case bidi_char::EN:
            if (afterArabic)
                run.type = bidi_char::AN;
            break;
        case bidi_char::NSM:
            run.type = previous;
            break;
        default:
            break;
        }
        previous = run.type;
    }
}

// Step 4: separators between numbers and terminators next to European numbers. The previous
// run is read after this pass, the next one still as the first pass left it.
void resolveWeakSecond(std::vector<entity>& runs) {
    const std::size_t count = runs.size();
    // Terminator runs not yet resolved are always the ones right before the current run.
    std::size_t pendingFirst = npos;
    auto settlePending = [&](std::size_t end, bidi_char type) {
        for (std::size_t k = pendingFirst; k < end; ++k)
            runs[k].type = type;
        pendingFirst = npos;
    };
    for (std::size_t i = 0; i < count; ++i) {
        entity& run = runs[i];
        const bool hasNeighbours = i > 0 && i + 1 < count;
        switch (run.type) {
        case bidi_char::EN:
            if (pendingFirst != npos)
                settlePending(i, bidi_char::EN);
            break;
        case bidi_char::ES:
            run.type = hasNeighbours && runs[i - 1].type == bidi_char::EN && runs[i + 1].type == bidi_char::EN
                           ? bidi_char::EN
                           : bidi_char::ON;
            break;
        case bidi_char::CS: {
            const bidi_char before = hasNeighbours ? runs[i - 1].type : bidi_char::ON;
            const bool number = before == bidi_char::EN || before == bidi_char::AN;
            run.type = hasNeighbours && number && runs[i + 1].type == before ? before : bidi_char::ON;
            break;
        }
        case bidi_char::ET:
            if (i > 0 && runs[i - 1].type == bidi_char::EN)
                run.type = bidi_char::EN;
            else if (pendingFirst == npos)
                pendingFirst = i;
            break;
        default:
            break;
        }
        if (run.type != bidi_char::ET && pendingFirst != npos)
            settlePending(i, bidi_char::ON);
    }
    if (pendingFirst != npos)
        settlePending(count, bidi_char::ON);
}

// Step 5: European numbers after a left-to-right strong direction become L.
void resolveWeakThird(std::vector<entity>& runs) {
    bidi_char lastStrong = startType(runs.front().level);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        entity& run = runs[i];
        if (run.type == bidi_char::L || run.type == bidi_char::R) {
            lastStrong = run.type;
            continue;
        }
        if (i > 0 && run.level != runs[i - 1].level)
            lastStrong = startType(run.level);
        if (run.type == bidi_char::EN && lastStrong == bidi_char::L)
            run.type = bidi_char::L;
    }
}

// Numbers count as R beside neutrals.
bidi_char neutralContext(bidi_char type) {
    return type == bidi_char::EN || type == bidi_char::AN ? bidi_char::R : type;
}

// Step 6: each maximal sequence of neutral runs takes the type of both sides when they agree,
// else the direction of its first run's level.
void resolveNeutrals(std::vector<entity>& runs) {
    const std::size_t count = runs.size();
    const bidi_char endOfLine = startType(runs.front().level);
    std::size_t i = 0;
    while (i < count) {
        if (!isNeutral(runs[i].type)) {
            ++i;
            continue;
        }
        const std::size_t first = i;
        std::size_t end = i + 1;
        while (end < count && isNeutral(runs[end].type))
            ++end;
        const unsigned level = runs[first].level;

        bidi_char left =
            first == 0 || runs[first - 1].level != level ? startType(level) : runs[first - 1].type;
        bidi_char right = endOfLine;
        if (end < count) {
            if (runs[end].level == level) {
                right = runs[end].type;
            } else {
                // The first run after the sequence's first one on another level; it lies at
                // or before `end`, so this scan stays within the sequence.
                std::size_t k = first + 1;
                while (k < count && runs[k].level == level)
                    ++k;
                if (k < count)
                    right = runs[k].type;
            }
        }
        left = neutralContext(left);
        right = neutralContext(right);
        const bidi_char resolved = left == right ? left : startType(level);
        for (std::size_t k = first; k < end; ++k)
            runs[k].type = resolved;
        i = end;
    }
}

// Step 7: implicit levels.
void resolveImplicit(std::vector<entity>& runs) {
    for (entity& run : runs) {
        const bool odd = isOdd(run.level);
        switch (run.type) {
        case bidi_char::L:
            if (odd)
                ++run.level;
            break;
        case bidi_char::R:
            if (!odd)
                ++run.level;
            break;
        case bidi_char::EN:
        case bidi_char::AN:
            run.level += odd ? 1 : 2;
            break;
        default:
            break;
        }
    }
}

} // namespace

void unicode_bidi::linestr(const wchar_t* text, unsigned long length, std::vector<entity>& output) {
    output.clear();
    if (length == 0)
        return;
    splitRuns(text, length);
    if (m_levels.empty()) // only embedding controls
        return;
    resolveWeakFirst(m_levels);
    resolveWeakSecond(m_levels);
    resolveWeakThird(m_levels);
    resolveNeutrals(m_levels);
    resolveImplicit(m_levels);
    reorder(output);
}

// Steps 1 and 2: the paragraph level, then runs of one class at one level, with the
// explicit embeddings applied. The saved states live on the heap, so any depth works.
void unicode_bidi::splitRuns(const wchar_t* text, unsigned long length) {
    const wchar_t* const end = text + length;
    m_levels.clear();
    m_saved.clear();
    remember state{paragraphLevel(text, end), 0};
    bool open = false;
    for (const wchar_t* p = text; p != end; ++p) {
        const wchar_t ch = *p;
        if (ch == kLRE || ch == kRLE || ch == kLRO || ch == kRLO) {
            m_saved.push_back(state);
            open = false;
            const unsigned parity = state.level % 2;
            const bool leftToRight = ch == kLRE || ch == kLRO;
            state.level = leftToRight ? state.level + 2 - parity : state.level + 1 + parity;
            state.directional_override = ch == kLRO ? 2 : ch == kRLO ? 1 : 0;
            continue;
        }
        if (ch == kPDF) {
            if (!m_saved.empty()) {
                open = false;
                state = m_saved.back();
                m_saved.pop_back();
            } else if (open) {
                m_levels.back().end = p + 1; // ignored, but kept inside the open run
            }
            continue;
        }
        const bidi_char type = internalCodes[bidi_charmap::bidi_char_type(ch)];
        if (open && m_levels.back().type == type) {
            m_levels.back().end = p + 1;
        } else {
            m_levels.push_back({p, p + 1, type, state.level});
            open = true;
        }
    }
}

// Step 8. Reversing, for every level i from the highest down to 1, each maximal group of
// runs at level i or more costs runs x levels. The same order comes from a tree: a node
// holds a maximal group whose lowest level is its own, and its children are its runs of that
// level and the nodes of the higher groups inside it. A node at level m sits inside its
// parent's group at level p and is reversed once for each level p+1..m, after its children
// were ordered; the reversals along the path telescope, so a node lists its children in
// reverse exactly when its own level is odd.
void unicode_bidi::reorder(std::vector<entity>& output) {
    const std::size_t count = m_levels.size();
    const bool flat =
        std::all_of(m_levels.begin(), m_levels.end(), [](const entity& run) { return run.level == 0; });
    if (flat) {
        output.assign(m_levels.begin(), m_levels.end());
        return;
    }

    // Nodes 0..count-1 are the runs themselves; the root (level 0, never reversed) follows.
    m_nodes.clear();
    for (const entity& run : m_levels)
        m_nodes.push_back({npos, npos, npos, run.level});
    auto addNode = [&](unsigned level) {
        m_nodes.push_back({npos, npos, npos, level});
        return m_nodes.size() - 1;
    };
    auto append = [&](std::size_t parent, std::size_t child) {
        if (m_nodes[parent].first == npos)
            m_nodes[parent].first = child;
        else
            m_nodes[m_nodes[parent].last].next = child;
        m_nodes[parent].last = child;
    };
    const std::size_t root = addNode(0);

    // The open nodes, their levels strictly rising from the root.
    m_nodeStack.clear();
    m_nodeStack.push_back(root);
    for (std::size_t j = 0; j < count; ++j) {
        const unsigned level = m_levels[j].level;
        while (m_nodes[m_nodeStack.back()].level > level) {
            const std::size_t closed = m_nodeStack.back();
            m_nodeStack.pop_back();
            if (m_nodes[m_nodeStack.back()].level < level) {
                // The closed group lies inside a group of this run's level that began with it.
                const std::size_t group = addNode(level);
                append(group, closed);
                m_nodeStack.push_back(group);
            } else {
                append(m_nodeStack.back(), closed);
            }
        }
        if (m_nodes[m_nodeStack.back()].level < level)
            m_nodeStack.push_back(addNode(level));
        append(m_nodeStack.back(), j);
    }
    while (m_nodeStack.size() > 1) {
        const std::size_t closed = m_nodeStack.back();
        m_nodeStack.pop_back();
        append(m_nodeStack.back(), closed);
    }

    // Walk the tree depth first with an explicit stack, which now holds just the root;
    // children are pushed so that they pop in the order their node lists them.
    output.resize(count);
    std::size_t written = 0;
    while (!m_nodeStack.empty()) {
        const std::size_t node = m_nodeStack.back();
        m_nodeStack.pop_back();
        if (node < count) {
            output[written++] = m_levels[node];
            continue;
        }
        const std::size_t mark = m_nodeStack.size();
        for (std::size_t child = m_nodes[node].first; child != npos; child = m_nodes[child].next)
            m_nodeStack.push_back(child);
        if (!isOdd(m_nodes[node].level))
            std::reverse(m_nodeStack.begin() + static_cast<std::ptrdiff_t>(mark), m_nodeStack.end());
    }
}

} // namespace nana
