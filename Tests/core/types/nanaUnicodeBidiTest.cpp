// nana::unicode_bidi: resolved classes, levels and the visual order of the runs of a line,
// including deep and unbalanced embeddings and a check of the reordering against the
// level-by-level reversal it replaces.
#include "core/types/nanaUnicodeBidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using T = nana::unicode_bidi::bidi_char;

// A run as offsets into the analysed text, so expectations can be written as numbers.
struct RunAt {
    std::size_t begin;
    std::size_t end;
    T type;
    unsigned level;
    bool operator==(const RunAt&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RunAt& run) {
    return os << "{" << run.begin << ", " << run.end << ", 0x" << std::hex << static_cast<unsigned>(run.type)
              << std::dec << ", " << run.level << "}";
}

constexpr wchar_t kLRE = 0x202A;
constexpr wchar_t kRLE = 0x202B;
constexpr wchar_t kPDF = 0x202C;

std::vector<RunAt> analyse(nana::unicode_bidi& bidi, const std::wstring& text) {
    // A stale entry proves that the output is replaced, not appended to.
    std::vector<nana::unicode_bidi::entity> output{{nullptr, nullptr, T::ON, 99}};
    bidi.linestr(text.data(), text.size(), output);
    std::vector<RunAt> runs;
    for (const auto& entity : output)
        runs.push_back({static_cast<std::size_t>(entity.begin - text.data()),
                        static_cast<std::size_t>(entity.end - text.data()), entity.type, entity.level});
    return runs;
}

std::vector<RunAt> analyse(const std::wstring& text) {
    nana::unicode_bidi bidi;
    return analyse(bidi, text);
}

struct LineCase {
    const char* name;
    std::wstring text;
    std::vector<RunAt> visual;
};

void expectLines(const std::vector<LineCase>& cases) {
    for (const LineCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(analyse(row.text), row.visual);
    }
}

TEST(UnicodeBidiTest, ResolvesWeakAndNeutralTypes) {
    expectLines({
        {"Hebrew only", L"\u05D0\u05D1\u05D2", {{0, 3, T::R, 1}}},
        {"spaces between Latin and Hebrew take the embedding direction",
         L"abc \u05D0\u05D1 def",
         {{0, 3, T::L, 0}, {3, 4, T::L, 0}, {4, 6, T::R, 1}, {6, 7, T::L, 0}, {7, 10, T::L, 0}}},
        {"digits after Arabic become AN left of the letters",
         L"\u0627\u0644 123",
         {{3, 6, T::AN, 2}, {2, 3, T::R, 1}, {0, 2, T::R, 1}}},
        {"plus between digits in a right-to-left line",
         L"\u05D0\u05D1 1+2",
         {{3, 4, T::EN, 2}, {4, 5, T::EN, 2}, {5, 6, T::EN, 2}, {2, 3, T::R, 1}, {0, 2, T::R, 1}}},
        {"plus between digits without strong characters",
         L"1+2",
         {{0, 1, T::L, 0}, {1, 2, T::L, 0}, {2, 3, T::L, 0}}},
        {"comma between Arabic numbers",
         L"\u0627 1,2",
         {{2, 3, T::AN, 2}, {3, 4, T::AN, 2}, {4, 5, T::AN, 2}, {1, 2, T::R, 1}, {0, 1, T::R, 1}}},
        {"percent after digits",
         L"\u05D0 50%",
         {{2, 4, T::EN, 2}, {4, 5, T::EN, 2}, {1, 2, T::R, 1}, {0, 1, T::R, 1}}},
        {"percent before digits",
         L"\u05D0 %5",
         {{2, 3, T::EN, 2}, {3, 4, T::EN, 2}, {1, 2, T::R, 1}, {0, 1, T::R, 1}}},
        {"percent before a letter",
         L"\u05D0 %a",
         {{3, 4, T::L, 2}, {2, 3, T::R, 1}, {1, 2, T::R, 1}, {0, 1, T::R, 1}}},
        {"combining mark takes the type before it",
         L"\u05D0\u0300a",
         {{2, 3, T::L, 2}, {1, 2, T::R, 1}, {0, 1, T::R, 1}}},
    });
}

// Where the level changes, the weak and neutral rules start again from the direction of the
// new level instead of carrying the types of the other level over.
TEST(UnicodeBidiTest, RestartsFromTheLevelDirectionWhereTheLevelChanges) {
    expectLines({
        {"mark opening an embedding", L"a\u202B\u0300\u202C", {{0, 1, T::L, 0}, {2, 3, T::R, 1}}},
        {"digits opening an embedding after Latin", L"a\u202B1\u202C", {{0, 1, T::L, 0}, {2, 3, T::EN, 2}}},
        {"terminators on two levels before digits",
         L"%\u202B%\u202C1",
         {{0, 1, T::L, 0}, {2, 3, T::EN, 2}, {4, 5, T::L, 0}}},
        {"space ending the line takes the first run's direction",
         L"\u202Ba ",
         {{2, 3, T::R, 1}, {1, 2, T::L, 2}}},
    });
}

TEST(UnicodeBidiTest, AppliesExplicitEmbeddingsWithoutOverride) {
    expectLines({
        {"override keeps class L in a left-to-right paragraph", L"\u202Eabc", {{1, 4, T::L, 2}}},
        {"override after Latin", L"ab\u202Ecd", {{0, 2, T::L, 0}, {3, 5, T::L, 2}}},
        {"RLE inside RLE",
         L"x\u202B\u05D0\u202B\u05D1\u202C\u202Cy",
         {{0, 1, T::L, 0}, {4, 5, T::R, 3}, {2, 3, T::R, 1}, {7, 8, T::L, 0}}},
        {"RLO inside RLE",
         L"x\u202B\u05D0\u202E\u05D1\u202C\u202Cy",
         {{0, 1, T::L, 0}, {4, 5, T::R, 3}, {2, 3, T::R, 1}, {7, 8, T::L, 0}}},
        {"LRE inside a right-to-left paragraph",
         L"\u05D0\u202Aab\u202C\u05D1",
         {{5, 6, T::R, 1}, {2, 4, T::L, 2}, {0, 1, T::R, 1}}},
        {"embedding left open ends with the line", L"a\u202Bb", {{0, 1, T::L, 0}, {2, 3, T::L, 2}}},
        {"embedding controls only", L"\u202B\u202A\u202C", {}},
    });
}

TEST(UnicodeBidiTest, KeepsPdfWithoutSavedStateInsideTheOpenRun) {
    expectLines({
        {"right-to-left paragraph", L"\u05D0\u202C\u05D1", {{0, 3, T::R, 1}}},
        {"left-to-right paragraph", L"a\u202Cb", {{0, 3, T::L, 0}}},
        {"at the end", L"ab\u202C", {{0, 3, T::L, 0}}},
        {"before any run", L"\u202Cab", {{1, 3, T::L, 0}}},
        {"after the embeddings were closed",
         L"a\u202Bb\u202C\u202Cc",
         {{0, 1, T::L, 0}, {2, 3, T::L, 2}, {5, 6, T::L, 0}}},
    });
}

TEST(UnicodeBidiTest, GivesNoRunForEmptyText) {
    nana::unicode_bidi bidi;
    std::vector<nana::unicode_bidi::entity> output{{nullptr, nullptr, T::ON, 1}};
    bidi.linestr(nullptr, 0, output);
    EXPECT_TRUE(output.empty());
    EXPECT_TRUE(analyse(bidi, L"").empty());
}

// Runs alternate RLE + Hebrew and LRE + Latin, so run k sits on level k + 1. Every group
// of levels above k starts at run k; the runs of odd k end up left to right in front, the
// runs of even k right to left behind them.
TEST(UnicodeBidiTest, ResolvesTenThousandNestedEmbeddings) {
    constexpr std::size_t depth = 10000;
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed by as many PDFs" : "left open");
        std::wstring text = L"a";
        std::vector<RunAt> nested;
        for (std::size_t k = 0; k < depth; ++k) {
            const bool even = k % 2 == 0;
            text += even ? kRLE : kLRE;
            nested.push_back(
                {text.size(), text.size() + 1, even ? T::R : T::L, static_cast<unsigned>(k + 1)});
            text += even ? L'\u05D0' : L'b';
        }
        std::vector<RunAt> expected{{0, 1, T::L, 0}};
        for (std::size_t k = 1; k < depth; k += 2)
            expected.push_back(nested[k]);
        for (std::size_t k = depth; k-- > 0;)
            if (k % 2 == 0)
                expected.push_back(nested[k]);
        if (closed) {
            text.append(depth, kPDF);
            expected.push_back({text.size(), text.size() + 1, T::L, 0});
            text += L'c';
        }
        EXPECT_EQ(analyse(text), expected);
    }
}

