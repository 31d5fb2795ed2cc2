// qen::GadgetInformationLayer: the layer over a view's image with the view's own buttons, its
// information text, the scale bar and the frame that tells split views apart. The buttons and
// colours exist from construction, so the view's connections and the render window's frame
// colour are real; the bars' layout, the text and the drawing come with the layer's own work.
#pragma once

#include "core/gui/qenAnimColor.h"
#include "core/types/qenSmartPointer.h"
#include "pellix-client/qenGadgetView.h"

namespace qen {

class GadgetButton;

class GadgetInformationLayer : public GadgetView {
    QEN_OBJECT(GadgetInformationLayer)
public:
    // Builds the buttons, hidden until the view shows them.
    explicit GadgetInformationLayer(View* view);
    ~GadgetInformationLayer() override;

    // The view's annotations over the image: the controller gets the layer's rectangle, the
    // touches the layer's own children leave, and draws after them outside the 3D mode.
    void onLayout() override;
    void onTouch(TouchState* ts) override;
    void onRender(Renderer* renderer) override;

    // The thirteen buttons; the view connects all but the share button.
    SmartPointer<GadgetButton> viewModeButton;
    SmartPointer<GadgetButton> vrPresetsButton;
    SmartPointer<GadgetButton> lwPresetsButton;
    SmartPointer<GadgetButton> coactButton;
    SmartPointer<GadgetButton> closeButton;
    SmartPointer<GadgetButton> maximizeButton;
    SmartPointer<GadgetButton> minimizeButton;
    SmartPointer<GadgetButton> splitButton;
    SmartPointer<GadgetButton> shareButton;
    SmartPointer<GadgetButton> inboxButton;
    SmartPointer<GadgetButton> previousSeriesButton;
    SmartPointer<GadgetButton> nextSeriesButton;
    SmartPointer<GadgetButton> nextPresentationStateButton;

    bool showScaleBar = true;
    // Screen pixels per millimetre of the shown image (0: no scale bar).
    float pixelsPerMillimetre = 0;
    AnimColor otherEdgeColor;
    AnimColor edgeColor;
    // Not drawn by the layer: the render windows colour this view's plane and cross lines with it.
    AnimColor frameColor;
};

} // namespace qen
