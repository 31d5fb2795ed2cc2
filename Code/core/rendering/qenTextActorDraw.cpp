// qen::TextActor: drawing through a renderer. The actor tints, draws its background bars, marks
// the lines the clip shows and aligns them, scrolls lines too wide for the bounds sideways with
// faded edges, and has the renderer draw the shadow copy, the text and the cursor. The glyph
// quads themselves go through the back end's drawTextActorInternal.
#include "core/rendering/qenTextActor.h"

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenTextDrawObserver.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qen {

TextDrawObserver g_textDrawObserver = nullptr;

namespace {

// Below this tint alpha nothing is drawn.
constexpr float VisibleAlpha = 1.0f / 255.0f;
// A wide line stands still this long at the start of every scrolling cycle, then moves one
// line height per ScrollMsPerLineHeight; the start follows the end 1.5 line heights behind.
constexpr uint64_t ScrollPauseMs = 4000;
constexpr uint64_t ScrollKeepDrawingAfterMs = 3000;
constexpr float ScrollMsPerLineHeight = 700.0f;
constexpr float ScrollGapLineHeights = 1.5f;

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

float pixelScale() {
    const Theme* metrics = theme();
    return float(metrics ? metrics->m_pixelScale : 1);
}

// Truncation toward zero that a NaN or a huge value cannot make undefined.
int truncateToInt(float value) {
    constexpr float Limit = float(1 << 30);
    if (std::isnan(value))
        return 0;
    return int(std::clamp(value, -Limit, Limit));
}

bool isFinite(const Rect& rect) {
    return std::isfinite(rect.leftTop.x) && std::isfinite(rect.leftTop.y) &&
           std::isfinite(rect.rightBottom.x) && std::isfinite(rect.rightBottom.y);
}

// A packed colour (red in the low byte) as red, green, blue and alpha in 0 to 1.
Float4 unpack(uint32_t color) {
    return Float4(float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                  float((color >> 16) & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
}

// A bar is a rectangle actor with its default settings: tinted, and nothing when the tint is
// invisible or the rectangle empty.
void fillRect(Renderer* renderer, const Rect& rect, const Float4& color) {
    if (renderer->isClipEmpty())
        return;
    RectActor bar;
    bar.m_bounds = rect;
    bar.m_color = color;
    bar.onRender(renderer);
}

} // namespace

void TextActor::onRender(Renderer* renderer) {
    if (!m_visible || !renderer)
        return;
    update();
    Float4 color = m_color;
    if (m_animColor)
        color = color * m_animColor->getColor();
    renderer->pushColor(color);
    if (renderer->getColor().w >= VisibleAlpha) {
        drawTextActorWithLineScrollingInternal(renderer);
        if (g_textDrawObserver)
            g_textDrawObserver(*this);
    }
    renderer->popColor();
}

void TextActor::drawTextActorWithLineScrollingInternal(Renderer* renderer) {
    // Bounds that are not numbers place nothing, so nothing is drawn.
    if (!isFinite(m_bounds) || !std::isfinite(m_offset.x) || !std::isfinite(m_offset.y)) {
        for (Line& line : m_lines)
            line.visible = line.drawn = false;
        return;
    }
    const IVec4<int> clip = renderer->getClip();

    for (const Bar& bar : m_bars) {
        const float top = float(bar.top) + m_offset.y;
        const float bottom = float(bar.bottom) + m_offset.y;
        if (top < float(clip.w) && bottom >= float(clip.y))
            fillRect(renderer, Rect{Float2(m_bounds.leftTop.x, top), Float2(m_bounds.rightBottom.x, bottom)},
                     unpack(bar.color));
    }

    const float boundsWidth = m_bounds.width();
    const float alignWidth =
        float(truncateToInt(m_alignLinesToBounds ? boundsWidth : float(m_usedExtents.z - m_usedExtents.x)));
    const float shadowRoom = pixelScale();
    bool anyWide = false;
    for (Line& line : m_lines) {
        float top = float(line.top) + m_offset.y;
        float bottom = float(line.bottom) + m_offset.y + shadowRoom;
        if (line.width == 0 && !line.cursorPositions.empty()) {
            // A line without glyphs still shows its cursor.
            top = line.cursorPositions.front().rect.leftTop.y + m_offset.y;
            bottom = line.cursorPositions.front().rect.rightBottom.y + m_offset.y;
        }
        const int y0 = truncateToInt(top);
        const int y1 = truncateToInt(bottom);
        if (!(y0 < clip.w && y1 > clip.y)) {
            line.visible = false;
            continue;
        }
        line.visible = line.drawn = true;
        line.y = 0;
        const int32_t alignment = line.alignment == -1 ? int32_t(m_horizontalAlign) : line.alignment;
        if (alignment == AlignRight)
            line.x = alignWidth - line.width;
        else if (alignment == AlignCenter)
            line.x = (alignWidth - line.width) / 2;
        else
            line.x = 0;
        anyWide |= line.width > boundsWidth;
    }

    if (anyWide && m_scrollLongLines) {
        takeThemeFontWhenNone();
        const float lineHeight = m_font ? float(m_font->m_lineHeight) : 0.0f;
        System* system = internal::g_system;
        const uint64_t now = system ? system->frameTime.load() : 0;
        const float gap = ScrollGapLineHeights * lineHeight;
        bool keepDrawing = false;
        // The least time until a line still in its pause needs frames again.
        uint64_t wakeIn = 0;
        if (lineHeight > 0) {
            for (Line& line : m_lines) {
                if (!line.visible || !(line.width > boundsWidth))
                    continue;
                const uint64_t period =
                    uint64_t(std::max(0.0f, (line.width + gap) * (ScrollMsPerLineHeight / lineHeight)));
                const uint64_t t = now % (period + ScrollPauseMs);
                line.x = t <= ScrollPauseMs ? 0.0f
                                            : -float(t - ScrollPauseMs) * lineHeight / ScrollMsPerLineHeight;
                if (t > ScrollKeepDrawingAfterMs) {
                    keepDrawing = true;
                } else {
                    const uint64_t left = ScrollKeepDrawingAfterMs + 1 - t;
                    wakeIn = wakeIn == 0 ? left : std::min(wakeIn, left);
                }
            }
        }
        if (keepDrawing && system)
            system->changeStamp = system->frameTime.load();
        else if (wakeIn > 0 && system)
            wakeForScrollIn(wakeIn);

        m_fading = true;
        drawTextActorWithShadowInternal(renderer);
        // The start of each wide line follows its end into view.
        for (Line& line : m_lines) {
            if (!line.visible)
                continue;
            line.drawn = false;
            if (line.width > boundsWidth) {
                line.x += line.width + gap;
                line.drawn = m_offset.x + line.x <= m_clipRight + m_fadeWidth;
            }
        }
        drawTextActorWithShadowInternal(renderer);
        m_fading = false;
    } else if (anyWide && m_horizontalAlign >= AlignCursorLeft && m_horizontalAlign <= AlignCursorRightEnd) {
        m_fading = true;
        drawTextActorWithShadowInternal(renderer);
        m_fading = false;
    } else {
        drawTextActorWithShadowInternal(renderer);
    }
}

void TextActor::wakeForScrollIn(uint64_t ms) {
    if (!m_scrollAlarm) {
        m_scrollAlarm = new Alarm();
        m_scrollAlarm->signalAlarm.connect(this, &TextActor::slotScrollDue);
    }
    if (!m_scrollAlarm->isScheduled())
        m_scrollAlarm->scheduleIn(int(ms));
}

void TextActor::slotScrollDue() {
    if (System* system = internal::g_system)
        system->changeStamp = system->frameTime.load();
}

void TextActor::drawTextActorWithShadowInternal(Renderer* renderer) {
    if (m_shadow) {
        // The shadow is the placed text moved by the pixel scale. Moving the placement itself
        // rather than the bounds leaves the layout alone: moved bounds would make a text that
        // sizes its font to them (or wraps at them) lay itself out again between this step and
        // the drawing, losing the lines marked for it, so that nothing was drawn.
        renderer->pushColor(ColorPreset::Shadow);
        update();
        const Float2 placed = m_offset;
        const Float2 shift(pixelScale(), pixelScale());
        m_offset = placed + shift;
        renderer->drawTextActorInternal(this);
        m_offset = placed;
        renderer->popColor();
    }
    renderer->drawTextActorInternal(this);
    drawTextActorCursor(renderer);
}

void TextActor::drawTextActorCursor(Renderer* renderer) {
    if (!m_cursorShown)
        return;
    renderer->pushColor(ColorPreset::White);
    for (const Line& line : m_lines) {
        const Rect& rect = line.cursorRect;
        if (!(rect.leftTop.x < rect.rightBottom.x && rect.leftTop.y < rect.rightBottom.y))
            continue;
        const Float2 shift = m_offset + Float2(line.x, line.y);
        renderer->drawRectInternal(Rect{rect.leftTop + shift, rect.rightBottom + shift});
    }
    renderer->popColor();
}

} // namespace qen
