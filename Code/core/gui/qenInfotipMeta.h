// qen::InfotipMeta: the long-press help state of one gadget (its help resource and the press
// being timed). A gadget creates it on first use and owns it; the help bubble reads the resource.
#pragma once

#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

struct InfotipMeta {
    // True exactly once per press: on the first call more than 1000 ms (by the System's frame
    // time) after the press was first seen. A call while not pressed ends the press.
    bool processTick(bool pressed);

    // Help resource name; empty when the gadget has none.
    String m_resource;
    // System frame time when the current press was first seen; 0 while no press is seen.
    uint32_t m_pressStart = 0;
    // The help was already shown for the current press.
    bool m_fired = false;
};

} // namespace qen