TEST(UnicodeBidiTest, IgnoresTenThousandLonePdfs) {
    constexpr std::size_t count = 10000;
    const std::wstring pdfs(count, kPDF);
    expectLines({
        {"left-to-right",
         L"a" + pdfs + L"\u05D0",
         {{0, count + 1, T::L, 0}, {count + 1, count + 2, T::R, 1}}},
        {"right-to-left",
         L"\u05D0" + pdfs + L"b",
         {{count + 1, count + 2, T::L, 2}, {0, count + 1, T::R, 1}}},
        {"before any run", pdfs + L"a", {{count, count + 1, T::L, 0}}},
    });
}

// The reordering as the algorithm states it: for each level i from the highest down to 1,
// reverse every maximal group of runs at level i or more.
std::vector<RunAt> reverseLevelByLevel(const std::vector<RunAt>& logical) {
    std::vector<RunAt> visual = logical;
    unsigned highest = 0;
    for (const RunAt& run : logical)
        highest = std::max(highest, run.level);
    for (unsigned i = highest; i >= 1; --i) {
        std::size_t k = 0;
        while (k < logical.size()) {
            if (logical[k].level < i) {
                ++k;
                continue;
            }
            std::size_t end = k;
            while (end < logical.size() && logical[end].level >= i)
                ++end;
            std::reverse(visual.begin() + static_cast<std::ptrdiff_t>(k),
                         visual.begin() + static_cast<std::ptrdiff_t>(end));
            k = end;
        }
    }
    return visual;
}

