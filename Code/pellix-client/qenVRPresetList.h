// qen::VRPresetList: the list window of volume-rendering presets, owned by the shell.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class VRPresetList : public Object {
    QEN_OBJECT(VRPresetList)
public:
    // Opens the list window (the view's presets button).
    void activate() {}
};

} // namespace qen
