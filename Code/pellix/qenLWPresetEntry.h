// qen::LWPresetEntry: one named level/window preset of the device, and the layout of the whole
// preset list in the local database. Under the list's root key, child INT(i) holds the i-th preset
// as three children: STR "presetName" (a string), STR "level" and STR "window" (doubles). Integer
// elements compare numerically, so the children come back in list order.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenString.h"

namespace qen {

class Item;

class LWPresetEntry {
public:
    LWPresetEntry() = default;
    LWPresetEntry(float level, float window, const String& name)
        : level(level)
        , window(window)
        , presetName(name) {}
    // Reads the three children of key (bound to a store). A child that is missing or of another
    // kind leaves its field at the default (empty name, 0); a level or window that is no finite
    // float reads as 0 with one warning line, so a preset is never applied as NaN or infinity.
    explicit LWPresetEntry(const Item& key);

    // Writes the three children under key in one transaction; the ancestors appear with it.
    void store(const Item& key) const;

    float level = 0;
    float window = 0;
    String presetName;
};

namespace lwpresets {

// Appends one preset per child of root, in key order; nothing when root is not stored. Children
// whose own key is missing (only their descendants are stored) are read all the same.
void read(const Item& root, List<LWPresetEntry>& out);
// Replaces the stored list under root by presets in one transaction; an empty list leaves no
// key at all, not even root.
void write(const Item& root, const List<LWPresetEntry>& presets);
// A value a preset may hold: v when it is a finite float, else 0 with one warning line naming
// what.
float finiteOrZero(double v, const char* what);

} // namespace lwpresets

} // namespace qen
