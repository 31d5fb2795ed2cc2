// qen::makeUnitBorder: one border set-up for the toolkit's popups.
#include "core/gui/qenUnitBorder.h"

#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"

namespace qen {

// Builds a popup's border actor in one go and hands it over in a smart pointer. The unit is read
// from the theme at this moment, or is 0 without a System; nothing here updates it later.
SmartPointer<RectActor> makeUnitBorder(const char* sprite, const Float4& color) {
    SmartPointer<RectActor> actor(new RectActor());
    actor->setSprite(sprite);
    actor->m_borderMode = RectActor::BorderNine;
    actor->m_scaleMode = RectActor::ScaleFixedSize;
    const Theme* t = internal::g_system ? internal::g_system->getTheme() : nullptr;
    const float unit = t ? float(t->m_sizeA) : 0.0f;
    actor->m_targetSize = Float2(unit, unit);
    actor->m_color = color;
    return actor;
}

} // namespace qen
