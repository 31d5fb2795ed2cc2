// qen::GadgetTreeListNode: the children of a level, the row's columns and decorations, and the
// row's own touches (marks, favourites, taps, swipes and the long press into edit mode).
#include "core/gui/qenGadgetTreeListNode.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qen {

namespace {

// Only the sides move; top and bottom stay, so widened touch areas of rows stacked above each
// other do not overlap vertically.
Rect widened(const Rect& r, float dx) {
    return Rect{r.leftTop - Float2(dx, 0), r.rightBottom + Float2(dx, 0)};
}

// A column of 0.5 A spacing when hidden and 1.25 A when shown, blended by f.
float columnWidth(float A, float f) {
    // With A = 40 the column is 20 wide hidden, 50 shown and 35 at f = 0.5. Rounding keeps the
    // column's width whole while it fades.
    return std::round(A * (1.25f * f + 0.5f * (1.0f - f)));
}

bool clipEmpty(Renderer* r) {
    return r->isClipEmpty();
}

} // namespace

// The search starts at the parent, so a node asked about itself reports the list of the nearest
// node above it, not its own. That node ends the search even when its m_list is null.
GadgetTreeList* Gadget::findParentGadgetTreeList() {
    for (Gadget* g = m_parent; g; g = g->m_parent)
        if (GadgetTreeListNode* node = dynamic_cast<GadgetTreeListNode*>(g))
            return node->m_list;
    return nullptr;
}

GadgetTreeListNode::GadgetTreeListNode(GadgetTreeList* list)
    : m_list(list) {
    m_childIndent = 1.5f * currentThemeSizes().A;
    initDecorations();
}

// Copies settings and scroll state only. The children, the parent link, the swipe colour and the
// tracked touch are not taken from other; a new decorative field needs a line here or it falls
// back to its default.
GadgetTreeListNode::GadgetTreeListNode(MoveConstructorType, GadgetTreeListNode& other)
    : m_list(other.m_list) {
    initDecorations();
    m_sortKey = other.m_sortKey;
    m_childIndent = other.m_childIndent;
    m_scrollOffset = other.m_scrollOffset;
    m_stickToBottomMs = other.m_stickToBottomMs;
    m_jumpToBottom = other.m_jumpToBottom;
    m_anchorBottom = other.m_anchorBottom;
    m_centerRequest = other.m_centerRequest;
    m_centerRect = other.m_centerRect;
    m_marked = other.m_marked;
    m_markable = other.m_markable;
    m_favoriteMarker = other.m_favoriteMarker;
    m_tappable = other.m_tappable;
    m_expanded = other.m_expanded;
    m_editModeAvailable = other.m_editModeAvailable;
    m_longPressEditMode = other.m_longPressEditMode;
    m_plain = other.m_plain;
    m_showArrow = other.m_showArrow;
    m_skipOnBack = other.m_skipOnBack;
    m_separatorAbove = other.m_separatorAbove;
    m_visibleMs = other.m_visibleMs;
    m_noDecorations = other.m_noDecorations;
    m_swipeDeletes = other.m_swipeDeletes;
    m_swipeEnabled = other.m_swipeEnabled;
    m_swipeRect = other.m_swipeRect;
    m_swiping = other.m_swiping;
    m_longPressDone = other.m_longPressDone;
    // Touches still owned by the old row pass to this one, so a finger that is down goes on with
    // the row that replaces it.
    if (TouchState* ts = Gadget::ts())
        ts->transferOwner(&other, this);
}

