// qen::GadgetDropdown and its rows: filling the list, placing it above or below the field with
// the height following the fade, and turning row events into the field's delegate calls.
#include "core/gui/qenGadgetDropdown.h"

#include "core/gui/qenTheme.h"
#include "core/gui/qenUnitBorder.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRectSearch.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Notification bits on which the list follows its field: activity (4) and laid-out bounds (8).
constexpr int kTrackMask = 12;
// The drop-down's own colour steps, so each step of its fade lays it out again.
constexpr int kFadeMask = 16;

// Null while no System exists; callers fall back to null fonts and default sizes.
Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

// Reads one of the theme's sizes through a member pointer, so sizeOf(&Theme::m_sizeA) is A as a
// float, or 0 without a theme.
float sizeOf(int Theme::*member) {
    const Theme* t = theme();
    return t ? float(t->*member) : 0.0f;
}

} // namespace

// ---- rows ----

GadgetDropdownNode::GadgetDropdownNode(GadgetTreeList* list)
    : GadgetTreeListNode(list)
    , m_text(new TextActor()) {
    const Theme* t = theme();
    m_text->setFont(t ? t->m_fontMedium.get() : nullptr);
    m_text->m_color = ColorPreset::White;
    m_text->setHorizontalAlign(TextActor::AlignLeft);
    m_text->setVerticalAlign(TextActor::AlignCenter);
    m_text->m_scrollLongLines = true;
    insertChild(m_text.get());
    m_tappable = true;
    m_swipeEnabled = true;
    m_animColor.enableAnimation();
}

void GadgetDropdownNode::onLayout() {
    GadgetTreeListNode::onLayout();
    const float D = sizeOf(&Theme::m_sizeD);
    Rect r = m_bounds;
    r.leftTop.x += D;
    r.rightBottom.x -= D;
    m_text->setBounds(r);
}

float GadgetDropdownNode::getVerticalNodeSize(float) {
    // With A = 40 and a fade factor of 0.25 the row is 10 high, so it opens its place in the list
    // gradually instead of at once.
    return sizeOf(&Theme::m_sizeA) * m_animColor.getClampedAnimFactor();
}

void GadgetDropdownNode::onRender(Renderer* r) {
    if (!r)
        return;
    // The clip takes its sides from the list and its top and bottom from the row: a row still
    // growing is lower than its caption, which could otherwise draw over the neighbouring rows.
    const Rect& lb = m_list ? m_list->m_bounds : m_bounds;
    r->pushColor(m_animColor.getColor());
    r->pushClip(wholePixels(
        Rect{Float2(lb.leftTop.x, m_bounds.leftTop.y), Float2(lb.rightBottom.x, m_bounds.rightBottom.y)}));
    GadgetTreeListNode::onRender(r);
    r->popClip();
    r->popColor();
}

// ---- the list ----

GadgetDropdown::GadgetDropdown()
    : m_list(new GadgetTreeList())
    , m_panel(makeUnitBorder("border-bright.png", ColorPreset::DarkGray))
    , m_separator(new RectActor()) {
    m_separator->m_color = ColorPreset::Gray * ColorPreset::Gray;

    m_list->m_bare = true;
    m_list->m_minRowsHeight = 0;
    m_list->postLayout();
    // The list is tied to this gadget by the parent pointer alone and is not inserted as a child,
    // so rendering, touches and timers are forwarded to it by hand.
    m_list->m_parent = this;
    newRoot();
    m_list->signalNodeSwiped.connect(this, &GadgetDropdown::slotSwipeOutNode);
    m_list->m_delegateNodeClicked.connect(this, &GadgetDropdown::slotSelect);
    // onLayout computes the height from the fade factor, so a colour step has to cause a new
    // layout.
    enableRelayoutOn(kFadeMask, this);
}

GadgetDropdown::~GadgetDropdown() {
    // Takes back the relayout registration on a field that is still alive.
    trackGadget(nullptr);
    // The list is reference counted and may outlive this object if someone else holds it; its
    // parent pointer must not dangle then.
    m_list->m_parent = nullptr;
}

void GadgetDropdown::newRoot() {
    GadgetNodeTitle* root = new GadgetNodeTitle(m_list.get());
    m_list->setRootNode(root, nullptr);
}

