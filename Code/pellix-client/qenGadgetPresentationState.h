// qen::GadgetPresentationState: the overlay that draws a presentation state's graphic and text
// objects and its displayed-area outline over its view's image. Each view holds one from
// construction, above the render window and below the report sheet. It draws only while the
// view shows the slice, orientation and thick-slab count the state refers to, and rebuilds its
// actors from the state in every frame it draws. Texts are plain: braces and codes from outside
// show as they are.
//
// Main thread only, inside the render pass.
#pragma once

#include "core/rendering/qenPrimActor.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "pellix-client/qenGadgetView.h"

#include <cstddef>

namespace qen {

class GadgetPresentationState : public GadgetView {
    QEN_OBJECT(GadgetPresentationState)
public:
    explicit GadgetPresentationState(View* view);
    ~GadgetPresentationState() override;

    void onRender(Renderer* renderer) override;

    // Rebuild the actors from the view's state: graphics, then the outline, then the texts.
    void setupActors();
    void setupGraphicObjectActor();
    void setupTextActor();

    size_t getTextActorCount() const { return m_textActors.size(); }
    const PrimActor& getGraphicsActor() const { return m_graphics; }
    const RectActor& getAreaOutline() const { return m_areaOutline; }
    const TextActor& getTextActor(size_t index) const { return m_textActors[index]; }

private:
    // Whether the view shows the state on the slice, axis and thick-slab count it refers to.
    bool isShownSlice() const;

    Vector<TextActor> m_textActors;
    RectActor m_areaOutline;
    PrimActor m_graphics;
};

} // namespace qen
