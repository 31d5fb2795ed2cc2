// qen::GadgetTreeList: the hierarchical list of the interface: a framed panel with a title bar
// (back, title, close), a bottom bar (edit, filter, cancel), an optional tab bar, a scrolling
// area whose rows are the children of the active node, a scrollbar and the owner's buttons. It
// scrolls with inertia and springy ends, keeps chat lists at their bottom, pins group headers,
// and has an edit mode with marks, swipes on rows and a filter text the owner interprets. On a
// tablet it may float as a narrow side panel that the user drags sideways.
//
// The root node is owned; the active node is held weakly, so when it dies the list shows nothing
// until another is set. A row's handler may change the rows under the walk: each walked row is
// held for its turn, and a row taken out of its level ends the walk of that level.
#pragma once

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetInteractiveScrollbar.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetToolBar.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenSprite.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"

#include <string>

namespace qen {

class TouchButton;

// The default click handling: the row's onSelect.
void _default_slotNodeClicked(GadgetTreeListNode* node);

class GadgetTreeList : public GadgetAnimColor {
    QEN_OBJECT(GadgetTreeList)
public:
    GadgetTreeList();
    ~GadgetTreeList() override;

    // Bars, frame, then the rows clipped to their area, the scrollbar and the buttons.
    void onRender(Renderer* r) override;
    // Bars, scrollbar and buttons; the scroll touch; the rows; the mouse wheel over the rows; then
    // the modal capture.
    void onTouch(TouchState* ts) override;
    // The delegate, or a jump to the top, or the back (else close) button's click.
    void onBack() override;
    // Edit fade, filter look, scrolling physics and the measuring walk of every row.
    void onTimer(float dt) override;
    // Content area, slide-in, bars, edges, rows area, scrollbar and button strip.
    void onLayout() override;
    // The fade; activation announced; deactivation hides the keyboard and leaves edit mode.
    void setActive(bool active) override;

    // Takes root (releasing the previous one); unless both are null, active (or root) becomes the
    // active node.
    void setRootNode(GadgetTreeListNode* root, GadgetTreeListNode* active);
    // Null is ignored.
    void setActiveNode(GadgetTreeListNode* node);
    GadgetTreeListNode* getActiveNode() const { return m_activeNode.get(); }
    // Cancel and close buttons, edit fade, edit button colour; every mark cleared.
    void setEditMode(bool on);
    void slotEditModeToggle();
    void slotCancelEditMode();
    // The nearest ancestor not skipped on back, else the root; nothing while edit mode locks
    // navigation.
    void slotGoBack();
    void scrollToTop();
    void slotSetScrollPosition(float total, float start, float end);
    // Scrolls the active node's rows by a turn of the mouse wheel (TouchState::WheelNotch a
    // notch; positive, away from the user, brings the rows above into the view): as far as the
    // scroll area's notch (GadgetScrollarea::WheelNotchUnits touch units), within the rows'
    // range, stopping any fling and any stick to the bottom. Rows that fit do not move.
    void scrollByWheel(int32_t turn);
    void slotSearchTextChanged();
    void onSwipeAll();
    void enableTabBar(bool hideWithKeyboard);
    // Back button, title and tab bar for the active node.
    void updateGadgets();

    // Walks the children of node from rect's bottom down (see the .cpp for the pass kinds);
    // rect's bottom ends at the last row placed. False when the walk stopped before its end.
    bool iterateNodes(int depth, TouchState* ts, Renderer* r, float dt, bool timerPass,
                      GadgetTreeListNode* node, Rect& rect);

    // ---- data ----

    Delegate<void()> m_delegateBack;
    // The object the list serves (rows reach their window through it); held weakly.
    WeakPointer<Object> m_owner;
    SmartPointer<GadgetTreeListNode> m_rootNode;
    WeakPointer<GadgetTreeListNode> m_activeNode;
    Signal<void()> signalActiveNodeChanged;
    Signal<void()> signalSwipeAll;
    Signal<void(GadgetTreeListNode*)> signalNodeSwiped;
    Signal<void()> signalActivated;
    Signal<void()> signalDeactivated;
    Signal<void(const String&)> signalSearchTextChanged;
    Signal<void()> signalMarksChanged;
    Delegate<void(GadgetTreeListNode*)> m_delegateNodeClicked;
    Delegate<void(GadgetTreeListNode*)> m_delegateNodeDoubleClicked;
    Delegate<void()> m_delegatePass;
    SmartPointer<GadgetTabBar> m_tabBar;
    SmartPointer<GadgetToolBar> m_topBar;
    SmartPointer<GadgetToolBar> m_bottomBar;
    SmartPointer<Gadget> m_buttonArea;
    // A row being swiped holds a second reference; the list does not scroll meanwhile.
    SmartPointer<Object> m_swipeToken;
    SmartPointer<Sprite> m_rootSprite;
    float m_rootSpriteScale = 1.0f;
    std::string m_rootHelp;
    std::string m_backHelp;
    float m_minRowsHeight = 0;
    SmartPointer<Sprite> m_spriteMarkerEmpty;
    SmartPointer<Sprite> m_spriteMarkerFilled;
    SmartPointer<Sprite> m_spriteArrow;
    SmartPointer<GadgetButton> m_editButton;
    SmartPointer<GadgetButton> m_cancelButton;
    bool m_editModeLocksNavigation = true;
    // Opaque wanted while edit mode is on; its fade drives the rows' columns.
    AnimColor m_editColor;
    float m_dragDistance = 0;
    // Pixels per 60 Hz frame; positive moves the rows down.
    float m_velocity = 0;
    float m_dragAccum = 0;
    float m_contentHeight = 0;
    Rect m_contentArea;
    Rect m_rowsArea;
    SmartPointer<GadgetTextField> m_filterField;
    SmartPointer<GadgetLabel> m_titleLabel;
    SmartPointer<GadgetButton> m_backButton;
    SmartPointer<GadgetButton> m_closeButton;
    SmartPointer<RectActor> m_separatorActor;
    SmartPointer<RectActor> m_leftEdgeActor;
    SmartPointer<RectActor> m_rightEdgeActor;
    SmartPointer<RectActor> m_backgroundActor;
    SmartPointer<TextActor> m_rotateText;
    bool m_sidePanel = false;
    bool m_bare = false;
    // With m_sidePanel: the panel's left edge from the bounds' left, clamped by every layout.
    float m_panelOffset = 999999.0f;
    bool m_fullScreen = false;
    // Placed between an application's bars that stay in sight: the modal capture leaves the
    // touches that begin below the panel to the bottom bar (the application's menu); the top bar,
    // whose buttons act on the views under the list, stays covered.
    bool m_betweenBars = false;
    WeakPointer<TouchButton> m_scrollTouch;
    bool m_scrollTouchInRows = false;
    // Duration of the last timer step.
    unsigned int m_elapsedMs = 0;
    bool m_tabBarEnabled = false;
    bool m_tabBarHidesWithKeyboard = false;
    SmartPointer<GadgetInteractiveScrollbar> m_scrollbar;

private:
    void scrollingPhysics(GadgetTreeListNode* node, float dt);
    // How far the bottom bar's shown items reach up into the rows (0 when they stay in the bar).
    float bottomBarOverhang();
    // Places child and runs its share of the pass; false when the walk must stop.
    bool walkChild(int depth, TouchState* ts, Renderer* r, float dt, bool timerPass,
                   GadgetTreeListNode* child, bool first, Rect& rect);
    void updateFilterLook();
};

} // namespace qen
