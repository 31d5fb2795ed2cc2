// qen::RectActor: the actor most surfaces of the interface are made of: filled, outlined and
// gradient rectangles, and pictures from a sprite or a texture, sized by a scale mode, placed in
// their bounds, turned into any of the eight orientations, or cut into three or nine parts so a
// small picture stretches into a panel with crisp caps and corners.
#pragma once

#include "core/rendering/qenActor.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenSprite.h"
#include "core/rendering/qenTexture.h"
#include "core/types/qenMath.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class AnimColor;

class RectActor : public Actor {
    QEN_OBJECT(RectActor)
public:
    // How the picture is sized in the bounds.
    enum ScaleMode : int {
        ScaleStretch = 0,
        ScaleFit = 1,
        ScaleFill = 2,
        ScaleFixedWidth = 3,
        ScaleFixedHeight = 4,
        ScaleFixedSize = 5,
    };
    // How the picture is cut: whole, three parts side by side or stacked, nine parts.
    enum BorderMode : int { BorderNone = 0, BorderHorizontal = 1, BorderVertical = 2, BorderNine = 3 };
    // Parts of a three- or nine-part picture to leave out.
    enum BorderMaskBits : int { MaskTop = 1, MaskBottom = 2, MaskLeft = 4, MaskRight = 8 };
    // m_orientationSource value that follows the interface orientation.
    static constexpr int OrientationFromInterface = 8;

    RectActor() = default;
    ~RectActor() override = default;

    // The System's sprite of that resource name (null clears it).
    void setSprite(const char* name);

    void onRender(Renderer* renderer) override;

    // Left-top, right-top, left-bottom, right-bottom colours of the gradient fill.
    Float4 m_cornerColors[4] = {Float4(1, 1, 1, 1), Float4(1, 1, 1, 1), Float4(1, 1, 1, 1),
                                Float4(1, 1, 1, 1)};
    SmartPointer<Sprite> m_sprite;
    // The picture when there is no sprite; drawn only while valid.
    SmartPointer<Texture> m_texture;
    AnimColor* m_animColor = nullptr; // not owned; multiplies m_color
    Float4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
    Rect m_bounds;
    // The part of the picture shown, in normalised texture coordinates.
    Rect m_source{Float2(0, 0), Float2(1, 1)};
    bool m_visible = true;
    bool m_pixelSnap = true;
    bool m_shadow = false;
    bool m_outline = false;
    // Never create a texture while drawing: the System's step makes it, and it fades in.
    bool m_prefetch = false;
    bool m_gradient = false;
    int m_scaleMode = ScaleStretch;
    int m_verticalAlign = 0;
    int m_horizontalAlign = 0;
    float m_horizontalAnchor = 0;
    float m_verticalAnchor = 0;
    // Picture size in pixels for scale modes 3 to 5 (width, height).
    Float2 m_targetSize;
    float m_scale = 1;
    int m_borderMode = BorderNone;
    int m_borderMask = 0;
    float m_outlineWidth = 1;
    int m_orientation = 0;
    int m_orientationSource = 0;

private:
    // Everything after the tint: the fill without a picture, else the picture in `bounds`.
    void draw(Renderer* renderer, const Rect& bounds);
    void drawFill(Renderer* renderer, const Rect& bounds);
};

} // namespace qen
