// qen::GadgetPellixAbout: the about screen (the root's layer 16); the flag tells a certified build
// on a tested OS.
#pragma once

#include "core/gui/qenGadget.h"

namespace qen {

class GadgetPellixAbout : public Gadget {
    QEN_OBJECT(GadgetPellixAbout)
public:
    static constexpr int Layer = 16;

    explicit GadgetPellixAbout(bool certified)
        : m_certified(certified) {
        m_layer = Layer;
    }

    void open() {}
    bool isCertified() const { return m_certified; }

private:
    bool m_certified = false;
};

} // namespace qen
