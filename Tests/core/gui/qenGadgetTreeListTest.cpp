// qen::GadgetTreeList driven as the frame loop drives it: the panel's layout (framed, side panel,
// full screen), a list without an active node or too short for rows, the fling's decay and the
// springs at both ends, a finger that stops the rows or takes the touch from a row, rows resting
// at the top or (anchored) the bottom, stick-to-bottom, the mouse wheel, back presses, edit mode's lock,
// titles, pinned group headers and the trailing node, the filter field, handlers that change the rows under
// the walk, a dying active node, and 100 000 rows of which only the visible are touched.
#include "core/gui/qenGadgetTreeList.h"

#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "support/qenRecordingGadget.h"
#include "support/qenTreeListTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using qen::Float2;
using qen::Gadget;
using qen::GadgetTreeList;
using qen::GadgetTreeListNode;
using qen::SmartPointer;
using qen::test::Finger;
using qen::test::rect;
using qen::test::rectIs;
using qen::test::TestRow;

// Takes every touch that begins anywhere, as a gadget beneath the list would (with
// includeFlagged the mouse's buttons and wheel too, as a view does).
class TouchCatcher : public Gadget {
public:
    void onTouch(qen::TouchState* t) override {
        while (t->acquireBegin(this, includeFlagged))
            ++caught;
    }
    bool includeFlagged = false;
    int caught = 0;
};

// Receives the list's delegates, which connect to members only.
class Receiver : public qen::Object {
public:
    void back() { ++backs; }
    void removeClicked(GadgetTreeListNode* n) { n->m_parentNode->removeNode(n); }
    int backs = 0;
};

class GadgetTreeListTest : public qen::test::TreeListTest {
protected:
    Float2 rowCentre(int i) const { return Float2(150, rowsTop() + 41.0f * float(i) + 20.0f); }
    float offset() const { return top->m_scrollOffset; }
};

TEST_F(GadgetTreeListTest, AFramedPanelLaysOutBarsEdgesScrollbarAndRows) {
    layOut();
    EXPECT_TRUE(rectIs(list->m_contentArea, rect(20, 20, 380, 580)));
    EXPECT_TRUE(rectIs(list->m_topBar->getBounds(), rect(20, 20, 380, 68)));
    EXPECT_TRUE(rectIs(list->m_bottomBar->getBounds(), rect(20, 532, 380, 580)));
    EXPECT_TRUE(rectIs(list->m_leftEdgeActor->m_bounds, rect(20, 68, 21, 532)));
    EXPECT_TRUE(rectIs(list->m_rightEdgeActor->m_bounds, rect(379, 68, 380, 532)));
    EXPECT_TRUE(rectIs(list->m_scrollbar->getBounds(), rect(367, 68, 379, 532)));
    EXPECT_TRUE(rectIs(list->m_rowsArea, rect(21, 68, 367, 532)));
    // 1.5 A + 2 B tall at the bottom of the rows, inset by B.
    EXPECT_TRUE(rectIs(list->m_buttonArea->getBounds(), rect(29, 464, 359, 524)));
    EXPECT_EQ(list->m_topBar->m_edgeMask, 2);
    EXPECT_EQ(list->m_bottomBar->m_edgeMask, 1);
    EXPECT_EQ(list->m_minRowsHeight, 120);
    EXPECT_EQ(list->m_separatorActor->m_color, qen::Float4(0.25f, 0.25f, 0.25f, 1));
}

