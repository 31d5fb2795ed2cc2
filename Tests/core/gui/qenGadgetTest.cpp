// qen::Gadget: children kept in layer order, lazy layout and bounds, the four passes with their
// exclusive and activity rules, notifications to parents and listeners, and changes made to the
// tree by the gadgets that a pass is visiting.
#include "core/gui/qenGadget.h"

#include "core/gui/qenGadgetActorProxy.h"
#include "core/gui/qenLayout.h"
#include "core/system/qenApplication.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "support/qenRecordingGadget.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using qen::Gadget;
using qen::Rect;
using qen::SmartPointer;
using qen::WeakPointer;
using qen::test::CallLog;
using qen::test::RecordingGadget;
using qen::test::RecordingRenderer;

// NaN is unequal to everything, itself included, so two rects with a NaN side never compare equal.
// The bounds tests below rely on that.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// The children's names in list order.
std::vector<std::string> order(const Gadget& parent) {
    // The cast is unchecked, so each child of the parent given must be a RecordingGadget. A plain
    // Gadget or an actor proxy in the list would be undefined behaviour.
    std::vector<std::string> names;
    for (Gadget* child : parent.m_children)
        names.push_back(static_cast<RecordingGadget*>(child)->name());
    return names;
}

// Only the log lines of one call ("render", "touch", ...).
std::vector<std::string> callsOf(const CallLog& log, const std::string& call) {
    // A log line reads "name.call", so the call is matched as its ending: "b.render" is kept for
    // "render" and "b.layout" is not. The kept lines stay in log order, which lets callers check
    // the order of visits.
    std::vector<std::string> lines;
    for (const std::string& line : log)
        if (line.size() > call.size() && line.compare(line.size() - call.size(), call.size(), call) == 0)
            lines.push_back(line);
    return lines;
}

// A strategy with a chosen notification mask that records its calls and may report an extent.
class TestLayout : public qen::Layout {
public:
    // With mask 0 the strategy asks for no bits of its own. A parent using it still reacts to bits
    // 1 and 4, which it takes whatever its layout says.
    explicit TestLayout(int mask = 0)
        : m_mask(mask) {}
    int notificationMask() override { return m_mask; }
    // Places no children, so a child whose bounds change under this strategy was moved by
    // something else. With reportExtent set it overwrites m_layoutBounds, the value that decides
    // whether validateLayout sends bit 8.
    void computeLayout(Gadget* g) override {
        ++computed;
        if (reportExtent)
            g->m_layoutBounds = extent;
    }

    int m_mask;
    int computed = 0;
    bool reportExtent = false;
    Rect extent;
};

// Clears the dirty flag of every gadget given.
void clean(std::initializer_list<Gadget*> gadgets) {
    // Writes the flag directly instead of running a layout, so nothing is computed or notified. A
    // flag found true afterwards was set by the step under test.
    for (Gadget* g : gadgets)
        g->m_layoutDirty = false;
}

// ---- tree ----

TEST(GadgetTreeTest, NewGadgetHasTheDocumentedDefaults) {
    Gadget g;
    EXPECT_TRUE(g.m_children.empty());
    EXPECT_TRUE(g.m_relayoutListeners.empty());
    // -1 is neither of the rotations 0 and 1 used below, so it marks a gadget that has not been
    // given bounds yet.
    EXPECT_EQ(g.m_boundsOrientation, -1);
    EXPECT_EQ(g.m_parent, nullptr);
    EXPECT_EQ(g.getLayer(), 0);
    EXPECT_EQ(g.m_frameEdges, 15);
    EXPECT_TRUE(g.m_active);
    EXPECT_TRUE(g.m_touchEnabled);
    EXPECT_TRUE(g.m_infotipEnabled);
    // Gadgets start dirty, which is why the tests below clear the flag before they look for a
    // change.
    EXPECT_TRUE(g.m_layoutDirty);
    EXPECT_FALSE(g.m_exclusive);
    EXPECT_FALSE(g.m_hasLayoutHintSize);
    EXPECT_TRUE(g.m_backEnabled);
    EXPECT_EQ(g.m_infotip, nullptr);
    EXPECT_EQ(g.m_layout, nullptr);
    EXPECT_STREQ(g.getDynamicClassName(), "Gadget");
}

