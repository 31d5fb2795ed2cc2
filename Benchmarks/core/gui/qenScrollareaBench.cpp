// Cost of the scroll area's timer step (a fling in the middle of a long content, and at rest)
// and of the tab bar's layout of 8 tabs.
#include "core/gui/qenGadgetScrollarea.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>

namespace {

using qen::Gadget;
using qen::SmartPointer;

// A content 100 000 pixels tall in a 400 × 800 area.
class TallContent : public Gadget {
public:
    // The bottom is derived from the top, so the content stays 100 000 tall wherever the area
    // places it.
    void onLayout() override { m_layoutBounds.rightBottom.y = m_layoutBounds.leftTop.y + 100000; }
};

// Runs one timer step per iteration on an area laid out beforehand, so neither setup nor layout is
// timed; the two cases differ only in `velocity`.
void scrollareaStep(benchmark::State& state, float velocity) {
    qen::System::initialize();
    qen::internal::g_system->getTheme()->m_sizeG = 16;
    SmartPointer<qen::GadgetScrollarea> area(new qen::GadgetScrollarea());
    area->insertChild(new TallContent());
    area->setBounds({{0, 0}, {400, 800}});
    area->validateLayout();
    // With 800 pixels of view over 100 000 of content the lowest offset is 800 − 100 000 = −99
    // 200, so −50 000 is far from both ends.
    area->setVerticalPositionClamped(-50000);
    for (auto _ : state) {
        // Offset and velocity are put back before each step; otherwise a fling would travel on
        // from one iteration to the next and the steps would no longer be alike.
        area->m_scrollOffset = -50000;
        area->m_velocity = velocity;
        area->forwardTimer(1);
    }
    state.counters["offset"] = area->m_scrollOffset;
    // Released by hand, since the smart pointer's own destructor would run only after the system
    // is gone.
    area.reset();
    qen::System::deinitialize();
}

void BM_ScrollareaTimerStepFling(benchmark::State& state) {
    scrollareaStep(state, -3);
}
BENCHMARK(BM_ScrollareaTimerStepFling);

void BM_ScrollareaTimerStepAtRest(benchmark::State& state) {
    scrollareaStep(state, 0);
}
BENCHMARK(BM_ScrollareaTimerStepAtRest);

void BM_TabBarLayoutOf8Tabs(benchmark::State& state) {
    qen::System::initialize();
    qen::internal::g_system->getTheme()->m_sizeA = 40;
    SmartPointer<qen::GadgetTabBar> bar(new qen::GadgetTabBar());
    for (int i = 0; i < 8; ++i)
        bar->addTab(i, "icon-list.png");
    bar->selectTab(3, true);
    bar->setBounds({{0, 0}, {400, 40}});
    for (auto _ : state) {
        // A layout is requested anew in each iteration, for the bar and for its inner `m_tabs`, so
        // that both validations have work to do.
        bar->postLayout();
        bar->validateLayout();
        bar->m_tabs.postLayout();
        bar->m_tabs.validateLayout();
    }
    state.counters["tabWidth"] = bar->tabAt(0)->getBounds().width();
    bar.reset();
    qen::System::deinitialize();
}
BENCHMARK(BM_TabBarLayoutOf8Tabs);

} // namespace
