// qen::GadgetActorProxy: drawing the held actor.
#include "core/gui/qenGadgetActorProxy.h"

#include "core/rendering/qenRenderer.h"

namespace qen {

void GadgetActorProxy::onRender(Renderer* r) {
    if (!r || r->isClipEmpty() || !m_actor)
        return;
    m_actor->onRender(r);
}

} // namespace qen
