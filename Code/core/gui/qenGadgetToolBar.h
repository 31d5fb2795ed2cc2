// qen::GadgetToolBar: a bar with two groups of buttons, one packed against each end, and an
// optional third gadget (a title, a slider) in the space between them. It is a row or a column
// by its shape, and leaves out the border of its background on the side that faces away from
// the screen's edge.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenLayoutLinear.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetToolBar : public Gadget {
    QEN_OBJECT(GadgetToolBar)
public:
    // Gray bright border, both groups empty, no middle gadget, the border chosen by position.
    GadgetToolBar();
    ~GadgetToolBar() override;

    // Background (unless the clip is empty), then the groups and the middle gadget.
    void onRender(Renderer* r) override;
    // The middle gadget, the second group, then the first.
    void onTouch(TouchState* ts) override;
    void onTimer(float dt) override;
    // Border mask, orientation by shape, the groups packed at the ends inside the inset, and the
    // middle gadget in the gap between them.
    void onLayout() override;

    // Set by the workspace layout for the landscape orientations; marks the bar dirty when it
    // changes. The bar still turns by its shape.
    void setLandscape(bool landscape);

    RectActor m_background;
    // The groups packed at the start and at the end; owners insert their buttons into them.
    Gadget m_first;
    Gadget m_second;
    SmartPointer<Gadget> m_middle;
    // The middle gadget keeps the bar's full cross extent instead of the inset one.
    bool m_middleFullHeight = false;
    // The background's border mask; 16 chooses by the bar's place on the screen.
    int m_edgeMask = 16;
    float m_firstItemSize = 0;
    float m_firstSpacing = 0;
    float m_secondItemSize = 0;
    float m_secondSpacing = 0;
    // The first group at the far end and the second at the start.
    bool m_swapEnds = false;
    bool m_landscape = false;

private:
    SmartPointer<LayoutLinear> m_firstLayout;
    SmartPointer<LayoutLinear> m_secondLayout;
};

} // namespace qen
