// qen::GadgetTreeList: the panel's layout, the walk over the active node's rows, the scroll
// touch and its physics, edit mode, back navigation and the filter field's look.
#include "core/gui/qenGadgetTreeList.h"

#include "core/gui/qenGadgetScrollarea.h"
#include "core/gui/qenKeyboardReceiver.h"
#include "core/gui/qenLayoutLinear.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qen {

namespace {

// Decay of the velocity towards the drag, and of the velocity and offset at the ends, per
// 60 Hz frame: the same smoothing as colour fades.
constexpr float SpringBase = 0.85f;
// Decay of a free fling per 60 Hz frame.
constexpr float FlingBase = 0.97f;
// A touch's first milliseconds move the rows fully; by 80 ms its inertia no longer does.
constexpr float TouchInertiaFade = 80.0f;
// Steps at most this long are no motion.
constexpr float RestDistance = 0.01f;
// A node title that begins with this names a sprite to show in place of text; updateGadgets takes
// the rest of the title as the sprite's name.
constexpr const char* SpritePrefix = "#SPRITE:";

// Turns the tab strip to another side in onLayout; 0, the upright case there, when there is no
// System.
int interfaceOrientation() {
    return internal::g_system ? internal::g_system->interfaceRotation : 0;
}

Sprite* spriteNamed(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

// A negative d shrinks the rectangle, which onLayout uses for its margins.
Rect grown(const Rect& r, float d) {
    return Rect{r.leftTop - Float2(d, d), r.rightBottom + Float2(d, d)};
}

// Strict comparisons: a row that merely touches the area's edge is not in view. The horizontal
// place is ignored, so a row swiped sideways still counts.
bool overlapsVertically(const Rect& a, const Rect& area) {
    return a.leftTop.y < area.rightBottom.y && a.rightBottom.y > area.leftTop.y;
}

// Whole pixels, corners rounded half away from zero.
IVec4<int> pixelRect(const Rect& r) {
    return IVec4<int>(int(std::round(r.leftTop.x)), int(std::round(r.leftTop.y)),
                      int(std::round(r.rightBottom.x)), int(std::round(r.rightBottom.y)));
}

// Gadgets the list drives itself; their activity and size changes reach the list.
void adoptPart(Gadget* list, Gadget* part) {
    // A bare pointer set without inserting the part as a child, so the destructor has to take it
    // back.
    part->m_parent = list;
}

} // namespace

void _default_slotNodeClicked(GadgetTreeListNode* node) {
    // The constructor connects this to m_delegateNodeClicked, so by default a clicked node handles
    // its own selection.
    if (node)
        node->onSelect();
}

GadgetTreeList::GadgetTreeList()
    : m_tabBar(new GadgetTabBar())
    , m_topBar(new GadgetToolBar())
    , m_bottomBar(new GadgetToolBar())
    , m_buttonArea(new Gadget())
    , m_swipeToken(new Object())
    , m_editButton(new GadgetButton())
    , m_cancelButton(GadgetButton::create(tr("cancel"), nullptr))
    , m_filterField(new GadgetTextField())
    , m_titleLabel(new GadgetLabel())
    , m_backButton(new GadgetButton())
    , m_closeButton(new GadgetButton())
    , m_separatorActor(new RectActor())
    , m_leftEdgeActor(new RectActor())
    , m_rightEdgeActor(new RectActor())
    , m_backgroundActor(new RectActor())
    , m_rotateText(new TextActor())
    , m_scrollbar(new GadgetInteractiveScrollbar()) {
    const ThemeSizes s = currentThemeSizes();
    m_delegateNodeClicked.connect(&_default_slotNodeClicked);
    // Below this height onRender shows the rotate text instead of the rows and onTouch passes the
    // rows nothing. With A 40 that is 120.
    m_minRowsHeight = 3.0f * s.A;
    m_spriteMarkerEmpty = spriteNamed("icon-marker-notfilled.png");
    m_spriteMarkerFilled = spriteNamed("icon-marker-filled.png");
    m_spriteArrow = spriteNamed("icon-arrow-next.png");

    // Title bar: back at the left, the title between, close and cancel at the right.
    m_topBar->m_firstItemSize = m_topBar->m_secondItemSize = 1.5f * s.A;
    m_topBar->m_middle = m_titleLabel;
    m_titleLabel->m_text->setAutoSize(true);
    m_titleLabel->m_text->setHorizontalAlign(TextActor::AlignLeft);
    m_titleLabel->m_text->setVerticalAlign(TextActor::AlignInkCenter);
    m_titleLabel->m_background->m_visible = false;
    m_titleLabel->m_icon->m_visible = false;
    m_titleLabel->setActiveSkipAnim(true);
    // The bar merely holds a reference to its middle gadget, so the parent is set here and cleared
    // in the destructor; the same goes for the filter field.
    m_titleLabel->m_parent = m_topBar.get();
    m_topBar->m_first.insertChild(m_backButton.get());
    m_backButton->signalClicked.connect(this, &GadgetTreeList::slotGoBack);
    m_closeButton->setContent(nullptr, spriteNamed("icon-close.png"));
    m_closeButton->m_icon->m_scale = 0.7f;
    m_closeButton->m_normalFrontColor = ColorPreset::WhiteRed;
    m_closeButton->setColorBySelection(true);
    m_closeButton->signalClicked.connect(static_cast<Gadget*>(this), &Gadget::deactivate);
    m_topBar->m_second.insertChild(m_closeButton.get());
    m_cancelButton->setHelpResource("help-cancel-button");
    // Cancel and close take turns: setEditMode shows one and hides the other.
    m_cancelButton->setActiveSkipAnim(false);
    // The bar's default item size would not follow the translated text, so the button asks for its
    // text plus B on each side: a text of 80 by 20 with B 10 gives 100 by 40.
    m_cancelButton->setLayoutHintSize(m_cancelButton->m_text->getActualSize() + Float2(2 * s.B, 2 * s.B));
    m_cancelButton->signalClicked.connect(this, &GadgetTreeList::slotCancelEditMode);
    m_topBar->m_second.insertChild(m_cancelButton.get());

    // Bottom bar: edit at the left, the filter field beside it.
    m_editButton->setContent(nullptr, spriteNamed("icon-list.png"));
    m_editButton->m_icon->m_scale = 0.7f;
    m_editButton->setHelpResource("help-edit-button");
    m_editButton->signalClicked.connect(this, &GadgetTreeList::slotEditModeToggle);
    // Hidden until onTimer finds an active node whose m_editModeAvailable is set.
    m_editButton->setActiveSkipAnim(false);
    m_bottomBar->m_first.insertChild(m_editButton.get());
    m_filterField->m_hintText = tr("filter");
    m_filterField->m_icon->setSprite("icon-magnifyglass.png");
    m_filterField->m_icon->m_scale = 0.75f;
    m_filterField->setActiveSkipAnim(false);
    m_filterField->signalTextChanged.connect(this, &GadgetTreeList::slotSearchTextChanged);
    m_filterField->m_parent = m_bottomBar.get();
    m_bottomBar->m_middle = m_filterField;

    const Float4 line = ColorPreset::Gray * ColorPreset::Gray;
    m_separatorActor->m_color = line;
    m_leftEdgeActor->m_color = line;
    m_rightEdgeActor->m_color = line;
    m_backgroundActor->m_color = ColorPreset::VeryDarkGray;
    m_rotateText->setText(tr("rotate-device"));
    m_rotateText->m_color = ColorPreset::Primary;
    if (System* system = internal::g_system)
        m_rotateText->setFont(system->getTheme()->m_fontMedium.get());
    m_rotateText->setHorizontalAlign(TextActor::AlignCenter);
    m_rotateText->setVerticalAlign(TextActor::AlignInkCenter);

    SmartPointer<LayoutLinear> buttons(new LayoutLinear());
    buttons->m_direction = LayoutLinear::RightToLeft;
    buttons->m_defaultSize = 1.5f * s.A;
    buttons->m_spacing = s.B;
    m_buttonArea->setLayout(buttons.get());

    m_scrollbar->setSingleTapMode(2);
    m_scrollbar->signalPositionChanged.connect(this, &GadgetTreeList::slotSetScrollPosition);

    // This colour is also the edit mode's state: wantsOpaque() is read as "edit mode is on". It is
    // set off and skipped to its end before animation is enabled, so that a new list does not
    // start with a fade.
    m_editColor.setOpaque(false);
    m_editColor.skipAnimation();
    m_editColor.enableAnimation();
    enableRelayoutOn(16, this);

    for (Gadget* part : {static_cast<Gadget*>(m_tabBar.get()), static_cast<Gadget*>(m_topBar.get()),
                         static_cast<Gadget*>(m_bottomBar.get()), m_buttonArea.get(),
                         static_cast<Gadget*>(m_scrollbar.get())})
        adoptPart(this, part);
}

GadgetTreeList::~GadgetTreeList() {
    // The parts are reference counted and may outlive the list through another holder, so their
    // bare parent pointers have to go first.
    for (Gadget* part : {static_cast<Gadget*>(m_tabBar.get()), static_cast<Gadget*>(m_topBar.get()),
                         static_cast<Gadget*>(m_bottomBar.get()), m_buttonArea.get(),
                         static_cast<Gadget*>(m_scrollbar.get())})
        part->m_parent = nullptr;
    m_titleLabel->m_parent = nullptr;
    m_filterField->m_parent = nullptr;
}

// ---- nodes and modes ----

void GadgetTreeList::setRootNode(GadgetTreeListNode* root, GadgetTreeListNode* active) {
    m_rootNode = root;
    // With both null only the root is dropped: the active node stays and no signal is sent. A null
    // root with an active node is accepted.
    if (!root && !active)
        return;
    setActiveNode(active ? active : root);
}

void GadgetTreeList::setActiveNode(GadgetTreeListNode* node) {
    if (!node)
        return;
    m_activeNode = node;
    // Sent even when the node was active already. It goes out before updateGadgets, so a title or
    // sprite that a receiver changes shows up in the same call.
    signalActiveNodeChanged.send();
    updateGadgets();
}

void GadgetTreeList::setEditMode(bool on) {
    // Nothing is skipped when the mode stays the same: a call in either direction clears the marks
    // below the root and sends signalMarksChanged. Whoever needs the marked nodes must read them
    // before the mode is ended, also when the list is closed, as setActive(false) comes through
    // here.
    m_cancelButton->setActive(on);
    m_closeButton->setActive(!on);
    m_editColor.setOpaque(on);
    m_editButton->m_normalFrontColor = on ? ColorPreset::Secondary : ColorPreset::White;
    m_editButton->setColorBySelection(false);
    // The local reference keeps the root alive through both recursive calls.
    if (SmartPointer<GadgetTreeListNode> root = m_rootNode) {
        root->postLayoutRecursiveNodes();
        root->setMarkedRecursive(false);
    }
    signalMarksChanged.send();
    // With m_editModeLocksNavigation the back button depends on the mode just set.
    updateGadgets();
}

void GadgetTreeList::slotEditModeToggle() {
    // Asks for the fade's target rather than its present value, so a second tap during the fade
    // turns the mode back.
    setEditMode(!m_editColor.wantsOpaque());
}

void GadgetTreeList::slotCancelEditMode() {
    setEditMode(false);
}

void GadgetTreeList::slotGoBack() {
    if (m_editModeLocksNavigation && m_editColor.wantsOpaque())
        return;
    if (!m_rootNode)
        return;
    // The root is the answer when no ancestor qualifies. For a chain root, X, Y with m_skipOnBack
    // set on X, going back from Y passes over X and lands on the root.
    GadgetTreeListNode* target = m_rootNode.get();
    if (GadgetTreeListNode* active = m_activeNode.get()) {
        for (GadgetTreeListNode* n = active->m_parentNode; n; n = n->m_parentNode) {
            if (!n->m_skipOnBack) {
                target = n;
                break;
            }
        }
    }
    setActiveNode(target);
}

void GadgetTreeList::onBack() {
    // One step per call, in this order: a connected delegate replaces everything, a scrolled list
    // returns to its top, then the back button and last the close button act. The buttons' own
    // signals are sent, so the effect equals a tap, and an inactive button is passed over.
    if (m_delegateBack.isConnected()) {
        m_delegateBack.send();
        return;
    }
    GadgetTreeListNode* active = m_activeNode.get();
    // Offsets are negative once the rows are scrolled down. With A 40, an offset of -40 jumps to
    // the top, while -39 counts as being there and goes on to the buttons.
    if (active && active->m_scrollOffset <= -currentThemeSizes().A) {
        active->m_scrollOffset = 0;
        return;
    }
    if (m_backButton->isActive())
        m_backButton->signalClicked.send();
    else if (m_closeButton->isActive())
        m_closeButton->signalClicked.send();
}

void GadgetTreeList::scrollToTop() {
    if (GadgetTreeListNode* active = m_activeNode.get())
        active->m_scrollOffset = 0;
}

void GadgetTreeList::slotSetScrollPosition(float, float start, float) {
    // The scrollbar speaks of the first visible position in the content, the offset of how far the
    // content is moved, hence the sign: start 300 becomes offset -300. A fling still running would
    // carry the rows on from there, so it is stopped.
    m_velocity = 0;
    if (GadgetTreeListNode* active = m_activeNode.get())
        if (std::isfinite(start))
            active->m_scrollOffset = -start;
}

void GadgetTreeList::scrollByWheel(int32_t turn) {
    GadgetTreeListNode* active = m_activeNode.get();
    if (!active)
        return;
    // The range as the scrolling physics measured it in the last timer pass.
    const float range = m_contentHeight - (m_rowsArea.height() - bottomBarOverhang());
    // Rows that fit leave nothing to scroll; the negated test also turns away NaN. Content of 1000
    // in an area of 600 with an overhang of 50 has a range of 450, so the offset may lie between
    // -450 and 0.
    if (!(range > 0))
        return;
    const float step = float(turn) / float(TouchState::WheelNotch) * GadgetScrollarea::WheelNotchUnits *
                       currentThemeSizes().A;
    m_velocity = 0;
    // Otherwise the next timer pass would pull the rows back to the bottom.
    active->m_stickToBottomMs = 0;
    active->m_scrollOffset = std::clamp(active->m_scrollOffset + step, -range, 0.0f);
    m_scrollbar->updateLastAction();
}

void GadgetTreeList::slotSearchTextChanged() {
    signalSearchTextChanged.send(m_filterField->m_content);
}

void GadgetTreeList::onSwipeAll() {
    signalSwipeAll.send();
}

void GadgetTreeList::enableTabBar(bool hideWithKeyboard) {
    // Just the wishes are stored; updateGadgets turns them into the tab bar's activity, at the
    // latest with the next layout.
    m_tabBarEnabled = true;
    m_tabBarHidesWithKeyboard = hideWithKeyboard;
}

void GadgetTreeList::setActive(bool active) {
    GadgetAnimColor::setActive(active);
    if (active) {
        signalActivated.send();
        return;
    }
    // Before signalDeactivated goes out the keyboard is hidden and edit mode is over, so its
    // receivers find the marks already cleared.
    m_filterField->hideKeyboard();
    setEditMode(false);
    signalDeactivated.send();
}

void GadgetTreeList::updateGadgets() {
    GadgetTreeListNode* active = m_activeNode.get();
    if (!active)
        return;
    GadgetButton* back = m_backButton.get();
    // One button serves two purposes. On a node without a parent it shows m_rootSprite, if there
    // is one, with its background made transparent; deeper down it is the back arrow, and each
    // property changed for one look has to be set again for the other.
    if (!active->m_parentNode) {
        if (m_rootSprite) {
            back->activate();
            back->setContent(nullptr, m_rootSprite.get());
            back->m_icon->m_scale = m_rootSpriteScale;
            back->m_icon->m_orientation = 0;
            back->m_selectedBackColor.w = 0;
            back->m_normalBackColor.w = 0;
            back->setColorBySelection(false);
            back->setHelpResource(m_rootHelp.c_str());
        } else {
            back->deactivate();
        }
    } else if (m_editModeLocksNavigation && m_editColor.wantsOpaque()) {
        back->deactivate();
    } else {
        back->activate();
        back->setContent(nullptr, spriteNamed("icon-arrow-left.png"));
        back->m_icon->m_scale = 0.85f;
        back->m_selectedBackColor.w = 1;
        back->m_normalBackColor.w = 1;
        back->setColorBySelection(false);
        back->setHelpResource(m_backHelp.c_str());
    }

    const std::string title = active->getTitleText();
    const size_t prefix = std::strlen(SpritePrefix);
    // A title "#SPRITE:icon-list.png" shows the sprite icon-list.png. A title shorter than the
    // prefix simply compares unequal.
    if (title.compare(0, prefix, SpritePrefix) == 0)
        m_titleLabel->setContent(nullptr, spriteNamed(title.c_str() + prefix));
    else
        m_titleLabel->setContent(title.c_str(), nullptr);

    // A keyboard shown for any receiver counts, not just one for the filter field.
    const bool keyboard = internal::g_system && internal::g_system->getKeyboardReceiver();
    m_tabBar->setActive(m_tabBarEnabled && (!m_tabBarHidesWithKeyboard || !keyboard));
}

// ---- layout ----

void GadgetTreeList::onLayout() {
    // Works from the outside in: the mode chooses the content area, the fade moves it, then the
    // tab strip, the bars, the edge lines and the scrollbar each cut their share off. What is left
    // becomes m_rowsArea, on which touch, scrolling and drawing all rely.
    const ThemeSizes s = currentThemeSizes();
    const Rect& b = m_bounds;
    Rect content = b;
    if (m_bare) {
        m_topBar->deactivate();
        m_bottomBar->deactivate();
    } else if (m_sidePanel) {
        const float g = s.D + s.F;
        const float W = b.width();
        // The panel is 8 A wide and keeps the gap g at both sides. With D 10, F 50, A 40 and a
        // width of 1000, g is 60 and the offset is held between 60 and 620. NaN slips through both
        // comparisons, hence the separate test after them.
        m_panelOffset = m_panelOffset < g ? g : std::min(m_panelOffset, W - g - 8.0f * s.A);
        if (!std::isfinite(m_panelOffset))
            m_panelOffset = g;
        content.leftTop = Float2(b.leftTop.x + m_panelOffset, b.leftTop.y + g);
        content.rightBottom = Float2(content.leftTop.x + 8.0f * s.A, b.rightBottom.y - g);
        m_topBar->m_edgeMask = 2;
        m_bottomBar->m_edgeMask = 1;
    } else if (m_fullScreen) {
        content.leftTop.y += s.F;
        m_topBar->m_edgeMask = 3;
        const int orientation = interfaceOrientation();
        m_bottomBar->m_edgeMask = orientation == 3 ? 5 : orientation == 1 ? 9 : 1;
    } else {
        content = grown(b, -0.5f * s.A);
        m_topBar->m_edgeMask = 2;
        m_bottomBar->m_edgeMask = 1;
    }
    if (!m_bare) {
        // A list fading in slides up from the bottom; one fading out slides down.
        const float c = m_animColor.getClampedAnimFactor();
        // At a factor of 0 the content begins just below the list's bounds. With the bottom at
        // 1000, the content's top at 200 and a factor of 0.25, it stands 600 lower. Rounding keeps
        // it on whole pixels.
        const float d = std::round((b.rightBottom.y - content.leftTop.y) * (1.0f - c));
        content.leftTop.y += d;
        content.rightBottom.y += d;
    }
    m_contentArea = content;

    Rect rows = content;
    // The strip lies at the right in orientation 1, at the left in orientation 3 and otherwise on
    // top, and the rows give up the same A + B. A full-screen list gives its tab bar no place
    // here, and does not draw it or pass it touches either.
    if (!m_fullScreen && m_tabBar->isActive()) {
        const float h = s.A + s.B;
        Rect strip = rows;
        switch (interfaceOrientation()) {
        case 1:
            strip.leftTop.x = rows.rightBottom.x - h;
            rows.rightBottom.x -= h;
            break;
        case 3:
            strip.rightBottom.x = rows.leftTop.x + h;
            rows.leftTop.x += h;
            break;
        default:
            strip.rightBottom.y = rows.leftTop.y + h;
            rows.leftTop.y += h;
            break;
        }
        m_tabBar->setBounds(strip);
    }
    if (!m_bare) {
        // Both strips of F are cut off whether or not the bars are active, so the rows area does
        // not depend on the bars' activity.
        m_bottomBar->setBounds(Rect{Float2(rows.leftTop.x, rows.rightBottom.y - s.F), rows.rightBottom});
        rows.rightBottom.y -= s.F;
        m_topBar->setBounds(Rect{rows.leftTop, Float2(rows.rightBottom.x, rows.leftTop.y + s.F)});
        rows.leftTop.y += s.F;
        m_leftEdgeActor->m_visible = false;
        m_rightEdgeActor->m_visible = false;
    }
    if (!m_fullScreen) {
        m_leftEdgeActor->m_bounds = Rect{rows.leftTop, Float2(rows.leftTop.x + s.P, rows.rightBottom.y)};
        m_rightEdgeActor->m_bounds = Rect{Float2(rows.rightBottom.x - s.P, rows.leftTop.y), rows.rightBottom};
        m_leftEdgeActor->m_visible = true;
        m_rightEdgeActor->m_visible = true;
        rows.leftTop.x += s.P;
        rows.rightBottom.x -= s.P;
    }
    // Set before the scrollbar's width is taken off, so the background also lies under the
    // scrollbar.
    m_backgroundActor->m_bounds = rows;
    m_rotateText->setBounds(rows);
    m_scrollbar->setBounds(Rect{Float2(rows.rightBottom.x - s.G, rows.leftTop.y), rows.rightBottom});
    rows.rightBottom.x -= s.G;
    // m_contentArea decides in onTouch which leftover touches a full-screen list keeps; this takes
    // the strip of F at its top out of it.
    if (m_fullScreen && m_tabBar->isActive())
        m_contentArea.leftTop.y += s.F;
    m_rowsArea = rows;

    // After shrinking by B on each side exactly the buttons' size of 1.5 A remains: with A 40 and
    // B 10, a strip of 80 leaves 60.
    const float strip = 1.5f * s.A + 2.0f * s.B;
    m_buttonArea->setBounds(
        grown(Rect{Float2(rows.leftTop.x, rows.rightBottom.y - strip), rows.rightBottom}, -s.B));
    updateGadgets();
}

// ---- the walk over the rows ----

bool GadgetTreeList::iterateNodes(int depth, TouchState* ts, Renderer* r, float dt, bool timerPass,
                                  GadgetTreeListNode* node, Rect& rect) {
    // One walk serves timer, touch, drawing and plain measuring, so the rows lie in the same
    // places in all of them. rect goes in with no height at the first row's top; its bottom moves
    // on past each placed row and tells the caller where the rows end. False means that the walk
    // stopped before the end.
    if (!node)
        return true;
    // A row's handler may drop the last other reference to this node or to a child while the walk
    // is still using them.
    SmartPointer<GadgetTreeListNode> holdNode(node);
    bool placed = false;
    for (size_t i = 0; i < node->m_nodes.size(); ++i) {
        SmartPointer<GadgetTreeListNode> child = node->m_nodes[i];
        const float bottomBefore = rect.rightBottom.y;
        if (!walkChild(depth, ts, r, dt, timerPass, child.get(), placed, rect))
            return false;
        // A changed bottom shows that a row really took space, so hidden rows at the start do not
        // cause a separator above the first shown one.
        placed = placed || rect.rightBottom.y != bottomBefore;
        // A handler took this row out of its level (or reordered it): the rest is unknown.
        if (i >= node->m_nodes.size() || node->m_nodes[i] != child)
            return false;
        // Rows below the area need no drawing and no touches. The timer pass goes on, because it
        // times the rows out of view as well and measures the content's full height.
        if (!timerPass && rect.rightBottom.y >= m_rowsArea.rightBottom.y)
            return false;
    }
    // The trailing node belongs to the active node alone, not to nested levels, and comes after
    // all its rows.
    if (depth == 0 && node->m_trailingNode) {
        SmartPointer<GadgetTreeListNode> trailing = node->m_trailingNode;
        if (!walkChild(depth, ts, r, dt, timerPass, trailing.get(), placed, rect))
            return false;
    }
    return true;
}

bool GadgetTreeList::walkChild(int depth, TouchState* ts, Renderer* r, float dt, bool timerPass,
                               GadgetTreeListNode* child, bool placedBefore, Rect& rect) {
    // The pass follows from the arguments: a nonzero dt is the timer, else ts is touch, else r is
    // drawing. With none of them the row is merely measured and placed, and no handler of it is
    // called.
    const bool timer = dt != 0;
    const bool touch = !timer && ts;
    const bool render = !timer && !ts && r;
    const ThemeSizes s = currentThemeSizes();
    if (!child->isVisible())
        return true;
    const float width = rect.width();
    const float h = child->getVerticalNodeSize(width);
    // A height that is zero, negative or not finite takes no space, which keeps the running
    // position finite.
    if (!(h > 0) || !std::isfinite(h))
        return true;
    GadgetTreeListNode* activeBefore = m_activeNode.get();

    // At the top level a separator stands between rows only; inside a group it also parts the
    // first child from its header. Its height P counts towards the content even when it is not
    // drawn.
    if ((placedBefore || depth > 0) && child->m_separatorAbove) {
        rect.leftTop.y = rect.rightBottom.y;
        rect.rightBottom.y += s.P;
        if (render && overlapsVertically(rect, m_rowsArea) && !r->isClipEmpty()) {
            m_separatorActor->m_bounds = rect;
            m_separatorActor->onRender(r);
        }
    }
    Rect box{Float2(rect.leftTop.x, rect.rightBottom.y), Float2(rect.rightBottom.x, rect.rightBottom.y + h)};
    if (child->m_swipeEnabled) {
        // A factor of 0.5 on a row 400 wide moves it 200 sideways. Its height is untouched, so the
        // rows below stay where they are.
        const float shift = std::round(width * child->m_swipeColor.getCurAnimFactor());
        box.leftTop.x += shift;
        box.rightBottom.x += shift;
    }

    bool group = false;
    if (child->m_expanded && !child->m_nodes.empty()) {
        Rect measured{Float2(rect.leftTop.x + child->m_childIndent, box.rightBottom.y),
                      Float2(rect.rightBottom.x, box.rightBottom.y)};
        // Measures the children ahead of the real pass, as the header's place depends on where the
        // last of them lies. If none takes space the bottom does not move, and the node is treated
        // as a plain row.
        iterateNodes(depth + 1, nullptr, nullptr, 0, timerPass, child, measured);
        if (measured.rightBottom.y > box.rightBottom.y) {
            group = true;
            Rect header = box;
            // The header sticks to the area's top while its children scroll beneath it, until the
            // last row pushes it out. With the area's top at 100, a header of height 40 whose own
            // place is 20 to 60 is pinned to 100 to 140; if the last row's top is at 130, it is
            // moved up to 90 to 130.
            if (header.leftTop.y < m_rowsArea.leftTop.y) {
                header.leftTop.y = m_rowsArea.leftTop.y;
                header.rightBottom.y = header.leftTop.y + h;
            }
            const float lastRowTop = measured.leftTop.y;
            if (header.rightBottom.y > lastRowTop) {
                header.rightBottom.y = lastRowTop;
                header.leftTop.y = lastRowTop - h;
            }
            child->setBounds(header);
        }
    }
    if (!group)
        child->setBounds(box);

    const Rect& placedBounds = child->getBounds();
    // Timers run for rows out of view too; touch and drawing are for rows in view.
    const bool inView = overlapsVertically(placedBounds, m_rowsArea);
    if (timer) {
        if (child->isTimed())
            child->onTimer(dt);
    } else if (touch && inView) {
        child->validateLayout();
        if (child->isTouchable())
            child->onTouch(ts);
    } else if (render && inView) {
        child->m_visibleMs += m_elapsedMs;
        child->validateLayout();
        // validateLayout may have hidden the row, so visibility is asked again. A group's header
        // waits until its children are drawn.
        if (!group && child->isVisible())
            child->onRender(r);
    }
    // A handler switched the active node, so the remaining rows belong to a level no longer shown.
    if (m_activeNode.get() != activeBefore)
        return false;

    // Only the vertical edges move on; a swiped row's shift must not carry over to the rows below
    // it.
    rect.leftTop.y = box.leftTop.y;
    rect.rightBottom.y = box.rightBottom.y;
    if (group) {
        Rect sub{Float2(rect.leftTop.x + child->m_childIndent, box.rightBottom.y),
                 Float2(rect.rightBottom.x, box.rightBottom.y)};
        const bool complete = iterateNodes(depth + 1, ts, r, dt, timerPass, child, sub);
        if (m_activeNode.get() != activeBefore)
            return false;
        // The last row's top is handed up as well, because an enclosing group pins its own header
        // by it.
        rect.leftTop.y = sub.leftTop.y;
        rect.rightBottom.y = sub.rightBottom.y;
        // The pinned header covers the rows scrolling under it.
        if (render && overlapsVertically(child->getBounds(), m_rowsArea) && child->isVisible()) {
            child->validateLayout();
            child->onRender(r);
        }
        // Reported only after the header is drawn: a group running past the lower edge ends the
        // walk, but its header may still be in view.
        if (!complete)
            return false;
    }
    return true;
}

// ---- touch ----

void GadgetTreeList::onTouch(TouchState* ts) {
    m_delegatePass.send();
    if (!ts)
        return;
    const ThemeSizes s = currentThemeSizes();
    if (!m_fullScreen)
        m_tabBar->forwardTouch(ts);
    // A bar takes touches within its own strip's height only: in a theme whose bars are thinner
    // than their items (F below A), an item stands out of its bar over the rows, which are drawn
    // there and must get the taps. Sideways its items keep their whole reach.
    const Rect topArea = grown(m_topBar->getBounds(), s.E);
    const Rect bottomArea = grown(m_bottomBar->getBounds(), s.E);
    const Rect wide = grown(m_bounds, s.E);
    ts->pushClip(
        Rect{Float2(wide.leftTop.x, topArea.leftTop.y), Float2(wide.rightBottom.x, topArea.rightBottom.y)});
    m_topBar->forwardTouch(ts);
    ts->popClip();
    ts->pushClip(Rect{Float2(wide.leftTop.x, bottomArea.leftTop.y),
                      Float2(wide.rightBottom.x, bottomArea.rightBottom.y)});
    m_bottomBar->forwardTouch(ts);
    ts->popClip();
    m_scrollbar->forwardTouch(ts);
    m_buttonArea->forwardTouch(ts);

    // Touches on the bars: the list keeps them from whatever lies below (a side panel follows
    // them sideways), but they do not scroll the rows.
    const bool topOn = !m_fullScreen && m_topBar->isActive();
    const bool bottomOn = m_bottomBar->isActive();
    for (;;) {
        TouchButton* t = nullptr;
        if (topOn && bottomOn)
            t = ts->acquireBegin(this, topArea, bottomArea, false);
        else if (topOn)
            t = ts->acquireBegin(this, topArea, false);
        else if (bottomOn)
            t = ts->acquireBegin(this, bottomArea, false);
        if (!t)
            break;
        // Each new touch on the bars is taken, but a finger already being followed is not
        // replaced.
        if (!m_scrollTouch) {
            m_scrollTouch = t;
            m_dragDistance = 0;
            m_dragAccum = 0;
            m_scrollTouchInRows = false;
        }
    }

    const Rect rowsTouchArea = grown(m_rowsArea, s.E);
    if (!m_scrollTouch) {
        // A touch on moving rows stops them and taps nothing; otherwise a row may take it.
        TouchButton* found = std::fabs(m_velocity) > s.P ? ts->acquireBegin(this, rowsTouchArea, false)
                                                         : ts->checkBegin(rowsTouchArea, false);
        // A touch that was only checked has not been taken by the list: it follows the finger
        // while a row may still own it.
        if (found) {
            m_scrollTouch = found;
            m_dragDistance = 0;
            m_dragAccum = 0;
            m_scrollTouchInRows = true;
        }
    }
    if (TouchButton* touch = m_scrollTouch.get()) {
        if (touch->ended) {
            // The velocity stays as it is and carries the rows on as a fling.
            m_scrollTouch = nullptr;
        } else if (!touch->began && m_swipeToken->getReferenceCount() == 1) {
            const float dx = touch->position.x - touch->previousPosition.x;
            const float dy = touch->position.y - touch->previousPosition.y;
            if (std::isfinite(dx) && std::isfinite(dy)) {
                if (m_sidePanel) {
                    m_panelOffset += dx;
                    postLayout();
                }
                if (m_scrollTouchInRows) {
                    // The offset follows the finger at once; the sum is kept besides, for
                    // scrollingPhysics to derive the velocity from.
                    m_dragAccum += dy;
                    if (GadgetTreeListNode* active = m_activeNode.get())
                        active->m_scrollOffset += dy;
                }
                Object* owner = touch->owner.get();
                if (owner != this) {
                    // Movement is added up until it exceeds A, then the list takes the touch over.
                    // With A 40, moving 25 down and 20 across makes 45 and ends the tap on a plain
                    // row; on a row that can be swiped the sideways part does not count, and 25
                    // leaves it the finger.
                    m_dragDistance += std::fabs(dy);
                    const GadgetTreeListNode* row = dynamic_cast<const GadgetTreeListNode*>(owner);
                    if (!(row && row->m_swipeEnabled))
                        m_dragDistance += std::fabs(dx);
                    // A scroll is not a tap: the row loses the finger.
                    if (m_dragDistance > s.A)
                        touch->owner = this;
                }
            }
        }
    }

    if (m_rowsArea.height() >= m_minRowsHeight) {
        ts->pushClip(m_rowsArea);
        if (SmartPointer<GadgetTreeListNode> active = m_activeNode.get()) {
            // Rounded just as in onRender, so the rows are touched where they are drawn.
            const float y = m_rowsArea.leftTop.y + std::round(active->m_scrollOffset);
            Rect rect{Float2(m_rowsArea.leftTop.x, y), Float2(m_rowsArea.rightBottom.x, y)};
            iterateNodes(0, ts, nullptr, 0, false, active.get(), rect);
        }
        ts->popClip();
    }

    // The wheel over the rows scrolls them (after the rows, so that a scrolling gadget in a row
    // takes the turns over itself first); over rows that fit it is kept all the same.
    while (TouchButton* turn = ts->acquireWheel(this, rowsTouchArea))
        scrollByWheel(turn->value);
    // Keeps what no row took, so this has to come after the walk over the rows.
    while (ts->acquireBegin(this, rowsTouchArea, true)) {
    }
    // Modal: the list keeps every other touch, except that a bare list or side panel leaves
    // touches outside it (a full-screen list those outside its content, a list between bars
    // those below its content) to the gadgets beneath.
    if (m_bare || m_sidePanel) {
        const Rect area = grown(m_contentArea, s.E);
        while (ts->acquireBegin(this, area, true)) {
        }
    } else if (m_betweenBars) {
        const float far = std::numeric_limits<float>::max();
        const Rect above{Float2(-far, -far), Float2(far, m_contentArea.rightBottom.y)};
        while (ts->acquireBegin(this, above, true)) {
        }
    } else if (m_fullScreen) {
        while (ts->acquireBegin(this, m_contentArea, true)) {
        }
    } else {
        while (ts->acquireBegin(this, true)) {
        }
    }
}

// ---- timer ----

void GadgetTreeList::updateFilterLook() {
    GadgetTextField* field = m_filterField.get();
    // Done in each timer pass instead of on the field's signal, because setText changes the
    // content without sending one.
    if (!field->m_content.empty()) {
        field->m_normalFrontColor = ColorPreset::Secondary;
        Float4 area = ColorPreset::Secondary;
        area.w *= 0.5f;
        field->m_textArea->m_color = area;
    } else {
        field->m_normalFrontColor = ColorPreset::White;
        field->m_textArea->m_color = Float4(0, 0, 0, 0.5f);
    }
    field->setColorBySelection(false);
    field->m_textColor = ColorPreset::White;
}

void GadgetTreeList::onTimer(float dt) {
    GadgetAnimColor::onTimer(dt);
    // dt counts frames of 60 Hz: 1 gives 16 ms, cut off from 16.7, and 6 gives 100.
    m_elapsedMs = static_cast<unsigned int>(double(dt) * 1000.0 / 60.0);
    // While the edit colour has something to report, the rows are laid out anew so that they can
    // follow it.
    if (m_editColor.queryGadgetNotificationMask() != 0 && m_rootNode)
        m_rootNode->postLayoutRecursiveNodes();
    SmartPointer<GadgetTreeListNode> active = m_activeNode.get();
    if (active)
        m_editButton->setActive(active->m_editModeAvailable);
    // The parts and the scrolling below read the areas that onLayout computes, so these must be
    // current first.
    validateLayout();
    m_topBar->forwardTimer(dt);
    m_bottomBar->forwardTimer(dt);
    m_buttonArea->forwardTimer(dt);
    updateFilterLook();
    m_delegatePass.send();
    // A receiver of the delegate may have chosen another node.
    active = m_activeNode.get();
    if (!active)
        return;
    // The physics divides by dt, and walkChild takes a dt of 0 for a pass other than the timer.
    if (dt > 0 && std::isfinite(dt))
        scrollingPhysics(active.get(), dt);
    if (m_scrollTouch)
        m_scrollbar->updateLastAction();
    const float offset = active->m_scrollOffset;
    // Comes after the physics, which has just measured the content. An offset of -300 with an area
    // 600 high is shown as 300 to 900.
    m_scrollbar->setPosition(m_contentHeight, -offset, -offset + m_rowsArea.height());
    m_scrollbar->forwardTimer(dt);
}

float GadgetTreeList::bottomBarOverhang() {
    GadgetToolBar* bar = m_bottomBar.get();
    if (m_bare || !bar->isActive())
        return 0;
    // Finds the highest top edge among the middle gadget and the items of both groups, which needs
    // their layouts to be current. With the rows ending at 900 and an item reaching up to 890, the
    // overhang is 10.
    bar->validateLayout();
    float top = m_rowsArea.rightBottom.y;
    if (Gadget* middle = bar->m_middle.get(); middle && middle->isActive())
        top = std::min(top, middle->getBounds().leftTop.y);
    for (Gadget* group : {&bar->m_first, &bar->m_second}) {
        group->validateLayout();
        const Rect& used = group->m_layoutBounds;
        // A group without items has no meaningful position and must not count as the highest edge.
        if (used.rightBottom.y > used.leftTop.y && used.rightBottom.x > used.leftTop.x)
            top = std::min(top, used.leftTop.y);
    }
    const float overhang = m_rowsArea.rightBottom.y - top;
    return std::isfinite(overhang) ? std::clamp(overhang, 0.0f, m_rowsArea.height()) : 0.0f;
}

void GadgetTreeList::scrollingPhysics(GadgetTreeListNode* N, float dt) {
    // Powers of dt make the motion independent of the frame rate: two passes of 1 shrink a value
    // by 0.85 twice, to 0.7225, just as one pass of 2 does.
    const float a = std::pow(SpringBase, dt);
    const float b = std::pow(FlingBase, dt);
    const float y0 = m_rowsArea.leftTop.y;
    // The last row comes to rest above the bottom bar's items, also where they stand out of a
    // bar thinner than they are (F below A): a chat's newest message ends above the compose field.
    const float y1 = m_rowsArea.rightBottom.y - bottomBarOverhang();
    float v = m_velocity * b;
    float k = 1;
    TouchButton* touch = m_scrollTouch.get();
    if (touch) {
        // The drag of this pass, as pixels per 60 Hz frame, is blended in: from rest, 20 pixels in
        // one frame give a velocity of 3. This smooths a jerky finger and leaves a usable speed
        // for the release.
        v = a * v + (1 - a) * (m_dragAccum / dt);
        m_dragAccum = 0;
        // The finger already moves the rows directly, so the velocity's share fades with the
        // touch's age: 1 at the start, 0.5 after 40 ms, 0 from 80 ms on.
        k = std::clamp(1.0f - float(touch->touchTime()) / TouchInertiaFade, 0.0f, 1.0f);
    }
    m_velocity = std::isfinite(v) ? v : 0.0f;
    const float step = k * dt * m_velocity;
    if (std::fabs(step) > RestDistance) {
        N->m_scrollOffset += step;
        if (System* system = internal::g_system)
            system->changeStamp = system->frameTime.load();
    }
    if (!std::isfinite(N->m_scrollOffset))
        N->m_scrollOffset = 0;

    const float start = y0 + std::round(N->m_scrollOffset);
    Rect rect{Float2(m_rowsArea.leftTop.x, start), Float2(m_rowsArea.rightBottom.x, start)};
    // This walk also runs the rows' own timers. As it does not stop at the lower edge, the bottom
    // it leaves gives the content's height.
    iterateNodes(0, nullptr, nullptr, dt, true, N, rect);
    const float H = rect.rightBottom.y - start;
    m_contentHeight = H;

    // top is where the content should begin on the screen. The rules below correct it and the last
    // line eases the offset towards it; under a finger none of them applies, so the rows can be
    // dragged past their ends.
    float top = y0 + N->m_scrollOffset;
    if (touch) {
        // The time runs down only while the list is touched; without a touch the rows stay at the
        // bottom as new ones arrive. 100 ms lasts for seven passes of 16 ms.
        if (N->m_stickToBottomMs >= 1)
            N->m_stickToBottomMs -= int(m_elapsedMs);
    } else {
        if (N->m_centerRequest) {
            // Moves the requested rectangle's centre to the view's: in a view from 100 to 700, a
            // rectangle from 500 to 540 asks for a shift of -120.
            top += ((y0 + y1) - (N->m_centerRect.leftTop.y + N->m_centerRect.rightBottom.y)) / 2;
            m_velocity = 0;
        } else if (N->m_stickToBottomMs >= 1) {
            top = y1 - H;
            m_velocity = 0;
        }
        // The top at which the last row ends exactly at y1. A view from 100 to 700 gives -300 for
        // content of 1000, but 300 for content of 400, which is then below the view's top.
        const float B = y1 - H;
        const bool shortRows = H < y1 - y0;
        if (N->m_anchorBottom && ((top < B - 5) || (shortRows && top > B)))
            N->m_stickToBottomMs = 100;
        // The order of the two limits matters. Rows shorter than the view are first pushed down to
        // B, then brought back to the top by the second limit; a list anchored at the bottom skips
        // that one and rests at the bottom.
        if (top < B) {
            m_velocity *= a;
            top = B;
        }
        if (top > y0 && (!N->m_anchorBottom || !shortRows)) {
            m_velocity *= a;
            top = y0;
        }
        // The first arrival at the bottom is not eased: with the offset already at its goal, the
        // smoothing below changes nothing.
        if (!N->m_centerRequest && N->m_stickToBottomMs >= 1 && N->m_jumpToBottom) {
            N->m_scrollOffset = top - y0;
            N->m_jumpToBottom = false;
        }
    }
    // A request holds for one pass, which covers just the share 1 - a of the way, so it has to be
    // renewed until the rectangle is centred.
    N->m_centerRequest = false;
    // If no rule touched top, this leaves the offset as it was. Rows let go 40 below the top are
    // at 34 after one frame of 60 Hz.
    N->m_scrollOffset = a * N->m_scrollOffset + (1 - a) * (top - y0);
}

// ---- render ----

void GadgetTreeList::onRender(Renderer* r) {
    m_delegatePass.send();
    SmartPointer<GadgetTreeListNode> active = m_activeNode.get();
    if (!r || !active)
        return;
    // Tints everything below with the list's fade; each way out from here has to pop it again.
    r->pushColor(m_animColor.getColor());
    if (!m_fullScreen)
        m_tabBar->forwardRender(r);
    // The bars are drawn before the background and the rows, which therefore cover items standing
    // out of a thin bar.
    m_topBar->forwardRender(r);
    m_bottomBar->forwardRender(r);
    if (!m_bare && !r->isClipEmpty()) {
        m_backgroundActor->onRender(r);
        m_leftEdgeActor->onRender(r);
        m_rightEdgeActor->onRender(r);
    }
    if (m_rowsArea.height() < m_minRowsHeight) {
        if (!r->isClipEmpty())
            m_rotateText->onRender(r);
        r->popColor();
        return;
    }
    r->pushClip(pixelRect(m_rowsArea));
    const float y = m_rowsArea.leftTop.y + std::round(active->m_scrollOffset);
    Rect rect{Float2(m_rowsArea.leftTop.x, y), Float2(m_rowsArea.rightBottom.x, y)};
    // Runs under an empty clip too: rows in view still get their layout and count their visible
    // time.
    iterateNodes(0, nullptr, r, 0, false, active.get(), rect);
    r->popClip();
    // Drawn after the rows' clip is gone, so that the scrollbar and the buttons lie on top of the
    // rows.
    m_scrollbar->forwardRender(r);
    m_buttonArea->forwardRender(r);
    r->popColor();
}

} // namespace qen
