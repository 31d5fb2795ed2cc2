// qen::TextActor: the layout. update runs what the dirty flags ask (parse, automatic font size,
// line breaking, placement); tokensToGlyphs turns the tokens into lines of glyph quads grouped by
// font page, with cursor positions and background bars; the cursor queries read the result.
// Layouts are a cache: they go 25 to 30 s after the last update and when the System frees caches.
#include "core/rendering/qenTextActor.h"

#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace qen {

namespace {

constexpr int ExpiryMinMs = 25000;
constexpr int ExpiryMaxMs = 30000;
constexpr uint32_t PackedWhite = 0xFFFFFFFFu;
// Pen positions stay within ±2^30 so that a glyph's box and a run's mirror never overflow 32
// bits, however long the text or large the font.
constexpr int64_t PenLimit = int64_t(1) << 30;
// A cursor position farther than this from the point is never chosen.
constexpr float FarthestCursorPosition = 1000000.0f;
// Automatic sizing accepts a layout when its height with this margin fits the bounds.
constexpr float AutoSizeHeightMargin = 1.1f;

int32_t clampPen(int64_t value) {
    return int32_t(std::clamp(value, -PenLimit, PenLimit));
}

// Truncation toward zero that a NaN or a huge value cannot make undefined.
int32_t truncateToPen(float value) {
    if (std::isnan(value))
        return 0;
    return int32_t(std::clamp(value, -float(PenLimit), float(PenLimit)));
}

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Metrics of a font that may be missing (no theme fonts): a missing font has no glyphs and no
// height.
int32_t fontTop(const BitmapFont* font) {
    return font ? font->m_top : 0;
}
int32_t fontBottom(const BitmapFont* font) {
    return font ? font->m_bottom : 0;
}
int32_t fontLineHeight(const BitmapFont* font) {
    return font ? int32_t(font->m_lineHeight) : 0;
}
// The glyph records of the ASCII code points of the font in use, looked up once per layout:
// line measurement and placement each ask for every glyph of the text.
class GlyphLookup {
public:
    void reset() { m_font = nullptr; }
    BitmapFont::Character* get(BitmapFont* font, uint32_t code) {
        if (!font)
            return nullptr;
        if (code >= Cached)
            return font->getCharacter(code);
        if (font != m_font) {
            m_font = font;
            std::fill(std::begin(m_known), std::end(m_known), false);
        }
        if (!m_known[code]) {
            m_glyphs[code] = font->getCharacter(code);
            m_known[code] = true;
        }
        return m_glyphs[code];
    }

private:
    static constexpr uint32_t Cached = 128;
    BitmapFont* m_font = nullptr;
    BitmapFont::Character* m_glyphs[Cached] = {};
    bool m_known[Cached] = {};
};

// Layouts run on the main thread; the lookup is reset at the start of each, and for a line
// measured outside a layout.
thread_local GlyphLookup t_glyphs;
thread_local bool t_inLayout = false;

BitmapFont::Character* glyphOf(BitmapFont* font, uint32_t code) {
    return t_glyphs.get(font, code);
}
int kerningOf(const BitmapFont* font, uint32_t previous, uint32_t code) {
    return font ? font->getKerning(previous, code) : 0;
}

// Pen x after a tab of `factor` line heights: the next multiple of the tab width. A tab width of
// 0 (a font without height) leaves the pen where it is. Text that ends just short of a stop would
// touch what follows the tab, so the tab leaves at least a space of the font (but at most half a
// tab width, so a half or quarter tab still reaches a near stop) and else takes the stop after.
int64_t tabStop(int64_t x, BitmapFont* font, int32_t lineHeight, uint32_t factorBits) {
    const int64_t width = int64_t(float(lineHeight) * std::bit_cast<float>(factorBits));
    if (width <= 0)
        return x;
    const int64_t stop = x - x % width + width;
    const BitmapFont::Character* space = glyphOf(font, ' ');
    const int64_t gap = std::min<int64_t>(space ? space->xAdvance : 0, width / 2);
    return stop - x < gap ? stop + width : stop;
}

int64_t spacerWidth(int32_t lineHeight, uint32_t factorBits) {
    return int64_t(float(lineHeight) * std::bit_cast<float>(factorBits));
}

bool isEmpty(const Rect& rect) {
    return !(rect.leftTop.x < rect.rightBottom.x && rect.leftTop.y < rect.rightBottom.y);
}

} // namespace