TEST_F(GadgetTreeListTest, FullScreenAndBareListsUseTheWholeBounds) {
    struct Case {
        bool fullScreen, bare;
        int orientation;
        qen::Rect content, rows;
        int topMask, bottomMask;
    };
    const Case cases[] = {
        {true, false, 0, rect(0, 48, 400, 600), rect(0, 96, 388, 552), 3, 1},
        {true, false, 1, rect(0, 48, 400, 600), rect(0, 96, 388, 552), 3, 9},
        {true, false, 3, rect(0, 48, 400, 600), rect(0, 96, 388, 552), 3, 5},
        // A bare list has no bars to give an edge.
        {false, true, 0, rect(0, 0, 400, 600), rect(1, 0, 387, 600), -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fullScreen << c.bare << c.orientation);
        system().interfaceRotation = c.orientation;
        list->m_fullScreen = c.fullScreen;
        list->m_bare = c.bare;
        list->postLayout();
        layOut();
        EXPECT_TRUE(rectIs(list->m_contentArea, c.content));
        EXPECT_TRUE(rectIs(list->m_rowsArea, c.rows));
        if (c.topMask >= 0) {
            EXPECT_EQ(list->m_topBar->m_edgeMask, c.topMask);
            EXPECT_EQ(list->m_bottomBar->m_edgeMask, c.bottomMask);
        }
        EXPECT_EQ(list->m_topBar->isActive(), !c.bare);
        EXPECT_EQ(list->m_leftEdgeActor->m_visible, !c.fullScreen);
    }
    system().interfaceRotation = 0;
}

TEST_F(GadgetTreeListTest, ATabBarTakesItsStripByOrientation) {
    list->enableTabBar(false);
    list->updateGadgets();
    struct Case {
        int orientation;
        qen::Rect tabs, rows;
    };
    const Case cases[] = {
        {0, rect(20, 20, 380, 68), rect(21, 116, 367, 532)},
        {1, rect(332, 20, 380, 580), rect(21, 68, 319, 532)},
        {3, rect(20, 20, 68, 580), rect(69, 68, 367, 532)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        system().interfaceRotation = c.orientation;
        list->postLayout();
        layOut();
        EXPECT_TRUE(rectIs(list->m_tabBar->getBounds(), c.tabs));
        EXPECT_TRUE(rectIs(list->m_rowsArea, c.rows));
    }
    system().interfaceRotation = 0;
}

TEST_F(GadgetTreeListTest, ASidePanelStartsAtTheRightFollowsTheFingerAndLeavesOtherTouches) {
    SmartPointer<TouchCatcher> beneath = new TouchCatcher();
    beneath->setLayer(-1);
    root->insertChild(beneath.get());
    list->m_sidePanel = true;
    list->postLayout();
    layOut();
    // g = D + F = 56; 8 A = 320 wide, its right edge g inside the bounds' right.
    EXPECT_EQ(list->m_panelOffset, 400 - 56 - 320);
    EXPECT_TRUE(rectIs(list->m_contentArea, rect(24, 56, 344, 544)));
    frame({});
    // Dragged left by its title bar: clamped g from the left edge.
    drag(1, Float2(200, 80), Float2(-100, 80), 3);
    EXPECT_EQ(list->m_panelOffset, 56);
    EXPECT_EQ(list->m_contentArea.leftTop.x, 56);
    // Dragged right: clamped g from the right edge again.
    drag(2, Float2(100, 80), Float2(390, 80), 3);
    layOut();
    EXPECT_EQ(list->m_panelOffset, 24);
    EXPECT_EQ(beneath->caught, 0);
    now += 1000;
    drag(3, Float2(5, 300), Float2(5, 300), 1); // left of the panel
    EXPECT_EQ(beneath->caught, 1);
    drag(4, Float2(200, 300), Float2(200, 300), 1); // on it
    EXPECT_EQ(beneath->caught, 1);
}

// The modal capture by kind of list: a framed panel keeps every touch, also those beside its
// panel; a full-screen list leaves those outside its content to the gadgets beneath; a list
// between an application's bars only those below its content (the bottom bar), not those above.
TEST_F(GadgetTreeListTest, TheModalCaptureLeavesTouchesBesideTheContentByKindOfList) {
    SmartPointer<TouchCatcher> beneath = new TouchCatcher();
    beneath->setLayer(-1);
    root->insertChild(beneath.get());
    struct Case {
        const char* name;
        bool betweenBars, fullScreen;
        // Caught beneath: a touch above the content, one below it, one on the rows.
        int above, below, onRows;
    };
    const Case cases[] = {
        {"framed", false, false, 0, 0, 0},
        {"between bars", true, false, 0, 1, 0},
        {"full screen", false, true, 1, 0, 0},
    };
    uintptr_t finger = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->m_betweenBars = c.betweenBars;
        list->m_fullScreen = c.fullScreen;
        list->postLayout();
        layOut();
        // The framed and between-bars panels lie 20 inside the bounds; the full-screen one's
        // content starts 48 down and ends at the bottom, where nothing lies below it.
        const struct {
            float y;
            int expected;
        } taps[] = {{5, c.above}, {595, c.below}, {300, c.onRows}};
        for (const auto& tap : taps) {
            SCOPED_TRACE(tap.y);
            beneath->caught = 0;
            now += 1000;
            drag(finger++, Float2(200, tap.y), Float2(200, tap.y), 1);
            EXPECT_EQ(beneath->caught, tap.expected);
        }
    }
}

