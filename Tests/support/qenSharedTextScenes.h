// Text scenes drawn alike by the OpenGL ES and the software renderer: the actor of each scene in
// the build tree's generated fonts, its target size and background. The GL renderer draws their
// goldens, the software renderer matches them.
#pragma once

#include "core/gui/qenTheme.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenSystem.h"
#include "support/qenWidgetTheme.h"

#include <string>

namespace qen::test {

// The generated fonts as the theme's four fonts; false when the build tree has none.
inline bool useSceneFonts(System& system) {
    useGeneratedFonts(system);
    Theme* theme = system.getTheme();
    theme->m_fontMediumLarge = system.getFont("font-tahoma-20");
    theme->m_fontLarge = system.getFont("font-tahoma-24s");
    return theme->m_fontMedium && theme->m_fontMedium->m_lineHeight > 0;
}

inline SmartPointer<TextActor> sceneActor(System& system, const std::string& text, const Rect& bounds) {
    SmartPointer<TextActor> actor(new TextActor());
    actor->setFont(system.getTheme()->m_fontMedium.get());
    actor->setParser(TextActor::ParserMarkup);
    actor->setText(text.c_str());
    actor->setBounds(bounds);
    return actor;
}

struct TextScene {
    int width;
    int height;
    Float4 background;
};

// text_basic: fonts, colours, alignments, a bar and the cursor before the last line's second
// position.
inline constexpr TextScene TextBasicScene{200, 120, Float4(0, 0, 0, 1)};
inline SmartPointer<TextActor> textBasicActor(System& system) {
    const char* text = "{font:small}Small {font:medium}Medium {font:large}Large{font:medium}{eol}"
                       "{color:primary}Primary {color:secondary}secondary{color:white}{eol}"
                       "{align:center}Centred{eol}"
                       "{bar}{align:right}Right in a bar{endbar:404080}{eol}"
                       "{align:left}Cursor";
    SmartPointer<TextActor> actor = sceneActor(system, text, Rect{Float2(4, 4), Float2(196, 116)});
    actor->m_alignLinesToBounds = true;
    actor->update();
    if (actor->m_lines.size() == 5 && actor->m_lines[4].cursorPositions.size() >= 2)
        actor->setCursor(int(actor->m_lines[4].cursorPositions[1].sourceIndex));
    return actor;
}

// text_wrap: a shadowed paragraph wrapped inside its bounds.
inline constexpr TextScene TextWrapScene{160, 120, Float4(0.2f, 0.2f, 0.3f, 1)};
inline SmartPointer<TextActor> textWrapActor(System& system) {
    SmartPointer<TextActor> actor = sceneActor(
        system, "The window level and width of the slice follow the drag of one finger; two fingers zoom.",
        Rect{Float2(10, 6), Float2(150, 116)});
    actor->setWordWrap(-1);
    actor->m_shadow = true;
    return actor;
}

// text_rtl: "Patient", three Hebrew letters (alef, bet, gimel) the platform draws, then "CT". The
// caller binds the platform glyphs before the fonts load.
inline constexpr TextScene TextRtlScene{200, 40, Float4(0, 0, 0, 1)};
inline SmartPointer<TextActor> textRtlActor(System& system) {
    SmartPointer<TextActor> actor =
        sceneActor(system, "Patient \xD7\x90\xD7\x91\xD7\x92 CT", Rect{Float2(6, 6), Float2(194, 36)});
    actor->setParser(TextActor::ParserPlain);
    return actor;
}

} // namespace qen::test
