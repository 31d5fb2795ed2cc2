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
#include <cstring>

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
        while (const char* key = item.decodeElementAsCStr(position)) {
            if (std::strcmp(key, "viewMode") == 0 || std::strcmp(key, "slicePos") == 0) {
                int64_t value;
                if (!item.decodeElementAsInteger(position, value))
                    break;
                (key[0] == 'v' ? out.viewMode : out.slicePosition) = int(uint32_t(uint64_t(value)));
            } else if (std::strcmp(key, "origin2D") == 0) {
                double x, y;
                if (!item.decodeElementAsFloat(position, x) || !item.decodeElementAsFloat(position, y))
                    break;
            } else if (std::strcmp(key, "scale2D") == 0) {
                double scale;
                if (!item.decodeElementAsFloat(position, scale))
                    break;
            } else if (std::strcmp(key, "levelWindow") == 0) {
                double level, window;
                if (!item.decodeElementAsFloat(position, level) ||
                    !item.decodeElementAsFloat(position, window))
                    break;
                out.hasLevelWindow = true;
                out.level = float(level);
                out.window = float(window);
            } else if (std::strcmp(key, "datumGUID") == 0) {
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
            const int start = position;
            if (const char* text = item.decodeElementAsCStr(position)) {
                bool known = false;
                for (const char* name : Keys)
                    known = known || std::strcmp(text, name) == 0;
                onlyKeys = onlyKeys && known;
            } else {
                // The element is read whole (or found invalid) before its tag is trusted.
                if (item.decodeSkipElement(position) == start)
                    return false;
                switch (item.data()[start]) {
                case Item::TagInteger64:
                case Item::TagInteger32:
                case Item::TagInteger16:
                case Item::TagInteger8:
                case Item::TagFloat:
                case Item::TagGUID:
                    break;
                default:
                    onlyKeys = false;
                }
            }
            ++count;
        }
        return onlyKeys;
    }
};

} // namespace qen