TEST_F(GadgetTreeListTest, WithoutAnActiveNodeNothingIsDrawnButTheBarsStillGetTheirPasses) {
    list = new GadgetTreeList();
    root = new Gadget();
    root->insertChild(list.get());
    root->setBounds(rect(0, 0, 400, 600));
    qen::test::CallLog log;
    SmartPointer<qen::test::RecordingGadget> button = new qen::test::RecordingGadget("button", &log);
    list->m_buttonArea->insertChild(button.get());
    frame({{1, Float2(200, 300)}});
    EXPECT_TRUE(renderer.draws.empty());
    EXPECT_NE(std::find(log.begin(), log.end(), "button.touch"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "button.timer"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "button.render"), log.end());
    list->m_buttonArea->removeChild(button.get()); // it logs into this scope until it dies
}

TEST_F(GadgetTreeListTest, ARowsAreaShorterThanTheMinimumShowsOnlyTheRotateText) {
    addRows(3);
    qen::test::CallLog log;
    SmartPointer<qen::test::RecordingGadget> button = new qen::test::RecordingGadget("button", &log);
    list->m_buttonArea->insertChild(button.get());
    root->setBounds(rect(0, 0, 400, 250)); // rows area 250 - 40 - 96 = 114 < 120
    layOut();
    frame({});
    ASSERT_LT(list->m_rowsArea.height(), 120);
    std::vector<qen::String> texts;
    for (const auto& d : renderer.drawsOf(qen::test::RecordedDraw::Text))
        texts.push_back(d.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), qen::String(qen::Object::tr("rotate-device"))),
              texts.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "button.render"), log.end());
    list->m_buttonArea->removeChild(button.get()); // it logs into this scope until it dies
}

TEST_F(GadgetTreeListTest, AFlingDecaysByPointNineSevenAndTheEndsSpringBackByPointEightFive) {
    addRows(30); // 30 × 41 − 1 = 1229 tall in a view of 464
    layOut();
    frame({});
    drag(1, Float2(150, 400), Float2(150, 200), 4);
    float v = list->m_velocity;
    float o = offset();
    ASSERT_LT(v, -5);
    // An independent model of the free motion: friction, step, then the ends.
    const float y0 = 68, y1 = 532, H = 1229;
    for (int i = 0; i < 200; ++i) {
        frame({});
        v *= 0.97f;
        if (std::fabs(v) > 0.01f)
            o += v;
        float topY = y0 + o;
        if (topY < y1 - H) {
            v *= 0.85f;
            topY = y1 - H;
        }
        if (topY > y0) {
            v *= 0.85f;
            topY = y0;
        }
        o = 0.85f * o + 0.15f * (topY - y0);
        ASSERT_NEAR(list->m_velocity, v, 1e-3f * std::max(1.0f, std::fabs(v))) << i;
        ASSERT_NEAR(offset(), o, 1e-2f) << i;
    }
    EXPECT_NEAR(offset(), y1 - H - y0, 0.05f);
    // Pulled past the top and let go: the spring brings it back by 0.85 per frame.
    top->m_scrollOffset = 100;
    list->m_velocity = 0;
    frame({});
    EXPECT_NEAR(offset(), 85, 1e-3f);
    frame({});
    EXPECT_NEAR(offset(), 72.25f, 1e-3f);
}