void GadgetTreeListNode::initDecorations() {
    const float A = currentThemeSizes().A;
    // Value members that references may pass through must never be deleted by one.
    m_markerActor.increaseReferenceCount();
    m_arrowActor.increaseReferenceCount();
    m_swipeColor.increaseReferenceCount();
    m_markerActor.m_scaleMode = RectActor::ScaleFixedWidth;
    m_markerActor.m_targetSize = Float2(0.5f * A, 0);
    m_arrowActor.m_scaleMode = RectActor::ScaleFixedWidth;
    m_arrowActor.m_targetSize = Float2(0.4f * A, 0);
    m_arrowActor.m_color = ColorPreset::Primary;
    // Reads m_list, so both constructors must set that member before they call this method. A row
    // without a list gets no arrow sprite.
    if (m_list)
        m_arrowActor.m_sprite = m_list->m_spriteArrow;
    m_animColor.disableAnimation();
    enableRelayoutOn(16, this);
    m_swipeColor.setWantAnimFactor(0);
    m_swipeColor.enableAnimation();
}

// A child can outlive this node through a reference held elsewhere, so its link back is cleared
// before the level lets go of it. A child that already names another parent is left alone.
GadgetTreeListNode::~GadgetTreeListNode() {
    for (SmartPointer<GadgetTreeListNode>& child : m_nodes)
        if (child->m_parentNode == this)
            child->m_parentNode = nullptr;
    m_nodes.clear();
}

// ---- operations of every row ----

void GadgetTreeListNode::onSelect() {}

std::string GadgetTreeListNode::getTitleText() {
    return {};
}

// Measures by really laying the row out: the new width stays in m_bounds afterwards. The height
// comes from m_layoutBounds, so a row whose height follows its content must report it through
// setActualClientBounds during onLayout.
float GadgetTreeListNode::getVerticalNodeSize(float width) {
    Rect b = m_bounds;
    b.rightBottom.x = b.leftTop.x + width;
    setBounds(b);
    validateLayout();
    return m_layoutBounds.height();
}

bool GadgetTreeListNode::containingData() {
    return false;
}

int GadgetTreeListNode::getFavoriteLevel() {
    return 0;
}

void GadgetTreeListNode::setFavoriteLevel(bool) {}

// A row swiped open counts as visible even after its own fade has hidden it. Together with isTimed
// this keeps the row running until onTimer has seen the strip fully open and sent
// signalNodeSwiped.
bool GadgetTreeListNode::isVisible() {
    return GadgetAnimColor::isVisible() || (m_swipeEnabled && m_swipeColor.wantsOpaque());
}

bool GadgetTreeListNode::isTimed() {
    return GadgetAnimColor::isTimed() || (m_swipeEnabled && m_swipeColor.wantsOpaque());
}

// ---- children ----

bool GadgetTreeListNode::isSameOrDescendantOf(const GadgetTreeListNode* node) const {
    // Climbs the parent links, so the cost grows with the depth of the tree and not with the
    // number of rows. A null node gives false.
    for (const GadgetTreeListNode* n = this; n; n = n->m_parentNode)
        if (n == node)
            return true;
    return false;
}

bool GadgetTreeListNode::adopt(GadgetTreeListNode* node, size_t position) {
    // Refuses node when it is this node or one of its ancestors. Such a link would close a ring of
    // owning references, and the recursive walks over the children would never end.
    if (isSameOrDescendantOf(node)) {
        QEN_LOG_WARNING << "qen::GadgetTreeListNode::insertNode: a node cannot be inserted into itself "
                           "or into one of its own descendants";
        return false;
    }
    // Removing the node from its old parent may drop the last reference to it, so one is held here
    // until the new level has its own.
    SmartPointer<GadgetTreeListNode> hold(node);
    if (GadgetTreeListNode* old = node->m_parentNode) {
        old->removeNode(node);
        if (old == this)
            position = std::min(position, m_nodes.size());
    }
    node->m_parentNode = this;
    m_nodes.insert(m_nodes.begin() + std::ptrdiff_t(std::min(position, m_nodes.size())), hold);
    return true;
}

