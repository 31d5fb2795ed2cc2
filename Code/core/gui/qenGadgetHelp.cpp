// qen::GadgetHelp: the bubble's actors, its placement beside the tracked gadget and its closing.
#include "core/gui/qenGadgetHelp.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRectSearch.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Notification bits on which the bubble follows its gadget: activity (4) and laid-out bounds (8).
constexpr int kTrackMask = 12;

// Null until a system exists, so callers test the result and fall back to a size of zero, a pixel
// scale of one or the font the actor already has.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// A fixed-size nine-part border in the theme's unit, so its corners are a quarter unit.
SmartPointer<RectActor> makeBorder(const char* sprite, const Float4& color) {
    SmartPointer<RectActor> actor(new RectActor());
    actor->setSprite(sprite);
    actor->m_borderMode = RectActor::BorderNine;
    actor->m_scaleMode = RectActor::ScaleFixedSize;
    const float unit = theme() ? float(theme()->m_sizeA) : 0.0f;
    actor->m_targetSize = Float2(unit, unit);
    actor->m_color = color;
    return actor;
}

} // namespace

GadgetHelp::GadgetHelp()
    : m_bubble(makeBorder("border-bright.png", ColorPreset::Gray))
    , m_text(new TextActor())
    , m_highlight(makeBorder("border-white-empty.png", ColorPreset::Primary)) {
    if (Theme* t = theme())
        m_text->setFont(t->m_fontMedium.get());
}

GadgetHelp::~GadgetHelp() {
    trackGadget(nullptr);
}

void GadgetHelp::trackGadget(Gadget* g) {
    // A null g passes this test while m_tracking is still set: the weak pointer also reads null
    // after the gadget has died, and that state has to be cleared by an explicit call. Otherwise
    // the bubble would go on counting as orphaned.
    if (m_trackedGadget.get() == g && (g || !m_tracking))
        return;
    // The old subscription is dropped before the pointer is replaced, because afterwards the
    // previous gadget could no longer be reached. One that has died needs no call.
    if (Gadget* previous = m_trackedGadget.get())
        disableRelayoutOn(kTrackMask, previous);
    m_trackedGadget = g;
    m_tracking = g != nullptr;
    if (g)
        enableRelayoutOn(kTrackMask, g);
    postLayout();
}

void GadgetHelp::onBack() {
    setActive(false);
}

void GadgetHelp::onTouch(TouchState* t) {
    if (!t)
        return;
    // m_tracking outlives the weak pointer, which tells a gadget that died apart from one that was
    // never set.
    const bool orphaned = m_tracking && !m_trackedGadget;
    if ((m_interactive || orphaned) && t->checkBegin(true))
        setActive(false);
}

void GadgetHelp::onLayout() {
    Gadget* tracked = m_trackedGadget.get();
    if (!tracked)
        return;
    // The target may have a layout pending itself; its bounds are read only after it is brought up
    // to date.
    tracked->validateLayout();
    const Rect target = tracked->getBounds();
    m_highlight->m_bounds = target;

    Theme* t = theme();
    const float unit = t ? float(t->m_sizeA) : 0.0f;
    const float pixelScale = t ? float(t->m_pixelScale) : 1.0f;
    const float side = std::min(m_bounds.width(), m_bounds.height());
    // Three quarters of the smaller side less one unit: with a side of 800 and a unit of 40 the
    // text wraps at 560.
    const float wrap = std::round(0.75f * side - unit);
    // A wrap below one pixel (or not a number) would switch wrapping off or overflow.
    m_text->setWordWrap(wrap >= 1 ? int(std::fmin(wrap, float(1 << 30))) : 1);
    const Float2 size = m_text->getActualSize();
    // Padding between text and bubble edge. A unit of 40 gives 10, so the searched size is the
    // text plus 20 in each direction, and the same 10 is taken off again when the text is placed.
    const float p = std::round(unit * 0.25f);

    RectSearch search;
    search.m_area = m_bounds;
    search.m_target = target;
    search.m_gap = 2 * pixelScale;
    search.m_size = Float2(size.x + 2 * p, size.y + 2 * p);
    search.m_step = 1;
    // Entries whose gadget has died go first, since the loop below dereferences each remaining one
    // without a test.
    std::erase_if(m_avoid, [](const auto& entry) { return !entry.second; });
    for (auto& [key, avoided] : m_avoid) {
        avoided->validateLayout();
        search.m_obstacles.push_back(avoided->getBounds());
    }
    search.search(m_bubbleRect);

    m_bubble->m_bounds = m_bubbleRect;
    m_text->setBounds(Rect{m_bubbleRect.leftTop + Float2(p, p), m_bubbleRect.rightBottom - Float2(p, p)});
    m_layoutBounds = m_bubbleRect;
}

void GadgetHelp::onRender(Renderer* r) {
    if (!r)
        return;
    // The clip tests below skip single actors instead of returning, so the colour pushed here is
    // popped on every path.
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty())
        m_bubble->onRender(r);
    if (!r->isClipEmpty())
        m_text->onRender(r);
    if (m_interactive && m_trackedGadget && !r->isClipEmpty())
        m_highlight->onRender(r);
    r->popColor();
}

} // namespace qen