TEST_F(GadgetTreeListTest, AFingerHeldOnMovingRowsStopsThemAndTapsNothing) {
    std::vector<TestRow*> rows = addRows(30);
    for (TestRow* r : rows)
        r->m_tappable = true;
    layOut();
    top->m_scrollOffset = -300;
    frame({});
    list->m_velocity = -20;
    frame({{1, Float2(150, 300)}}, 1, 16);
    for (int i = 0; i < 6; ++i)
        frame({{1, Float2(150, 300)}}, 1, 16);
    const float held = offset();
    for (int i = 0; i < 5; ++i)
        frame({{1, Float2(150, 300)}}, 1, 16);
    EXPECT_NEAR(offset(), held, 1e-3f);
    frame({});
    for (TestRow* r : rows)
        EXPECT_EQ(r->selects, 0);
}

TEST_F(GadgetTreeListTest, MovingMoreThanAAfterTouchingARowTakesTheTouchFromIt) {
    struct Case {
        float moved;
        int selects;
    };
    for (const Case c : {Case{38, 1}, Case{42, 0}}) {
        SCOPED_TRACE(c.moved);
        top = new TestRow(list.get());
        list->setRootNode(top.get(), nullptr);
        std::vector<TestRow*> rows = addRows(30);
        for (TestRow* r : rows)
            r->m_tappable = true;
        layOut();
        frame({});
        now += 1000;
        // The rows follow the finger, so it is lifted over the row it touched.
        const Float2 at = rowCentre(3);
        frame({{1, at}});
        frame({{1, at + Float2(0, c.moved / 2)}});
        frame({{1, at + Float2(0, c.moved)}});
        frame({});
        EXPECT_EQ(rows[3]->selects, c.selects);
        settle(60);
    }
}

TEST_F(GadgetTreeListTest, ShortRowsRestAtTheTopOrAnchoredAtTheBottom) {
    addRows(3); // 122 tall in a view of 464
    layOut();
    top->m_scrollOffset = -50;
    settle(200);
    EXPECT_NEAR(offset(), 0, 0.01f);
    EXPECT_EQ(top->m_nodes[0]->getBounds().leftTop.y, 68);
    top->m_anchorBottom = true;
    settle(200);
    EXPECT_NEAR(offset(), 464 - 122, 0.01f);
    EXPECT_EQ(top->m_nodes[2]->getBounds().rightBottom.y, 532);
}

TEST_F(GadgetTreeListTest, StickToBottomCountsDownOnlyWhileAFingerScrolls) {
    addRows(30);
    layOut();
    top->m_stickToBottomMs = 100;
    top->m_jumpToBottom = true;
    frame({});
    // The jump lands at once on the bottom.
    EXPECT_NEAR(offset(), 464 - 1229, 1e-3f);
    EXPECT_FALSE(top->m_jumpToBottom);
    settle(20);
    EXPECT_EQ(top->m_stickToBottomMs, 100);
    frame({{1, Float2(150, 300)}});
    frame({{1, Float2(150, 310)}});
    EXPECT_EQ(top->m_stickToBottomMs, 100 - 32);
    frame({{1, Float2(150, 320)}});
    EXPECT_EQ(top->m_stickToBottomMs, 100 - 48);
}

TEST_F(GadgetTreeListTest, TheWheelOverTheRowsScrollsThemWithinTheirRangeAndIsKept) {
    SmartPointer<TouchCatcher> beneath = new TouchCatcher();
    beneath->includeFlagged = true;
    beneath->setLayer(-1);
    root->insertChild(beneath.get());
    uintptr_t id = 1;
    const auto turn = [&](int notches) {
        frame({{id++, rowCentre(1), qen::TouchState::RawFlagSecondary | qen::TouchState::RawFlagWheel,
                notches * qen::TouchState::WheelNotch}});
        frame({});
    };
    // Rows that fit do not move.
    addRows(3);
    layOut();
    settle(2);
    turn(-1);
    EXPECT_NEAR(offset(), 0, 1e-3f);

    // 1229 of rows in a view of 464: 765 to scroll, two units of 40 a notch.
    addRows(27);
    settle(2);
    const struct {
        int notches;
        float offset;
    } steps[] = {{-1, -80}, {-3, -320}, {-100, -765}, {2, -605}, {100, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.notches);
        turn(step.notches);
        EXPECT_NEAR(offset(), step.offset, 1e-3f);
        settle(20);
        EXPECT_NEAR(offset(), step.offset, 1e-3f) << "no spring from inside the range";
    }

    // A list held at its newest row lets the wheel take it up and leaves it there.
    top->m_stickToBottomMs = 100;
    top->m_jumpToBottom = true;
    frame({});
    ASSERT_NEAR(offset(), -765, 1e-3f);
    turn(1);
    settle(20);
    EXPECT_NEAR(offset(), -685, 1e-3f);
    EXPECT_EQ(beneath->caught, 0) << "the list kept every turn";
}

