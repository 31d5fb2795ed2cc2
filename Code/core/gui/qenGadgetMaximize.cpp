// qen::GadgetMaximize: the choice between the primary arrangement and the maximised overlay.
#include "core/gui/qenGadgetMaximize.h"

namespace qen {

GadgetMaximize::~GadgetMaximize() {
    m_overlay = nullptr;
    m_primary = nullptr;
}

void GadgetMaximize::onRender(Renderer* r) {
    // Held so that a gadget replaced during its own pass lives until the call returns.
    SmartPointer<Gadget> g(shown());
    if (g && g->isVisible()) {
        // Neither gadget has this one as its parent, so the layout is brought up to date here,
        // right before the pass that relies on its bounds.
        g->validateLayout();
        g->onRender(r);
    }
}

void GadgetMaximize::onTouch(TouchState* t) {
    SmartPointer<Gadget> g(shown());
    if (g && g->isTouchable()) {
        g->validateLayout();
        g->onTouch(t);
    }
}

void GadgetMaximize::onTimer(float dt) {
    // Both references are taken before either timer runs: if the overlay's timer replaces the
    // primary, the gadget held at the start still gets this tick and lives until the call returns.
    SmartPointer<Gadget> overlay(m_overlay);
    SmartPointer<Gadget> primary(m_primary);
    if (overlay && overlay->isTimed())
        overlay->onTimer(dt);
    if (primary && primary->isTimed())
        primary->onTimer(dt);
}

void GadgetMaximize::onLayout() {
    if (m_overlay)
        m_overlay->setBounds(m_bounds);
    if (m_primary)
        m_primary->setBounds(m_bounds);
}

void GadgetMaximize::setPrimary(Gadget* g) {
    if (g == m_primary.get())
        return;
    if (m_primary)
        m_primary->postLayout();
    // The old primary is marked before this assignment, since afterwards the member no longer
    // leads to it and its last reference may be gone.
    m_primary = g;
    postLayout();
    if (g)
        g->postLayout();
}

void GadgetMaximize::setOverlay(Gadget* g) {
    if (g == m_overlay.get())
        return;
    if (m_overlay)
        m_overlay->postLayout();
    m_overlay = g;
    postLayout();
    if (g)
        g->postLayout();
    if (m_primary)
        m_primary->postLayout();
}

} // namespace qen