// Keeps the level sorted by m_sortKey and puts a new row after those with an equal key. The scan
// starts at the end whose key is nearer: for 25 among 10, 20, 30 the distances are 15 and 5, so it
// starts at the back, passes 30 and inserts at index 2.
bool GadgetTreeListNode::insertNode(GadgetTreeListNode* node) {
    if (!node)
        return false;
    const int key = node->m_sortKey;
    size_t position = 0;
    if (!m_nodes.empty()) {
        const long front = std::labs(long(m_nodes.front()->m_sortKey) - key);
        const long back = std::labs(long(m_nodes.back()->m_sortKey) - key);
        if (front <= back) {
            while (position < m_nodes.size() && m_nodes[position]->m_sortKey <= key)
                ++position;
        } else {
            position = m_nodes.size();
            while (position > 0 && m_nodes[position - 1]->m_sortKey > key)
                --position;
        }
    }
    return adopt(node, position);
}

// Differs from insertNode only for equal keys, where the new row goes first. For 20 among 10, 20,
// 20, 30 the position is 1, while insertNode would give 3. Both rely on the level being sorted
// already, so changing m_sortKey of an inserted row means inserting it again.
bool GadgetTreeListNode::insertNodeFront(GadgetTreeListNode* node) {
    if (!node)
        return false;
    const int key = node->m_sortKey;
    size_t position = 0;
    if (!m_nodes.empty()) {
        const long front = std::labs(long(m_nodes.front()->m_sortKey) - key);
        const long back = std::labs(long(m_nodes.back()->m_sortKey) - key);
        if (front <= back) {
            while (position < m_nodes.size() && m_nodes[position]->m_sortKey < key)
                ++position;
        } else {
            position = m_nodes.size();
            while (position > 0 && m_nodes[position - 1]->m_sortKey >= key)
                --position;
        }
    }
    return adopt(node, position);
}

void GadgetTreeListNode::removeNode(GadgetTreeListNode* node) {
    auto it = std::find_if(m_nodes.begin(), m_nodes.end(),
                           [node](const SmartPointer<GadgetTreeListNode>& n) { return n.get() == node; });
    if (it == m_nodes.end())
        return;
    // The reference is moved out before the erase, so if it is the last one the node dies at the
    // end of this method, when the level is consistent and the parent link is cleared.
    SmartPointer<GadgetTreeListNode> released = std::move(*it);
    m_nodes.erase(it);
    released->m_parentNode = nullptr;
}

void GadgetTreeListNode::deleteTopNode() {
    if (m_nodes.empty())
        return;
    GadgetTreeListNode* top = m_nodes.front().get();
    // The height is only valid after a layout, and it must be read before the row is removed.
    top->validateLayout();
    float h = top->m_layoutBounds.height();
    // The row below loses the separator line above it when it becomes the first.
    if (m_nodes.size() > 1 && m_nodes[1]->m_separatorAbove && h > 0)
        h += currentThemeSizes().P;
    // Adds the lost height to the scroll offset so the remaining rows keep their place on screen:
    // a row of 48 with a separator of 2 adds 50. A height that is not finite is skipped, since it
    // would spoil the offset for good.
    if (std::isfinite(h) && h > 0)
        m_scrollOffset += h;
    removeNode(top);
}

void GadgetTreeListNode::setActualClientBounds(const Rect& r) {
    if (m_plain) {
        m_layoutBounds = r;
        return;
    }
    // Only the vertical extent comes from r; the sides stay those of the row, because r is usually
    // the content without the marker and arrow columns. A plain row has no such columns and takes
    // r as it is.
    m_layoutBounds =
        Rect{Float2(m_bounds.leftTop.x, r.leftTop.y), Float2(m_bounds.rightBottom.x, r.rightBottom.y)};
}

void GadgetTreeListNode::renderNodeBackground(Renderer* r, const Float4& color) {
    if (!r || clipEmpty(r))
        return;
    SmartPointer<RectActor> actor(new RectActor());
    actor->m_color = color;
    actor->m_bounds = m_bounds;
    actor->onRender(r);
}