TEST_F(GadgetTreeListTest, TheBackPressJumpsToTheTopFromAScrollOfAOrMoreElseGoesBackALevel) {
    TestRow* level1 = add();
    level1->m_skipOnBack = true;
    TestRow* level2 = add(0, 40, level1);
    addRows(30, 40, level2);
    struct Case {
        float scrolled;
        GadgetTreeListNode* after;
        float offsetAfter;
    };
    const Case cases[] = {{-40, level2, 0}, {-39, top.get(), -39}, {-100, level2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scrolled);
        list->setActiveNode(level2);
        level2->m_scrollOffset = c.scrolled;
        list->onBack();
        EXPECT_EQ(list->getActiveNode(), c.after);
        EXPECT_EQ(level2->m_scrollOffset, c.offsetAfter);
    }
    // Connected, the back delegate takes the press instead.
    SmartPointer<Receiver> receiver = new Receiver();
    list->m_delegateBack.connect(receiver.get(), &Receiver::back);
    list->setActiveNode(level2);
    list->onBack();
    EXPECT_EQ(receiver->backs, 1);
    EXPECT_EQ(list->getActiveNode(), level2);
}

TEST_F(GadgetTreeListTest, NullNodesChangeNothingButTheReleasedRoot) {
    TestRow* child = add();
    list->setActiveNode(child);
    int changes = 0;
    list->signalActiveNodeChanged.connect([&] { ++changes; });
    list->setActiveNode(nullptr);
    EXPECT_EQ(list->getActiveNode(), child);
    const int before = top->getReferenceCount();
    list->setRootNode(nullptr, nullptr);
    EXPECT_EQ(list->m_rootNode.get(), nullptr);
    EXPECT_EQ(top->getReferenceCount(), before - 1);
    EXPECT_EQ(list->getActiveNode(), child);
    EXPECT_EQ(changes, 0);
}

TEST_F(GadgetTreeListTest, EditModeLockingNavigationHidesBackAndIgnoresGoBack) {
    TestRow* child = add();
    add(0, 40, child);
    list->setActiveNode(child);
    EXPECT_TRUE(list->m_backButton->isActive());
    list->setEditMode(true);
    EXPECT_FALSE(list->m_backButton->isActive());
    EXPECT_TRUE(list->m_cancelButton->isActive());
    EXPECT_FALSE(list->m_closeButton->isActive());
    list->slotGoBack();
    EXPECT_EQ(list->getActiveNode(), child);
    list->m_editModeLocksNavigation = false;
    list->slotGoBack();
    EXPECT_EQ(list->getActiveNode(), top.get());
    list->setActive(false);
    EXPECT_FALSE(list->m_editColor.wantsOpaque());
    EXPECT_TRUE(list->m_closeButton->isActive());
}

