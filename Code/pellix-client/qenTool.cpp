// qen::Tool: out of line, so users of the header need not know the sprite and the button.
#include "pellix-client/qenTool.h"

#include "core/gui/qenGadgetButton.h"
#include "core/rendering/qenSprite.h"

namespace qen {

Tool::Tool() = default;
Tool::~Tool() = default;

} // namespace qen
