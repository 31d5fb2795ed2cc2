// qen::Actor: the abstract drawable. Text, rectangle, primitive, bubble and graph actors
// derive from it; gadgets place them in the tree and call onRender once per frame.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class Renderer;

class Actor : public Object {
    QEN_OBJECT(Actor)
public:
    // Draws the actor through the renderer, leaving its tint and clip stacks as they were.
    virtual void onRender(Renderer* renderer) = 0;
};

} // namespace qen