void TextActor::Page::addGlyph(const IVec4<int>& position, const Rect& textureCoordinates, unsigned color) {
    if (color != PackedWhite && !vertices.empty() && colors.empty())
        colors.assign(vertices.size(), PackedWhite);
    if (!colors.empty() || color != PackedWhite)
        colors.insert(colors.end(), 4, color);
    const float x0 = float(position.x), y0 = float(position.y);
    const float x1 = float(position.z), y1 = float(position.w);
    const Float2& t0 = textureCoordinates.leftTop;
    const Float2& t1 = textureCoordinates.rightBottom;
    vertices.push_back(Float4(x0, y0, t0.x, t0.y));
    vertices.push_back(Float4(x1, y0, t1.x, t0.y));
    vertices.push_back(Float4(x0, y1, t0.x, t1.y));
    vertices.push_back(Float4(x1, y1, t1.x, t1.y));
}

int TextActor::wrapWidth() const {
    if (m_wordWrap >= 0)
        return m_wordWrap;
    // A NaN or negative width would break after every glyph: such bounds do not wrap.
    const float width = m_bounds.width();
    return width > 0 ? truncateToPen(width) : 0;
}

void TextActor::update() {
    if (System* system = internal::g_system) {
        if (!m_expiryAlarm) {
            m_expiryAlarm = new Alarm();
            m_expiryAlarm->signalAlarm.connect(this, &TextActor::unload);
            system->signalFreeCaches.connect(this, &TextActor::unload);
        }
        m_expiryAlarm->scheduleIn(ExpiryMinMs, ExpiryMaxMs);
    }
    takeThemeFontWhenNone();
    if (m_dirty & DirtyParse) {
        parseToTokens();
        reorderTokens();
        m_dirty &= ~DirtyParse;
        m_dirty |= DirtyLayout;
    }
    if (m_autoSize && (m_dirty & (DirtyLayout | DirtyPlacement))) {
        if (Theme* metrics = theme()) {
            BitmapFont* const candidates[] = {m_autoSizeUseLargeFont ? metrics->m_fontLarge.get() : nullptr,
                                              metrics->m_fontMediumLarge.get(), metrics->m_fontMedium.get(),
                                              metrics->m_fontSmall.get()};
            const float width = m_bounds.width();
            const float height = m_bounds.height();
            for (size_t i = 0; i < std::size(candidates); ++i) {
                if (!candidates[i])
                    continue;
                m_font = candidates[i];
                tokensToGlyphs();
                // The small font is the last resort and needs no test.
                if (i + 1 == std::size(candidates))
                    break;
                const IVec4<int32_t>& box = m_lineBoxExtents;
                if (float(box.z - box.x) <= width && float(box.w - box.y) * AutoSizeHeightMargin <= height)
                    break;
            }
        }
        m_dirty &= ~(DirtyLayout | DirtyPlacement);
        m_dirty |= DirtyPlacement;
    }
    // Text that wraps at the bounds width is laid out again only when that width changed: the
    // shadow's move of the bounds keeps the lines its drawing has just marked.
    const bool wrapChanged = m_wordWrap < 0 && wrapWidth() != m_layoutWrapWidth;
    if ((m_dirty & DirtyLayout) || ((m_dirty & DirtyPlacement) && wrapChanged)) {
        tokensToGlyphs();
        m_dirty &= ~DirtyLayout;
        m_dirty |= DirtyPlacement;
    }
    if (m_dirty & DirtyPlacement) {
        placeText();
        m_dirty &= ~DirtyPlacement;
    }
}

void TextActor::unload() {
    m_dirty |= DirtyParse | DirtyLayout;
    m_lines.clear();
    m_tokens.clear();
    if (m_expiryAlarm)
        m_expiryAlarm->cancel();
}

