// qen::TextActor: the object through which every text of the user interface is read, laid out
// and drawn. Its text carries its styling inline as brace codes ("{font:medium}{color:gray}",
// "{tr:key}", "{eol}"); parseToTokens (qenTextActorParse.cpp) turns it into the token list that
// the layout places, and reorderTokens marks the right-to-left runs. The layout
// (qenTextActorLayout.cpp) turns the tokens into lines of glyph quads grouped by font page, kept
// as a cache until 25 to 30 s after its last update; qenTextActorDraw.cpp draws them.
//
// The codes are honoured in every text handed to an actor with the markup or markdown parser.
// A text that comes from outside the program (a user's or patient's name, a message, a text a
// server sends) must therefore reach it escaped: callers pass such texts through
// String::utf8_escape_controlcode, which writes each "{" as "{!", so nothing in them can switch
// fonts, pull in a translation or an environment value, or end the text early.
#pragma once

#include "core/rendering/qenActor.h"
#include "core/rendering/qenBitmapFont.h"
#include "core/rendering/qenRect.h"
#include "core/system/qenAlarm.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <string_view>

namespace qen {

class AnimColor;
class Sprite;

class TextActor : public Actor {
    QEN_OBJECT(TextActor)
public:
    // How the actor reads its text.
    enum Parser : int {
        ParserPlainLines = 0, // plain text; a newline ends the line
        ParserPlain = 1,      // plain text; a newline counts as a space
        ParserMarkup = 2,     // markup; a newline counts as a space, "{" opens a code
        ParserMarkdown = 3,   // markdown, converted to markup first (qenMarkdownConverter.h)
    };

    // Placement of the text in its bounds: 0 centre, 1 left or top, 2 right or bottom; 3 to 5
    // centre, top and bottom on the ink (vertical only); 6 to 9 follow the cursor (horizontal
    // only). Other values place like 2.
    enum Align : int {
        AlignCenter = 0,
        AlignLeft = 1,
        AlignTop = 1,
        AlignRight = 2,
        AlignBottom = 2,
        AlignInkCenter = 3,
        AlignInkTop = 4,
        AlignInkBottom = 5,
        AlignCursorLeft = 6,
        AlignCursorLeftMargin = 7,
        AlignCursorRight = 8,
        AlignCursorRightEnd = 9,
    };

    enum TokenKind : int32_t {
        TokenGlyph = 0, // value: code point
        TokenFont = 1,  // object: the font
        TokenColor = 2, // value: packed colour
        TokenSpace = 3, // value: 32
        TokenEndOfLine = 4,
        TokenEndOfParagraph = 5,
        TokenEndOfText = 6,
        TokenTab = 7,    // value: the factor's float bits
        TokenSpacer = 8, // value: the factor's float bits
        TokenPushMargin = 9,
        TokenPopMargin = 10,
        TokenAlign = 11, // value: -1, 0, 1 or 2
        TokenBar = 12,
        TokenEndBar = 13, // value: packed colour of the bar
    };

    // One element of the token list, in text order. A packed colour holds red, green, blue and
    // alpha bytes in memory order (red in the low byte); 0xFFFFFFFF is opaque white.
    struct Token {
        SmartPointer<Object> object;
        uint32_t value = 0;
        int32_t sourceIndex = 0; // position in the text read, in code points
        int32_t mirror = 0;      // set by the layout in right-to-left runs
        int32_t kind = TokenGlyph;
        bool rightToLeft = false; // set by reorderTokens
    };

    // A cursor place of the layout: the token's source index and a two-pixel wide rectangle.
    struct CursorPos {
        uint32_t sourceIndex = 0;
        Rect rect;
    };

    // The glyph quads of one line drawn from one page sprite.
    struct Page {
        // Four vertices for the quad `position` (x0, y0, x1, y1): top left, top right, bottom
        // left, bottom right, with the matching corners of `textureCoordinates`. A colour other
        // than white gives the page a colour per vertex, the earlier vertices white.
        void addGlyph(const IVec4<int>& position, const Rect& textureCoordinates, unsigned color);

        Vector<Float4> vertices; // four per glyph: (x, y, texture x, texture y)
        Vector<uint32_t> colors; // empty while every glyph is white, else one per vertex
        // The renderer's uploaded copy of the page; it goes with the page.
        SmartPointer<Object> rendererCache;
    };

    struct Line {
        // Offset of the line within the layout, set when drawing; y stays 0.
        float x = 0, y = 0;
        float width = 0;
        int32_t alignment = -1; // -1: the actor's horizontal alignment
        bool drawn = false, visible = false;
        Vector<CursorPos> cursorPositions;
        Map<Sprite*, Page> pages;
        Rect cursorRect;
        int32_t top = 32768, bottom = -32768;
    };

    struct Bar {
        int32_t top = 0;
        int32_t bottom = 0;
        uint32_t color = 0;
    };

    // Dirty flags: what the next update recomputes.
    enum Dirty : int32_t { DirtyPlacement = 0x02, DirtyLayout = 0x04, DirtyParse = 0x10 };

    TextActor();
    ~TextActor() override;

    // Setters change a member only when the value differs, and then mark what must be redone.
    void setText(const char* text);
    void setText(String&& text);
    void setParser(Parser parser);
    void setFont(BitmapFont* font);
    void setAutoSize(bool on);
    void setAutoSizeUseLargeFont(bool on);
    void setWordWrap(int wrap);
    void setBounds(const Rect& bounds);
    void setVerticalAlign(Align align);
    void setHorizontalAlign(Align align);
    // A negative index hides the cursor.
    void setCursor(int index);

