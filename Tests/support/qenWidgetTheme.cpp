// The widget tests' theme setters (see qenWidgetTheme.h): sizes, the test text font and the
// generated Tahoma fonts of the build tree.
#include "support/qenWidgetTheme.h"

#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "support/qenTestTextFont.h"

namespace qen::test {

void setWidgetTheme(Theme* theme, const WidgetThemeSizes& sizes) {
    theme->m_sizeA = sizes.a;
    theme->m_sizeB = sizes.b;
    theme->m_sizeD = sizes.d;
    theme->m_sizeE = sizes.e;
    theme->m_sizeF = sizes.f;
    theme->m_sizeG = sizes.g;
    theme->m_pixelScale = sizes.pixelScale;
}

SmartPointer<BitmapFont> useTestTextFont(Theme* theme) {
    SmartPointer<BitmapFont> font = makeTestTextFont();
    theme->m_fontSmall = font;
    theme->m_fontMedium = font;
    return font;
}

void useGeneratedFonts(System& system) {
    system.resourceLocator->addResourcePackagesFromDirectory(getBuildResourceDirectory());
    Theme* theme = system.getTheme();
    theme->m_fontSmall = system.getFont("font-tahoma-12");
    theme->m_fontMedium = system.getFont("font-tahoma-16");
}

} // namespace qen::test
