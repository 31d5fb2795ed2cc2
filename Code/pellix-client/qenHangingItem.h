// qen::HangingItem: the decoder of a hanging item, the small item that says which data item a
// view shows and how. Its bytes come from a signal of the application logic, so the decoder is
// bounded by the item's length and stops at the first element that does not decode; whatever it
// read before stays in force. Free of the imaging toolkit, so it is fuzzed on its own.
//
// Format: a flat run of a key (text element) and its values. "viewMode" and "slicePos": one
// integer (low 32 bits used); "origin2D": two floats and "scale2D": one float, both read and not
// used; "levelWindow": two floats (level, window); "datumGUID": one GUID. Keys come in any order,
// the last value wins; any other key is passed over alone, its values read as the next key.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

struct HangingItem {
    // The keys a view reads, in the order they are compared.
    static constexpr const char* Keys[] = {"viewMode", "slicePos",    "origin2D",
                                           "scale2D",  "levelWindow", "datumGUID"};

    int viewMode = 0;
    int slicePosition = -1;
    // Only when both floats of "levelWindow" decoded.
    bool hasLevelWindow = false;
    float level = 0;
    float window = 0;
    GUID datumGUID;

    static HangingItem decode(const Item& item) {
        HangingItem out;
        int position = 0;
        String key;
        while (item.decodeElementAsString(position, key)) {
            if (key == "viewMode" || key == "slicePos") {
                int64_t value;
                if (!item.decodeElementAsInteger(position, value))
                    break;
                (key == "viewMode" ? out.viewMode : out.slicePosition) = int(uint32_t(uint64_t(value)));
            } else if (key == "origin2D") {
                double x, y;
                if (!item.decodeElementAsFloat(position, x) || !item.decodeElementAsFloat(position, y))
                    break;
            } else if (key == "scale2D") {
                double scale;
                if (!item.decodeElementAsFloat(position, scale))
                    break;
            } else if (key == "levelWindow") {
                double level, window;
                if (!item.decodeElementAsFloat(position, level) ||
                    !item.decodeElementAsFloat(position, window))
                    break;
                out.hasLevelWindow = true;
                out.level = float(level);
                out.window = float(window);
            } else if (key == "datumGUID") {
                GUID guid;
                if (!item.decodeElementAsGUID(position, guid))
                    break;
                out.datumGUID = guid;
            }
        }
        return out;
    }

    // Whether the item holds nothing but the keys, integers, floats and GUIDs, so its text form
    // carries no other text (another text, a buffer or a nested item could hold a patient's
    // name). count receives the number of elements walked, up to the first that is not valid.
    static bool holdsOnlyKeys(const Item& item, int& count) {
        count = 0;
        bool onlyKeys = true;
        int position = 0;
        while (position < int(item.length())) {
            int next = position;
            String text;
            int64_t integer;
            double real;
            GUID guid;
            if (item.decodeElementAsString(next, text)) {
                bool known = false;
                for (const char* name : Keys)
                    known = known || text == name;
                onlyKeys = onlyKeys && known;
            } else if (!item.decodeElementAsInteger(next, integer) &&
                       !item.decodeElementAsFloat(next, real) && !item.decodeElementAsGUID(next, guid)) {
                onlyKeys = false;
                // Not a valid element: nothing after it can be read.
                if (item.decodeSkipElement(next) == position)
                    return false;
            }
            position = next;
            ++count;
        }
        return onlyKeys;
    }
};

} // namespace qen