    const String& getText() const { return m_text; }
    Parser getParser() const { return m_parser; }

    // Rebuilds the token list from the text and the parser; the list always ends with an
    // end-of-text token.
    void parseToTokens();
    // Interprets one code (the text between the braces), appending tokens. `replacement`
    // receives text to be read in place of the code ("tr:" and "env:" only); `seen` holds the
    // translation keys being expanded. Both may be null. False only for the two end-of-text
    // codes, which end the parse.
    bool parseControlCode(std::string_view code, String* replacement, UnorderedSet<String>* seen);
    // Marks the tokens of right-to-left runs; their order stays.
    void reorderTokens();

    // ---- layout (qenTextActorLayout.cpp) ----

    // Brings the layout up to date: parse, automatic font size, line breaking and placement, as
    // far as the dirty flags ask; re-arms the layout's expiry.
    void update();
    // Drops the tokens and lines; the next update rebuilds them.
    void unload();
    // Lays the tokens out into lines, bars and extents with the actor's font.
    void tokensToGlyphs();
    // The x at which the line that starts with token `first` at pen x `x` ends, measured in
    // `font`; `wrapped` tells whether it ends because the wrap width is reached. Marks the
    // mirror positions of the right-to-left runs it walks.
    int determineLineSize(BitmapFont* font, int x, size_t first, bool& wrapped);

    // The size of the used extents (updates first).
    Float2 getActualSize();
    // The font's line height; no update.
    float getLineHeight();
    // The cursor rectangle in the bounds' space; all zero when the cursor is hidden or on no line.
    Rect getCursorBounds();
    // The source index of the cursor position nearest to `point`, -1 when none is near.
    int findCursorPositionInLine(const Float2& point);

    // ---- drawing (qenTextActorDraw.cpp) ----

    void onRender(Renderer* renderer) override;
    // Bars, line visibility and alignment, sideways scrolling of wide lines, fading.
    void drawTextActorWithLineScrollingInternal(Renderer* renderer);
    // The shadow copy, the text, the cursor.
    void drawTextActorWithShadowInternal(Renderer* renderer);
    void drawTextActorCursor(Renderer* renderer);

    // State, in the order the layout reads it; the flag-raising members go through the setters.
    int32_t m_parsePosition = -1;
    bool m_visible = true;
    SmartPointer<BitmapFont> m_font;
    Float4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
    AnimColor* m_animColor = nullptr; // not owned; multiplies the colour
    Rect m_bounds;
    Align m_verticalAlign = AlignTop;
    Align m_horizontalAlign = AlignLeft;
    bool m_alignLinesToBounds = false;
    Parser m_parser = ParserPlainLines;
    String m_text;
    IVec4<int32_t> m_lineBoxExtents;
    IVec4<int32_t> m_inkExtents;
    IVec4<int32_t> m_usedExtents;
    Float2 m_offset;
    bool m_autoSize = false;
    bool m_autoSizeUseLargeFont = true;
    bool m_fading = false;
    float m_clipLeft = 0, m_clipRight = 0;
    float m_fadeWidth = 0;
    int32_t m_wordWrap = 0;
    int32_t m_dirty = -1;
    bool m_singleLineEnd = true; // which end code the parser appends; text editors clear it
    bool m_cursorShown = false;
    int32_t m_cursorIndex = 0;
    bool m_shadow = false;
    bool m_scrollLongLines = false;
    Vector<Line> m_lines;
    Vector<Bar> m_bars;
    Vector<Token> m_tokens;
    SmartPointer<Alarm> m_expiryAlarm;
    // Wakes the steps when a wide line drawn in its pause is about to scroll: while nothing
    // changes the program draws no frames, and the line would stand still for good.
    SmartPointer<Alarm> m_scrollAlarm;

private:
    // Schedules m_scrollAlarm in ms, unless it is scheduled already.
    void wakeForScrollIn(uint64_t ms);
    // Marks the System changed, so the next steps draw.
    void slotScrollDue();
    // Offset, clip edges and fade width from the bounds, the alignments and the used extents.
    void placeText();
    // The wrap width for line breaking: the word wrap, or the bounds width when it is negative.
    int wrapWidth() const;
    // Without a font the theme's medium font is taken, and the layout redone.
    void takeThemeFontWhenNone();

    void appendToken(int32_t kind, uint32_t value = 0, Object* object = nullptr);
    void syncContentTokens();
    // The last content token (glyph, space, end of line or paragraph, tab, spacer), or null.
    const Token* lastContentToken();
    // Drops the trailing spaces, tabs and spacers back to the last glyph or line end (markup
    // and the flowing plain parser only).
    void removeTrailingWhitespace();
    void appendSpace();
    // Hands `text` to the parse in place of a code, unless the parse has already substituted
    // its limit of text.
    void substitute(String* replacement, String&& text);

    // Indices of the content tokens in m_tokens, in order: the trailing-whitespace rules look at
    // the last ones without walking back over codes, so a parse stays linear in its text. It
    // describes m_tokens while m_contentTokensFor equals the number of tokens; otherwise it is
    // rebuilt first.
    Vector<uint32_t> m_contentTokens;
    size_t m_contentTokensFor = 0;
    // Bytes of translated and environment text read in place of codes during this parse.
    size_t m_substitutedBytes = 0;
    bool m_substitutionWarned = false;
    // The wrap width of the last layout: a move of the bounds that keeps their width needs no
    // new layout when the text wraps at the bounds width.
    int m_layoutWrapWidth = 0;
};

} // namespace qen
