// qen::GadgetInformationLayer: construction of the layer's buttons and colours.
#include "pellix-client/qenGadgetInformationLayer.h"

#include "core/gui/qenGadgetButton.h"
#include "core/rendering/qenColorPreset.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"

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

void GadgetInformationLayer::onLayout() {
    GadgetView::onLayout();
    View* view = getView();
    if (AnnotationController* annotations = view ? view->getAnnotationController() : nullptr) {
        annotations->bounds = getBounds();
        annotations->onLayout();
    }
}

void GadgetInformationLayer::onTouch(TouchState* ts) {
    GadgetView::onTouch(ts);
    View* view = getView();
    if (AnnotationController* annotations = view ? view->getAnnotationController() : nullptr)
        annotations->onTouch(ts);
}

void GadgetInformationLayer::onRender(Renderer* renderer) {
    GadgetView::onRender(renderer);
    View* view = getView();
    AnnotationController* annotations = view ? view->getAnnotationController() : nullptr;
    GadgetRenderWindow* window = view ? view->getRenderWindow() : nullptr;
    if (annotations && window && window->kovaGetViewMode() != GadgetRenderWindow::Volume3D)
        annotations->onRender(renderer);
}

} // namespace qen
