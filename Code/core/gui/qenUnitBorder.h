// qen::makeUnitBorder: the nine-part border of popups (help bubble, menu, drop-down list) drawn
// at a fixed size of one theme unit A, so its corners are a quarter unit whatever it frames.
#pragma once

#include "core/rendering/qenRectActor.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

// A new actor showing sprite as a nine-part border in colour, its corners at A × A pixels.
SmartPointer<RectActor> makeUnitBorder(const char* sprite, const Float4& color);

} // namespace qen