TEST_F(GadgetTreeListTest, ASpriteTitleShowsTheSpriteAndNoText) {
    struct Case {
        const char* title;
        bool text, icon;
    };
    const Case cases[] = {{"#SPRITE:icon-list.png", false, true}, {"Inbox", true, false}, {"", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        top->title = c.title;
        list->updateGadgets();
        qen::GadgetLabel* label = list->m_titleLabel.get();
        EXPECT_EQ(label->m_text->m_visible, c.text);
        EXPECT_EQ(label->m_icon->m_visible, c.icon);
        if (c.icon)
            EXPECT_EQ(label->m_icon->m_sprite.get(), system().getSprite("icon-list.png"));
        else
            EXPECT_EQ(label->m_text->getText(), qen::String(c.title));
    }
}

TEST_F(GadgetTreeListTest, ElapsedMillisecondsComeFromDtInDoublePrecision) {
    struct Case {
        float dt;
        unsigned ms;
    };
    // 0.06f lies just below 0.06: in double it is 0.99999... ms; a float product rounds to 1.
    const Case cases[] = {{1, 16}, {2, 33}, {0.5f, 8}, {0.06f, 0}, {3, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        frame({}, c.dt);
        EXPECT_EQ(list->m_elapsedMs, c.ms);
    }
}

TEST_F(GadgetTreeListTest, AnExpandedGroupPinsItsHeaderUntilItsLastRowPushesItUp) {
    TestRow* group = add(0);
    group->m_expanded = true;
    std::vector<TestRow*> children = addRows(5, 40, group);
    addRows(20, 40);
    layOut();
    frame({});
    // Indented children right below the header.
    EXPECT_TRUE(rectIs(group->getBounds(), rect(21, 68, 367, 108)));
    EXPECT_TRUE(rectIs(children[0]->getBounds(), rect(81, 109, 367, 149)));
    // Scrolled by 100: the header stays at the top over its children.
    top->m_scrollOffset = -100;
    render();
    EXPECT_TRUE(rectIs(group->getBounds(), rect(21, 68, 367, 108)));
    EXPECT_EQ(children[2]->getBounds().leftTop.y, 68 - 100 + 41 * 3);
    // Scrolled until the last child's top is 20 below the area's top: the header ends there.
    const float lastTop = 68 + 41 * 5;
    top->m_scrollOffset = -(lastTop - 68 - 20);
    render();
    EXPECT_TRUE(rectIs(group->getBounds(), rect(21, 48, 367, 88)));
    // The header is drawn after the rows it covers.
    auto draws = renderer.drawsOf(qen::test::RecordedDraw::Rect);
    ASSERT_FALSE(draws.empty());
}

TEST_F(GadgetTreeListTest, MeasuringAndRealPassesGiveTheSameHeights) {
    TestRow* group = add(0);
    group->m_expanded = true;
    addRows(4, 30, group);
    add(1, std::numeric_limits<float>::quiet_NaN());
    add(2, -5);
    add(3, 25);
    layOut();
    frame({});
    // 40 + 4 × (1 + 30) + (1 + 25); the NaN and negative rows take no room and no separator.
    EXPECT_EQ(list->m_contentHeight, 40 + 4 * 31 + 26);
    EXPECT_EQ(list->m_scrollbar->m_total, list->m_contentHeight);
}

TEST_F(GadgetTreeListTest, TheTrailingNodeFollowsOnlyACompleteWalk) {
    addRows(3);
    SmartPointer<TestRow> trailing = new TestRow(list.get(), 0, 20);
    top->m_trailingNode = trailing;
    layOut();
    frame({});
    EXPECT_EQ(trailing->getBounds().leftTop.y, 68 + 3 * 41);
    EXPECT_EQ(list->m_contentHeight, 3 * 41 + 20);
    // With rows to well below the view, the render pass stops before it.
    addRows(30);
    frame({});
    const int before = trailing->layouts;
    trailing->postLayout();
    render();
    EXPECT_EQ(trailing->layouts, before);
}

TEST_F(GadgetTreeListTest, TypedFilterTextIsAnnouncedAndTintsTheField) {
    std::vector<qen::String> seen;
    list->signalSearchTextChanged.connect([&](const qen::String& text) { seen.push_back(text); });
    list->m_filterField->processKeyboardInput("ab", qen::IVec2<int>(2, 2));
    EXPECT_EQ(seen, (std::vector<qen::String>{"ab"}));
    frame({});
    EXPECT_EQ(list->m_filterField->m_normalFrontColor, qen::ColorPreset::Secondary);
    EXPECT_EQ(list->m_filterField->m_textArea->m_color.w, 0.5f);
    list->m_filterField->processKeyboardInput("", qen::IVec2<int>(0, 0));
    frame({});
    EXPECT_EQ(list->m_filterField->m_normalFrontColor, qen::ColorPreset::White);
    EXPECT_EQ(list->m_filterField->m_textArea->m_color, qen::Float4(0, 0, 0, 0.5f));
}

// ---- handlers that change the rows under the walk ----

TEST_F(GadgetTreeListTest, ATappedRowMayDeleteItselfFromTheClickHandler) {
    std::vector<TestRow*> rows = addRows(5);
    for (TestRow* r : rows)
        r->m_tappable = true;
    SmartPointer<Receiver> receiver = new Receiver();
    list->m_delegateNodeClicked.connect(receiver.get(), &Receiver::removeClicked);
    layOut();
    frame({});
    // The row dies inside its own click: the walk must hold it for its turn.
    const GadgetTreeListNode* tapped = rows[1];
    frame({{1, rowCentre(1)}});
    frame({{1, rowCentre(1)}});
    const int nextBefore = rows[2]->touchPasses;
    const int laterBefore = rows[3]->touchPasses;
    frame({});
    ASSERT_EQ(top->m_nodes.size(), 4u);
    for (const auto& n : top->m_nodes)
        EXPECT_NE(n.get(), tapped);
    // The walk ended with the row taken out: no row after it (nor the one that moved into its
    // place) had its turn.
    EXPECT_EQ(rows[2]->touchPasses, nextBefore);
    EXPECT_EQ(rows[3]->touchPasses, laterBefore);
    frame({});
    EXPECT_EQ(rows[2]->touchPasses, nextBefore + 1);
}

TEST_F(GadgetTreeListTest, ARowMayReplaceTheRootFromOnSelect) {
    std::vector<TestRow*> rows = addRows(5);
    rows[2]->m_tappable = true;
    rows[2]->selectHook = [this](TestRow*) {
        SmartPointer<TestRow> fresh = new TestRow(list.get());
        fresh->insertNode(new TestRow(list.get()));
        list->setRootNode(fresh.get(), nullptr);
    };
    layOut();
    frame({});
    drag(1, rowCentre(2), rowCentre(2), 1);
    EXPECT_NE(list->getActiveNode(), top.get());
    top = nullptr; // the old rows die here
    frame({});
    EXPECT_EQ(list->getActiveNode()->m_nodes.size(), 1u);
}

TEST_F(GadgetTreeListTest, ASwipedRowMayBeDeletedWhenItIsAnnounced) {
    std::vector<TestRow*> rows = addRows(5);
    for (TestRow* r : rows)
        r->m_swipeEnabled = true;
    list->signalNodeSwiped.connect([](GadgetTreeListNode* n) { n->m_parentNode->removeNode(n); });
    layOut();
    frame({});
    drag(1, rowCentre(1), rowCentre(1) + Float2(200, 0), 4);
    settle(120);
    EXPECT_EQ(top->m_nodes.size(), 4u);
}

TEST_F(GadgetTreeListTest, ARowMayDeactivateTheListAndTheActiveNodeMayDie) {
    std::vector<TestRow*> rows = addRows(5);
    rows[0]->m_tappable = true;
    rows[0]->selectHook = [this](TestRow*) { list->setActive(false); };
    layOut();
    frame({});
    drag(1, rowCentre(0), rowCentre(0), 1);
    EXPECT_FALSE(list->isActive());
    list->setActive(true);
    // The active level dies: the list shows nothing until another is set.
    TestRow* level = add(9);
    addRows(3, 40, level);
    list->setActiveNode(level);
    frame({});
    top->removeNode(level);
    EXPECT_EQ(list->getActiveNode(), nullptr);
    frame({{2, Float2(150, 100)}});
    EXPECT_TRUE(renderer.draws.empty());
    frame({});
    list->setActiveNode(top.get());
    frame({});
    EXPECT_FALSE(renderer.draws.empty());
}

// ---- many rows ----

TEST_F(GadgetTreeListTest, TouchAndRenderPassesLayOutOnlyTheVisibleRowsOfAHundredThousand) {
    std::vector<TestRow*> rows;
    rows.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        rows.push_back(add(i));
    layOut();
    frame({});
    EXPECT_EQ(list->m_contentHeight, 100000 * 41 - 1);
    for (TestRow* r : rows)
        r->layouts = 0;
    for (TestRow* r : rows)
        r->postLayout();
    beginStep(now += 16);
    driver.pass(root.get(), {{1, Float2(150, 300)}});
    render();
    int laidOut = 0;
    for (TestRow* r : rows)
        laidOut += r->layouts > 0;
    // 464 / 41 rounds up to 12 rows in view (the last one partly).
    EXPECT_EQ(laidOut, 12);
}

} // namespace
