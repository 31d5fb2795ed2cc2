// nana::bidi_charmap: the bidirectional class of a UTF-16 code unit.
//
// The classifier behind nana::unicode_bidi (nanaUnicodeBidi.h). Its data is generated from the
// Unicode Character Database by Tools/generate-bidi-table.py into nanaBidiCharmapTable.h.
#pragma once

namespace nana {

class bidi_charmap {
public:
    // Class numbers, in the order of the Unicode Bidi_Class names.
    // clang-format off
    enum bidi_category : unsigned {
        L, LRE, LRO, R, AL, RLE, RLO, PDF, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON
    };
    // clang-format on
    // The class number (0 to 18) of a code point. The isolate controls U+2066..U+2069 are BN,
    // surrogate code units are L and every value above U+FFFF (or below 0) is ON. Pure and
    // needs no initialisation.
    static bidi_category bidi_char_type(wchar_t ch);
};

} // namespace nana
