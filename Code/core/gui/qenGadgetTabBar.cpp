// qen::GadgetTabBar: adding, selecting, hiding and showing tabs, and the row of active tabs.
#include "core/gui/qenGadgetTabBar.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <algorithm>

namespace qen {

namespace {

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

} // namespace

// The position is looked up at the click. A tab without a bar ignores it.
void GadgetTabBar::Tab::clicked() {
    if (m_bar)
        m_bar->selectTab(m_bar->positionOf(this), false);
}

GadgetTabBar::GadgetTabBar()
    : m_tabsLayout(new LayoutLinear()) {
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    m_background.setSprite("border-white-filled.png");
    m_background.m_color = ColorPreset::DarkGray;
    m_background.m_borderMode = RectActor::BorderNine;
    m_background.m_scaleMode = RectActor::ScaleFixedSize;
    m_background.m_targetSize = Float2(A, A);
    m_background.m_borderMask = RectActor::MaskTop | RectActor::MaskBottom;
    // Both members are children held by reference; the references must never delete them.
    m_background.increaseReferenceCount();
    m_tabs.increaseReferenceCount();
    insertChild(&m_background);
    insertChild(&m_tabs);
    enableRelayoutOn(8, &m_tabs);
}

GadgetTabBar::~GadgetTabBar() {
    // The children are members: out of the list before they are destroyed.
    while (!m_children.empty())
        removeChild(m_children.front());
}

// Positions count hidden tabs too, as these stay in the row's child list. Null when the position
// is out of range or the child is no Tab.
GadgetTabBar::Tab* GadgetTabBar::tabAt(int position) const {
    if (position < 0 || size_t(position) >= m_tabs.m_children.size())
        return nullptr;
    auto it = m_tabs.m_children.begin();
    std::advance(it, position);
    return dynamic_cast<Tab*>(*it);
}

int GadgetTabBar::positionOf(const Tab* tab) const {
    int position = 0;
    for (Gadget* child : m_tabs.m_children) {
        if (child == tab)
            return position;
        ++position;
    }
    // selectTab answers this value with a warning and changes nothing.
    return -1;
}

GadgetTabBar::Tab* GadgetTabBar::addTab(int id, const char* icon) {
    const Theme* t = theme();
    const int A = t ? t->m_sizeA : 0;
    const int B = t ? t->m_sizeB : 0;
    SmartPointer<Tab> tab(new Tab());
    tab->m_bar = this;
    // Taken before the insertion, so the first tab gets 0. The id sets the layer and plays no part
    // in finding the tab.
    tab->m_index = int(m_tabs.m_children.size());
    tab->setLayer(id);
    tab->m_touchMargin = 0;
    tab->setFrontLayout(GadgetLabel::LayoutFillToo);
    tab->setContent(nullptr, icon && internal::g_system ? internal::g_system->getSprite(icon) : nullptr);
    tab->m_icon->m_scaleMode = RectActor::ScaleFixedSize;
    tab->m_icon->m_targetSize = Float2(float(A - B), float(A - B));
    tab->m_icon->m_prefetch = true;
    tab->m_infotipEnabled = false;
    // Whole-number division: an A of 40 puts the badge at 13, -13.
    tab->m_badgeOffset = Float2(float(A / 3), float(-A / 3));
    // Only the selected tab shows a background.
    tab->m_background->m_visible = false;
    tab->signalClicked.connect(tab.get(), &Tab::clicked);
    m_tabs.insertChild(tab.get());
    return tab.get();
}

void GadgetTabBar::showSelectionMarker() {
    for (Gadget* child : m_tabs.m_children)
        if (Tab* tab = dynamic_cast<Tab*>(child))
            tab->m_background->m_visible = m_hasSelection && tab == m_current;
}

// Selecting the current tab again still sends the signal, with both arguments alike. The state
// changes before the signal goes out, so a listener that calls getCurrentIndex gets the new tab.
// The previous index is -1 before the first selection.
void GadgetTabBar::selectTab(int position, bool quiet) {
    Tab* tab = tabAt(position);
    if (!tab) {
        QEN_LOG_WARNING << "qen::GadgetTabBar::selectTab: no tab at position " << position;
        return;
    }
    const int previous = m_current ? m_current->m_index : -1;
    m_current = tab;
    m_hasSelection = true;
    showSelectionMarker();
    postLayout();
    if (!quiet)
        signalTabChanged.send(position, previous);
}

void GadgetTabBar::setTabBadgeText(int position, const char* text) {
    if (Tab* tab = tabAt(position))
        tab->setBadgeText(text);
}

int GadgetTabBar::getCurrentIndex() const {
    // m_current outlives deselect, so this still gives the last selected tab then.
    return m_current ? m_current->m_index : -1;
}

void GadgetTabBar::hideTab(int position) {
    Tab* tab = tabAt(position);
    if (!tab)
        return;
    if (m_tabs.m_children.size() < 2) {
        QEN_LOG_WARNING << "qen::GadgetTabBar::hideTab: the only tab stays";
        return;
    }
    // The selection moves to the tab before, from 3 to 2, or from 0 to 1; the check for a single
    // tab above makes sure that position 1 exists. This goes through selectTab, so listeners hear
    // of it before the tab disappears.
    if (tab == m_current)
        selectTab(position == 0 ? 1 : position - 1, false);
    // At once, without a fade: a fading tab would keep its place in the row (the bar runs no
    // timer pass of its own), leaving a gap where it was.
    tab->setActiveSkipAnim(false);
    postLayout();
}

// Brings the tab back into the row without selecting it.
void GadgetTabBar::showTab(int position) {
    if (Tab* tab = tabAt(position)) {
        tab->setActiveSkipAnim(true);
        postLayout();
    }
}

// Hides the marker but keeps m_current, and sends no signal.
void GadgetTabBar::deselect() {
    m_hasSelection = false;
    showSelectionMarker();
}

// The bar's shape decides its direction: wider than high gives a row from left to right,
// otherwise, a square included, a column from the bottom up. The marker's picture follows the same
// test.
void GadgetTabBar::onLayout() {
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    const float W = m_bounds.width();
    const float H = m_bounds.height();
    m_background.m_bounds = m_bounds;
    if (m_hasSelection && m_current) {
        RectActor* marker = m_current->m_background.get();
        marker->setSprite(W > H ? "border-bright-dark-tab.png" : "border-bright-dark-tab-left.png");
        marker->m_color = ColorPreset::Gray;
        marker->m_visible = true;
    }
    int active = 0;
    for (Gadget* child : m_tabs.m_children) {
        if (Tab* tab = dynamic_cast<Tab*>(child)) {
            tab->m_icon->m_verticalAlign = 0;
            tab->m_icon->m_horizontalAlign = 0;
        }
        // Counts active children alone, so the remaining tabs share the space of hidden ones.
        active += child->isActive() ? 1 : 0;
    }
    // With no active tab there is nothing to divide the length by, and the row keeps its former
    // layout.
    if (active > 0) {
        const bool horizontal = W > H;
        const int direction = horizontal ? LayoutLinear::LeftToRight : LayoutLinear::BottomToTop;
        // Tabs share the length equally up to 3 * A each: with A at 40 and a bar 600 long, four
        // tabs get 120 instead of 150, and six get 100.
        const float size = std::min(3 * A, (horizontal ? W : H) / float(active));
        // The row is marked for layout only when a setting differs, so an unchanged pass does not
        // ask for another one. The last test catches the first pass, before the layout is
        // attached.
        if (m_tabsLayout->m_direction != direction || m_tabsLayout->m_defaultSize != size ||
            m_tabsLayout->m_spacing != 0 || m_tabs.m_layout != m_tabsLayout) {
            m_tabsLayout->m_direction = direction;
            m_tabsLayout->m_defaultSize = size;
            m_tabsLayout->m_spacing = 0;
            m_tabs.setLayout(m_tabsLayout.get());
            m_tabs.postLayout();
        }
    }
    m_tabs.setBounds(m_bounds);
}

} // namespace qen