void GadgetTreeListNode::getAllNodes(List<GadgetTreeListNode*>& out) {
    for (const SmartPointer<GadgetTreeListNode>& n : m_nodes)
        out.push_back(n.get());
}

// Recursion enters expanded children only, so marks inside a collapsed group are not reported,
// though the group's own mark is. A marked row comes before the marked rows below it.
void GadgetTreeListNode::getMarkedNodes(List<GadgetTreeListNode*>& out, bool recursive) {
    for (const SmartPointer<GadgetTreeListNode>& n : m_nodes) {
        if (n->m_marked)
            out.push_back(n.get());
        if (recursive && n->m_expanded)
            n->getMarkedNodes(out, true);
    }
}

// Goes through collapsed groups too and ignores the mark of a node that has children; only the
// ends of the tree count. Called on a node without children, it reports that node itself.
void GadgetTreeListNode::getMarkedLeafNodes(List<GadgetTreeListNode*>& out) {
    if (m_nodes.empty()) {
        if (m_marked)
            out.push_back(this);
        return;
    }
    for (const SmartPointer<GadgetTreeListNode>& n : m_nodes)
        n->getMarkedLeafNodes(out);
}

void GadgetTreeListNode::getNodesContainingData(List<GadgetTreeListNode*>& out) {
    if (containingData())
        out.push_back(this);
    for (const SmartPointer<GadgetTreeListNode>& n : m_nodes)
        n->getNodesContainingData(out);
}

// A marked row brings in its whole subtree, whether the rows below it are marked or not and
// whether it is expanded or not.
void GadgetTreeListNode::getAllNodesContainingDataOfMarkedNodes(List<GadgetTreeListNode*>& out) {
    List<GadgetTreeListNode*> marked;
    getMarkedNodes(marked, true);
    for (GadgetTreeListNode* n : marked)
        n->getNodesContainingData(out);
}

void GadgetTreeListNode::postLayoutRecursiveNodes() {
    postLayout();
    for (const SmartPointer<GadgetTreeListNode>& n : m_nodes)
        n->postLayoutRecursiveNodes();
}

void GadgetTreeListNode::deactivateRecursiveNodes() {
    // A copy: deactivation may make an owner change the children.
    Vector<SmartPointer<GadgetTreeListNode>> children = m_nodes;
    for (const SmartPointer<GadgetTreeListNode>& n : children)
        n->deactivateRecursiveNodes();
    deactivate();
}

// Sets the flags only and sends no signalMarksChanged.
void GadgetTreeListNode::setMarkedRecursive(bool marked) {
    m_marked = marked;
    for (const SmartPointer<GadgetTreeListNode>& n : m_nodes)
        n->setMarkedRecursive(marked);
}

// ---- layout ----

void GadgetTreeListNode::onLayout() {
    const ThemeSizes s = currentThemeSizes();
    m_contentRect = m_bounds;
    m_touchRect = widened(m_bounds, s.E);
    if (!m_plain) {
        // The clamped factor is used because it sets column widths, which must not go beyond their
        // hidden and shown sizes.
        const float edit = m_list ? m_list->m_editColor.getClampedAnimFactor() : 0.0f;
        const float m = m_favoriteMarker ? 1.0f : (m_markable ? edit : 0.0f);
        // The arrow stands for children that are not shown, so a row without children or an
        // expanded one keeps the narrow column. Where edit mode locks navigation, the column also
        // shrinks as the edit fade comes in.
        float a = (m_nodes.empty() || m_expanded) ? 0.0f : (m_showArrow ? 1.0f : 0.0f);
        if (m_list && m_list->m_editModeLocksNavigation)
            a *= 1.0f - edit;
        const float star = m_favoriteMarker ? 1.0f - edit : 0.0f;

        const float w = columnWidth(s.A, m);
        const float top = m_contentRect.leftTop.y;
        const float bottom = m_contentRect.rightBottom.y;
        const float left = m_contentRect.leftTop.x;
        // Outside edit mode a favourite's column is as tall as it is wide, which keeps the star at
        // the top of a tall row. With w = 50 and a row 80 high, star = 1 ends it at top + 50; in
        // full edit mode star = 0 gives the whole 80.
        m_markerActor.m_bounds =
            Rect{Float2(left, top), Float2(left + w, bottom + star * (w - (bottom - top)))};
        m_contentRect.leftTop.x += w;

        const float v = columnWidth(s.A, a);
        const float right = m_contentRect.rightBottom.x;
        m_contentRect.rightBottom.x -= v;
        m_arrowActor.m_bounds = Rect{Float2(m_contentRect.rightBottom.x, top), Float2(right, bottom)};
    }
    // The strip lies outside the row, against its left edge: at a width of 400 and f = 0.25 it
    // runs from 100 left of the row up to that edge. The absolute value keeps the rectangle from
    // turning inside out if f falls below zero.
    if (m_swipeEnabled && m_swipeColor.isVisible()) {
        const float f = m_swipeColor.getCurAnimFactor();
        m_swipeRect = m_bounds;
        m_swipeRect.rightBottom.x = m_bounds.leftTop.x;
        m_swipeRect.leftTop.x = m_bounds.leftTop.x - std::fabs(f * m_bounds.width());
    }
}

