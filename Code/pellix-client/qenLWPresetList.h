// qen::LWPresetList: the list window of level/window presets, owned by the shell; the shell's
// timer pass ticks it once a frame.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class LWPresetList : public Object {
    QEN_OBJECT(LWPresetList)
public:
    // The per-frame work of the list (its lazy rebuild).
    void tick() {}
    // Opens the list window (the view's presets button).
    void activate() {}
};

} // namespace qen