int TextActor::determineLineSize(BitmapFont* font, int startX, size_t first, bool& wrapped) {
    if (!t_inLayout)
        t_glyphs.reset();
    const int wrap = wrapWidth();
    const int32_t lineHeight = fontLineHeight(font);
    int64_t x = startX;
    uint32_t previous = 0;
    int64_t fit = 0;
    int64_t breakAt = 0;
    // The right-to-left run being walked: its first token and the x where it began.
    bool inRun = false;
    size_t runStart = 0;
    int64_t runX = 0;
    const auto closeRun = [&](size_t end) {
        const int32_t mirror = clampPen(runX + x);
        for (size_t i = runStart; i < end; ++i)
            m_tokens[i].mirror = mirror;
        inRun = false;
    };
    const auto finish = [&](size_t at, int64_t result, bool wraps) {
        if (inRun)
            closeRun(at + 1);
        wrapped = wraps;
        return int(clampPen(result));
    };

    for (size_t i = first; i < m_tokens.size(); ++i) {
        Token& token = m_tokens[i];
        if (token.rightToLeft && !inRun) {
            inRun = true;
            runStart = i;
            runX = x;
        } else if (!token.rightToLeft && inRun) {
            closeRun(i);
        }
        switch (token.kind) {
        case TokenGlyph:
        case TokenSpace: {
            const BitmapFont::Character* glyph = glyphOf(font, token.value);
            x = clampPen(x + kerningOf(font, previous, token.value) + (glyph ? glyph->xAdvance : 0));
            previous = token.value;
            break;
        }
        case TokenTab:
            x = clampPen(tabStop(x, font, lineHeight, token.value));
            previous = 0;
            break;
        case TokenSpacer:
            x = clampPen(x + spacerWidth(lineHeight, token.value));
            previous = 0;
            break;
        case TokenEndOfLine:
        case TokenEndOfParagraph:
        case TokenEndOfText:
            return finish(i, x, false);
        default:
            continue;
        }
        if (wrap == 0)
            continue;
        if (token.kind != TokenGlyph) {
            breakAt = fit;
        } else if (x < wrap) {
            fit = x;
        } else if (breakAt != 0) {
            return finish(i, breakAt, true);
        } else if (fit != 0) {
            // The word is broken before this glyph.
            return finish(i, fit, true);
        } else {
            // One glyph alone is wider than the wrap width: it stays on its line.
            breakAt = 0;
            fit = x;
        }
    }
    return finish(m_tokens.size() - 1, x, false);
}

