// Tests of qen::ViewSet and qen::GadgetView: views coacting through the coact toggle against the
// shell's active view, erasing strangers, and the weak binding of a view's gadgets.
#include "pellix-client/qenViewSet.h"
#include "pellix-client/qenGadgetView.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qen::SmartPointer;
using qen::View;
using qen::ViewSet;

// Each test boots a shell in SetUp and uses its active view as the group that other views join.
// Set contents are compared as ordered lists, so position counts as much as membership.
class ViewSetTest : public qen::test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        shell = boot();
        active = shell->getActiveView();
    }
    // A further view in the shell's list, as view management adds one.
    View* addView() {
        // The shell's list keeps the reference, so the raw pointer handed back stays usable while
        // the view remains in that list.
        shell->getViews().push_back(SmartPointer<View>(new View(shell)));
        return shell->getViews().back().get();
    }
    static std::vector<View*> members(View* view) {
        return std::vector<View*>(view->getCoactingSet()->m_views.begin(),
                                  view->getCoactingSet()->m_views.end());
    }

    qen::ZadiviVavivu* shell = nullptr;
    View* active = nullptr;
};

TEST_F(ViewSetTest, NamesItsClasses) {
    EXPECT_STREQ(active->getDynamicClassName(), "View");
    EXPECT_STREQ(active->getCoactingSet()->getDynamicClassName(), "ViewSet");
    SmartPointer<qen::GadgetView> gadget(new qen::GadgetView(active));
    EXPECT_STREQ(gadget->getDynamicClassName(), "GadgetView");
}

TEST_F(ViewSetTest, ANewViewIsAloneInItsOwnSet) {
    View* view = addView();
    // Comparing the whole list rules out both an empty set and a stray second member.
    EXPECT_EQ(members(view), std::vector<View*>{view});
    EXPECT_NE(view->getCoactingSet(), active->getCoactingSet());
}

TEST_F(ViewSetTest, CoactJoinsTheActiveSetAtItsEndAndAgainLeavesIntoANewSet) {
    View* first = addView();
    View* second = addView();
    // The toggle decides by membership: a view outside the active view's set joins it, a view
    // already inside leaves.
    first->slotToggleCoacting();
    second->slotToggleCoacting();
    EXPECT_EQ(first->getCoactingSet(), active->getCoactingSet());
    EXPECT_EQ(members(active), (std::vector<View*>{active, first, second}));

    first->slotToggleCoacting();
    // Removing the middle member closes the gap and keeps the order: active, first, second becomes
    // active, second.
    EXPECT_EQ(members(active), (std::vector<View*>{active, second}));
    EXPECT_EQ(members(first), std::vector<View*>{first});
    EXPECT_NE(first->getCoactingSet(), active->getCoactingSet());
}

TEST_F(ViewSetTest, CoactOnTheActiveViewTakesItOutAndTheOthersStayGrouped) {
    View* first = addView();
    View* second = addView();
    first->slotToggleCoacting();
    second->slotToggleCoacting();
    // Read before the toggle, because afterwards the active view's getCoactingSet() names a
    // different set and the old group could not be compared.
    ViewSet* group = active->getCoactingSet();

    active->slotToggleCoacting();
    EXPECT_EQ(members(active), std::vector<View*>{active});
    EXPECT_EQ(first->getCoactingSet(), group);
    EXPECT_EQ(second->getCoactingSet(), group);
    EXPECT_EQ(members(first), (std::vector<View*>{first, second}));
}

TEST_F(ViewSetTest, EraseOfAStrangerChangesNothing) {
    View* first = addView();
    View* stranger = addView();
    first->slotToggleCoacting();
    ViewSet* set = active->getCoactingSet();
    // The stranger sits in its own set, so erasing it here must neither fail nor shift the two
    // members.
    set->erase(stranger);
    EXPECT_EQ(members(active), (std::vector<View*>{active, first}));
    EXPECT_TRUE(set->contains(first));
    EXPECT_FALSE(set->contains(stranger));
    EXPECT_EQ(set->size(), 2u);
    set->erase(first);
    EXPECT_EQ(members(active), std::vector<View*>{active});
}

TEST_F(ViewSetTest, AGadgetViewOfADeadViewSeesNull) {
    SmartPointer<View> view(new View(shell));
    SmartPointer<qen::GadgetView> gadget(new qen::GadgetView(view.get()));
    SmartPointer<qen::GadgetView> unbound(new qen::GadgetView(nullptr));
    EXPECT_EQ(gadget->getView(), view.get());
    EXPECT_EQ(unbound->getView(), nullptr);
    // Drops the view's last reference. The gadget does not keep its view alive, and getView() must
    // then give null, not the old address.
    view = nullptr;
    EXPECT_EQ(gadget->getView(), nullptr);
}

TEST_F(ViewSetTest, ADestroyedViewLeavesItsSet) {
    // The set holds plain pointers: a dead member would be read by the next coacting load.
    SmartPointer<View> view(new View(shell));
    // This view was never put in the shell's list, so the local smart pointer is its only owner
    // and clearing it below runs the destructor.
    view->slotToggleCoacting();
    ASSERT_EQ(members(active), (std::vector<View*>{active, view.get()}));
    view = nullptr;
    EXPECT_EQ(members(active), std::vector<View*>{active});
}

} // namespace
