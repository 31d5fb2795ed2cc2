// Cost of the tree list over 10 000 rows of label height (A = 40) on the recording renderer: a
// touch pass plus a render pass of the visible window (at the top, and scrolled to the middle,
// where every row above the view is measured), the timer pass that measures every row, and
// insertNode into 10 000 sorted rows (in the middle, the farthest from both ends, and at the end).
#include "core/gui/qenGadgetLabel.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenGadgetTreeListNode.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenRecordingRenderer.h"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace {

using qen::Float2;
using qen::GadgetTreeList;
using qen::GadgetTreeListNode;
using qen::Rect;
using qen::SmartPointer;

constexpr int kRows = 10000;

// A row of label height: one label in its content rectangle, or (bare) only the row's own
// columns, which separates the list's cost from that of the rows' own gadgets.
class LabelRow : public GadgetTreeListNode {
public:
    explicit LabelRow(GadgetTreeList* list, bool withLabel = true)
        : GadgetTreeListNode(list) {
        if (withLabel) {
            m_label = new qen::GadgetLabel();
            m_label->setContent("A row", nullptr);
            insertChild(m_label.get());
        }
        m_tappable = true;
    }
    void onLayout() override {
        GadgetTreeListNode::onLayout();
        if (m_label)
            m_label->setBounds(m_contentRect);
        setActualClientBounds(
            Rect{m_bounds.leftTop, Float2(m_bounds.rightBottom.x, m_bounds.leftTop.y + 40)});
    }

    SmartPointer<qen::GadgetLabel> m_label;
};

struct ListFixture {
    explicit ListFixture(bool withLabels = true) {
        qen::System::initialize();
        qen::Theme* t = qen::internal::g_system->getTheme();
        t->m_sizeA = 40;
        t->m_sizeB = 8;
        t->m_sizeD = 8;
        t->m_sizeE = 10;
        t->m_sizeF = 48;
        t->m_sizeG = 12;
        t->m_pixelScale = 1;
        list = new GadgetTreeList();
        root = new LabelRow(list.get());
        for (int i = 0; i < kRows; ++i) {
            LabelRow* row = new LabelRow(list.get(), withLabels);
            row->m_sortKey = 2 * i;
            root->insertNode(row);
        }
        list->setRootNode(root.get(), nullptr);
        list->setBounds(Rect{Float2(0, 0), Float2(400, 800)});
        list->validateLayout();
        list->forwardTimer(1);
        renderer.start();
    }
    ~ListFixture() {
        list = nullptr;
        root = nullptr;
        qen::System::deinitialize();
    }
    // The touch and render passes of one frame with a finger resting on a row.
    void touchAndRender() {
        qen::TouchState* ts = qen::internal::g_system->getTouchState();
        list->forwardTouch(ts);
        renderer.draws.clear();
        list->forwardRender(&renderer);
    }

    SmartPointer<GadgetTreeList> list;
    SmartPointer<LabelRow> root;
    qen::test::RecordingRenderer renderer;
};

void touchAndRenderAt(benchmark::State& state, float offset) {
    ListFixture f;
    f.root->m_scrollOffset = offset;
    f.touchAndRender();
    for (auto _ : state)
        f.touchAndRender();
    state.counters["draws"] = double(f.renderer.draws.size());
}

void BM_TreeListTouchAndRenderAtTheTop(benchmark::State& state) {
    touchAndRenderAt(state, 0);
}
BENCHMARK(BM_TreeListTouchAndRenderAtTheTop)->Unit(benchmark::kMicrosecond);

void BM_TreeListTouchAndRenderInTheMiddle(benchmark::State& state) {
    touchAndRenderAt(state, -float(kRows / 2) * 41.0f);
}
BENCHMARK(BM_TreeListTouchAndRenderInTheMiddle)->Unit(benchmark::kMicrosecond);

void timerPass(benchmark::State& state, bool withLabels) {
    ListFixture f(withLabels);
    for (auto _ : state) {
        f.root->m_scrollOffset = -200000;
        f.list->m_velocity = 0;
        f.list->forwardTimer(1);
    }
    state.counters["contentHeight"] = f.list->m_contentHeight;
}

void BM_TreeListTimerPassMeasuringAllRows(benchmark::State& state) {
    timerPass(state, true);
}
BENCHMARK(BM_TreeListTimerPassMeasuringAllRows)->Unit(benchmark::kMicrosecond);

void BM_TreeListTimerPassMeasuringAllBareRows(benchmark::State& state) {
    timerPass(state, false);
}
BENCHMARK(BM_TreeListTimerPassMeasuringAllBareRows)->Unit(benchmark::kMicrosecond);

// The row lands at a known index, from which it is erased again without a search.
void insertInto(benchmark::State& state, int key, size_t index) {
    ListFixture f;
    SmartPointer<LabelRow> row = new LabelRow(f.list.get());
    row->m_sortKey = key;
    auto& nodes = f.root->m_nodes;
    for (auto _ : state) {
        f.root->insertNode(row.get());
        if (nodes[index] != row.get()) {
            state.SkipWithError("the row landed elsewhere");
            break;
        }
        nodes.erase(nodes.begin() + std::ptrdiff_t(index));
        row->m_parentNode = nullptr;
    }
    state.counters["rows"] = double(f.root->m_nodes.size());
}

// Keys 0, 2, 4, ...: key kRows + 1 follows the kRows / 2 + 1 keys up to kRows.
void BM_TreeListInsertNodeInTheMiddle(benchmark::State& state) {
    insertInto(state, kRows + 1, kRows / 2 + 1);
}
BENCHMARK(BM_TreeListInsertNodeInTheMiddle)->Unit(benchmark::kMicrosecond);

void BM_TreeListInsertNodeAtTheEnd(benchmark::State& state) {
    insertInto(state, 4 * kRows, kRows);
}
BENCHMARK(BM_TreeListInsertNodeAtTheEnd)->Unit(benchmark::kMicrosecond);

} // namespace