// ---- touch ----

void GadgetTreeListNode::onTouch(TouchState* ts) {
    GadgetAnimColor::onTouch(ts);
    if (m_plain || !ts)
        return;
    SmartPointer<GadgetTreeListNode> self(this); // a handler may release the row
    SmartPointer<GadgetTreeList> list(m_list);
    const ThemeSizes s = currentThemeSizes();
    // Claims every touch that begins on the row in this pass, not just the first.
    while (ts->acquireBegin(this, m_touchRect, false)) {
    }
    // The tracked finger serves the long press and the swipe, so other rows skip it. When a
    // different finger becomes the first, m_swiping is cleared and that finger can end as a tap
    // again.
    if ((m_longPressEditMode && m_markable) || m_swipeEnabled) {
        TouchButton* first = ts->getFirstOwned(this);
        if (first != m_trackedTouch.get())
            m_swiping = false;
        m_trackedTouch = first;
    }

    const bool editMode = list && list->m_editColor.wantsOpaque();
    if (m_markable && editMode) {
        // In edit mode a tap anywhere on the row flips its mark and is not sent as a click.
        // m_longPressDone ignores the release of the finger that opened edit mode, which would
        // otherwise flip the mark straight back.
        if (ts->iterateOwnedEnd(this, m_touchRect) && !m_longPressDone) {
            m_marked = !m_marked;
            list->signalMarksChanged.send();
        }
    } else {
        bool starTapped = false;
        if (m_favoriteMarker) {
            if (ts->iterateOwnedEnd(this, widened(m_markerActor.m_bounds, s.E)) && !m_longPressDone) {
                setFavoriteLevel(getFavoriteLevel() == 0);
                starTapped = true;
            }
        }
        if (!starTapped && m_tappable && list) {
            if (TouchButton* touch = ts->iterateOwnedEnd(this, m_touchRect)) {
                if (!m_swiping) {
                    // Read before the click is sent, as the handler may change what the touch
                    // belongs to. A double tap reports both: the click first, then the double
                    // click.
                    const bool doubleTap = touch->isDoubleTapEnd();
                    list->m_delegateNodeClicked.send(this);
                    if (doubleTap)
                        list->m_delegateNodeDoubleClicked.send(this);
                }
            }
        }
    }

    // The token is dropped on each pass and taken again below only while the swipe is past its
    // threshold, so the list can scroll again as soon as the row is pushed back or let go.
    m_swipeToken = nullptr;
    TouchButton* tracked = m_trackedTouch.get();
    if (!tracked) {
        m_longPressDone = false;
        return;
    }
    if (!m_swipeEnabled) {
        if (tracked->ended) {
            m_trackedTouch = nullptr;
            m_longPressDone = false;
        }
        return;
    }
    const float f = m_swipeColor.getWantAnimFactor();
    const float w = m_bounds.width();
    // The row must be pulled by more than half of A, 20 pixels for A = 40, before it counts as a
    // swipe. From then on the list loses its scroll touch, and the finger's release no longer
    // clicks the row.
    if (f * w > 0.5f * s.A && list) {
        m_swipeToken = list->m_swipeToken;
        list->m_scrollTouch = nullptr;
        m_swiping = true;
    }
    if (!tracked->ended) {
        float next = f;
        if (w > 0) {
            // The strip follows the finger: 40 pixels to the right on a row 400 wide add 0.1.
            // Clamping at 0 means a pull to the left can close the strip but not open it on the
            // other side.
            next = f + (tracked->position.x - tracked->previousPosition.x) / w;
            next = std::isfinite(next) ? std::clamp(next, 0.0f, 1.0f) : f;
        }
        m_swipeColor.setWantAnimFactor(next);
        return;
    }
    // Releasing past 3 A opens the strip fully, otherwise it closes. For A = 40 and a width of
    // 400, f must exceed 0.3. The signal to the owner waits for onTimer.
    const bool success = w * f > 3.0f * s.A;
    m_swipeColor.setOpaque(success);
    if (success && list) {
        // Rows of this list whose fingers are down (or just lifted) and that are swiped open.
        Vector<SmartPointer<GadgetTreeListNode>> swiped;
        for (const SmartPointer<TouchButton>& t : ts->getAllTouches().active) {
            GadgetTreeListNode* owner = dynamic_cast<GadgetTreeListNode*>(t->owner.get());
            if (!owner || owner->m_list != m_list)
                continue;
            if (owner->m_bounds.width() * owner->m_swipeColor.getWantAnimFactor() <= 3.0f * s.A)
                continue;
            if (std::find(swiped.begin(), swiped.end(), owner) == swiped.end())
                swiped.push_back(owner);
        }
        if (std::find(swiped.begin(), swiped.end(), this) == swiped.end())
            swiped.push_back(self);
        if (swiped.size() < 3) {
            // Counted before this row is deactivated, or it would no longer be among the active
            // ones. When it is the last active child and holds no data, its parent goes with it.
            if (GadgetTreeListNode* parent = m_parentNode) {
                int active = 0;
                for (const SmartPointer<GadgetTreeListNode>& n : parent->m_nodes)
                    active += n->isActive() ? 1 : 0;
                if (active == 1 && isActive() && !containingData())
                    parent->deactivate();
            }
            deactivateRecursiveNodes();
        } else {
            // The fingers belong to the gesture from now on, not to a row: the list keeps them,
            // so one still down can neither swipe its row again nor end as a tap on it (a row
            // that found it afresh would take it for a new touch that never swiped).
            for (const SmartPointer<GadgetTreeListNode>& n : swiped) {
                n->m_swipeColor.setOpaque(false);
                n->m_trackedTouch = nullptr;
                ts->transferOwner(n.get(), list.get());
            }
            list->onSwipeAll();
        }
    }
    m_trackedTouch = nullptr;
    m_longPressDone = false;
}

