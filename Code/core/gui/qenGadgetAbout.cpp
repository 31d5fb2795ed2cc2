// qen::GadgetAbout: the dialog's parts, its layout inside the panel, and the passes it drives
// by hand over buttons, side column and scroll area (none of them is its child).
#include "core/gui/qenGadgetAbout.h"

#include "core/gui/qenLayoutLinear.h"
#include "core/gui/qenModalScreen.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>

namespace qen {

namespace {

// The scrollbar's single tap puts the thumb under the finger.
constexpr int AbsoluteScrolling = 2;

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Shared by the three bottom buttons, which show text only, so the icon that the button's
// constructor switches on is hidden again. The new object comes back as a raw pointer; the
// constructor below puts it straight into a smart pointer member, which takes the first reference.
GadgetButton* textButton() {
    GadgetButton* button = new GadgetButton();
    button->m_icon->m_visible = false;
    return button;
}

// Rectangle of whole pixels, as gadgets that clip to their own rectangle take it.
Rect snapped(const Rect& r) {
    const IVec4<int> p = wholePixels(r);
    return Rect{Float2(float(p.x), float(p.y)), Float2(float(p.z), float(p.w))};
}

} // namespace

GadgetAbout::GadgetAbout()
    : m_panel(new RectActor())
    , m_caption(new TextActor())
    , m_button1(textButton())
    , m_button2(textButton())
    , m_button3(textButton())
    , m_sideColumn(new Gadget())
    , m_scrollarea(new GadgetScrollarea())
    , m_text(new GadgetText()) {
    const Theme* th = theme();
    // Without a system or theme both units are zero, so the dialog can still be built, but its
    // sizes and gaps collapse.
    const float A = th ? float(th->m_sizeA) : 0.0f;
    const float B = th ? float(th->m_sizeB) : 0.0f;
    modal::configurePanel(*m_panel);
    m_caption->setHorizontalAlign(TextActor::AlignRight);
    m_caption->setVerticalAlign(TextActor::AlignCenter);
    SmartPointer<LayoutLinear> column(new LayoutLinear());
    column->m_direction = LayoutLinear::TopToBottom;
    column->m_defaultSize = 1.5f * A;
    column->m_spacing = B;
    m_sideColumn->setLayout(column.get());
    // The text is the one part that sits in a gadget tree here: it gets its drawing, touches and
    // timers through the scroll area, which is why the passes below never forward to it.
    m_scrollarea->insertChild(m_text.get());
    m_scrollarea->m_scrollbar->setSingleTapMode(AbsoluteScrolling);
    modal::configureVeil(m_veil);
}

GadgetAbout::~GadgetAbout() = default;

void GadgetAbout::onLayout() {
    const Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;
    const float B = th ? float(th->m_sizeB) : 0.0f;
    const float x0 = m_bounds.leftTop.x, y0 = m_bounds.leftTop.y;
    const float x1 = m_bounds.rightBottom.x, y1 = m_bounds.rightBottom.y;
    const float W = x1 - x0, H = y1 - y0;
    m_veil.m_bounds = m_bounds;

    Rect panel = m_bounds;
    if (!m_embedded) {
        // With A = 40 and W = 800 the panel is min(960, 720) = 720 wide and leaves 40 on either
        // side; with W = 1200 the 24 A limit wins and it stays at 960. With H = 600 it starts 210
        // above the middle and is 420 high.
        const float P = std::min(24 * A, 0.9f * W);
        const float left = (x0 + x1 - P) / 2;
        const float top = (y0 + y1) / 2 - 0.35f * H;
        panel = snapped(Rect{Float2(left, top), Float2(left + P, top + 0.7f * H)});
    }
    m_panel->m_bounds = panel;
    modal::configurePanel(*m_panel);

    Rect content{panel.leftTop + Float2(A / 2, A / 2), panel.rightBottom - Float2(A / 2, A / 2)};
    const float rowTop = content.rightBottom.y - A, rowBottom = content.rightBottom.y;
    auto buttonWidth = [A, B](GadgetButton* b) {
        // Text plus a margin of B on both sides, but at least 2 A. With A = 40 and B = 10, a text
        // of 50 gives 80 and a text of 100 gives 120. A button without text therefore still takes
        // up 2 A of the row.
        return std::max(2 * A, 2 * B + b->m_text->getActualSize().x);
    };
    const float left1 = content.leftTop.x;
    const float right1 = left1 + buttonWidth(m_button1.get());
    const float left2 = right1 + B;
    const float right2 = left2 + buttonWidth(m_button2.get());
    const float right3 = content.rightBottom.x;
    // The third button is placed from the right edge inwards, the first two from the left edge
    // outwards. The caption gets what lies between them, less a gap of A before the third button.
    const float left3 = right3 - buttonWidth(m_button3.get());
    m_button1->setBounds(Rect{Float2(left1, rowTop), Float2(right1, rowBottom)});
    m_button2->setBounds(Rect{Float2(left2, rowTop), Float2(right2, rowBottom)});
    m_button3->setBounds(Rect{Float2(left3, rowTop), Float2(right3, rowBottom)});
    m_caption->setBounds(Rect{Float2(right2, rowTop), Float2(left3 - A, rowBottom)});

    // The button row and a quarter unit of gap.
    content.rightBottom.y -= 1.25f * A;
    // The column is placed before the content is narrowed, because it needs the old right edge;
    // the height is already cut, so it ends above the button row. It is 1.5 A wide while 1.75 A is
    // taken from the content, which leaves a gap of a quarter A beside the text. With no children
    // it takes no room and keeps its previous bounds.
    if (!m_sideColumn->m_children.empty()) {
        m_sideColumn->setBounds(
            Rect{Float2(content.rightBottom.x - 1.5f * A, content.leftTop.y), content.rightBottom});
        content.rightBottom.x -= 1.75f * A;
    }
    m_contentRect = content;
    m_scrollarea->setBounds(content);
}

void GadgetAbout::onRender(Renderer* r) {
    if (!r)
        return;
    // Tints all that follows, including the parts that are not children. The push must be matched
    // by the pop at the end, so any new early return belongs above this line.
    r->pushColor(m_animColor.getColor());
    if (!m_embedded && !r->isClipEmpty()) {
        m_veil.onRender(r);
        if (!r->isClipEmpty())
            m_panel->onRender(r);
    }
    m_sideColumn->forwardRender(r);
    m_button1->forwardRender(r);
    m_button2->forwardRender(r);
    m_button3->forwardRender(r);
    // Actors are drawn by a direct call, so the empty clip is tested here, as for the veil and
    // panel above.
    if (!r->isClipEmpty())
        m_caption->onRender(r);
    m_scrollarea->forwardRender(r);
    r->popColor();
}

void GadgetAbout::onTouch(TouchState* t) {
    if (!t)
        return;
    // The order decides who may claim a touch first. Swallowing has to come last: done earlier, it
    // would take the new touches away from the buttons and the scroll area.
    m_button1->forwardTouch(t);
    m_button2->forwardTouch(t);
    m_button3->forwardTouch(t);
    m_sideColumn->forwardTouch(t);
    m_scrollarea->forwardTouch(t);
    if (m_embedded)
        return;
    modal::swallowNewTouches(t, this);
}

void GadgetAbout::onBack() {
    modal::closeOrFadeOut(signalClose, this);
}

void GadgetAbout::onTimer(float dt) {
    // The base class runs the fade and sends its notifications; it reaches children only, so the
    // parts have to be forwarded one by one.
    GadgetAnimColor::onTimer(dt);
    m_button1->forwardTimer(dt);
    m_button2->forwardTimer(dt);
    m_button3->forwardTimer(dt);
    m_sideColumn->forwardTimer(dt);
    m_scrollarea->forwardTimer(dt);
}

} // namespace qen
