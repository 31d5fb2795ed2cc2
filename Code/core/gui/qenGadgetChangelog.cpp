// qen::GadgetChangelog: the screen's parts, the illustration size it is built around, its
// layout, and the passes it drives by hand over close button and scroll area.
#include "core/gui/qenGadgetChangelog.h"

#include "core/gui/qenGadgetFeature.h"
#include "core/gui/qenGadgetSeparator.h"
#include "core/gui/qenLayoutVertical.h"
#include "core/gui/qenModalScreen.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>

namespace qen {

namespace {

// Null while no System exists, so callers test the result: fonts then become null and the sizes in
// onLayout 0.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

} // namespace

GadgetChangelog::GadgetChangelog()
    : m_panel(new RectActor())
    , m_veil(new RectActor())
    , m_title(new TextActor())
    , m_scrollarea(new GadgetScrollarea())
    , m_content(new Gadget())
    , m_closeButton(new GadgetButton()) {
    // May be null here; the title then gets a null font instead of reading through the pointer.
    const Theme* th = theme();
    modal::configurePanel(*m_panel);
    modal::configureVeil(*m_veil);
    m_title->setHorizontalAlign(TextActor::AlignLeft);
    m_title->setVerticalAlign(TextActor::AlignInkCenter);
    m_title->setFont(th ? th->m_fontLarge.get() : nullptr);
    m_title->m_shadow = true;
    // The column hangs under the scroll area, but scroll area and close button are not inserted as
    // children of this screen. That is why onRender and onTouch pass on to both by hand; a new
    // part held the same way needs the same calls.
    m_scrollarea->insertChild(m_content.get());
    m_closeButton->setContent(nullptr,
                              internal::g_system ? internal::g_system->getSprite("icon-close.png") : nullptr);
    m_closeButton->m_text->m_visible = false;
    m_closeButton->m_icon->m_visible = true;
    m_closeButton->m_icon->m_scale = 0.75f;
    m_closeButton->m_normalFrontColor = ColorPreset::WhiteRed;
    m_closeButton->setColorBySelection(false);
    // A click is bound to deactivate, while a back press takes the signalClose route in onBack.
    m_closeButton->signalClicked.connect(this, &Gadget::deactivate);
}

GadgetChangelog::~GadgetChangelog() = default;

void GadgetChangelog::addSeparator() {
    // This pointer lets go at the end of the method; from then on the separator lives through the
    // column's own hold.
    SmartPointer<GadgetSeparator> separator(new GadgetSeparator());
    m_content->insertChild(separator.get());
}

void GadgetChangelog::addFeature(GadgetFeature* feature) {
    // Only valid cards are shown: an invalid one has no texts to show.
    if (feature && feature->m_valid)
        m_content->insertChild(feature);
}

Float2 GadgetChangelog::getOptimalFeatureImageSize() {
    const float fw = internal::g_system ? float(internal::g_system->getFramebufferWidth()) : 0.0f;
    const float fh = internal::g_system ? float(internal::g_system->getFramebufferHeight()) : 0.0f;
    // A 1080 x 1920 framebuffer gives min(810, 936) = 810, and from that a height of 1080. On a
    // wide 2000 x 800 one the height decides: about 390 by 520. The height therefore stays near 65
    // % of the framebuffer's at most.
    const int w = wholePixel(std::min(0.75f * fw, 0.4875f * fh));
    const int h = wholePixel(float(w) * 4.0f / 3.0f);
    return Float2(float(w), float(h));
}

void GadgetChangelog::onLayout() {
    const Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;
    const float G = th ? float(th->m_sizeG) : 0.0f;
    m_veil->m_bounds = m_bounds;
    const Float2 image = getOptimalFeatureImageSize();
    // The sums mirror the insets used below. With A = 40, G = 20 and an 810 x 1080 illustration
    // the panel is 880 x 1210; the scroll area loses A in width and 2.25 A in height, which leaves
    // 840 x 1120, enough for one whole illustration.
    const float PW = image.x + 1.5f * G + A;
    const float PH = image.y + 3.25f * A;
    const float cx = (m_bounds.leftTop.x + m_bounds.rightBottom.x) / 2;
    const float cy = (m_bounds.leftTop.y + m_bounds.rightBottom.y) / 2;
    // The panel's edges are rounded once and the other rectangles derived from the result, so they
    // all start from the same whole-pixel edges.
    const IVec4<int> p =
        wholePixels(Rect{Float2(cx - PW / 2, cy - PH / 2), Float2(cx + PW / 2, cy + PH / 2)});
    const float px0 = float(p.x), py0 = float(p.y), px1 = float(p.z), py1 = float(p.w);
    m_panel->m_bounds = Rect{Float2(px0, py0), Float2(px1, py1)};
    modal::configurePanel(*m_panel);
    m_title->setBounds(Rect{Float2(px0 + A / 2, py0 + A / 2), Float2(px1 - 2 * A, py0 + 1.5f * A)});
    m_closeButton->setBounds(Rect{Float2(px1 - 2 * A, py0 + A / 2), Float2(px1 - A / 2, py0 + 1.5f * A)});
    m_scrollarea->setBounds(Rect{Float2(px0 + A / 2, py0 + 1.75f * A), Float2(px1 - A / 2, py1 - A / 2)});
    SmartPointer<LayoutVertical> column(new LayoutVertical());
    column->m_spacing = 0.75f * A;
    m_content->setLayout(column.get());
}

void GadgetChangelog::onRender(Renderer* r) {
    if (!r)
        return;
    // The null test stands before this push, so each push meets its popColor.
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty())
        m_veil->onRender(r);
    if (!r->isClipEmpty())
        m_panel->onRender(r);
    if (!r->isClipEmpty())
        m_title->onRender(r);
    m_closeButton->forwardRender(r);
    m_scrollarea->forwardRender(r);
    r->popColor();
}

void GadgetChangelog::onTouch(TouchState* t) {
    if (!t)
        return;
    m_closeButton->forwardTouch(t);
    m_scrollarea->forwardTouch(t);
    // Has to come last: earlier, it would take new touches before the button and the scroll area
    // had seen them.
    modal::swallowNewTouches(t, this);
}

void GadgetChangelog::onBack() {
    modal::closeOrFadeOut(signalClose, this);
}

void GadgetChangelog::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
    // Passed on by hand, since the scroll area is not a child of this screen.
    m_scrollarea->forwardTimer(dt);
}

} // namespace qen