// A line whose runs end on the given levels: an anchor letter fixes the paragraph level,
// embeddings climb one level at a time, PDFs go back down, an empty LRE + PDF pair splits two
// runs on one level, and each run is one letter whose direction matches its level, so no
// rule changes its type or level.
std::wstring lineWithLevels(unsigned paragraph, const std::vector<unsigned>& levels,
                            std::vector<RunAt>& logical) {
    std::wstring text(1, paragraph % 2 ? L'\u05D0' : L'a');
    logical = {{0, 1, paragraph % 2 ? T::R : T::L, paragraph}};
    std::vector<unsigned> open{paragraph};
    for (const unsigned level : levels) {
        const bool sameLevel = open.back() == level;
        while (open.back() > level) {
            text += kPDF;
            open.pop_back();
        }
        while (open.back() < level) {
            text += open.back() % 2 ? kLRE : kRLE;
            open.push_back(open.back() + 1);
        }
        if (sameLevel) {
            text += kLRE;
            text += kPDF;
        }
        logical.push_back({text.size(), text.size() + 1, level % 2 ? T::R : T::L, level});
        text += level % 2 ? L'\u05D0' : L'a';
    }
    return text;
}

TEST(UnicodeBidiTest, ReordersLikeLevelByLevelReversal) {
    std::mt19937 random(20240611);
    nana::unicode_bidi bidi; // reused on purpose: no state may leak from one line to the next
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const unsigned paragraph = random() % 2;
        const unsigned spans[] = {1, 2, 4, 9, 40};
        const unsigned span = spans[random() % std::size(spans)];
        std::vector<unsigned> levels(1 + random() % 40);
        for (unsigned& level : levels)
            level = paragraph + random() % (span + 1);

        std::vector<RunAt> logical;
        const std::wstring text = lineWithLevels(paragraph, levels, logical);
        SCOPED_TRACE(testing::Message() << "iteration " << iteration);
        ASSERT_EQ(analyse(bidi, text), reverseLevelByLevel(logical));
    }
}

} // namespace
