// qen::GadgetMenu: the popup menu of the toolkit: a panel of rows, each a title or a set of entries
// (icon buttons with a caption), inside a scroll area. It opens beside the gadget that called it,
// which stays visible and is outlined in the primary colour, or centred when no such gadget is set
// or nothing beside it is free. An entry, a touch outside the rows or back closes it with its fade;
// the mouse wheel over it scrolls the rows.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetScrollarea.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"

namespace qen {

class GadgetMenu : public GadgetAnimColor {
    QEN_OBJECT(GadgetMenu)
public:
    // Panel, outline, scroll area and the content inside it; nothing tracked.
    GadgetMenu();
    ~GadgetMenu() override;

    // Under the menu's fade: the panel, the tracked gadget again with its outline, the rows.
    void onRender(Renderer* r) override;
    // The rows first; the mouse wheel over the panel scrolls them and is kept; a touch that
    // begins elsewhere (the wheel included) closes the menu and is consumed.
    void onTouch(TouchState* ts) override;
    void onBack() override;
    // The fade, then the scroll area's inertia.
    void onTimer(float dt) override;
    // Lays the rows out on a grid, then places the panel beside the tracked gadget or centres it.
    void onLayout() override;

    // A left-aligned title over the full width of a row, one unit high. The content keeps it.
    GadgetLabel* addTitle(int row, const char* text);
    // An icon above its caption; choosing it closes the menu (the caller connects its own receiver
    // to signalClicked too). A help resource, when not null, is the entry's long-press help.
    GadgetButton* addEntry(int row, const char* text, const char* icon, const char* helpResource);
    // The gadget the menu opens beside (null: centred); the menu is laid out again when it moves.
    void trackGadget(Gadget* g);

    // The rows; a child of the scroll area, laid out on a grid rebuilt in every layout pass.
    SmartPointer<Gadget> m_content;
    SmartPointer<RectActor> m_panel;
    // Outline around the tracked gadget.
    SmartPointer<RectActor> m_highlight;
    SmartPointer<GadgetScrollarea> m_scrollArea;
    WeakPointer<Gadget> m_trackedGadget;

    // Lines an entry's caption may take below its icon: the cell's height leaves room for two.
    static constexpr int EntryCaptionLines = 2;

private:
    // The cell width of the entries: at least `minimum`, widened in steps of `step` until every
    // shown caption fits; sets each caption's wrap to it.
    float entryWidth(float minimum, float step);
    // Inserts a row into the content and lays the menu out again when the row changes.
    void addRow(Gadget* row, int layer);
};

} // namespace qen
