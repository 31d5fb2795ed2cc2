// Cost of the desktop's touch input: 1000 mouse-motion events of a held button through
// LinuxInput::handleEvent (with the step's touch pass over what they queued), beside the same
// motion pushed as one touch snapshot per event and played back pass by pass, as the touch state
// takes a phone's events.
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "glue-linux/qenLinuxInput.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

namespace {

constexpr uint32_t Window = 1;
constexpr int Events = 1000;

SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = Window;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// A step's touch pass over every snapshot queued.
void drain(qen::TouchState* touches) {
    while (touches->prepareNewTouches())
        touches->processedTick();
}

void BM_LinuxInputMotion1000(benchmark::State& state) {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    system->processFramebufferSizeChange(800, 600);
    qen::TouchState* touches = system->getTouchState();
    {
        qen::SmartPointer<qen::LinuxInput> input(new qen::LinuxInput(Window));
        SDL_Event press{};
        press.type = SDL_MOUSEBUTTONDOWN;
        press.button.windowID = Window;
        press.button.button = SDL_BUTTON_LEFT;
        input->handleEvent(press);
        drain(touches);
        int step = 0;
        for (auto _ : state) {
            ++step;
            for (int i = 0; i < Events; ++i)
                benchmark::DoNotOptimize(input->handleEvent(motion((i + step) % 800, i % 600)));
            drain(touches);
        }
    }
    drain(touches);
    state.SetItemsProcessed(state.iterations() * Events);
    qen::System::deinitialize();
}
BENCHMARK(BM_LinuxInputMotion1000)->Unit(benchmark::kMicrosecond);

void BM_SnapshotPerMotion1000(benchmark::State& state) {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    qen::TouchState* touches = system->getTouchState();
    const void* id = reinterpret_cast<const void*>(uintptr_t(1));
    int step = 0;
    for (auto _ : state) {
        ++step;
        for (int i = 0; i < Events; ++i) {
            qen::SmartPointer<qen::TouchState::RawTouchList> list(new qen::TouchState::RawTouchList());
            list->touches.push_back(
                {id, qen::Float2(float((i + step) % 800), float(i % 600)), system->getTime(), 0, 0});
            touches->pushRawTouchList(list.get());
        }
        drain(touches);
    }
    state.SetItemsProcessed(state.iterations() * Events);
    qen::System::deinitialize();
}
BENCHMARK(BM_SnapshotPerMotion1000)->Unit(benchmark::kMicrosecond);

} // namespace
