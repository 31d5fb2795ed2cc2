// qen::GadgetInformationLayer: the layer over a view's image with the view's own buttons in four
// bars, its information text, the millimetre scale bar and the two-pixel frame that tells split
// views apart. What it shows is written by the view each frame (View::updateInformationLayer,
// called at the start of the layer's drawing). It also hosts the view's annotation controller:
// the controller gets the layer's rectangle, the touches and the drawing step.
//
// The bars are no children of the layer: the layer lays them out, passes them touches and timer
// steps, and draws them itself. Main thread only.
#pragma once

#include "core/gui/qenAnimColor.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"
#include "pellix-client/qenGadgetView.h"

namespace qen {

class GadgetButton;
class PrimActor;

class GadgetInformationLayer : public GadgetView {
    QEN_OBJECT(GadgetInformationLayer)
public:
    // The scale bar's rows: millimetres and label, longest first.
    static constexpr int ScaleBarRows = 16;

    // Builds the bars, the buttons (hidden until the view shows them), the texts and colours.
    explicit GadgetInformationLayer(View* view);
    ~GadgetInformationLayer() override;

    // The view's text and the buttons first, then annotations (outside 3D), the text, the scale
    // bar, the frame of a split screen and the bars.
    void onRender(Renderer* renderer) override;
    // The bars, then the view becomes the active one on a touch that begins over it, then the
    // annotation controller.
    void onTouch(TouchState* ts) override;
    void onTimer(float dt) override;
    // Text rectangle, bars, the text beside the right column, the annotation controller.
    void onLayout() override;

    // The first row of the scale bar's table whose on-screen length (length × ppm) is at most
    // limit; 15 (length 0) when none is. A ppm that is not finite gives 15.
    static int chooseScaleBarRow(float pixelsPerMillimetre, float limit);
    // The row's label; "" outside the table.
    static const char* scaleBarLabel(int row);
    // The row's length in millimetres; 0 outside the table.
    static float scaleBarLength(int row);
    // One-pixel filled edges of r in colour: mask bit 1 top, 2 bottom, 4 left, 8 right.
    static void renderBars(Renderer* renderer, const Rect& r, const Float4& colour, int mask);

    // The information text written by the view: small font, left-aligned, bottom on the ink,
    // markup, shadow, wide lines scrolling sideways.
    TextActor mainText;
    // The bars: coact, close, maximize, minimize and split from the right; the share button in
    // the second row; inbox and series stepping from the left; view mode and presets from the
    // bottom of the right edge.
    SmartPointer<Gadget> topRightBar;
    SmartPointer<Gadget> shareBar;
    SmartPointer<Gadget> topLeftBar;
    SmartPointer<Gadget> rightColumn;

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

    // The scale bar's label: small font, right-aligned, vertically centred, shadow.
    SmartPointer<TextActor> scaleText;
    bool showScaleBar = true;
    // Screen pixels per millimetre of the shown image (0: no scale bar).
    float pixelsPerMillimetre = 0;
    // Frame edges outside and inside the view's edge mask.
    AnimColor otherEdgeColor;
    AnimColor edgeColor;
    // Not drawn by the layer: the render windows colour this view's plane and cross lines with it.
    AnimColor frameColor;
    // The layer's bounds inset by theme size D.
    Rect textRect;

    // The view sets the icons through these; a repeated name changes nothing.
    void setViewModeIcon(const char* icon);
    void setCoactIcon(const char* icon);

    // The scale bar's lines and label from the members as they are, when there is room and a row
    // to show (the drawing's step after the view's update, which decides whether it runs).
    void renderScaleBar(Renderer* renderer);
    // The scale bar's lines as last drawn (pairs of end points).
    const PrimActor* getScaleLines() const { return m_scaleLines.get(); }

private:
    // The two-pixel frame of a split screen.
    void renderFrame(Renderer* renderer);
    // The icon and the bars' icon set-up of a button in its bar.
    SmartPointer<GadgetButton> addButton(Gadget* bar, const char* icon, float scale, const char* help);

    SmartPointer<PrimActor> m_scaleLines;
    // The icon name the view-mode and coact buttons show now, so an unchanged icon is not looked up.
    const char* m_viewModeIcon = nullptr;
    const char* m_coactIcon = nullptr;
};

} // namespace qen
