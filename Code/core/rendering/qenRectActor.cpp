// qen::RectActor: drawing. The picture's size and placement are worked out in screen axes, so a
// turned picture keeps its target size and alignments attached to its own sides; the texture is
// asked for at the drawn pixel size, so pictures land one texel per pixel.
#include "core/rendering/qenRectActor.h"

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qen {

namespace {

// Below this tint alpha nothing is drawn.
constexpr float VisibleAlpha = 1.0f / 255.0f;
// New prefetched textures fade in over this time.
constexpr uint32_t FadeInMs = 300;
// The smallest texture side asked of a sprite.
constexpr int MinTextureSide = 4;

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// The length of one interface pixel in framebuffer pixels, or 1 when there is no system to ask.
float pixelScale() {
    return internal::g_system ? float(internal::g_system->getTheme()->m_pixelScale) : 1.0f;
}

// The drawn size of a picture of extent (ex, ey) in bounds (w, h) by scale mode.
Float2 scaledSize(int mode, float ex, float ey, float w, float h, float tx, float ty) {
    // The divisions need ex and ey above zero, which draw checks before calling. A 200 x 100
    // picture in 100 x 100 bounds fits as 100 x 50, because 100 * 100 / 200 = 50 is within the
    // height. It fills as 200 x 100, running past the bounds in width.
    switch (mode) {
    case RectActor::ScaleFit: {
        const float fitHeight = ey * w / ex;
        return fitHeight <= h ? Float2(w, fitHeight) : Float2(ex * h / ey, h);
    }
    case RectActor::ScaleFill: {
        const float fillWidth = ex * h / ey;
        return fillWidth >= w ? Float2(fillWidth, h) : Float2(w, ey * w / ex);
    }
    case RectActor::ScaleFixedWidth:
        return Float2(tx, ey * tx / ex);
    case RectActor::ScaleFixedHeight:
        return Float2(ex * ty / ey, ty);
    case RectActor::ScaleFixedSize:
        return Float2(tx, ty);
    // ScaleStretch and unknown modes take the bounds as they are, whatever the picture's
    // proportions.
    default:
        return Float2(w, h);
    }
}

// The offset of a drawn extent inside the bounds' extent by placement.
float placementOffset(int align, float anchor, float free) {
    // Negating `align` mirrors the placement, which draw relies on for turned pictures: 1 swaps
    // with -1 (the default, offset 0), 2 swaps with -2, and 0 stays centred. With 40 pixels free
    // and an anchor of 0.25, 2 gives 10 and -2 gives 30. `free` is negative when the picture is
    // larger than the bounds, so a centred one then overhangs both sides equally.
    switch (align) {
    case -2:
        return free * (1.0f - anchor);
    case 0:
        return free * 0.5f;
    case 1:
        return free;
    case 2:
        return free * anchor;
    default:
        return 0;
    }
}

// One side of the texture asked for: at least MinTextureSide, at most the sprite's own side.
// NaN counts as too small.
int textureSide(float pixels, int spriteSide) {
    if (!(pixels >= float(MinTextureSide)))
        pixels = float(MinTextureSide);
    // This limit comes after the minimum and so wins over it: a sprite 2 pixels wide is asked for
    // at 2, not at 4.
    if (pixels > float(spriteSide))
        pixels = float(spriteSide);
    return int(pixels);
}

// The orientation the interface's own rotation asks for: upside down shows unturned.
int orientationOfInterface(int interfaceRotation) {
    switch (interfaceRotation) {
    case 1:
        return 1;
    case 3:
        return 3;
    default:
        return 0;
    }
}

// A three- or nine-part picture: the caps and corners are the outer quarters of the texture.
void drawParts(Renderer* renderer, Texture* texture, int borderMode, int mask, Rect d, float e) {
    auto part = [&](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        renderer->drawTextureInternal(texture, rect(x0, y0, x1, y1), rect(u0, v0, u1, v1), 0);
    };
    // These refer into the by-value copy `d`. Each part drawn moves its edge inwards by `e`, so
    // what remains at the end is the middle. From 0 to 200 with e = 10, the caps take 0 to 10 and
    // 190 to 200 and the middle takes 10 to 190. A masked side gets no cap and the middle runs to
    // that edge, still showing only the middle half of the texture.
    float& left = d.leftTop.x;
    float& top = d.leftTop.y;
    float& right = d.rightBottom.x;
    float& bottom = d.rightBottom.y;
    if (borderMode == RectActor::BorderHorizontal) {
        if (!(mask & RectActor::MaskLeft)) {
            part(left, top, left + e, bottom, 0, 0, 0.25f, 1);
            left += e;
        }
        if (!(mask & RectActor::MaskRight)) {
            part(right - e, top, right, bottom, 0.75f, 0, 1, 1);
            right -= e;
        }
        part(left, top, right, bottom, 0.25f, 0, 0.75f, 1);
    } else if (borderMode == RectActor::BorderVertical) {
        if (!(mask & RectActor::MaskTop)) {
            part(left, top, right, top + e, 0, 0, 1, 0.25f);
            top += e;
        }
        if (!(mask & RectActor::MaskBottom)) {
            part(left, bottom - e, right, bottom, 0, 0.75f, 1, 1);
            bottom -= e;
        }
        part(left, top, right, bottom, 0, 0.25f, 1, 0.75f);
    } else if (borderMode == RectActor::BorderNine) {
        // A row of two corners and its middle between y0 and y1, from texture rows v0 to v1.
        auto row = [&](float y0, float y1, float v0, float v1) {
            // Local copies, because the rows drawn afterwards still need the full left and right
            // edges.
            float middleLeft = left;
            float middleRight = right;
            if (!(mask & RectActor::MaskLeft)) {
                part(left, y0, left + e, y1, 0, v0, 0.25f, v1);
                middleLeft += e;
            }
            if (!(mask & RectActor::MaskRight)) {
                part(right - e, y0, right, y1, 0.75f, v0, 1, v1);
                middleRight -= e;
            }
            part(middleLeft, y0, middleRight, y1, 0.25f, v0, 0.75f, v1);
        };
        // The top and bottom rows come first and pull `top` and `bottom` in, so the side parts
        // below cover just the height between the corners.
        if (!(mask & RectActor::MaskTop)) {
            row(top, top + e, 0, 0.25f);
            top += e;
        }
        if (!(mask & RectActor::MaskBottom)) {
            row(bottom - e, bottom, 0.75f, 1);
            bottom -= e;
        }
        if (!(mask & RectActor::MaskLeft)) {
            part(left, top, left + e, bottom, 0, 0.25f, 0.25f, 0.75f);
            left += e;
        }
        if (!(mask & RectActor::MaskRight)) {
            part(right - e, top, right, bottom, 0.75f, 0.25f, 1, 0.75f);
            right -= e;
        }
        part(left, top, right, bottom, 0.25f, 0.25f, 0.75f, 0.75f);
    }
}

} // namespace

void RectActor::setSprite(const char* name) {
    // A null name, or no system, clears the sprite, and draw then falls back to m_texture or the
    // plain fill.
    m_sprite = name && internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

void RectActor::onRender(Renderer* renderer) {
    if (!m_visible || !renderer)
        return;
    Float4 color = m_color;
    if (m_animColor)
        color = color * m_animColor->getColor();
    renderer->pushColor(color);
    // Bounds that are not numbers (or infinite) place nothing.
    const bool empty =
        !(m_bounds.leftTop.x < m_bounds.rightBottom.x && m_bounds.leftTop.y < m_bounds.rightBottom.y);
    // The comparisons above are negated so that a NaN bound counts as empty; isFinite then catches
    // infinite ones. The colour is already pushed here, so this exit has to pop it.
    if (renderer->getColor().w < VisibleAlpha || empty || !m_bounds.isFinite()) {
        renderer->popColor();
        return;
    }
    if (m_shadow) {
        renderer->pushColor(ColorPreset::Shadow);
        const float shift = pixelScale();
        // The shadow goes through the same draw with shifted bounds, so it gets the same scaling,
        // alignment and snapping as the picture over it.
        draw(renderer, rect(m_bounds.leftTop.x + shift, m_bounds.leftTop.y + shift,
                            m_bounds.rightBottom.x + shift, m_bounds.rightBottom.y + shift));
        renderer->popColor();
    }
    draw(renderer, m_bounds);
    renderer->popColor();
}

void RectActor::drawFill(Renderer* renderer, const Rect& b) {
    // An outline takes precedence over a gradient. Its four strips lie inside the bounds: with
    // width 2 on a rectangle from 0 to 100, the top strip covers 0 to 2 and the bottom one 98 to
    // 100.
    if (m_outline) {
        const float w = m_outlineWidth;
        if (!std::isfinite(w))
            return;
        const float l = b.leftTop.x, t = b.leftTop.y, r = b.rightBottom.x, btm = b.rightBottom.y;
        renderer->drawRectInternal(rect(l, t, r, t + w));
        renderer->drawRectInternal(rect(l, btm - w, r, btm));
        renderer->drawRectInternal(rect(l, t, l + w, btm));
        renderer->drawRectInternal(rect(r - w, t, r, btm));
    } else if (m_gradient) {
        renderer->drawRectInternal(b, m_cornerColors);
    } else {
        renderer->drawRectInternal(b);
    }
}

void RectActor::draw(Renderer* renderer, const Rect& bounds) {
    Sprite* sprite = m_sprite.get();
    // A sprite hides m_texture even while it has nothing to show yet. The plain fill is used only
    // when there is no sprite and no valid texture.
    Texture* texture = sprite ? nullptr : m_texture.get();
    if (texture && !texture->m_valid)
        texture = nullptr;
    if (!sprite && !texture) {
        drawFill(renderer, bounds);
        return;
    }
    System* system = internal::g_system;
    // Without metadata the sprite's size is not relied on, so no texture size can be worked out.
    // The sprite is requested with no renderer and a zero size, and this draw shows nothing.
    if (sprite && m_prefetch && !sprite->hasMetaData()) {
        if (system)
            system->prefetchSprite(sprite, nullptr, IVec2<int>(0, 0));
        return;
    }

    // A picture without size (a failed load) would divide by zero below.
    const IVec2<int> own = sprite ? sprite->getSize() : IVec2<int>(texture->m_width, texture->m_height);
    if (own.x <= 0 || own.y <= 0)
        return;

    int o = m_orientation;
    if (m_orientationSource == OrientationFromInterface)
        o = orientationOfInterface(system ? system->interfaceRotation : 0);
    // The odd orientations lay the picture's own x axis along the screen's y axis.
    const bool transposed = o == 1 || o == 3 || o == 5 || o == 7;
    const bool flipped = o == 2 || o == 3 || o == 6 || o == 7;

    // Settings in screen axes.
    float ex = float(own.x), ey = float(own.y);
    float tx = m_targetSize.x, ty = m_targetSize.y;
    int scaleMode = m_scaleMode;
    int xAlign = m_horizontalAlign, yAlign = m_verticalAlign;
    float xAnchor = m_horizontalAnchor, yAnchor = m_verticalAnchor;
    // From here on x and y mean screen axes. A 200 x 100 picture has ex = 100 and ey = 200. With a
    // fixed width of 50, the mode becomes fixed height with ty = 50, giving 25 x 50 on screen, so
    // the picture's own width is still the side that measures 50.
    if (transposed) {
        std::swap(ex, ey);
        std::swap(tx, ty);
        if (scaleMode == ScaleFixedWidth)
            scaleMode = ScaleFixedHeight;
        else if (scaleMode == ScaleFixedHeight)
            scaleMode = ScaleFixedWidth;
        // The sign change carries the picture's top (-1) to the right of the screen in orientation
        // 1. In orientation 3 the flip below negates it again and the top lands on the left.
        xAlign = -m_verticalAlign;
        xAnchor = m_verticalAnchor;
        yAlign = m_horizontalAlign;
        yAnchor = m_horizontalAnchor;
    }
    if (flipped) {
        xAlign = -xAlign;
        yAlign = -yAlign;
    }

    const float w = bounds.width(), h = bounds.height();
    int borderMode = m_borderMode;
    if (borderMode == BorderNine && scaleMode == ScaleStretch) {
        // A nine-part panel in a rectangle that is not square stretches along its long side only.
        if (w == h)
            borderMode = BorderNone;
        else {
            // Bounds of 300 x 100 become a horizontal three-part picture. Fitting a square texture
            // gives 100 x 100, so each cap is 25 wide, and the destination is later widened to the
            // full 300.
            borderMode = h > w ? BorderVertical : BorderHorizontal;
            scaleMode = ScaleFit;
        }
    } else if ((borderMode == BorderHorizontal || borderMode == BorderVertical) &&
               scaleMode == ScaleStretch) {
        // Caps are sized from the scaled picture, so fitting keeps their proportions where
        // stretching would distort them.
        scaleMode = ScaleFit;
    }
    if (borderMode < BorderNone || borderMode > BorderNine)
        return;

    Float2 size = scaledSize(scaleMode, ex, ey, w, h, tx, ty);
    // m_scale applies before placement, so a scaled picture still lines up with the side or anchor
    // it is aligned to.
    float dw = size.x * m_scale, dh = size.y * m_scale;
    float left = bounds.leftTop.x + placementOffset(xAlign, xAnchor, w - dw);
    float top = bounds.leftTop.y + placementOffset(yAlign, yAnchor, h - dh);
    // Position and size are rounded separately, so the size does not change as the picture moves.
    // A left of 10.4 and a width of 20.4 give 10 to 30, where rounding the right edge at 30.8
    // would give 31.
    if (m_pixelSnap) {
        left = std::round(left);
        top = std::round(top);
        dw = std::round(dw);
        dh = std::round(dh);
    }
    Rect destination = rect(left, top, left + dw, top + dh);
    // Along the stretched direction the destination takes the bounds. dw and dh keep the scaled
    // size, which still decides the caps and the texture request.
    if (borderMode == BorderHorizontal) {
        destination.leftTop.x = bounds.leftTop.x;
        destination.rightBottom.x = bounds.rightBottom.x;
    } else if (borderMode == BorderVertical) {
        destination.leftTop.y = bounds.leftTop.y;
        destination.rightBottom.y = bounds.rightBottom.y;
    } else if (borderMode == BorderNine) {
        destination = bounds;
    }
    // Anchors, scales and target sizes that are not numbers place nothing.
    if (!destination.isFinite() || !std::isfinite(dw) || !std::isfinite(dh) ||
        (borderMode == BorderNone && !m_source.isFinite()))
        return;

    bool fading = false;
    if (sprite) {
        IVec2<int> request;
        if (borderMode == BorderNone) {
            // Dividing by the source extent asks for the whole texture at the density of the
            // visible section: half of it shown over 100 pixels needs 200 texels. A zero extent
            // divides to infinity or NaN, and textureSide brings both into range.
            float rx = std::round(dw / m_source.width());
            float ry = std::round(dh / m_source.height());
            // The request is in the texture's own axes, as `own` is, so the screen sizes are
            // swapped back.
            if (transposed)
                std::swap(rx, ry);
            request = IVec2<int>(textureSide(rx, own.x), textureSide(ry, own.y));
        } else {
            request = IVec2<int>(textureSide(std::trunc(dw), own.x), textureSide(std::trunc(dh), own.y));
        }
        if (m_prefetch) {
            // With prefetching, a texture missing at this size is requested and the draw ends, so
            // getTexture is reached only once hasTexture has agreed.
            if (!sprite->hasTexture(request)) {
                if (system)
                    system->prefetchSprite(sprite, renderer, request);
                return;
            }
            texture = sprite->getTexture(renderer, request);
            if (!texture)
                return;
            const uint32_t now = system ? uint32_t(system->frameTime) : 0;
            // Unsigned subtraction gives the right age even when the 32-bit time has wrapped since
            // the stamp.
            const uint32_t age = now - texture->m_timeStamp;
            if (system && age < FadeInMs) {
                const float ramp = float(age) / float(FadeInMs);
                // Squaring makes the fade start slowly: at 150 ms the ramp is 0.5 and the alpha
                // 0.25. `fading` remembers this push for the pop at the end, so a return added in
                // between would have to pop as well.
                renderer->pushColor(Float4(1, 1, 1, ramp * ramp));
                system->changeStamp = now;
                fading = true;
            }
        } else {
            texture = sprite->getTexture(renderer, request);
            if (!texture)
                return;
        }
    }

    const bool pixelExact =
        borderMode == BorderNone && destination.leftTop.x == std::floor(destination.leftTop.x) &&
        destination.leftTop.y == std::floor(destination.leftTop.y) &&
        float(texture->m_width) == destination.width() && float(texture->m_height) == destination.height() &&
        m_source.leftTop == Float2(0, 0) && m_source.rightBottom == Float2(1, 1);
    // Set again on each draw, since it depends on this placement as well as on the texture. A 64 x
    // 64 texture shown whole from (10, 20) to (74, 84) gets 1; starting at 10.5 it gets 2.
    texture->m_flags = pixelExact ? 1 : 2;

    // Only the undivided picture is given the source rectangle and orientation. For parts, the
    // last argument is the cap size, a quarter of the scaled picture; nine parts use the shorter
    // side to keep corners square, so 120 x 80 gives 20.
    if (borderMode == BorderNone)
        renderer->drawTextureInternal(texture, destination, m_source, o);
    else
        drawParts(renderer, texture, borderMode, m_borderMask, destination,
                  borderMode == BorderHorizontal ? dw / 4
                  : borderMode == BorderVertical ? dh / 4
                                                 : std::min(dw, dh) / 4);
    if (fading)
        renderer->popColor();
}

} // namespace qen