TEST(GadgetTreeTest, ChildrenAreSortedByLayerAndByInsertionAmongEqualLayers) {
    struct Row {
        std::vector<int> layers;           // inserted in this order, named c0, c1, ...
        std::vector<std::string> expected; // resulting list order
    };
    // In the first row c1 (layer 1) and c3 (layer 3) go below the two children of layer 5, and c0
    // stays ahead of c2 because it came first. An equal layer therefore goes after those already
    // there, never before them.
    const Row rows[] = {
        {{5, 1, 5, 3}, {"c1", "c3", "c0", "c2"}},
        {{1, 2, 3}, {"c0", "c1", "c2"}},
        {{3, 2, 1}, {"c2", "c1", "c0"}},
        {{7, 7, 7}, {"c0", "c1", "c2"}},
        {{-4, 10, 0, -4, 10}, {"c0", "c3", "c2", "c1", "c4"}},
        // Nearer to the last layer than to the first: placed from the back, same place.
        {{0, 10, 10, 10, 9, 10}, {"c0", "c4", "c1", "c2", "c3", "c5"}},
        // Nearer to the first: placed from the front.
        {{0, 0, 0, 10, 1, 0}, {"c0", "c1", "c2", "c5", "c4", "c3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.layers));
        Gadget parent;
        // The new gadget is handed over without a local reference. The parent's list is its only
        // owner and frees it with the parent.
        for (size_t i = 0; i < row.layers.size(); ++i)
            parent.insertChild(new RecordingGadget("c" + std::to_string(i), nullptr, row.layers[i]));
        EXPECT_EQ(order(parent), row.expected);
        EXPECT_EQ(parent.m_children.size(), row.layers.size());
        // The list reads the same backwards.
        std::vector<std::string> backwards;
        // Each name goes to the front, which turns the backward walk round again. The result must
        // equal the same expected row, so a wrong backward link shows up even where the forward
        // order is right.
        for (auto it = parent.m_children.rbegin(); it != parent.m_children.rend(); ++it)
            backwards.insert(backwards.begin(), static_cast<RecordingGadget*>(*it)->name());
        EXPECT_EQ(backwards, row.expected);
    }
}

TEST(GadgetTreeTest, SetLayerKeepsThePlaceUntilTheChildIsInsertedAgain) {
    Gadget parent;
    SmartPointer<RecordingGadget> a = new RecordingGadget("a", nullptr, 1);
    SmartPointer<RecordingGadget> b = new RecordingGadget("b", nullptr, 2);
    SmartPointer<RecordingGadget> c = new RecordingGadget("c", nullptr, 3);
    parent.insertChild(a.get());
    parent.insertChild(b.get());
    parent.insertChild(c.get());
    // The list is not sorted again here. From this point it holds layers 10, 2, 3 and is out of
    // order until a is taken out.
    a->setLayer(10);
    EXPECT_EQ(a->getLayer(), 10);
    EXPECT_EQ(order(parent), (std::vector<std::string>{"a", "b", "c"}));
    // Layer 2 is nearer to the last child's 3 than to the first child's 10, so the place is sought
    // from the back: c (3) is passed, b (2) stops the search and d goes right after b. A search
    // from the front would have stopped at a (10) and put d first.
    parent.insertChild(new RecordingGadget("d", nullptr, 2));
    EXPECT_EQ(order(parent), (std::vector<std::string>{"a", "b", "d", "c"}));

    // Taking the child out and inserting it again makes the new layer count: 10 is above c's 3, so
    // a ends last. The SmartPointer keeps a alive while no list holds it.
    parent.removeChild(a.get());
    parent.insertChild(a.get());
    EXPECT_EQ(order(parent), (std::vector<std::string>{"b", "d", "c", "a"}));
}

TEST(GadgetTreeTest, InsertionSetsTheParentMarksItDirtyAndTellsTheChildsListeners) {
    CallLog log;
    Gadget parent;
    Gadget listener;
    SmartPointer<RecordingGadget> child = new RecordingGadget("child", &log);
    // The listener registers for bit 1 before the child has a parent, so the insertion itself is
    // what has to reach it.
    listener.enableRelayoutOn(1, child.get());
    clean({&parent, &listener});
    parent.insertChild(child.get());
    EXPECT_EQ(child->m_parent, &parent);
    EXPECT_EQ(child->parentAtInsert, &parent); // onInsert runs last
    EXPECT_EQ(log, CallLog{"child.insert"});
    EXPECT_TRUE(parent.m_layoutDirty);
    EXPECT_TRUE(listener.m_layoutDirty);
    // One reference is the local SmartPointer's, the other the list's.
    EXPECT_EQ(child->getReferenceCount(), 2);
}

TEST(GadgetTreeTest, InsertingAnActorReturnsItsProxyFromTheList) {
    Gadget parent;
    // The cast selects the overload that takes an actor, since a bare nullptr would fit the gadget
    // overload just as well. A null actor still gets a proxy.
    qen::GadgetActorProxy* proxy = parent.insertChild(static_cast<qen::Actor*>(nullptr));
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(parent.m_children.size(), 1u);
    EXPECT_EQ(parent.m_children.front(), proxy);
    EXPECT_EQ(proxy->m_parent, &parent);
    EXPECT_EQ(proxy->getReferenceCount(), 1); // the list's
    EXPECT_STREQ(proxy->getDynamicClassName(), "GadgetActorProxy");
    EXPECT_TRUE(proxy->m_active);
    EXPECT_EQ(proxy->getLayer(), 0);
}

TEST(GadgetTreeTest, RemovingAStrangerOrNullDoesNothing) {
    Gadget parent, other;
    Gadget listener;
    SmartPointer<Gadget> child = new Gadget;
    SmartPointer<Gadget> stranger = new Gadget;
    parent.insertChild(child.get());
    other.insertChild(stranger.get());
    listener.enableRelayoutOn(1, stranger.get());
    // Cleaned after the insertions, because each of them marks its parent dirty.
    clean({&parent, &other, &listener});
    // The stranger is a child of another parent. Being some gadget's child is not enough: the call
    // must leave the stranger's parent, both lists and its listeners alone.
    parent.removeChild(stranger.get());
    parent.removeChild(nullptr);
    parent.removeChild(&parent);
    EXPECT_FALSE(parent.m_layoutDirty);
    EXPECT_FALSE(listener.m_layoutDirty);
    EXPECT_EQ(stranger->m_parent, &other);
    EXPECT_EQ(parent.m_children.size(), 1u);
    EXPECT_EQ(other.m_children.size(), 1u);
}

TEST(GadgetTreeTest, RemovalUnlinksNotifiesAndReleases) {
    CallLog log;
    Gadget parent;
    Gadget listener;
    // A raw pointer on purpose, so that the list holds the only reference. After removeChild it
    // dangles, and from then on the test looks only at the weak pointer and the log.
    RecordingGadget* child = new RecordingGadget("child", &log);
    WeakPointer<RecordingGadget> watch(child);
    parent.insertChild(child);
    listener.enableRelayoutOn(1, child);
    clean({&parent, &listener});
    parent.removeChild(child);
    EXPECT_TRUE(parent.m_layoutDirty);
    // The listener hears of the removal although the child dies in the same call, so the
    // notification has to go out before the last reference is dropped.
    EXPECT_TRUE(listener.m_layoutDirty);
    EXPECT_TRUE(parent.m_children.empty());
    EXPECT_FALSE(watch); // the list held the only reference
    EXPECT_EQ(log.back(), "child.destroyed");
}

TEST(GadgetTreeTest, DestroyingAParentRemovesEveryChildFirstToLastEachNotified) {
    CallLog log;
    Gadget listener;
    {
        Gadget parent;
        for (const char* name : {"a", "b", "c"}) {
            // All three share layer 1, so list order is insertion order and the log of
            // destructions can be compared with it.
            RecordingGadget* child = new RecordingGadget(name, &log, 1);
            parent.insertChild(child);
            listener.enableRelayoutOn(1, child);
        }
        // Cleared while the parent still lives. Only its destruction at the end of this block can
        // then set the flag, and clearing the log likewise drops the lines of the insertions.
        listener.m_layoutDirty = false;
        log.clear();
    }
    EXPECT_EQ(log, (CallLog{"a.destroyed", "b.destroyed", "c.destroyed"}));
    EXPECT_TRUE(listener.m_layoutDirty);
}

TEST(GadgetTreeTest, InsertingAChildOfAnotherParentMovesIt) {
    Gadget first, second;
    SmartPointer<Gadget> child = new Gadget;
    first.insertChild(child.get());
    // No removal is needed first: the insertion takes the child out of its old parent's list. The
    // count of 2 below is the local reference plus the second list's, and a reference left behind
    // in the first list would make it 3.
    second.insertChild(child.get());
    EXPECT_TRUE(first.m_children.empty());
    ASSERT_EQ(second.m_children.size(), 1u);
    EXPECT_EQ(child->m_parent, &second);
    EXPECT_EQ(child->getReferenceCount(), 2);
    first.removeChild(child.get()); // no longer its child: nothing
    EXPECT_EQ(second.m_children.size(), 1u);
}

TEST(GadgetTreeTest, RefusesToInsertItselfOrAnAncestor) {
    SmartPointer<Gadget> root = new Gadget;
    SmartPointer<Gadget> middle = new Gadget;
    SmartPointer<Gadget> leaf = new Gadget;
    root->insertChild(middle.get());
    middle->insertChild(leaf.get());
    // The chain is root, middle, leaf. Putting root under leaf would close a ring of parents that
    // own each other, which would never be released and which a pass would go round without end.
    leaf->insertChild(root.get());
    leaf->insertChild(leaf.get());
    EXPECT_TRUE(leaf->m_children.empty());
    EXPECT_EQ(root->m_parent, nullptr);
    // A refused insertion must take no reference, so only the local SmartPointer counts.
    EXPECT_EQ(root->getReferenceCount(), 1);
}

TEST(GadgetTreeTest, RendererAndTouchStateNeedTheirOwners) {
    EXPECT_EQ(Gadget::rnd(), nullptr); // no System
    EXPECT_EQ(Gadget::ts(), nullptr);
}

// Gives each test a live System, whose interface rotation and touch state the gadgets under test
// read.
class GadgetSystemTest : public qen::test::SystemTest {};

TEST_F(GadgetSystemTest, RendererIsTheApplicationsOnceRegistered) {
    // The touch state is there as soon as the System is, while the renderer stays null until the
    // application is given one. Code that calls rnd() must expect null before that.
    EXPECT_EQ(Gadget::rnd(), nullptr);
    EXPECT_EQ(Gadget::ts(), system().getTouchState());
    SmartPointer<RecordingRenderer> renderer = new RecordingRenderer;
    qen::Object::application()->setRenderer(renderer.get());
    EXPECT_EQ(Gadget::rnd(), renderer.get());
}

// ---- bounds and layout ----

TEST_F(GadgetSystemTest, EqualBoundsMarkDirtyOnceUntilTheInterfaceTurns) {
    Gadget g;
    const Rect r{{10, 20}, {110, 220}};
    g.m_layoutDirty = false;
    g.setBounds(r);
    EXPECT_TRUE(g.m_layoutDirty);
    // setBounds stores the rotation together with the rect and compares both on the next call.
    EXPECT_EQ(g.m_boundsOrientation, 0);
    g.m_layoutDirty = false;
    g.setBounds(r);
    EXPECT_FALSE(g.m_layoutDirty);

    // The rect is the same, but the stored rotation is 0 and the interface now has 1, so the old
    // layout no longer holds. Storing the 1 makes the next equal call do nothing again.
    system().interfaceRotation = 1;
    g.setBounds(r);
    EXPECT_TRUE(g.m_layoutDirty);
    EXPECT_EQ(g.m_boundsOrientation, 1);
    g.m_layoutDirty = false;
    g.setBounds(r);
    EXPECT_FALSE(g.m_layoutDirty);
}

TEST_F(GadgetSystemTest, BoundsAreStoredAsGivenAndNotifyNobody) {
    struct Row {
        const char* name;
        Rect bounds;
        bool dirtyAgain; // a second equal call marks dirty again
    };
    // The reversed rect must come back with its corners unswapped. The NaN rect differs even from
    // itself, so repeating the call counts as a change each time.
    const Row rows[] = {
        {"plain", {{1, 2}, {3, 4}}, false},
        {"reversed", {{30, 40}, {10, 20}}, false},
        {"NaN", {{NaN, 0}, {5, 5}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Gadget parent;
        Gadget listener;
        SmartPointer<Gadget> g = new Gadget;
        parent.insertChild(g.get());
        // 31 is 1 + 2 + 4 + 8 + 16, the bits these tests send. A listener that stays clean with
        // this mask shows that setBounds sent none of them.
        listener.enableRelayoutOn(31, g.get());
        clean({&parent, &listener, g.get()});
        g->setBounds(row.bounds);
        EXPECT_TRUE(g->m_layoutDirty);
        // Compared byte by byte, because an ordinary comparison would fail for the NaN row even
        // when the rect was stored unchanged.
        EXPECT_EQ(std::memcmp(&g->getBounds(), &row.bounds, sizeof(Rect)), 0);
        EXPECT_FALSE(parent.m_layoutDirty);
        EXPECT_FALSE(listener.m_layoutDirty);
        g->m_layoutDirty = false;
        g->setBounds(row.bounds);
        EXPECT_EQ(g->m_layoutDirty, row.dirtyAgain);
    }
}

TEST_F(GadgetSystemTest, BaseLayoutGivesItsBoundsToVisibleChildrenOnly) {
    Gadget parent;
    SmartPointer<Gadget> shown = new Gadget;
    SmartPointer<Gadget> hidden = new Gadget;
    parent.insertChild(shown.get());
    parent.insertChild(hidden.get());
    hidden->deactivate();
    const Rect r{{0, 0}, {640, 480}};
    parent.setBounds(r);
    parent.validateLayout();
    EXPECT_EQ(shown->getBounds().rightBottom, r.rightBottom);
    EXPECT_EQ(shown->m_boundsOrientation, 0);
    // The orientation below is still -1, so the hidden child was skipped altogether and not merely
    // given an empty rect. It has no usable bounds until a layout of its parent finds it active.
    EXPECT_EQ(hidden->getBounds().rightBottom, qen::Float2(0, 0));
    EXPECT_EQ(hidden->m_boundsOrientation, -1);
}

TEST_F(GadgetSystemTest, ChildrenAreLaidOutOnlyWhenAPassReachesThem) {
    CallLog log;
    Gadget root;
    RecordingGadget* visible = new RecordingGadget("visible", &log);
    RecordingGadget* inactive = new RecordingGadget("inactive", &log);
    RecordingGadget* grandchild = new RecordingGadget("grandchild", &log);
    root.insertChild(visible);
    root.insertChild(inactive);
    visible->insertChild(grandchild);
    inactive->deactivate();
    root.setBounds({{0, 0}, {100, 100}});
    log.clear();

    // Gives the visible child its bounds, which marks that child dirty, but does not go down into
    // it.
    root.validateLayout();
    EXPECT_TRUE(log.empty()); // children wait for a pass
    EXPECT_TRUE(visible->m_layoutDirty);

    RecordingRenderer renderer;
    root.forwardRender(&renderer);
    // Each gadget is laid out just before it is drawn. The order matters: the layout of "visible"
    // hands the grandchild its bounds before the grandchild lays itself out.
    EXPECT_EQ(log, (CallLog{"visible.layout", "visible.render", "grandchild.layout", "grandchild.render"}));
    EXPECT_EQ(inactive->layouts, 0);

    log.clear();
    root.forwardRender(&renderer); // clean now: no layout
    EXPECT_EQ(log, (CallLog{"visible.render", "grandchild.render"}));
}

TEST_F(GadgetSystemTest, LayoutStrategyReplacesTheBaseLayout) {
    Gadget g;
    SmartPointer<Gadget> child = new Gadget;
    g.insertChild(child.get());
    SmartPointer<TestLayout> layout = new TestLayout;
    g.setLayout(layout.get());
    EXPECT_TRUE(g.m_layoutDirty);
    g.setBounds({{0, 0}, {50, 50}});
    g.validateLayout();
    // The strategy runs instead of the base layout, not in addition to it, so a strategy that
    // skips a child leaves it with its old bounds.
    EXPECT_EQ(layout->computed, 1);
    EXPECT_EQ(child->getBounds().rightBottom, qen::Float2(0, 0)); // the strategy placed nothing

    g.m_layoutDirty = false;
    g.setLayout(layout.get()); // the same one: nothing
    EXPECT_FALSE(g.m_layoutDirty);
    g.setLayout(nullptr);
    EXPECT_TRUE(g.m_layoutDirty);
    // Setting null releases the gadget's reference, and only the local one is left.
    EXPECT_EQ(layout->getReferenceCount(), 1);
}

TEST_F(GadgetSystemTest, LayoutHintSizeNotifiesOnlyWhenItChanges) {
    Gadget parent;
    // The hint is announced with bit 2, which a parent takes only when its layout's mask asks for
    // it. Without this layout the parent would stay clean throughout.
    SmartPointer<TestLayout> layout = new TestLayout(2);
    parent.setLayout(layout.get());
    SmartPointer<Gadget> g = new Gadget;
    parent.insertChild(g.get());
    // The -1 values show that a gadget without a hint returns false and leaves the output as it
    // was. Callers must look at the result before they use the size.
    qen::Float2 out(-1, -1);
    EXPECT_FALSE(g->getLayoutHintSize(out));
    EXPECT_EQ(out, qen::Float2(-1, -1));

    parent.m_layoutDirty = false;
    g->setLayoutHintSize({0, 0}); // equal to the initial value, but the first hint
    EXPECT_TRUE(g->m_hasLayoutHintSize);
    EXPECT_TRUE(parent.m_layoutDirty);
    parent.m_layoutDirty = false;
    g->setLayoutHintSize({0, 0});
    EXPECT_FALSE(parent.m_layoutDirty);
    // A change in one coordinate is enough to notify.
    g->setLayoutHintSize({30, 0});
    EXPECT_TRUE(parent.m_layoutDirty);
    EXPECT_TRUE(g->getLayoutHintSize(out));
    EXPECT_EQ(out, qen::Float2(30, 0));
}

TEST_F(GadgetSystemTest, ValidateLayoutSendsBit8OnlyWhenTheLaidOutBoundsChange) {
    struct Row {
        const char* name;
        Rect bounds;       // set before the second layout
        bool reportExtent; // the strategy overwrites the laid-out bounds
        Rect extent;
        bool notified; // bit 8 after the second layout
    };
    const Rect first{{0, 0}, {10, 10}};
    // What counts is m_layoutBounds after the layout, not the bounds that were set. In the third
    // row the bounds move to {5, 5, 6, 6}, but the strategy reports {0, 0, 10, 10} as before, so
    // nothing is sent. In the fourth the bounds stay the same, the extent grows from 10 to 11 in
    // height, and bit 8 goes out.
    const Row rows[] = {
        {"same bounds", first, false, {}, false},
        {"new bounds", {{0, 0}, {20, 10}}, false, {}, true},
        {"extent equal to the old one", {{5, 5}, {6, 6}}, true, first, false},
        {"extent differs", first, true, {{0, 0}, {10, 11}}, true},
        {"NaN bounds", {{0, NaN}, {10, 10}}, false, {}, true},
        {"NaN extent", first, true, {{NaN, 0}, {10, 10}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Gadget parent;
        // Mask 8 lets bit 8 through to the parent, which otherwise reacts only to bits 1 and 4.
        SmartPointer<TestLayout> parentLayout = new TestLayout(8);
        parent.setLayout(parentLayout.get());
        SmartPointer<Gadget> g = new Gadget;
        parent.insertChild(g.get());
        SmartPointer<TestLayout> layout = new TestLayout;
        g->setLayout(layout.get());
        g->setBounds(first);
        // This first layout provides the old laid-out bounds that the second one is compared with.
        g->validateLayout();
        layout->reportExtent = row.reportExtent;
        layout->extent = row.extent;
        g->setBounds(row.bounds);
        // Forces the second layout. In the rows that set the same bounds again setBounds leaves
        // the gadget clean, and validateLayout would return without calling the strategy.
        g->postLayout();
        parent.m_layoutDirty = false;
        g->validateLayout();
        EXPECT_EQ(parent.m_layoutDirty, row.notified);
        EXPECT_FALSE(g->m_layoutDirty);
        // A clean gadget does nothing, NaN or not.
        parent.m_layoutDirty = false;
        g->validateLayout();
        EXPECT_FALSE(parent.m_layoutDirty);
        // One layout before the change and one after it. The last call found the gadget clean and
        // added none.
        EXPECT_EQ(layout->computed, 2);
    }
}

TEST_F(GadgetSystemTest, PassesOverNaNAndReversedBoundsEnd) {
    CallLog log;
    Gadget root;
    RecordingGadget* a = new RecordingGadget("a", &log);
    RecordingGadget* b = new RecordingGadget("b", &log);
    root.insertChild(a);
    a->insertChild(b);
    RecordingRenderer renderer;
    // NaN never equals itself, so a pass that repeated until the bounds settled would not end.
    // Each gadget must be drawn once and laid out once per rect.
    for (const Rect& r : {Rect{{NaN, NaN}, {NaN, NaN}}, Rect{{100, 100}, {0, 0}}}) {
        root.setBounds(r);
        log.clear();
        root.forwardRender(&renderer);
        root.forwardTouch(nullptr);
        root.forwardTimer(1);
        EXPECT_EQ(callsOf(log, "render").size(), 2u);
        // Two lines for all three passes together: one layout each for a and b. The later passes
        // find them clean, because the comparison that NaN defeats is made in setBounds and not in
        // the passes.
        EXPECT_EQ(callsOf(log, "layout").size(), 2u);
    }
}

// ---- passes ----

// An exclusive root with children a, b (blocking) and c, each recording its calls.
class GadgetPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = new Gadget;
        root->m_exclusive = true;
        a = new RecordingGadget("a", &log, 0);
        b = new RecordingGadget("b", &log, 1);
        c = new RecordingGadget("c", &log, 2);
        b->blocking = true;
        for (RecordingGadget* g : {a.get(), b.get(), c.get()})
            root->insertChild(g);
        // The root goes first, since its layout hands out bounds and so marks the children dirty.
        // Validated in this order everything is clean, and later logs hold no layouts left over
        // from the setup.
        root->validateLayout();
        for (RecordingGadget* g : {a.get(), b.get(), c.get()})
            g->validateLayout();
        log.clear();
    }

    // Returns only the lines of the named pass, while the full log stays in `log` for tests that
    // also look for layouts. An unknown name runs nothing and gives an empty list, so a misspelt
    // pass could satisfy a test that expects silence.
    std::vector<std::string> run(const std::string& pass) {
        log.clear();
        if (pass == "render")
            root->forwardRender(&renderer);
        else if (pass == "touch")
            root->forwardTouch(nullptr);
        else if (pass == "timer")
            root->forwardTimer(2.5f);
        else if (pass == "back")
            root->onBack();
        return callsOf(log, pass);
    }

    CallLog log;
    RecordingRenderer renderer;
    SmartPointer<Gadget> root;
    SmartPointer<RecordingGadget> a, b, c;
};

TEST_F(GadgetPassTest, ExclusiveRootHidesWhatLiesUnderItsTopmostBlockingChild) {
    // Drawing goes from bottom to top and starts at b. Touches and timers go from top to bottom
    // and stop after b. Either way a, which lies under b, is left out.
    EXPECT_EQ(run("render"), (std::vector<std::string>{"b.render", "c.render"}));
    EXPECT_EQ(run("touch"), (std::vector<std::string>{"c.touch", "b.touch"}));
    EXPECT_EQ(run("timer"), (std::vector<std::string>{"c.timer", "b.timer"}));
    EXPECT_EQ(c->lastDt, 2.5f);

    // The blocking child counts only under an exclusive parent, so now a is reached although b
    // still blocks.
    root->m_exclusive = false;
    EXPECT_EQ(run("render"), (std::vector<std::string>{"a.render", "b.render", "c.render"}));
    EXPECT_EQ(run("touch"), (std::vector<std::string>{"c.touch", "b.touch", "a.touch"}));
    EXPECT_EQ(run("timer"), (std::vector<std::string>{"c.timer", "b.timer", "a.timer"}));
}

TEST_F(GadgetPassTest, BlockingChildStopsTouchesAndTimersEvenWhenItTakesNone) {
    // An inactive child takes no calls but still ends the walk, so a stays cut off. To uncover
    // what lies below, it must stop blocking or be removed.
    b->deactivate();
    EXPECT_EQ(run("touch"), std::vector<std::string>{"c.touch"});
    EXPECT_EQ(run("timer"), std::vector<std::string>{"c.timer"});
    // The render pass still starts at the blocking child, drawn or not.
    EXPECT_EQ(run("render"), std::vector<std::string>{"c.render"});
}

TEST_F(GadgetPassTest, RenderStartsAtTheTopmostBlockingChild) {
    // With a and b both blocking, the upper one decides. Once b stops, a is the start, and as the
    // bottom child it hides nothing.
    a->blocking = true;
    EXPECT_EQ(run("render"), (std::vector<std::string>{"b.render", "c.render"}));
    b->blocking = false;
    EXPECT_EQ(run("render"), (std::vector<std::string>{"a.render", "b.render", "c.render"}));
    c->blocking = true;
    EXPECT_EQ(run("render"), std::vector<std::string>{"c.render"});
}

TEST_F(GadgetPassTest, BackPressGoesToTheTopmostActiveBackEnabledChildOnly) {
    root->m_exclusive = false;
    EXPECT_EQ(run("back"), std::vector<std::string>{"c.back"});
    c->m_backEnabled = false;
    EXPECT_EQ(run("back"), std::vector<std::string>{"b.back"});
    // Under a parent that is not exclusive, a child that cannot take the press is passed over and
    // the next one below is tried: c is disabled for it, b is inactive, so it reaches a.
    b->deactivate();
    EXPECT_EQ(run("back"), std::vector<std::string>{"a.back"});
    a->m_backEnabled = false;
    EXPECT_TRUE(run("back").empty());

    // An exclusive parent stops at a blocking child that does not take it.
    root->m_exclusive = true;
    a->m_backEnabled = true;
    // c is passed over, b is inactive but still blocks, so the search ends there and a gets
    // nothing although it could take the press.
    EXPECT_TRUE(run("back").empty());
    b->activate();
    EXPECT_EQ(run("back"), std::vector<std::string>{"b.back"});
}

TEST_F(GadgetPassTest, BackPressLaysOutTheChildThatTakesIt) {
    c->postLayout();
    run("back");
    // A gadget handles the press with a current layout, so the layout line must come first. This
    // reads the whole log because run() returns only the "back" lines.
    EXPECT_EQ(log, (CallLog{"c.layout", "c.back"}));
}

TEST_F(GadgetPassTest, DeactivatedGadgetTakesNoPassAndIsDirtiedOnlyByActivation) {
    root->m_exclusive = false;
    c->deactivate();
    // A gadget that is going away needs no layout of its own, only its parent has to share out the
    // room anew. Activation below marks both, since the bounds may have changed in the meantime.
    EXPECT_FALSE(c->m_layoutDirty);
    EXPECT_TRUE(root->m_layoutDirty); // bit 4 reached the parent
    for (const char* pass : {"render", "touch", "timer", "back"}) {
        SCOPED_TRACE(pass);
        for (const std::string& line : run(pass))
            EXPECT_NE(line.substr(0, 2), "c.");
    }
    EXPECT_EQ(run("back"), std::vector<std::string>{"b.back"});

    root->m_layoutDirty = false;
    c->activate();
    EXPECT_TRUE(c->m_layoutDirty);
    EXPECT_TRUE(root->m_layoutDirty);
    root->m_layoutDirty = false;
    c->m_layoutDirty = false;
    c->activate(); // no change: nothing
    EXPECT_FALSE(root->m_layoutDirty);
    EXPECT_FALSE(c->m_layoutDirty);
    c->toggleActive();
    EXPECT_FALSE(c->isActive());
}

TEST_F(GadgetPassTest, TimerPassLaysOutNothing) {
    for (RecordingGadget* g : {a.get(), b.get(), c.get()})
        g->postLayout();
    // Without this the pass would stop at b and say nothing about a.
    root->m_exclusive = false;
    run("timer");
    EXPECT_TRUE(callsOf(log, "layout").empty());
}

// The passes ask the root itself before they look at its children. Turning touches off closes only
// the touch pass, and drawing still reaches b and c; deactivating the root closes drawing and
// timers as well.
TEST_F(GadgetPassTest, EntryPointsAskTheGadgetsOwnPredicates) {
    root->m_touchEnabled = false;
    EXPECT_TRUE(run("touch").empty());
    EXPECT_EQ(run("render").size(), 2u);
    root->deactivate();
    EXPECT_TRUE(run("render").empty());
    EXPECT_TRUE(run("timer").empty());
}

// ---- changes during a pass ----

enum class Change { RemoveSelf, RemoveNext, InsertLast, InsertFirst, Reinsert, RemoveParent, RemoveAll };

// There is no default case, so a compiler that warns about unhandled enumerators can point out a
// new one. The empty string only serves values outside the enum.
const char* changeName(Change change) {
    switch (change) {
    case Change::RemoveSelf:
        return "removes itself";
    case Change::RemoveNext:
        return "removes the next sibling";
    case Change::InsertLast:
        return "inserts a child on top";
    case Change::InsertFirst:
        return "inserts a child at the bottom";
    case Change::Reinsert:
        return "re-inserts itself on top";
    case Change::RemoveParent:
        return "removes its parent";
    case Change::RemoveAll:
        return "removes every sibling";
    }
    return "";
}

TEST(GadgetPassChangeTest, ChildrenMayChangeTheTreeDuringEveryPass) {
    struct Row {
        const char* pass;
        Change change;
        std::vector<std::string> visited; // the pass's calls, in order
        std::vector<std::string> after;   // the middle gadget's list afterwards
    };
    // The root holds m, whose children are a (0), b (1) and c (2); b acts.
    const Row rows[] = {
        {"render", Change::RemoveSelf, {"m.render", "a.render", "b.render", "c.render"}, {"a", "c"}},
        {"render", Change::RemoveNext, {"m.render", "a.render", "b.render"}, {"a", "b"}},
        {"render",
         Change::InsertLast,
         {"m.render", "a.render", "b.render", "c.render", "n.render"},
         {"a", "b", "c", "n"}},
        {"render",
         Change::InsertFirst,
         {"m.render", "a.render", "b.render", "c.render"},
         {"n", "a", "b", "c"}},
        {"render", Change::Reinsert, {"m.render", "a.render", "b.render", "c.render"}, {"a", "c", "b"}},
        {"render", Change::RemoveParent, {"m.render", "a.render", "b.render", "c.render"}, {"a", "b", "c"}},
        {"render", Change::RemoveAll, {"m.render", "a.render", "b.render"}, {"b"}},
        {"touch", Change::RemoveSelf, {"m.touch", "c.touch", "b.touch", "a.touch"}, {"a", "c"}},
        {"touch", Change::RemoveNext, {"m.touch", "c.touch", "b.touch"}, {"b", "c"}},
        {"touch",
         Change::InsertFirst,
         {"m.touch", "c.touch", "b.touch", "a.touch", "n.touch"},
         {"n", "a", "b", "c"}},
        {"touch", Change::InsertLast, {"m.touch", "c.touch", "b.touch", "a.touch"}, {"a", "b", "c", "n"}},
        {"touch", Change::Reinsert, {"m.touch", "c.touch", "b.touch", "a.touch"}, {"a", "c", "b"}},
        {"touch", Change::RemoveParent, {"m.touch", "c.touch", "b.touch", "a.touch"}, {"a", "b", "c"}},
        {"touch", Change::RemoveAll, {"m.touch", "c.touch", "b.touch"}, {"b"}},
        {"timer", Change::RemoveSelf, {"m.timer", "c.timer", "b.timer", "a.timer"}, {"a", "c"}},
        {"timer", Change::RemoveNext, {"m.timer", "c.timer", "b.timer"}, {"b", "c"}},
        {"timer",
         Change::InsertFirst,
         {"m.timer", "c.timer", "b.timer", "a.timer", "n.timer"},
         {"n", "a", "b", "c"}},
        {"timer", Change::Reinsert, {"m.timer", "c.timer", "b.timer", "a.timer"}, {"a", "c", "b"}},
        {"timer", Change::RemoveParent, {"m.timer", "c.timer", "b.timer", "a.timer"}, {"a", "b", "c"}},
        {"timer", Change::RemoveAll, {"m.timer", "c.timer", "b.timer"}, {"b"}},
        {"back", Change::RemoveSelf, {"m.back", "b.back"}, {"a", "c"}},
        {"back", Change::RemoveNext, {"m.back", "b.back"}, {"b", "c"}},
        {"back", Change::InsertLast, {"m.back", "b.back"}, {"a", "b", "c", "n"}},
        {"back", Change::RemoveParent, {"m.back", "b.back"}, {"a", "b", "c"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pass) + ": b " + changeName(row.change));
        CallLog log;
        SmartPointer<Gadget> root = new Gadget;
        RecordingGadget* m = new RecordingGadget("m", &log);
        root->insertChild(m);
        RecordingGadget* a = new RecordingGadget("a", &log, 0);
        RecordingGadget* b = new RecordingGadget("b", &log, 1);
        RecordingGadget* c = new RecordingGadget("c", &log, 2);
        for (RecordingGadget* g : {a, b, c})
            m->insertChild(g);
        WeakPointer<RecordingGadget> watchB(b);
        WeakPointer<RecordingGadget> watchM(m);
        SmartPointer<RecordingGadget> keepM(m); // to read its list after RemoveParent
        const std::string pass = row.pass;
        // c is the topmost child and would otherwise take the press, so b would never get to act.
        if (pass == "back")
            c->m_backEnabled = false; // b takes the back press
        bool acted = false;
        // b and m are captured as plain pointers. A counted reference to b inside b's own callback
        // would keep it alive, and watchB could then not show its release.
        b->onCall = [&, b, m](const std::string& call) {
            // The callback also runs for other calls such as layouts, so it waits for the pass
            // under test. The flag keeps the change to a single time, including in the extra timer
            // pass at the end.
            if (call != pass || acted)
                return;
            acted = true;
            switch (row.change) {
            case Change::RemoveSelf:
                m->removeChild(b);
                break;
            case Change::RemoveNext:
                // The next sibling depends on the direction of the walk: upwards from b when
                // drawing, which gives c, and downwards otherwise, which gives a.
                m->removeChild(pass == "render" ? c : a);
                break;
            case Change::InsertLast:
                m->insertChild(new RecordingGadget("n", &log, 5));
                break;
            case Change::InsertFirst:
                m->insertChild(new RecordingGadget("n", &log, -1));
                break;
            case Change::Reinsert:
                // The layer has to be set before the insertion, which reads it to find the place.
                // Between the two calls below no list holds b, and only the running pass keeps it
                // alive.
                b->setLayer(5);
                m->removeChild(b);
                m->insertChild(b);
                break;
            case Change::RemoveParent:
                root->removeChild(m);
                break;
            case Change::RemoveAll:
                m->removeChild(a);
                m->removeChild(c);
                break;
            }
        };
        RecordingRenderer renderer;
        if (pass == "render")
            root->forwardRender(&renderer);
        else if (pass == "touch")
            root->forwardTouch(nullptr);
        else if (pass == "timer")
            root->forwardTimer(1);
        else
            root->onBack();
        // Without this a row in which b was never called could fail or pass for the wrong reason.
        EXPECT_TRUE(acted);
        EXPECT_EQ(callsOf(log, pass), row.visited);
        EXPECT_EQ(order(*m), row.after);
        // Whatever was removed during the pass is released once the pass is over.
        if (row.change == Change::RemoveSelf) {
            EXPECT_FALSE(watchB);
        }
        if (row.change == Change::RemoveParent) {
            EXPECT_TRUE(root->m_children.empty());
            EXPECT_EQ(m->getReferenceCount(), 1); // only keepM
        }
        // The next pass sees the list as it is now.
        log.clear();
        root->forwardTimer(1);
        // At most m and four children, a, b, c and n, can answer. After the parent was removed the
        // root is empty and the count is 0.
        EXPECT_LE(callsOf(log, "timer").size(), 5u);
    }
}

TEST(GadgetPassChangeTest, ChildRemovedDuringItsCallLivesUntilThePassEnds) {
    CallLog log;
    SmartPointer<Gadget> root = new Gadget;
    RecordingGadget* a = new RecordingGadget("a", &log, 0);
    RecordingGadget* b = new RecordingGadget("b", &log, 1);
    root->insertChild(a);
    root->insertChild(b);
    a->onCall = [&](const std::string& call) {
        if (call == "render") {
            // The list held the only reference, so without one held by the pass this line would
            // destroy a in the middle of its own call.
            root->removeChild(a);
            log.push_back(a->m_parent == nullptr ? "a.detached" : "a.attached");
        }
    };
    RecordingRenderer renderer;
    // Laid out by hand, parent first, so the log below holds only drawing and lifetime lines.
    root->validateLayout();
    a->validateLayout();
    b->validateLayout();
    log.clear();
    root->forwardRender(&renderer);
    // The child is detached at once, yet it is destroyed only after b was drawn. Code in a
    // gadget's own call may go on using its members after removing itself, but must not expect
    // still to have a parent.
    EXPECT_EQ(log, (CallLog{"a.render", "a.detached", "b.render", "a.destroyed"}));
}

// ---- notifications ----

TEST(GadgetNotifyTest, ParentIsDirtiedByBits1And4AndByItsLayoutsMask) {
    const int bits[] = {1, 2, 4, 8, 16};
    // 18 is 2 + 16, so that layout adds these two to the bits 1 and 4 that a parent takes anyway.
    // With mask 8 the parent is dirtied by 1, 4 and 8 but not by 2 or 16.
    const int layoutMasks[] = {-1, 0, 18, 8, 31}; // -1: no layout
    for (int layoutMask : layoutMasks) {
        for (int bit : bits) {
            SCOPED_TRACE(::testing::Message() << "layout mask " << layoutMask << ", bit " << bit);
            Gadget parent;
            SmartPointer<Gadget> child = new Gadget;
            parent.insertChild(child.get());
            SmartPointer<TestLayout> layout = layoutMask >= 0 ? new TestLayout(layoutMask) : nullptr;
            parent.setLayout(layout.get());
            // Must follow the insertion and setLayout, as both can mark the parent dirty and would
            // hide what notify does.
            clean({&parent, child.get()});
            child->notify(bit);
            const int wanted = (bit == 1 || bit == 4) || (layoutMask >= 0 && (layoutMask & bit));
            EXPECT_EQ(parent.m_layoutDirty, bool(wanted));
            EXPECT_FALSE(child->m_layoutDirty); // a gadget's own notification leaves it clean
        }
    }
}

TEST(GadgetNotifyTest, ListenersAreDirtiedByTheirOwnBits) {
    Gadget source;
    Gadget helpBubble, textField, everything;
    // 12 is 4 + 8, so this listener reacts to two bits. None of the listeners is related to the
    // source as parent or child, so the registration alone carries the notification.
    helpBubble.enableRelayoutOn(12, &source);
    textField.enableRelayoutOn(16, &source);
    everything.enableRelayoutOn(31, &source);
    for (int bit : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE(bit);
        clean({&helpBubble, &textField, &everything});
        source.notify(bit);
        EXPECT_EQ(helpBubble.m_layoutDirty, bit == 4 || bit == 8);
        EXPECT_EQ(textField.m_layoutDirty, bit == 16);
        EXPECT_TRUE(everything.m_layoutDirty);
    }
}

TEST(GadgetNotifyTest, RegistrationsAddUpAndVanishAtZero) {
    Gadget source, listener;
    // An empty mask must not leave an entry behind, just as an entry goes away when its last bit
    // is taken off.
    listener.enableRelayoutOn(0, &source);
    EXPECT_TRUE(source.m_relayoutListeners.empty());
    listener.disableRelayoutOn(4, &source); // never registered
    EXPECT_TRUE(source.m_relayoutListeners.empty());
    listener.enableRelayoutOn(4, &source);
    listener.enableRelayoutOn(8, &source);
    ASSERT_EQ(source.m_relayoutListeners.size(), 1u);
    // The second call adds to the first entry instead of making another: 4 | 8 is 12. The check of
    // the size above stops the test before an empty map is dereferenced.
    EXPECT_EQ(*source.m_relayoutListeners.find(&listener), 12);
    // Takes 4 and 16 off 12 and leaves 8. The 16 was never registered and is simply ignored.
    listener.disableRelayoutOn(4 | 16, &source);
    EXPECT_EQ(*source.m_relayoutListeners.find(&listener), 8);
    listener.disableRelayoutOn(8, &source);
    EXPECT_TRUE(source.m_relayoutListeners.empty());
    listener.enableRelayoutOn(1, nullptr);
    listener.disableRelayoutOn(1, nullptr);
}

TEST(GadgetNotifyTest, ListenerThatDiesVanishesFromTheSource) {
    Gadget source;
    Gadget* listener = new Gadget;
    SmartPointer<Gadget> keep(listener);
    listener->enableRelayoutOn(31, &source);
    ASSERT_EQ(source.m_relayoutListeners.size(), 1u);
    // Drops the last reference. The listener never unregistered, so its entry has to go away with
    // it.
    keep.reset();
    EXPECT_TRUE(source.m_relayoutListeners.empty());
    source.notify(31); // reaches nobody, touches nothing freed
}

TEST(GadgetNotifyTest, SourceThatDiesLeavesNoPointerInItsListeners) {
    Gadget listener;
    {
        Gadget source;
        listener.enableRelayoutOn(31, &source);
        ASSERT_NE(listener.getWeakPointerExtension(), nullptr);
        // The source refers to its listener through a weak pointer, which counts 1 while the
        // registration lasts and must be given back when the source dies.
        EXPECT_EQ(listener.getWeakPointerExtension()->getWeakPointerCount(), 1u);
    }
    EXPECT_EQ(listener.getWeakPointerExtension()->getWeakPointerCount(), 0u);
}

TEST(GadgetNotifyTest, ActivityChangesReachParentAndListeners) {
    Gadget parent, listener;
    SmartPointer<Gadget> g = new Gadget;
    parent.insertChild(g.get());
    listener.enableRelayoutOn(4, g.get());
    // Starts with false because a new gadget is active. Beginning with true would change nothing
    // and so notify nobody.
    for (bool active : {false, true}) {
        clean({&parent, &listener});
        g->setActive(active);
        EXPECT_TRUE(parent.m_layoutDirty);
        EXPECT_TRUE(listener.m_layoutDirty);
    }
}

} // namespace
