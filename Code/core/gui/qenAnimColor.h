// qen::AnimColor: an RGBA colour that fades towards a target in wall-clock time. Its alpha is
// also the animation factor with which widgets fade in and out. A fade advances when the colour
// is read, at most once per main-loop step; every new target, and every step of a fade in
// motion, stamps the System's activity time so the main loop keeps drawing full frames until
// the fade settles.
#pragma once

#include "core/types/qenMath.h"
#include "core/types/qenObject.h"

#include <cstdint>

namespace qen {

class AnimColor : public Object {
    QEN_OBJECT(AnimColor)
public:
    // Remaining difference kept per 60 Hz frame.
    static constexpr float kDecayBase = 0.85f;
    // Elapsed milliseconds to 60 Hz frames.
    static constexpr float kRate = 0.06f;
    // Below this largest component difference the colour snaps to the target.
    static constexpr float kSettleDistance = 1.0f / 1024.0f;
    // Alpha at or above which the colour counts as visible, and as opaque.
    static constexpr float kVisibleAlpha = 0.5f / 255.0f;
    static constexpr float kOpaqueAlpha = 254.5f / 255.0f;
    // Maps the visible-to-opaque alpha range onto 0..1; in single precision its product with the
    // range reaches 1.
    static constexpr float kFactorScale = 1.0f / (kOpaqueAlpha - kVisibleAlpha);

    // White, opaque, settled in place; changes apply at once until enableAnimation.
    AnimColor() = default;

    // The script class "AnimColor": reached only as a view of a label's colour; scripts can
    // neither make nor copy one.
    static void bindSqVM(qenSq::Object* scriptClass);

    // Operations that animate first run one step (animate) while animation is enabled.

    // Animates; the colour shown now.
    const Float4& getColor() {
        if (m_animationEnabled)
            animate();
        return m_curColor;
    }
    // Animated: a new target (stamped), an equal one changes nothing. Otherwise current and
    // target become c at once.
    void setColor(const Float4& c);
    // Only alpha: target 1 or 0, as setColor does for a whole colour.
    void setOpaque(bool opaque);
    // Animated: always stamps and restarts the fade towards target alpha a. Otherwise current
    // and target alpha become a.
    void setWantAnimFactor(float a);
    float getWantAnimFactor() const { return m_wantColor.w; }
    // Animates; the current alpha.
    float getCurAnimFactor();
    // Animates; the current alpha's place between visible (0) and opaque (1), clamped.
    float getClampedAnimFactor();
    // Animate; current alpha at least the visible, or the opaque, threshold.
    bool isVisible();
    bool isOpaque();
    // The target's alpha against the thresholds; nothing animates.
    bool wantsHidden() const { return m_wantColor.w < kVisibleAlpha; }
    bool wantsOpaque() const { return m_wantColor.w >= kOpaqueAlpha; }
    // The current colour becomes the target at once.
    void skipAnimation() { m_curColor = m_wantColor; }
    // Fades run from now on, counted from the current step.
    void enableAnimation();
    // Fades stop; the current colour snaps to the target.
    void disableAnimation();
    // Animates; the notification bits collected since the last query (4: crossed the visible
    // threshold; 16: the fade factor moved), cleared by the query.
    int queryGadgetNotificationMask();
    // One animation step at the System's step time; nothing when this step already ran one.
    void animate();

    Float4 m_curColor{1.0f, 1.0f, 1.0f, 1.0f};
    Float4 m_wantColor{1.0f, 1.0f, 1.0f, 1.0f};
    // Step time of the last animation step, in milliseconds.
    uint32_t m_lastTime = 0;
    int m_pendingMask = 0;
    bool m_animationEnabled = false;
    bool m_settled = false;
};

} // namespace qen
