// qen::LWPresetEntry and the preset list's store layout: reading and writing the "lwpresets"
// subtree of the logic's local database.
#include "pellix/qenLWPresetEntry.h"

#include "core/db/qenStore.h"
#include "core/system/qenLogging.h"
#include "core/types/qenItem.h"

#include <cmath>
#include <limits>

namespace qen {

namespace {

Item childKey(const Item& key, const char* name) {
    Item child = key;
    child.addString(name);
    return child;
}

// The first element of the value under key, decoded as a double; false when missing or of
// another kind (an integer element included).
bool fetchDouble(const Item& key, double& out) {
    const Item* value = key.fetch();
    int pos = 0;
    return value && value->decodeElementAsFloat(pos, out);
}

} // namespace

LWPresetEntry::LWPresetEntry(const Item& key) {
    if (const Item* value = childKey(key, "presetName").fetch()) {
        int pos = 0;
        String name;
        if (value->decodeElementAsString(pos, name))
            presetName = std::move(name);
    }
    double v = 0;
    if (fetchDouble(childKey(key, "level"), v))
        level = lwpresets::finiteOrZero(v, "level");
    if (fetchDouble(childKey(key, "window"), v))
        window = lwpresets::finiteOrZero(v, "window");
}

void LWPresetEntry::store(const Item& key) const {
    key.begin();
    Item value;
    value.addString(presetName);
    childKey(key, "presetName").store(value);
    value.clear();
    value.addFloat(double(level));
    childKey(key, "level").store(value);
    value.clear();
    value.addFloat(double(window));
    childKey(key, "window").store(value);
    key.commit();
}

namespace lwpresets {

float finiteOrZero(double v, const char* what) {
    const double limit = double(std::numeric_limits<float>::max());
    if (std::isfinite(v) && std::fabs(v) <= limit)
        return float(v);
    QEN_LOG_WARNING << "[PELLIX] level/window preset " << what << " is no finite number, 0 taken";
    return 0;
}

void read(const Item& root, List<LWPresetEntry>& out) {
    if (!root.getStore())
        return;
    const int depth = root.depth();
    Item key;
    if (!root.child(key))
        return;
    for (;;) {
        // A stray descendant stands for its missing child key. A child whose own element is no
        // valid element cannot be stepped over reliably: reading ends there.
        key.reduceDepthTo(depth + 1);
        if (key.depth() != depth + 1)
            return;
        out.emplace_back(key);
        Item following;
        if (!key.next(following))
            return;
        // Keys only ever grow, so a damaged store cannot keep the walk going round.
        following.reduceDepthTo(depth + 1);
        if (Item::compare(following, key) <= 0)
            return;
        key = std::move(following);
    }
}

void write(const Item& root, const List<LWPresetEntry>& presets) {
    if (!root.getStore())
        return;
    root.begin();
    root.remove();
    int64_t i = 0;
    for (const LWPresetEntry& preset : presets) {
        Item key = root;
        key.addInteger(i++);
        preset.store(key);
    }
    root.commit();
}

} // namespace lwpresets

} // namespace qen
