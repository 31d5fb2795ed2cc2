// qen::DatumProgressActor: the counts of the item's stored cubes, the bar and the download icon.
#include "repo/qenDatumProgressActor.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "repo/qenDatum.h"

#include <algorithm>

namespace qen {

// Turns a datum's stored and total cube counts into a horizontal fill along the bottom of
// m_bounds, with an icon at the top right while a download is pending. The constructor only takes
// sizes from the theme, so m_datum and m_bounds must be set before onRender. Each draw reads the
// counts afresh and reuses the two member actors, overwriting their bounds and colours.
DatumProgressActor::DatumProgressActor() {
    // Value members that a reference may pass through must never be deleted by one.
    m_iconActor.increaseReferenceCount();
    m_barActor.increaseReferenceCount();
    // Without a System the header's defaults stay: bar height 2, icon size 0.
    if (System* system = internal::g_system) {
        const Theme* theme = system->getTheme();
        m_barHeight = 2.0f * float(theme->m_pixelScale);
        m_iconSize = float(theme->m_sizeA);
    }
}

void DatumProgressActor::onRender(Renderer* renderer) {
    Datum* datum = m_datum.get();
    if (!renderer || !datum || renderer->isClipEmpty())
        return;
    const float x0 = m_bounds.leftTop.x, y0 = m_bounds.leftTop.y;
    const float x1 = m_bounds.rightBottom.x, y1 = m_bounds.rightBottom.y;
    const float h = m_barHeight;

    // 1/1 makes a complete item a full bar; without usable counts 0/1 gives an empty one and keeps
    // the divisor nonzero.
    uint32_t done = 1, total = 1;
    bool offline = false;
    if (!datum->isLocalComplete()) {
        done = 0;
        // A cube extension of 0 cubes has no fraction to show: an empty bar, as without one.
        if (const DatumExtCube* cube = datum->ext->cube.get(); cube && cube->m_totalCubes > 0) {
            done = std::min(cube->m_storedCubeCount, cube->m_totalCubes);
            total = cube->m_totalCubes;
        }
        offline = datum->getRemoteConnectionQuality() == 0.0f;
    }

    // The red strip spans the full width and is drawn first, so it stays visible only right of the
    // green fill.
    if (offline) {
        m_barActor.m_bounds = Rect{Float2(x0, y1 - h), Float2(x1, y1)};
        m_barActor.m_color = ColorPreset::WhiteRed;
        m_barActor.onRender(renderer);
    }
    // With x from 10 to 210 and 30 of 120 cubes, the fill ends at 10 + 200 * 30 / 120 = 60.
    m_barActor.m_bounds = Rect{Float2(x0, y1 - h), Float2(x0 + (x1 - x0) * float(done) / float(total), y1)};
    const Float4& green = ColorPreset::WhiteGreen;
    m_barActor.m_color = Float4(green.x * 0.65f, green.y * 0.65f, green.z * 0.65f, green.w);
    if (done == total && !m_alwaysShowBar)
        return;
    m_barActor.onRender(renderer);

    if (datum->downloadMask != 0 && done != total) {
        if (System* system = internal::g_system)
            system->changeStamp = system->frameTime.load();
        // Icon size 32 in a 200 by 100 rectangle gives 16 + 10 = 26.
        const float s = m_iconSize / 2 + 0.1f * std::min(x1 - x0, y1 - y0);
        m_iconActor.m_bounds = Rect{Float2(x1 - s, y0), Float2(x1, y0 + s)};
        if (offline)
            m_iconActor.m_color = ColorPreset::WhiteRed;
        else
            m_iconActor.m_color = datum->downloadActive ? ColorPreset::WhiteGreen : ColorPreset::White;
        m_iconActor.m_shadow = true;
        m_iconActor.setSprite("icon-downloadstart.png");
        m_iconActor.onRender(renderer);
        m_iconActor.m_color = ColorPreset::White;
        m_iconActor.m_shadow = false;
    }
}

} // namespace qen
