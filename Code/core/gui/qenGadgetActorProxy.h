// qen::GadgetActorProxy: an actor placed in the gadget tree. Gadget::insertChild(Actor*) creates
// one; it draws its actor in the render pass and has no children of its own to draw.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/rendering/qenActor.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetActorProxy : public Gadget {
    QEN_OBJECT(GadgetActorProxy)
public:
    // Holds a reference to the actor; a null actor draws nothing.
    explicit GadgetActorProxy(Actor* actor)
        : m_actor(actor) {}

    // Draws the actor unless the renderer's clip is empty.
    void onRender(Renderer* r) override;

    SmartPointer<Actor> m_actor;
};

} // namespace qen