// ---- timer ----

void GadgetTreeListNode::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
    // Every row runs this on every timer pass: references are taken only around the calls
    // through which an owner may release the row or the list.
    if (!m_trackedTouch) {
        m_swipeToken = nullptr;
        if (m_swipeColor.isOpaque()) {
            m_swipeColor.setOpaque(false);
            m_swipeColor.skipAnimation();
            if (m_list) {
                SmartPointer<GadgetTreeListNode> self(this);
                SmartPointer<GadgetTreeList> list(m_list);
                list->signalNodeSwiped.send(this);
            }
        } else if (!m_swipeColor.wantsOpaque()) {
            m_swipeColor.setOpaque(false);
        }
    }
    TouchButton* tracked = m_trackedTouch.get();
    if (m_markable && m_longPressEditMode && tracked && m_list && !m_list->m_editColor.wantsOpaque() &&
        !(m_swipeEnabled && m_swipeColor.isVisible())) {
        if (tracked->touchTime() > 1000) {
            SmartPointer<GadgetTreeListNode> self(this);
            SmartPointer<GadgetTreeList> list(m_list);
            // Must come before the mark is set, because setEditMode clears every mark. The pressed
            // row then starts edit mode marked, and m_longPressDone stays on until the finger is
            // up.
            list->setEditMode(true);
            m_marked = !m_marked;
            list->signalMarksChanged.send();
            m_trackedTouch = nullptr;
            m_longPressDone = true;
        }
    }
}

