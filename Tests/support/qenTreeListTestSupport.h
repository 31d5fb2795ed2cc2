// qen::test::TreeListTest: a tree list inside a root gadget of 400 × 600, driven as the frame
// loop drives it (touch pass, timer pass with dt in 60 Hz frames, render pass into a recording
// renderer) at an injected frame time, with the theme sizes A 40, B 8, D 8, E 10, F 48, G 12 and
// a pixel scale of 1. The default panel then has its rows area at (21, 68) to (367, 532).
// qen::test::TestRow is a row of a fixed height that counts its layouts and selections.
#pragma once

#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/gui/qenTheme.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"
#include "support/qenTouchDriver.h"
#include "support/qenWidgetTheme.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace qen::test {

class TestRow : public GadgetTreeListNode {
public:
    TestRow(GadgetTreeList* list, int key = 0, float height = 40)
        : GadgetTreeListNode(list)
        , m_rowHeight(height) {
        m_sortKey = key;
    }
    void onLayout() override {
        GadgetTreeListNode::onLayout();
        ++layouts;
        setActualClientBounds(
            Rect{m_bounds.leftTop, Float2(m_bounds.rightBottom.x, m_bounds.leftTop.y + m_rowHeight)});
    }
    void onTouch(TouchState* ts) override {
        ++touchPasses;
        GadgetTreeListNode::onTouch(ts);
    }
    void onSelect() override {
        ++selects;
        if (selectHook)
            selectHook(this);
    }
    bool containingData() override { return data; }
    int getFavoriteLevel() override { return favorite; }
    void setFavoriteLevel(bool on) override {
        favorite = on ? 1 : 0;
        ++favoriteCalls;
    }
    std::string getTitleText() override { return title; }

    float m_rowHeight;
    int layouts = 0;
    int selects = 0;
    int touchPasses = 0;
    int favoriteCalls = 0;
    int favorite = 0;
    bool data = false;
    std::string title;
    std::function<void(TestRow*)> selectHook;
};

class TreeListTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        setWidgetTheme(system().getTheme(), {.f = 48, .g = 12});
        font = useTestTextFont(system().getTheme());
        beginStep(now);
        list = new GadgetTreeList();
        root->insertChild(list.get());
        root->setBounds(rect(0, 0, 400, 600));
        top = new TestRow(list.get());
        top->title = "top";
        list->setRootNode(top.get(), nullptr);
        renderer.start();
    }
    void TearDown() override {
        list = nullptr;
        top = nullptr;
        root = nullptr;
        FrameClockTest::TearDown();
    }

    // A new row of the given key and height inserted into parent (the root row when null).
    TestRow* add(int key = 0, float height = 40, GadgetTreeListNode* parent = nullptr) {
        TestRow* row = new TestRow(list.get(), key, height);
        (parent ? parent : top.get())->insertNode(row);
        return row;
    }
    std::vector<TestRow*> addRows(int count, float height = 40, GadgetTreeListNode* parent = nullptr) {
        std::vector<TestRow*> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(add(i, height, parent));
        return rows;
    }
    void layOut() {
        root->validateLayout();
        list->validateLayout();
    }
    // One frame: a touch pass with the fingers down now, a timer pass, a render pass.
    void frame(std::initializer_list<Finger> fingers, float dt = 1, uint32_t ms = 16) {
        beginStep(now += ms);
        driver.pass(root.get(), fingers);
        root->forwardTimer(dt);
        render();
    }
    void render() {
        renderer.draws.clear();
        driver.render(root.get(), &renderer);
    }
    // Frames without fingers.
    void settle(int frames, float dt = 1, uint32_t ms = 16) {
        for (int i = 0; i < frames; ++i)
            frame({}, dt, ms);
    }
    // A finger down at `from`, moved to `to` in `steps` equal frames, then lifted.
    void drag(uintptr_t finger, Float2 from, Float2 to, int steps) {
        frame({{finger, from}});
        for (int i = 1; i <= steps; ++i)
            frame({{finger, from + (to - from) * (float(i) / float(steps))}});
        frame({});
    }
    float rowsTop() const { return list->m_rowsArea.leftTop.y; }

    uint64_t now = 5000;
    SmartPointer<BitmapFont> font;
    SmartPointer<Gadget> root{new Gadget()};
    SmartPointer<GadgetTreeList> list;
    SmartPointer<TestRow> top;
    TouchDriver driver;
    RecordingRenderer renderer;
};

} // namespace qen::test
