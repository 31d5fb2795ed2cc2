// qen::GadgetTabBar: a row (or column, by shape) of icon tabs of which at most one is selected.
// It reports a changed selection with the new position and the previous tab's index, shows
// badges on tabs, and hides and shows tabs (a hidden tab takes no room). Positions count the
// tabs in their order in m_tabs; a tab's m_index counts the tabs added before it.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenLayoutLinear.h"
#include "core/rendering/qenRectActor.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetTabBar : public Gadget {
    QEN_OBJECT(GadgetTabBar)
public:
    class Tab : public GadgetButton {
        QEN_OBJECT(Tab)
    public:
        Tab() = default;
        // Selects this tab as a user's choice (the signal goes out).
        void clicked();

        // How many tabs the bar held when this one was added.
        int m_index = 0;
        // The owning bar; not owned.
        GadgetTabBar* m_bar = nullptr;
    };

    // A dark filled background (first child) and the empty tab row (second child).
    GadgetTabBar();
    ~GadgetTabBar() override;

    // Background over the bounds; the selected tab's marker by shape; the active tabs packed
    // from the start, each at most 3 × m_sizeA long.
    void onLayout() override;

    // A new tab showing the icon, appended (by layer id) to m_tabs, which holds it.
    Tab* addTab(int id, const char* icon);
    // The tab at that position becomes the selection; unless quiet, signalTabChanged goes out
    // with (position, previous tab's index or -1). A position without a tab is refused.
    void selectTab(int position, bool quiet);
    void setTabBadgeText(int position, const char* text);
    // The selected tab's m_index, or -1 when none was selected.
    int getCurrentIndex() const;
    // Hides the tab; the selected one hands the selection to its neighbour first (position - 1,
    // or 1 for the first). The only tab of a bar is never hidden.
    void hideTab(int position);
    void showTab(int position);
    // No tab shows as selected; the current tab is remembered.
    void deselect();

    // The tab at a position of m_tabs, or null.
    Tab* tabAt(int position) const;
    // The position of a tab in m_tabs, or -1.
    int positionOf(const Tab* tab) const;

    // (new position, previous tab's index or -1).
    Signal<void(int, int)> signalTabChanged;
    RectActor m_background;
    Gadget m_tabs;
    // The selected tab; not owned.
    Tab* m_current = nullptr;
    bool m_hasSelection = true;

private:
    void showSelectionMarker();
    SmartPointer<LayoutLinear> m_tabsLayout;
};

} // namespace qen