void TextActor::tokensToGlyphs() {
    // The fonts may have changed since the last layout.
    t_glyphs.reset();
    t_inLayout = true;
    m_lines.clear();
    m_bars.clear();
    m_lineBoxExtents = IVec4<int32_t>(32768, 32768, -32768, -32768);
    m_inkExtents = m_lineBoxExtents;
    m_layoutWrapWidth = wrapWidth();

    int32_t penX = 0, penY = 0;
    int32_t margin = 0;
    Vector<int32_t> margins;
    BitmapFont* font = m_font.get();
    uint32_t color = PackedWhite;
    int32_t alignment = -1;
    uint32_t previous = 0;
    int32_t left = 0, right = -32768;
    bool barOpen = false;
    int32_t barTop = 32768, barBottom = -32768;
    bool paragraphPending = true, linePending = true, firstParagraph = true;
    // The measurement of the current (or last) line.
    bool wrapped = false;
    int32_t lineEnd = 0;
    bool cursorTaken = false;

    const auto endLine = [&](bool movePen) {
        Line& line = m_lines.back();
        line.width = float(std::max(0, right - left));
        line.alignment = alignment;
        if (right < left)
            left = right = 0;
        m_lineBoxExtents.x = std::min(m_lineBoxExtents.x, left);
        m_inkExtents.x = std::min(m_inkExtents.x, left);
        m_lineBoxExtents.z = std::max(m_lineBoxExtents.z, right);
        m_inkExtents.z = std::max(m_inkExtents.z, right);
        if (movePen) {
            penY = clampPen(int64_t(penY) + fontBottom(font));
            linePending = true;
        }
    };
    const auto startLine = [&](size_t first) {
        penX = margin;
        lineEnd = determineLineSize(font, penX, first, wrapped);
        m_lines.emplace_back();
        m_lineBoxExtents.y = std::min(m_lineBoxExtents.y, penY);
        penY = clampPen(int64_t(penY) - fontTop(font));
        m_lineBoxExtents.w = std::max(m_lineBoxExtents.w, clampPen(int64_t(penY) + fontBottom(font)));
        left = 0;
        right = -32768;
        previous = 0;
        linePending = false;
    };

    for (size_t i = 0; i < m_tokens.size(); ++i) {
        const Token& token = m_tokens[i];
        const int32_t kind = token.kind;
        // A wrapped line's next line does not begin with the space at which it broke.
        const bool droppedSpace = kind == TokenSpace && linePending && wrapped;

        if ((paragraphPending || linePending) && !droppedSpace) {
            const bool emptyText = kind == TokenEndOfText && token.sourceIndex == 0;
            const bool content = kind == TokenGlyph || kind == TokenSpace || kind == TokenTab ||
                                 kind == TokenSpacer || kind == TokenPushMargin ||
                                 kind == TokenEndOfParagraph || (emptyText && m_singleLineEnd);
            if (paragraphPending && content) {
                if (!firstParagraph)
                    penY = clampPen(int64_t(penY) + fontLineHeight(font) / 2);
                firstParagraph = false;
                paragraphPending = false;
            }
            const bool startsLine = kind == TokenGlyph || kind == TokenSpace || kind == TokenTab ||
                                    kind == TokenSpacer || kind == TokenPushMargin ||
                                    kind == TokenEndOfLine ||
                                    (kind == TokenEndOfText && (!m_singleLineEnd || emptyText));
            if (linePending && startsLine)
                startLine(i);
        }

        if (!linePending) {
            const int32_t x = token.rightToLeft ? clampPen(int64_t(token.mirror) - penX) : penX;
            CursorPos& position = m_lines.back().cursorPositions.emplace_back();
            position.sourceIndex = uint32_t(token.sourceIndex);
            position.rect = Rect{Float2(float(x - 1), float(penY + fontTop(font))),
                                 Float2(float(x + 1), float(penY + fontBottom(font)))};
            if (m_cursorShown && !cursorTaken && token.sourceIndex == m_cursorIndex) {
                m_lines.back().cursorRect = position.rect;
                cursorTaken = true;
            }
        }

        switch (kind) {
        case TokenFont:
            // A font the theme does not have keeps the one in force.
            if (BitmapFont* next = dynamic_cast<BitmapFont*>(token.object.get()))
                font = next;
            break;
        case TokenColor:
            color = token.value;
            break;
        case TokenAlign:
            alignment = int32_t(token.value);
            break;
        case TokenEndOfParagraph:
            paragraphPending = true;
            break;
        case TokenPushMargin:
            margins.push_back(margin);
            margin = penX;
            break;
        case TokenPopMargin:
            if (!margins.empty()) {
                margin = margins.back();
                margins.pop_back();
            }
            break;
        case TokenBar:
            barOpen = true;
            barTop = 32768;
            barBottom = -32768;
            break;
        case TokenEndBar:
            if (barOpen && barBottom > barTop)
                m_bars.push_back(Bar{barTop, barBottom, token.value});
            barOpen = false;
            break;
        case TokenTab:
            penX = clampPen(tabStop(penX, font, fontLineHeight(font), token.value));
            previous = 0;
            break;
        case TokenSpacer:
            penX = clampPen(int64_t(penX) + spacerWidth(fontLineHeight(font), token.value));
            previous = 0;
            break;
        case TokenSpace:
        case TokenGlyph: {
            if (droppedSpace)
                break;
            const uint32_t code = token.value;
            const BitmapFont::Character* glyph = glyphOf(font, code);
            penX = clampPen(int64_t(penX) + kerningOf(font, previous, code));
            if (barOpen) {
                barBottom = std::max(barBottom, clampPen(int64_t(penY) + fontBottom(font)));
                barTop = std::min(barTop, clampPen(int64_t(penY) + fontTop(font)));
            }
            if (glyph) {
                int32_t x0 = penX + glyph->xOffset;
                int32_t x1 = x0 + glyph->width;
                if (token.rightToLeft) {
                    const int32_t mirrored = clampPen(int64_t(token.mirror) - x1);
                    x1 = clampPen(int64_t(token.mirror) - x0);
                    x0 = mirrored;
                }
                if (glyph->width != 0 && glyph->height != 0) {
                    const int32_t y0 = penY + glyph->yOffset;
                    const int32_t y1 = y0 + glyph->height;
                    const size_t page = size_t(glyph->page);
                    Sprite* sprite = page < font->m_pages.size() ? font->m_pages[page].get() : nullptr;
                    m_lines.back().pages[sprite].addGlyph(
                        IVec4<int>(x0, y0, x1, y1),
                        Rect{Float2(glyph->textureLeft, glyph->textureTop),
                             Float2(glyph->textureRight, glyph->textureBottom)},
                        color);
                    m_inkExtents.y = std::min(m_inkExtents.y, y0);
                    m_inkExtents.w = std::max(m_inkExtents.w, y1);
                    right = std::max(right, x1);
                    left = std::min(left, x0);
                    Line& line = m_lines.back();
                    line.top = std::min(line.top, penY + fontTop(font));
                    line.bottom = std::max(line.bottom, penY + fontBottom(font));
                }
                penX = clampPen(int64_t(penX) + glyph->xAdvance);
            }
            previous = code;
            if (wrapped && penX >= lineEnd && kind == TokenGlyph)
                endLine(true);
            break;
        }
        case TokenEndOfLine:
            endLine(true);
            break;
        case TokenEndOfText:
            // The last line takes the alignment now in force, even when it has ended already.
            if (!m_lines.empty())
                endLine(false);
            i = m_tokens.size();
            break;
        default:
            break;
        }
    }

    t_inLayout = false;
    for (IVec4<int32_t>* extents : {&m_lineBoxExtents, &m_inkExtents}) {
        if (extents->x > extents->z)
            extents->x = extents->z = 0;
        if (extents->y > extents->w)
            extents->y = extents->w = 0;
    }
}

