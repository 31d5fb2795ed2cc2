// nana::bidi_charmap: looks a code unit up in the generated class table.
//
// The first 192 values index a byte table; the rest are found by a binary search over the
// sorted ranges that are not L, so nothing is built at start-up.
#include "core/types/nanaBidiCharmap.h"

#include "core/types/nanaBidiCharmapTable.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace nana {

bidi_charmap::bidi_category bidi_charmap::bidi_char_type(wchar_t ch) {
    // wchar_t is signed here: a negative value becomes huge and falls into the ON branch.
    const auto value = static_cast<std::uint32_t>(ch);
    if (value < std::size(bidi_table::low))
        return static_cast<bidi_category>(bidi_table::low[value]);
    if (value > 0xFFFF)
        return ON;
    // The first range that ends at or after the value is the only one that may hold it.
    const auto* found =
        std::lower_bound(std::begin(bidi_table::ranges), std::end(bidi_table::ranges), value,
                         [](const bidi_table::range& r, std::uint32_t v) { return r.last < v; });
    if (found != std::end(bidi_table::ranges) && found->first <= value)
        return static_cast<bidi_category>(found->category);
    return L;
}

} // namespace nana