void GadgetDropdown::setContents(const Vector<String>& strings) {
    // Starting from a new root makes a second call replace the rows rather than add to them.
    newRoot();
    GadgetTreeListNode* root = m_list->m_rootNode.get();
    root->m_nodes.reserve(strings.size() + 1);
    // The rows' sort keys are their positions: each insertion finds its place at the end at
    // once, so 10 000 suggestions cost no more per row than ten.
    for (size_t i = 0; i < strings.size(); ++i) {
        // Skipped strings still use up their position, so the index sent to the field fits the
        // caller's vector: "a", "", "b" gives rows 0 and 2, and the clearing row gets sort key 3.
        if (strings[i].empty())
            continue;
        GadgetDropdownNode* row = new GadgetDropdownNode(m_list.get());
        row->m_text->setText(strings[i].c_str());
        row->m_index = int(i);
        row->m_sortKey = int(i);
        row->m_swipeDeletes = true;
        root->insertNode(row);
    }
    GadgetDropdownNode* clearing = new GadgetDropdownNode(m_list.get());
    clearing->m_text->setText(tr("clear-textfield"));
    clearing->m_text->setHorizontalAlign(TextActor::AlignCenter);
    clearing->m_text->setVerticalAlign(TextActor::AlignCenter);
    clearing->m_text->m_color = ColorPreset::Gray;
    if (const Theme* t = theme())
        clearing->m_text->setFont(t->m_fontSmall.get());
    clearing->m_clears = true;
    clearing->m_swipeEnabled = false;
    // This index is not sent out: both slots test m_clears before they use m_index.
    clearing->m_index = -1;
    clearing->m_sortKey = int(strings.size());
    root->insertNode(clearing);
    postLayout();
}

void GadgetDropdown::trackGadget(Gadget* g) {
    // The old registration goes before the pointer is overwritten, as afterwards the previous
    // field could no longer be reached.
    if (Gadget* previous = m_trackedGadget.get())
        disableRelayoutOn(kTrackMask, previous);
    m_trackedGadget = g;
    // The weak pointer is null both when no field was set and when the field has died; this flag
    // tells the two apart.
    m_tracking = g != nullptr;
    if (g)
        enableRelayoutOn(kTrackMask, g);
    postLayout();
}

void GadgetDropdown::setActive(bool active) {
    GadgetAnimColor::setActive(active);
    if (active)
        return;
    // What one field was offered is not left for the next: its receivers and its rows go now.
    delegateLineDeleted.clear();
    delegateLineSelected.clear();
    delegateClear.clear();
    // A root that is already empty stays, so closing a list without rows builds nothing new.
    // Whoever opens the list again has to fill it and bind the delegates again.
    if (!m_list->m_rootNode || !m_list->m_rootNode->m_nodes.empty())
        newRoot();
}

void GadgetDropdown::slotSwipeOutNode(GadgetTreeListNode* node) {
    if (GadgetDropdownNode* row = dynamic_cast<GadgetDropdownNode*>(node); row && !row->m_clears)
        delegateLineDeleted.send(row->m_index);
}

void GadgetDropdown::slotSelect(GadgetTreeListNode* node) {
    GadgetDropdownNode* row = dynamic_cast<GadgetDropdownNode*>(node);
    if (!row)
        return;
    if (row->m_clears) {
        // Sent before closing, because setActive(false) clears this delegate and the field would
        // hear nothing.
        delegateClear.send();
        Application* app = internal::g_system ? internal::g_system->getApplication() : nullptr;
        GadgetDropdown* shared = app ? app->getDropdownGadget() : nullptr;
        (shared ? shared : this)->setActive(false);
        return;
    }
    // Unlike the clearing row, a picked row does not close the list here; that is left to the
    // receiver. The receiver may drop the rows by closing, so the row must not be used after this
    // call.
    delegateLineSelected.send(row->m_index);
}

void GadgetDropdown::onBack() {
    setActive(false);
}

void GadgetDropdown::onTimer(float dt) {
    // True when the tracked field died while the list was open. Tracking null resets m_tracking,
    // so the closing happens once.
    if (m_tracking && !m_trackedGadget && m_active) {
        trackGadget(nullptr);
        setActive(false);
    }
    GadgetAnimColor::onTimer(dt);
    if (m_list->isTimed())
        m_list->forwardTimer(dt);
}

