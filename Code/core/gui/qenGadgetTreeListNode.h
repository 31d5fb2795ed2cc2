// qen::GadgetTreeListNode: one row of a tree list and at the same time one level of it: a node
// holds its child nodes, and the list shows the children of its active node as rows. The node
// draws and handles what every row shares: the marker or favourite column, the arrow to a deeper
// level, the press highlight, a group header and a sideways swipe that uncovers "hide" or
// "delete". qen::GadgetNodeTitle (a titled level) and qen::RectNode (a picture row) are the two
// small subclasses every list may use.
#pragma once

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenGadgetAnimColor.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"

#include <string>

namespace qen {

class GadgetTreeList;
class TouchButton;

class GadgetTreeListNode : public GadgetAnimColor {
    QEN_OBJECT(GadgetTreeListNode)
public:
    enum MoveConstructorType { MoveConstructor };

    // A row of list (which may be null): columns sized from the theme, the row's own fade off
    // (rows appear at once), relayout on its own fade steps.
    explicit GadgetTreeListNode(GadgetTreeList* list);
    // A new row of the same list with the other's settings and state, but none of its children,
    // parent or touches; every touch the other owns becomes this row's, so a row object is
    // replaced without losing a finger in progress.
    GadgetTreeListNode(MoveConstructorType, GadgetTreeListNode& other);
    // Releases the children, each unlinked from this node first.
    ~GadgetTreeListNode() override;

    // Decorations, the marker or star, the arrow, then the children under the row's tint.
    void onRender(Renderer* r) override;
    // Marks, favourite taps, row taps and the swipe of the row's own touches.
    void onTouch(TouchState* ts) override;
    // Ends a completed swipe (announcing it) and turns a long press into edit mode.
    void onTimer(float dt) override;
    // The columns by edit fade, favourite and arrow, and the swipe strip.
    void onLayout() override;
    // A row sliding open after a completed swipe stays shown and timed until the slide ends,
    // even when the swipe deactivated it, so the swipe is announced.
    bool isVisible() override;
    bool isTimed() override;

    // ---- operations of every row, in slot order ----

    // The row was chosen (the list's default click handling). Base: nothing.
    virtual void onSelect();
    // The title bar's text while this node is active; "#SPRITE:" + a resource name shows that
    // sprite instead. Base: empty.
    virtual std::string getTitleText();
    // The row's height at that width, laid out; 0 or less (or NaN) hides the row.
    virtual float getVerticalNodeSize(float width);
    // The row stands for a data item. Base: false.
    virtual bool containingData();
    // 0 no favourite, 1 or 2 a favourite level. Base: 0.
    virtual int getFavoriteLevel();
    // The star was tapped: true when getFavoriteLevel() was 0. Base: nothing.
    virtual void setFavoriteLevel(bool favorite);

    // ---- children ----

    // Takes a reference and inserts the node after every child with a key less than or equal
    // to its own (before every child with an equal or greater key, for insertNodeFront),
    // searching from the end whose key is nearer. A node inserted into itself or into one of its
    // own descendants is refused with a warning; a node still in another parent leaves it first.
    bool insertNode(GadgetTreeListNode* node);
    bool insertNodeFront(GadgetTreeListNode* node);
    // Unlinks a child and releases it; a node that is not a child is left alone.
    void removeNode(GadgetTreeListNode* node);
    // Removes the first child, adding its laid-out height (and the separator line the next row
    // loses) to m_scrollOffset so the remaining rows keep their places on screen. Nothing
    // without children.
    void deleteTopNode();
    // This node is `node` or lies below it.
    bool isSameOrDescendantOf(const GadgetTreeListNode* node) const;

    // The row's extent for the list: r when m_plain, else r's top and bottom between the row's
    // own left and right. Subclasses call it from onLayout to give the row its height.
    void setActualClientBounds(const Rect& r);
    // The row's bounds filled with the colour, unless the clip is empty.
    void renderNodeBackground(Renderer* r, const Float4& color);

    // Queries that append, in child order.
    void getAllNodes(List<GadgetTreeListNode*>& out);
    void getMarkedNodes(List<GadgetTreeListNode*>& out, bool recursive);
    void getMarkedLeafNodes(List<GadgetTreeListNode*>& out);
    void getNodesContainingData(List<GadgetTreeListNode*>& out);
    void getAllNodesContainingDataOfMarkedNodes(List<GadgetTreeListNode*>& out);

    void postLayoutRecursiveNodes();
    // Children first, then the node itself (each fades out).
    void deactivateRecursiveNodes();
    void setMarkedRecursive(bool marked);

    // ---- data ----

    GadgetTreeList* m_list;
    GadgetTreeListNode* m_parentNode = nullptr;
    // Children in ascending m_sortKey; each entry holds one reference.
    Vector<SmartPointer<GadgetTreeListNode>> m_nodes;
    int m_sortKey = 0;
    RectActor m_markerActor;
    RectActor m_arrowActor;
    // The bounds less the two columns, for the subclass's content.
    Rect m_contentRect;
    // This level's rows offset while it is active: 0 shows the first row, negative scrolls down.
    float m_scrollOffset = 0;
    int m_stickToBottomMs = 0;
    bool m_jumpToBottom = false;
    bool m_anchorBottom = false;
    bool m_centerRequest = false;
    Rect m_centerRect;
    bool m_marked = false;
    bool m_markable = false;
    bool m_favoriteMarker = false;
    bool m_tappable = false;
    bool m_expanded = false;
    float m_childIndent = 0;
    bool m_editModeAvailable = false;
    bool m_longPressEditMode = false;
    bool m_plain = false;
    bool m_showArrow = true;
    bool m_skipOnBack = false;
    bool m_separatorAbove = true;
    // Milliseconds the row has been on screen, summed by the list's render passes.
    unsigned int m_visibleMs = 0;
    bool m_noDecorations = false;
    Rect m_touchRect;
    // The row's touch the last render pass found; drives the press highlight. Not owned.
    TouchButton* m_pressTouch = nullptr;
    WeakPointer<TouchButton> m_trackedTouch;
    bool m_longPressDone = false;
    SmartPointer<GadgetTreeListNode> m_trailingNode;
    bool m_swipeDeletes = false;
    bool m_swipeEnabled = false;
    // Alpha is the swipe's reveal fraction: 0 closed, 1 moved right by the full width.
    AnimColor m_swipeColor;
    Rect m_swipeRect;
    bool m_swiping = false;
    SmartPointer<Object> m_swipeToken;

private:
    // Links node at position; false (with a warning) when it would contain itself.
    bool adopt(GadgetTreeListNode* node, size_t position);
    void initDecorations();
};

// A level whose title is a stored text.
class GadgetNodeTitle : public GadgetTreeListNode {
    QEN_OBJECT(GadgetNodeTitle)
public:
    using GadgetTreeListNode::GadgetTreeListNode;
    std::string getTitleText() override { return m_title; }

    std::string m_title;
};

// A row showing one picture as wide as the content and as tall as its aspect ratio demands.
class RectNode : public GadgetTreeListNode {
    QEN_OBJECT(RectNode)
public:
    RectNode(GadgetTreeList* list, const char* spriteName);
    void onLayout() override;

    SmartPointer<RectActor> m_picture;
};

} // namespace qen
