// qen::GadgetInformationLayer: construction of the layer's buttons and colours.
#include "pellix-client/qenGadgetInformationLayer.h"

#include "core/gui/qenGadgetButton.h"
#include "core/rendering/qenColorPreset.h"

namespace qen {

namespace {

SmartPointer<GadgetButton> hiddenButton() {
    SmartPointer<GadgetButton> button(new GadgetButton);
    button->setActive(false);
    return button;
}

} // namespace

GadgetInformationLayer::GadgetInformationLayer(View* view)
    : GadgetView(view)
    , viewModeButton(hiddenButton())
    , vrPresetsButton(hiddenButton())
    , lwPresetsButton(hiddenButton())
    , coactButton(hiddenButton())
    , closeButton(hiddenButton())
    , maximizeButton(hiddenButton())
    , minimizeButton(hiddenButton())
    , splitButton(hiddenButton())
    , shareButton(hiddenButton())
    , inboxButton(hiddenButton())
    , previousSeriesButton(hiddenButton())
    , nextSeriesButton(hiddenButton())
    , nextPresentationStateButton(hiddenButton()) {
    // The colours fade from grey to whatever the view sets.
    for (AnimColor* color : {&otherEdgeColor, &edgeColor, &frameColor}) {
        color->setColor(ColorPreset::Gray);
        color->enableAnimation();
    }
}

GadgetInformationLayer::~GadgetInformationLayer() = default;

} // namespace qen
