// qen::GadgetDropdown: the one drop-down list of the application, in which a text field offers
// its remembered entries (server addresses, user names, patient names). It opens below the field,
// or above it when there is more room there, grows and shrinks with its fade, and turns a picked,
// swiped or clearing row into one delegate call for the field. qen::GadgetDropdownNode is a row.
//
// The list serves one field at a time: closing it unbinds the delegates and drops the rows, so a
// later field never sees another field's entries; a field that dies while served closes it.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"

namespace qen {

class GadgetDropdownNode : public GadgetTreeListNode {
    QEN_OBJECT(GadgetDropdownNode)
public:
    // A tappable, swipeable row with a left-aligned caption; the row fades in.
    explicit GadgetDropdownNode(GadgetTreeList* list);

    // The row's colour and a clip to the list's width and the row's height around the base row.
    void onRender(Renderer* r) override;
    // The caption inset by the theme's D on each side.
    void onLayout() override;
    // One unit A, scaled by the row's fade.
    float getVerticalNodeSize(float width) override;

    SmartPointer<TextActor> m_text;
    // Position of the row's string in the vector given to setContents.
    int m_index = 0;
    // The last row, which empties the field.
    bool m_clears = false;
};

class GadgetDropdown : public GadgetAnimColor {
    QEN_OBJECT(GadgetDropdown)
public:
    GadgetDropdown();
    ~GadgetDropdown() override;

    // Panel, separator and rows under the drop-down's colour.
    void onRender(Renderer* r) override;
    // The rows first; a touch that begins elsewhere closes the list and is consumed.
    void onTouch(TouchState* ts) override;
    void onBack() override;
    // The fade, then the rows' timers; a tracked field that died closes the list.
    void onTimer(float dt) override;
    // Places the list beside the tracked field; nothing while no field is tracked.
    void onLayout() override;
    // Closing also unbinds the delegates and drops the rows.
    void setActive(bool active) override;

    // One row per non-empty string (its index kept), then the clearing row.
    void setContents(const Vector<String>& strings);
    // The field the list belongs to (null: none); it is laid out again when that field moves.
    void trackGadget(Gadget* g);
    void slotSwipeOutNode(GadgetTreeListNode* node);
    void slotSelect(GadgetTreeListNode* node);

    Delegate<void(int)> delegateLineDeleted;
    Delegate<void(int)> delegateLineSelected;
    Delegate<void()> delegateClear;
    WeakPointer<Gadget> m_trackedGadget;
    // How far the field's rectangle shrinks (left and right by x, top and bottom by y).
    Float2 m_targetInset{0, 0};
    SmartPointer<GadgetTreeList> m_list;
    SmartPointer<RectActor> m_panel;
    SmartPointer<RectActor> m_separator;

private:
    // Gives the list a new empty root, releasing the previous rows.
    void newRoot();
    // A field was tracked (it may have died since).
    bool m_tracking = false;
};

} // namespace qen
