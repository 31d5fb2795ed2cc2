// Frame layout, the touch that ends the editing, and the keep-in-view requests of the text
// inputs.
#include "core/gui/qenTextInput.h"

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetScrollarea.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenContainers.h"

namespace qen::textinput {

namespace {

// Raw flag of a touch that carries a scroll amount rather than a finger position.
constexpr uint32_t ScrollTouchFlag = 16;

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Lays out the gadgets from below `top` down to `g`, outermost first, so g's bounds follow a
// change made above it in this pass.
void validateLayoutsBelow(Gadget* top, Gadget* g) {
    Vector<Gadget*> chain;
    for (Gadget* p = g; p && p != top; p = p->m_parent)
        chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->validateLayout();
}

} // namespace

void configureFrame(GadgetButton& input) {
    input.m_icon->m_horizontalAlign = 0;
    input.m_icon->m_verticalAlign = 0;
    input.m_icon->m_scaleMode = RectActor::ScaleFit;
    input.m_icon->m_prefetch = true;
    input.m_background->m_scaleMode = RectActor::ScaleFixedSize;
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    input.m_background->m_targetSize = Float2(A, A);
}

Rect layoutTextArea(GadgetLabel& input, RectActor& textArea) {
    input.GadgetLabel::onLayout();
    const Theme* t = theme();
    Rect r = input.m_bounds;
    if (input.m_icon->m_visible && input.m_icon->m_sprite) {
        const float h = r.height();
        input.m_icon->m_bounds = Rect{r.leftTop, Float2(r.leftTop.x + h, r.rightBottom.y)};
        r.leftTop.x += h;
    }
    if (input.m_background->m_visible) {
        const float k = t ? float(t->m_sizeA) / 8 : 0.0f;
        r.leftTop.y += k;
        r.rightBottom.y -= k;
        r.rightBottom.x -= k;
        if (input.m_icon->m_visible && !input.m_icon->m_sprite)
            r.leftTop.x += k;
    }
    textArea.m_bounds = r;
    return r;
}

Rect insetText(const GadgetLabel& input, const RectActor& textArea, Rect r) {
    if (input.m_background->m_visible && textArea.m_visible) {
        const Theme* t = theme();
        const float D = t ? float(t->m_sizeD) : 0.0f;
        r.leftTop.x += D;
        r.rightBottom.x -= D;
    }
    return r;
}

void drawFrame(Renderer* r, GadgetLabel& input, RectActor& textArea) {
    if (r->isClipEmpty())
        return;
    input.m_background->onRender(r);
    if (input.m_icon->m_sprite)
        input.m_icon->onRender(r);
    textArea.onRender(r);
}

bool touchEndsEditing(TouchState* ts, const Object* area) {
    if (!ts)
        return false;
    ts->clearIterated();
    while (TouchButton* touch = ts->iterateBegin()) {
        if (touch->flags & ScrollTouchFlag)
            continue;
        Object* owner = touch->owner.get();
        if (owner && (dynamic_cast<GadgetButton*>(owner) || owner == area))
            continue;
        return true;
    }
    return false;
}

void keepInView(Gadget* input) {
    input->validateLayout();
    if (GadgetTreeList* list = input->findParentGadgetTreeList()) {
        if (GadgetTreeListNode* active = list->getActiveNode()) {
            active->m_centerRequest = true;
            active->m_centerRect = input->m_layoutBounds;
        }
    }
    if (GadgetScrollarea* area = input->findParentGadgetScrollarea()) {
        // The area times its content twice per frame; a reveal that moved the content in the
        // first pass must be seen in the second, or the content scrolls twice as far.
        validateLayoutsBelow(area, input);
        area->revealBounds(input->m_layoutBounds);
    }
}

} // namespace qen::textinput
