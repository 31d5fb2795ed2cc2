// Cost of the layouts and the button: a linear row of 1000 fading children laid out again (as
// every step of a fade does), and a button's touch pass while it owns 10 fingers.
#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenLayoutLinear.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using qen::Float2;
using qen::Gadget;
using qen::SmartPointer;

void BM_LinearLayoutOfFadingChildren(benchmark::State& state) {
    qen::System::initialize();
    SmartPointer<Gadget> row(new Gadget());
    SmartPointer<qen::LayoutLinear> layout(new qen::LayoutLinear());
    layout->m_spacing = 4;
    row->setLayout(layout.get());
    row->setBounds({{0.5f, 0}, {100000, 40}});
    for (int i = 0; i < 1000; ++i) {
        qen::GadgetAnimColor* child = new qen::GadgetAnimColor();
        child->setLayoutHintSize(Float2(40, 40));
        // Halfway through a fade in: every child takes part of its slot.
        child->m_animColor.m_curColor.w = 0.5f;
        row->insertChild(child);
    }
    for (auto _ : state) {
        row->postLayout();
        row->validateLayout();
    }
    state.counters["extent"] = row->m_layoutBounds.rightBottom.x;
    row.reset();
    qen::System::deinitialize();
}
BENCHMARK(BM_LinearLayoutOfFadingChildren);

void BM_ButtonTouchPassWithTenTouches(benchmark::State& state) {
    qen::System::initialize();
    qen::TouchState* touches = qen::internal::g_system->getTouchState();
    SmartPointer<qen::GadgetButton> button(qen::GadgetButton::create("OK", nullptr));
    button->setBounds({{0, 0}, {400, 100}});
    button->validateLayout();
    SmartPointer<qen::TouchState::RawTouchList> list(new qen::TouchState::RawTouchList());
    for (uintptr_t i = 1; i <= 10; ++i)
        list->touches.push_back({reinterpret_cast<const void*>(i), Float2(float(i * 30), 50), 1, 0, 0});
    touches->pushRawTouchList(list.get());
    touches->prepareNewTouches();
    button->forwardTouch(touches); // claims all ten
    for (auto _ : state)
        button->forwardTouch(touches);
    state.counters["selected"] = button->m_selected;
    touches->processedTick();
    button.reset();
    qen::System::deinitialize();
}
BENCHMARK(BM_ButtonTouchPassWithTenTouches);

} // namespace
