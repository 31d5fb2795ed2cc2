// qen::AnimColor: the fade step, its notification bits and the activity stamps.
#include "core/gui/qenAnimColor.h"

#include "core/system/qenSystem.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// The step time: fades move once per main-loop step however often the colour is read.
uint32_t stepTime() {
    return internal::g_system ? internal::g_system->stepStartTime : 0;
}

// What is shown changes: the following steps stay full frames.
void stampActivity() {
    if (System* system = internal::g_system)
        system->changeStamp = system->frameTime.load(std::memory_order_relaxed);
}

} // namespace

void AnimColor::setColor(const Float4& c) {
    if (!m_animationEnabled) {
        m_curColor = c;
        m_wantColor = c;
        return;
    }
    animate();
    if (c == m_wantColor)
        return;
    stampActivity();
    m_wantColor = c;
    m_settled = false;
}

void AnimColor::setOpaque(bool opaque) {
    const float alpha = opaque ? 1.0f : 0.0f;
    if (!m_animationEnabled) {
        m_curColor.w = alpha;
        m_wantColor.w = alpha;
        return;
    }
    animate();
    // Either sign of zero counts as transparent.
    if (opaque ? m_wantColor.w == 1.0f : m_wantColor.w == 0.0f)
        return;
    stampActivity();
    m_wantColor.w = alpha;
    m_settled = false;
}

void AnimColor::setWantAnimFactor(float a) {
    if (!m_animationEnabled) {
        m_curColor.w = a;
        m_wantColor.w = a;
        return;
    }
    animate();
    stampActivity();
    m_settled = false;
    m_wantColor.w = a;
}

float AnimColor::getCurAnimFactor() {
    return getColor().w;
}

float AnimColor::getClampedAnimFactor() {
    const float f = (getColor().w - kVisibleAlpha) * kFactorScale;
    if (f < 0.0f)
        return 0.0f;
    return std::min(f, 1.0f);
}

bool AnimColor::isVisible() {
    return getColor().w >= kVisibleAlpha;
}

bool AnimColor::isOpaque() {
    return getColor().w >= kOpaqueAlpha;
}

void AnimColor::enableAnimation() {
    m_animationEnabled = true;
    m_lastTime = stepTime();
}

void AnimColor::disableAnimation() {
    m_animationEnabled = false;
    m_curColor = m_wantColor;
}

int AnimColor::queryGadgetNotificationMask() {
    if (m_animationEnabled)
        animate();
    const int mask = m_pendingMask;
    m_pendingMask = 0;
    return mask;
}

void AnimColor::animate() {
    const uint32_t now = stepTime();
    if (now == m_lastTime)
        return;
    if (m_settled) {
        m_lastTime = now;
        return;
    }
    const Float4 d = m_wantColor - m_curColor;
    const float largest = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z), std::fabs(d.w)});
    const float oldAlpha = m_curColor.w;
    if (largest < kSettleDistance) {
        m_curColor = m_wantColor;
        m_settled = true;
    } else {
        // The remaining distance shrinks to 85 % per 1/60 s whatever the frame rate.
        const float frames = float(now - m_lastTime) * kRate;
        const float kept = std::pow(kDecayBase, frames);
        m_curColor += d * (1.0f - kept);
    }
    // A fade in motion is a change in sight until it settles, also when its target was set long
    // ago (a screen faded in while the program was still starting): the frame draws it.
    stampActivity();
    const float newAlpha = m_curColor.w;
    if ((oldAlpha >= kVisibleAlpha) != (newAlpha >= kVisibleAlpha))
        m_pendingMask |= 4;
    if ((newAlpha >= kVisibleAlpha && newAlpha < kOpaqueAlpha) ||
        (oldAlpha >= kOpaqueAlpha) != (newAlpha >= kOpaqueAlpha))
        m_pendingMask |= 16;
    m_lastTime = now;
}

} // namespace qen
