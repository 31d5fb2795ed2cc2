// Fuzz target for hanging items as a view restores itself from them: the input is the item's
// bytes, decoded by qen::HangingItem as the view decodes them, then checked for what the view
// logs. The decoder must stay inside the item, stop at the first element it cannot read, give
// the same answer twice, and a text form is logged only for an item of keys and numbers.
#include "core/types/qenItem.h"
#include "core/types/qenString.h"
#include "pellix-client/qenHangingItem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qen::Item item;
    if (size > 1 << 20 || !item.setData(data, uint32_t(size)))
        return 0;
    const qen::HangingItem first = qen::HangingItem::decode(item);
    const qen::HangingItem second = qen::HangingItem::decode(item);
    if (first.viewMode != second.viewMode || first.slicePosition != second.slicePosition ||
        first.hasLevelWindow != second.hasLevelWindow || !(first.datumGUID == second.datumGUID))
        std::abort();
    if (!first.hasLevelWindow && (first.level != 0 || first.window != 0))
        std::abort();

    int count = 0;
    if (qen::HangingItem::holdsOnlyKeys(item, count)) {
        // Every element was walked: at least one byte each.
        if (size_t(count) > size)
            std::abort();
        const qen::String text = item.asString();
        (void)text;
    }
    return 0;
}
