// qen::test::WidgetThemeSizes and its setters: the theme the widget tests measure and draw in,
// set in one call: the sizes A 40, B 8, D 8, E 10, G 24 at a pixel scale of 1 unless a test
// names others, and the fonts: the test text font where layouts are measured, the build tree's
// generated Tahoma where pictures are compared with goldens.
#pragma once

#include "core/rendering/qenBitmapFont.h"
#include "core/types/qenSmartPointer.h"

namespace qen {
class System;
class Theme;
} // namespace qen

namespace qen::test {

// The sizes a widget test sets; a member a test leaves out keeps the value here (F 0, as a fresh
// theme has it, so widgets that take F from A and B are measured without it).
struct WidgetThemeSizes {
    int a = 40;
    int b = 8;
    int d = 8;
    int e = 10;
    int f = 0;
    int g = 24;
    int pixelScale = 1;
};

// Sets the theme's sizes A, B, D, E, F, G and its pixel scale; C and the fonts stay as they are.
void setWidgetTheme(Theme* theme, const WidgetThemeSizes& sizes = {});

// The test text font (line height 20, glyphs 10 apart) as the theme's small and medium font;
// returned, so the test measures with the very font its widgets draw in.
SmartPointer<BitmapFont> useTestTextFont(Theme* theme);

// Finds the resources generated in the build tree and puts their Tahoma of 12 pixels in the
// theme as its small font and that of 16 pixels as its medium one.
void useGeneratedFonts(System& system);

} // namespace qen::test
