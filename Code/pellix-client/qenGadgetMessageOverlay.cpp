// qen::GadgetMessageOverlay: the notice box's actors, its timing and its layout.
#include "pellix-client/qenGadgetMessageOverlay.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

#include <cmath>

namespace qen {

namespace {

// Shows a short notice that puts itself away again. setMessage stores the text and the frame time,
// activates the fade and asks for a layout, since the box is sized from the text. onTimer then
// compares the frame clock with the stored time and starts the fade out, and onRender draws frame
// and text under the current fade colour. Without a system or theme the sizes and times fall back
// to zero.
const Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

uint32_t frameTime() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

// The next full frame is drawn whole.
void stampChange() {
    if (System* system = internal::g_system)
        system->changeStamp = system->frameTime.load();
}

} // namespace

GadgetMessageOverlay::GadgetMessageOverlay() {
    const Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;
    m_frame.setSprite("border-white-brightalpha.png");
    m_frame.m_borderMode = RectActor::BorderNine;
    m_frame.m_scaleMode = RectActor::ScaleFixedSize;
    m_frame.m_targetSize = Float2(A, A);
    m_frame.m_borderMask = RectActor::MaskTop;
    m_text.setFont(th ? th->m_fontMedium.get() : nullptr);
    m_text.setHorizontalAlign(TextActor::AlignCenter);
    m_text.setVerticalAlign(TextActor::AlignInkCenter);
    m_text.m_shadow = true;
    m_text.setParser(TextActor::ParserMarkup);
    m_text.setText("Message");
    setActiveSkipAnim(false);
}

GadgetMessageOverlay::~GadgetMessageOverlay() = default;

void GadgetMessageOverlay::setMessage(const char* text) {
    m_text.setText(text ? text : "");
    m_shownAt = frameTime();
    setActive(true);
    postLayout();
    stampChange();
}

// Shown at 5000, the message still stands at 6000 and starts to fade on the first step after that.
// The base timer runs on every step, because it also has to carry the fade once the message is
// inactive.
void GadgetMessageOverlay::onTimer(float step) {
    // Unsigned: a frame clock that wrapped still ends the message.
    if (m_active && frameTime() - m_shownAt > ShowMilliseconds) {
        setActive(false);
        stampChange();
    }
    GadgetAnimColor::onTimer(step);
}

void GadgetMessageOverlay::onLayout() {
    const Theme* th = theme();
    const float A = th ? float(th->m_sizeA) : 0.0f;
    const Float2 size = m_text.getActualSize();
    const float W = std::round(size.x + A);
    const float H = std::round(size.y + A);
    // Rounded, so W = 101 gives N = 51 and the box starts 51 left of the centre.
    const float N = std::round(W / 2);
    // The half sum stays as it is: an odd-width view puts the box half a pixel off whole.
    const float left = (m_bounds.leftTop.x + m_bounds.rightBottom.x) / 2 - N;
    const float top = m_bounds.leftTop.y;
    const Rect box{Float2(left, top), Float2(left + W, top + H)};
    m_frame.m_bounds = box;
    m_text.setBounds(box);
}

void GadgetMessageOverlay::onRender(Renderer* renderer) {
    if (!renderer)
        return;
    renderer->pushColor(m_animColor.getColor());
    if (!renderer->isClipEmpty()) {
        m_frame.onRender(renderer);
        // Asked again, because the answer may differ once the frame is drawn.
        if (!renderer->isClipEmpty())
            m_text.onRender(renderer);
    }
    renderer->popColor();
}

} // namespace qen