void GadgetDropdown::onTouch(TouchState* ts) {
    if (!ts)
        return;
    // The same test as in onTimer, since a touch can arrive before the next timer step.
    if (m_tracking && !m_trackedGadget && m_active) {
        trackGadget(nullptr);
        setActive(false);
    }
    if (m_list->isTouchable()) {
        // Brings the rows to their current places first, so the touch is matched against
        // up-to-date rectangles.
        m_list->validateLayout();
        m_list->forwardTouch(ts);
    }
    Gadget::onTouch(ts);
    // Comes after the rows had their chance, so only a touch they left unclaimed closes the list.
    if (ts->acquireBegin(this, true))
        setActive(false);
}

void GadgetDropdown::onLayout() {
    Gadget* field = m_trackedGadget.get();
    if (!field)
        return;
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    const float B = t ? float(t->m_sizeB) : 0.0f;
    const float P = t ? float(t->m_pixelScale) : 1.0f;
    const float W = internal::g_system ? float(internal::g_system->getFramebufferWidth()) : 0.0f;
    const float H = internal::g_system ? float(internal::g_system->getFramebufferHeight()) : 0.0f;

    RectSearchDropdown search;
    search.m_area = Rect{Float2(B, B), Float2(W - B, H - B)};
    // The field's own layout may be pending; without this its rectangle could be out of date.
    field->validateLayout();
    Rect target = field->m_layoutBounds;
    target.leftTop += m_targetInset;
    target.rightBottom -= m_targetInset;
    search.m_target = target;
    search.m_gap = 0;
    const float f = m_animColor.getClampedAnimFactor();
    const float width = std::max(target.width(), 7 * A);
    // The height blends from B to the full content: with B = 20, content 300 and factor 0.5 it is
    // 160. The width is at least 7 A, however narrow the field.
    search.m_size = Float2(width, f * m_list->m_contentHeight + (1 - f) * B);
    Rect r;
    const bool finite = std::isfinite(search.m_size.x) && std::isfinite(search.m_size.y);
    // With a size or result that is not finite, or no place found, the whole framebuffer serves as
    // the rectangle; the insets below still apply to it.
    if (!finite || !search.search(r) || !std::isfinite(r.leftTop.x) || !std::isfinite(r.leftTop.y) ||
        !std::isfinite(r.rightBottom.x) || !std::isfinite(r.rightBottom.y))
        r = Rect{Float2(0, 0), Float2(W, H)};
    // The left side moves in by A, the right by A less half of B: with A = 40 and B = 20 a width
    // of 400 becomes 330.
    r.leftTop.x += A;
    r.rightBottom.x = r.rightBottom.x - A + B / 2;

    Rect list = r;
    // The edge facing the field gives up a strip of P for the separator. Above the field, with r
    // from 100 to 300 and P = 2, the panel covers 100 to 298 and the separator 298 to 300; below
    // the field the strip lies at the top.
    if (search.m_above) {
        m_panel->m_borderMask = RectActor::MaskBottom;
        list.rightBottom.y -= P;
        m_separator->m_bounds = Rect{Float2(r.leftTop.x, list.rightBottom.y), r.rightBottom};
    } else {
        m_panel->m_borderMask = RectActor::MaskTop;
        list.leftTop.y += P;
        m_separator->m_bounds = Rect{r.leftTop, Float2(r.rightBottom.x, list.leftTop.y)};
    }
    m_panel->m_bounds = list;
    m_list->setBounds(list);
    m_bounds = list;
    // Laid out anew at every validation, so the height follows the fade frame by frame.
    postLayout();
}

void GadgetDropdown::onRender(Renderer* r) {
    if (!r)
        return;
    r->pushColor(m_animColor.getColor());
    if (!r->isClipEmpty())
        m_panel->onRender(r);
    if (!r->isClipEmpty())
        m_separator->onRender(r);
    if (m_list->isVisible()) {
        // Done by hand before drawing, so the rows appear where the current height puts them.
        m_list->validateLayout();
        m_list->forwardRender(r);
    }
    r->popColor();
}

} // namespace qen