void TextActor::placeText() {
    const bool onInk = m_verticalAlign == AlignInkCenter || m_verticalAlign == AlignInkTop ||
                       m_verticalAlign == AlignInkBottom;
    m_usedExtents = onInk ? m_inkExtents : m_lineBoxExtents;
    const float usedWidth = float(m_usedExtents.z - m_usedExtents.x);
    const float usedHeight = float(m_usedExtents.w - m_usedExtents.y);
    const float boundsWidth = m_bounds.width();
    const float boundsHeight = m_bounds.height();
    const float freeX = boundsWidth - usedWidth;
    const float freeY = boundsHeight - usedHeight;
    const bool wider = usedWidth > boundsWidth;

    float x = freeX;
    switch (m_horizontalAlign) {
    case AlignCenter:
        x = freeX / 2;
        break;
    case AlignLeft:
        x = 0;
        break;
    case AlignCursorLeft:
    case AlignCursorLeftMargin:
    case AlignCursorRight:
    case AlignCursorRightEnd: {
        const bool followsLeft = m_horizontalAlign <= AlignCursorLeftMargin;
        x = followsLeft ? 0 : freeX;
        if (!wider)
            break;
        const Line* cursorLine = nullptr;
        if (m_cursorShown)
            for (const Line& line : m_lines)
                if (!isEmpty(line.cursorRect)) {
                    cursorLine = &line;
                    break;
                }
        if (cursorLine) {
            // The cursor is centred, without showing space before the start or, beyond the
            // margin, after the end.
            const float margin = m_horizontalAlign == AlignCursorLeftMargin ? boundsHeight / 2 : 0;
            const float c0 = cursorLine->cursorRect.leftTop.x;
            const float c1 = cursorLine->cursorRect.rightBottom.x;
            x = std::max(freeX - margin, std::min((boundsWidth - c0 - c1) / 2, 0.0f));
        }
        break;
    }
    default:
        break;
    }

    float y = freeY;
    if (m_verticalAlign == AlignCenter || m_verticalAlign == AlignInkCenter)
        y = freeY / 2;
    else if (m_verticalAlign == AlignTop || m_verticalAlign == AlignInkTop)
        y = 0;

    m_offset = Float2(m_bounds.leftTop.x + x - float(m_usedExtents.x),
                      m_bounds.leftTop.y + y - float(m_usedExtents.y));
    m_clipLeft = m_bounds.leftTop.x;
    m_clipRight = m_bounds.rightBottom.x;
    const Theme* metrics = theme();
    m_fadeWidth = float((metrics ? metrics->m_sizeD : 0) - 1);
}

Float2 TextActor::getActualSize() {
    update();
    return Float2(float(m_usedExtents.z - m_usedExtents.x), float(m_usedExtents.w - m_usedExtents.y));
}

void TextActor::takeThemeFontWhenNone() {
    if (m_font)
        return;
    Theme* metrics = theme();
    if (!metrics || !metrics->m_fontMedium)
        return;
    m_font = metrics->m_fontMedium;
    m_dirty |= DirtyLayout;
}

float TextActor::getLineHeight() {
    takeThemeFontWhenNone();
    return float(fontLineHeight(m_font.get()));
}

Rect TextActor::getCursorBounds() {
    update();
    if (!m_cursorShown)
        return Rect();
    for (const Line& line : m_lines) {
        if (isEmpty(line.cursorRect))
            continue;
        const Float2 shift = m_offset + Float2(line.x, line.y);
        return Rect{line.cursorRect.leftTop + shift, line.cursorRect.rightBottom + shift};
    }
    return Rect();
}

int TextActor::findCursorPositionInLine(const Float2& point) {
    update();
    int found = -1;
    float nearest = FarthestCursorPosition;
    for (const Line& line : m_lines) {
        const Float2 shift = m_offset + Float2(line.x, line.y);
        for (const CursorPos& position : line.cursorPositions) {
            const float top = position.rect.leftTop.y + shift.y;
            const float bottom = position.rect.rightBottom.y + shift.y;
            if (!(point.y >= top && point.y < bottom))
                continue;
            const float centre = (position.rect.leftTop.x + position.rect.rightBottom.x) / 2 + shift.x;
            const float distance = std::fabs(point.x - centre);
            if (distance < nearest) {
                nearest = distance;
                found = int(position.sourceIndex);
            }
        }
    }
    return found;
}

} // namespace qen
