// qen::GadgetToolBar: the border mask by place, the row or column by shape, the packed groups
// and the middle gadget between them.
#include "core/gui/qenGadgetToolBar.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

namespace qen {

namespace {

// Null while there is no System; the callers then fall back to sizes of zero.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Laid-out bounds that cover nothing along either axis.
bool isEmpty(const Rect& r) {
    // Negated comparisons, so that an edge that is NaN counts as empty too.
    return !(r.leftTop.x < r.rightBottom.x) || !(r.leftTop.y < r.rightBottom.y);
}

} // namespace

GadgetToolBar::GadgetToolBar()
    : m_firstLayout(new LayoutLinear())
    , m_secondLayout(new LayoutLinear()) {
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    const float B = t ? float(t->m_sizeB) : 0.0f;
    m_firstItemSize = m_secondItemSize = A;
    m_firstSpacing = m_secondSpacing = B;
    m_background.setSprite("border-bright.png");
    m_background.m_color = ColorPreset::Gray;
    m_background.m_borderMode = RectActor::BorderNine;
    m_background.m_scaleMode = RectActor::ScaleFixedSize;
    m_background.m_targetSize = Float2(A, A);
    // Members that references may pass through must never be deleted by one.
    m_background.increaseReferenceCount();
    m_first.increaseReferenceCount();
    m_second.increaseReferenceCount();
    // Not children of the bar, but theirs: activity changes inside them reach the bar.
    m_first.m_parent = this;
    m_second.m_parent = this;
    m_first.setLayout(m_firstLayout.get());
    m_second.setLayout(m_secondLayout.get());
    enableRelayoutOn(8, &m_first);
    enableRelayoutOn(8, &m_second);
}

GadgetToolBar::~GadgetToolBar() {
    // The groups are members and are destroyed after this body, so they must not keep a parent
    // pointer to a bar that is already going away.
    m_first.m_parent = nullptr;
    m_second.m_parent = nullptr;
}

void GadgetToolBar::setLandscape(bool landscape) {
    if (landscape == m_landscape)
        return;
    m_landscape = landscape;
    postLayout();
}

void GadgetToolBar::onLayout() {
    const Theme* t = theme();
    const System* system = internal::g_system;
    const float L = m_bounds.leftTop.x, T = m_bounds.leftTop.y;
    const float R = m_bounds.rightBottom.x, B = m_bounds.rightBottom.y;
    m_background.m_bounds = m_bounds;
    int mask = m_edgeMask;
    // The first side that stands away from the screen's edge decides, tested left, top, right,
    // bottom. A bar from (0, 1900) to (1000, 2000) on a 1000 by 2000 screen fails the left test
    // and gets MaskTop; one that fills the screen gets 0.
    if (mask == 16) {
        const float width = system ? float(system->getFramebufferWidth()) : 0.0f;
        const float height = system ? float(system->getFramebufferHeight()) : 0.0f;
        if (L > 0)
            mask = RectActor::MaskLeft;
        else if (T > 0)
            mask = RectActor::MaskTop;
        else if (R < width)
            mask = RectActor::MaskRight;
        else if (B < height)
            mask = RectActor::MaskBottom;
        else
            mask = 0;
    }
    m_background.m_borderMask = mask;

    // A square bar counts as a column, as the comparison is strict.
    const bool horizontal = R - L > B - T;
    int firstDirection = horizontal ? LayoutLinear::LeftToRight : LayoutLinear::TopToBottom;
    int secondDirection = horizontal ? LayoutLinear::RightToLeft : LayoutLinear::BottomToTop;
    if (m_swapEnds)
        std::swap(firstDirection, secondDirection);
    // A new strategy each time would mark the groups dirty for nothing; the values decide.
    auto configure = [](Gadget& group, LayoutLinear* layout, int direction, float size, float spacing) {
        if (layout->m_direction != direction || layout->m_defaultSize != size ||
            layout->m_spacing != spacing) {
            layout->m_direction = direction;
            layout->m_defaultSize = size;
            layout->m_spacing = spacing;
            // The layout's fields are written directly, so the group has to be marked dirty by
            // hand.
            group.postLayout();
        }
    };
    configure(m_first, m_firstLayout.get(), firstDirection, m_firstItemSize, m_firstSpacing);
    configure(m_second, m_secondLayout.get(), secondDirection, m_secondItemSize, m_secondSpacing);

    // Centres items of size A in a bar of thickness F: F 60 and A 40 give an inset of 10. With F
    // 40 and A 60 it is -10, and the items stand out of the bar by 10 on both sides.
    const float i = t ? float((t->m_sizeF - t->m_sizeA) / 2) : 0.0f;
    const Rect inset{Float2(L + i, T + i), Float2(R - i, B - i)};
    // Both groups get the same rectangle; they stay apart because they pack from opposite ends.
    m_first.setBounds(inset);
    m_second.setBounds(inset);
    if (!m_middle)
        return;
    Rect middle = inset;
    if (m_middleFullHeight) {
        if (horizontal) {
            middle.leftTop.y = T;
            middle.rightBottom.y = B;
        } else {
            middle.leftTop.x = L;
            middle.rightBottom.x = R;
        }
    }
    // The middle gadget is placed from what the groups really occupy, so their layouts must be up
    // to date before m_layoutBounds is read.
    m_first.validateLayout();
    m_second.validateLayout();
    const Rect& first = m_first.m_layoutBounds;
    const Rect& second = m_second.m_layoutBounds;
    const Rect& before = m_swapEnds ? second : first;
    const Rect& after = m_swapEnds ? first : second;
    // In a row whose groups end at x 120 and begin again at x 500, the middle gadget spans 120 to
    // 500. An empty group has no usable edge, so that side stays at the inset.
    if (horizontal) {
        if (!isEmpty(before))
            middle.leftTop.x = before.rightBottom.x;
        if (!isEmpty(after))
            middle.rightBottom.x = after.leftTop.x;
    } else {
        if (!isEmpty(before))
            middle.leftTop.y = before.rightBottom.y;
        if (!isEmpty(after))
            middle.rightBottom.y = after.leftTop.y;
    }
    m_middle->setBounds(middle);
}

void GadgetToolBar::onRender(Renderer* r) {
    if (!r)
        return;
    // An empty clip spares the background only; the groups and the middle gadget still get the
    // pass.
    if (!r->isClipEmpty())
        m_background.onRender(r);
    m_first.forwardRender(r);
    m_second.forwardRender(r);
    if (m_middle)
        m_middle->forwardRender(r);
}

void GadgetToolBar::onTouch(TouchState* ts) {
    // The reverse of the drawing order, so that what is drawn on top is asked first.
    if (m_middle)
        m_middle->forwardTouch(ts);
    m_second.forwardTouch(ts);
    m_first.forwardTouch(ts);
}

void GadgetToolBar::onTimer(float dt) {
    m_first.forwardTimer(dt);
    m_second.forwardTimer(dt);
    if (m_middle)
        m_middle->forwardTimer(dt);
}

} // namespace qen