// ---- render ----

void GadgetTreeListNode::onRender(Renderer* r) {
    if (!r)
        return;
    const ThemeSizes s = currentThemeSizes();
    GadgetTreeList* list = m_list;
    TouchState* ts = Gadget::ts();
    // Looked up afresh on each render and used only for the highlight and the icon colours. Rows
    // that cannot be tapped or marked do not react to a finger.
    if ((m_tappable || m_markable) && ts)
        m_pressTouch = ts->iterateOwned(this);
    else
        m_pressTouch = nullptr;
    if (m_plain) {
        Gadget::onRender(r);
        return;
    }
    const float editAlpha = list ? list->m_editColor.getCurAnimFactor() : 0.0f;
    const bool editVisible = list && list->m_editColor.isVisible();
    const bool editOn = list && list->m_editColor.wantsOpaque();

    if (!m_noDecorations) {
        if (m_swipeEnabled) {
            const float f = m_swipeColor.getCurAnimFactor();
            // Grows from 0 to 1 as the strip reaches 3 A, the distance at which onTouch accepts
            // the swipe. At A = 40, width 400 and f = 0.15 it is 60 / 120 = 0.5: the label is half
            // faded in, and the red strip appears only near 1.
            const float k = s.A > 0 ? std::clamp(m_bounds.width() * f / (3.0f * s.A), 0.0f, 1.0f) : 0.0f;
            if (k >= 0.999f && !clipEmpty(r)) {
                RectActor strip;
                // The actor lives on the stack; the extra count keeps a reference taken and
                // dropped during rendering from deleting it. The header and press actors below
                // need the same.
                strip.increaseReferenceCount();
                strip.m_color = ColorPreset::WhiteRed;
                strip.m_bounds = m_swipeRect;
                strip.onRender(r);
            }
            if (!m_swipeColor.wantsHidden() && !clipEmpty(r)) {
                SmartPointer<TextActor> text(new TextActor());
                text->setBounds(m_swipeRect);
                text->setHorizontalAlign(TextActor::AlignCenter);
                text->setVerticalAlign(TextActor::AlignCenter);
                text->m_color = ColorPreset::White * k;
                if (internal::g_system)
                    text->setFont(internal::g_system->getTheme()->m_fontMedium.get());
                text->setText(tr(m_swipeDeletes ? "delete" : "hide"));
                text->onRender(r);
            }
        }
        // An expanded row gets a header background: the upper three quarters in a flat colour, the
        // last quarter as a gradient so the rows passing under it fade out. A height of 40 gives
        // 30 and 10.
        if (m_expanded && !clipEmpty(r)) {
            const float h = m_bounds.height();
            RectActor header;
            header.increaseReferenceCount();
            header.m_color = ColorPreset::DarkGray;
            header.m_bounds =
                Rect{m_bounds.leftTop, Float2(m_bounds.rightBottom.x, m_bounds.leftTop.y + 0.75f * h)};
            header.onRender(r);
            header.m_bounds =
                Rect{Float2(m_bounds.leftTop.x, m_bounds.leftTop.y + 0.75f * h), m_bounds.rightBottom};
            header.m_gradient = true;
            header.m_cornerColors[2] = Float4(1, 1, 1, 0.8f);
            header.m_cornerColors[3] = Float4(1, 1, 1, 0.8f);
            header.onRender(r);
        }
        if (m_pressTouch && !clipEmpty(r)) {
            RectActor press;
            press.increaseReferenceCount();
            press.m_color = ColorPreset::NotSoDarkGray;
            press.m_bounds = m_bounds;
            // With the finger on a live marker column only that column lights up, inset by D,
            // which shows that the tap will hit the star or mark and not the row.
            const bool markerColumn = m_favoriteMarker || (m_markable && editOn);
            if (markerColumn && widened(m_markerActor.m_bounds, s.E).contains(m_pressTouch->position)) {
                press.m_bounds = Rect{m_markerActor.m_bounds.leftTop + Float2(s.D, s.D),
                                      m_markerActor.m_bounds.rightBottom - Float2(s.D, s.D)};
            }
            press.onRender(r);
        }
    }
    if (m_markable && editVisible && list) {
        m_markerActor.m_sprite = m_marked ? list->m_spriteMarkerFilled : list->m_spriteMarkerEmpty;
        Float4 c =
            m_pressTouch ? ColorPreset::Primary : (m_marked ? ColorPreset::Secondary : ColorPreset::White);
        c.w *= editAlpha;
        m_markerActor.m_color = c;
        m_markerActor.onRender(r);
    }
    // Star and mark share m_markerActor, so bounds, sprite and colour are set again before each
    // drawing. On a markable row the star fades out as the mark fades in; otherwise nothing
    // replaces it and it stays.
    if (m_favoriteMarker) {
        const int level = getFavoriteLevel();
        // Three looks for the level: 0 is an empty grey star, 1 an empty star in the primary
        // colour, 2 a filled one. A pressed star takes the primary colour at any level.
        m_markerActor.setSprite(level == 2 ? "icon-star-filled.png" : "icon-star-empty.png");
        Float4 c = (level > 0 || m_pressTouch) ? ColorPreset::Primary : ColorPreset::Gray;
        if (m_markable)
            c.w *= 1.0f - editAlpha;
        m_markerActor.m_color = c;
        m_markerActor.onRender(r);
    }
    if (!m_nodes.empty() && !m_expanded && m_showArrow) {
        Float4 c = ColorPreset::Primary;
        if (list && list->m_editModeLocksNavigation)
            c.w *= 1.0f - editAlpha;
        m_arrowActor.m_color = c;
        m_arrowActor.onRender(r);
    }
    // Drawn last so that the row's content lies over the backgrounds painted above.
    GadgetAnimColor::onRender(r);
}

// ---- RectNode ----

RectNode::RectNode(GadgetTreeList* list, const char* spriteName)
    : GadgetTreeListNode(list)
    , m_picture(new RectActor()) {
    // A picture row is for display only. Without mark and arrow, both side columns keep their
    // narrow width of half of A.
    m_markable = false;
    m_tappable = false;
    m_showArrow = false;
    m_picture->setSprite(spriteName);
    insertChild(m_picture.get());
}

void RectNode::onLayout() {
    // The base layout must run first, since it computes the m_contentRect that the picture fills.
    GadgetTreeListNode::onLayout();
    Rect rect = m_contentRect;
    float aspect = 0;
    if (Sprite* sprite = m_picture->m_sprite.get()) {
        const IVec2<int>& size = sprite->getSize();
        if (size.x > 0)
            aspect = float(size.y) / float(size.x);
    }
    // The height follows the sprite's proportions: a 600 x 200 sprite in a content width of 300
    // gives 100. Without a sprite, or with one of zero width, the aspect stays 0 and the row
    // collapses to no height.
    rect.rightBottom.y = rect.leftTop.y + rect.width() * aspect;
    m_picture->m_bounds = rect;
    // Reports the picture's height as the row's, which is what getVerticalNodeSize returns.
    setActualClientBounds(rect);
}

} // namespace qen
