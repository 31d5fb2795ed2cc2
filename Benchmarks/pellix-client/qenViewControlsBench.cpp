// The view's controls: one level/window drag step of a view showing the phantom, against its
// peer in the same run, the plain store of a level and window (the bounds and pending flag
// without the drag's scaling and limits); and a 60-frame two-finger pan at "1:1" through the
// input path (SDL finger events into the desktop input, the touch state and the shell's touch
// pass) against its peer, the same 60 whole-pixel moves of the display geometry.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenGadget.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenClock.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenItem.h"
#include "glue-linux/qenLinuxInput.h"
#include "net/qenClientUserTable.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "support/qenBenchShell.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTemporaryDirectory.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>

namespace {

using qen::Float2;
using qen::GadgetRenderWindow;
using qen::View;
using qen::ZadiviVavivu;

// The shell with a user signed in locally and its active view showing the phantom transversally.
struct ViewControlsBench : qen::bench::SignedInShell {
    ViewControlsBench()
        : SignedInShell(800, 600) {
        view = shell->getActiveView();
        View::ViewParameters parameters;
        parameters.viewMode = 0;
        view->setDatum(qen::test::addPhantomDatum(*logic->m_repository, logic->m_localUserGUID), parameters);
        window = view->getRenderWindow();
        window->setBounds(qen::Rect{Float2(0, 0), Float2(256, 256)});
        window->validateLayout();
        window->onTimer(1);
        window->kovaSetLevelWindowPreset(true, false);
    }

    View* view = nullptr;
    GadgetRenderWindow* window = nullptr;
};

void BM_RelativeAdjustLevelWindow(benchmark::State& state) {
    ViewControlsBench bench;
    // Back and forth, so the window neither settles on a limit nor drifts.
    float step = 1;
    for (auto _ : state) {
        bench.window->kovaRelativeAdjustLevelWindow(Float2(step, -step));
        step = -step;
    }
    benchmark::DoNotOptimize(bench.window->kovaGetLevelWindow());
}
BENCHMARK(BM_RelativeAdjustLevelWindow);

// The peer: storing a level and window directly.
void BM_SetLevelWindowPeer(benchmark::State& state) {
    ViewControlsBench bench;
    float level = 1023.5f;
    for (auto _ : state) {
        bench.window->kovaSetLevelWindow(Float2(level, 4095));
        level = level == 1023.5f ? 1024.5f : 1023.5f;
    }
    benchmark::DoNotOptimize(bench.window->kovaGetLevelWindow());
}
BENCHMARK(BM_SetLevelWindowPeer);

// ---- the two-finger pan ----

constexpr int PanFrames = 60;
constexpr uint32_t PanWindow = 1;

SDL_Event panFinger(Uint32 type, SDL_FingerID id, Float2 pixel) {
    const qen::System* system = qen::internal::g_system;
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 3;
    e.tfinger.fingerId = id;
    e.tfinger.x = pixel.x / float(system->framebufferWidth);
    e.tfinger.y = pixel.y / float(system->framebufferHeight);
    e.tfinger.windowID = PanWindow;
    return e;
}

// Where the fingers are in frame i of a pan: 1.5 pixels a frame to the right and 1 down, so the
// display moves by whole pixels after rounding (halves away from zero, so a pan back returns
// exactly); odd iterations pan back.
Float2 panOffset(int frame, bool back) {
    const float step = back ? -1.0f : 1.0f;
    return Float2(1.5f * float(frame) * step, float(frame) * step);
}

// A frame clock that advances 16 ms a frame, as on a 60 Hz display: ended touches age out of the
// touch state as they do for a user, however fast the benchmark runs.
std::atomic<int64_t> g_panMicroseconds{0};
qen::Clock::TimeOfDay panTimeOfDay() {
    const int64_t microseconds = g_panMicroseconds.load(std::memory_order_relaxed);
    return {microseconds / 1000000, microseconds % 1000000};
}

// The view at "1:1" in the shell's layout, without the inbox over it and without a renderer, so
// a main-loop step is its touch and timer passes.
struct PanBench : ViewControlsBench {
    PanBench() {
        g_panMicroseconds = 1000000;
        qen::internal::g_system->internals->frameClock = qen::Clock(panTimeOfDay);
        qen::internal::g_system->internals->frameClock.reset();
        // Powers of two: the fingers' fractions of the framebuffer come back as exact pixels.
        qen::internal::g_system->processFramebufferSizeChange(1024, 512);
        shell->getPatientList()->getGUI()->setActive(false);
        window->setZoomMode(1);
        display = window->getToolkitRenderer()->GetDisplayGeometry();
        // The layout, the fixed zoom on the laid-out display and one pan forth and back settle the
        // view before anything is measured.
        step();
        step();
        fingers(false, [this] { step(); });
        fingers(true, [this] { step(); });
        start = display->GetOriginInMM();
    }
    // One full main-loop step of the shell (touch, timer and render passes).
    void step() {
        qen::System* system = qen::internal::g_system;
        system->getTime();
        system->changeStamp = system->frameTime;
        system->frameFlags = 0;
        shell->slotApplicationTick();
    }
    // The shell's touch pass alone, as each step runs it (qenZadiviVavivuTick.cpp).
    void touchPass() {
        qen::TouchState* touches = qen::internal::g_system->getTouchState();
        qen::Gadget* root = shell->getRoot();
        while (touches->prepareNewTouches()) {
            touches->clearIterated();
            if (root->isTouchable()) {
                root->validateLayout();
                root->onTouch(touches);
            }
            touches->processedTick();
        }
    }
    // Two fingers down, PanFrames moves and up, each followed by `frame`.
    // The next frame's time: 16 ms on.
    static void tick() {
        g_panMicroseconds += 16000;
        qen::internal::g_system->getTime();
    }
    template <typename Frame>
    void fingers(bool back, Frame frame) {
        tick();
        const Float2 a(300, 250), b(500, 250);
        input.handleEvent(panFinger(SDL_FINGERDOWN, 1, a));
        input.handleEvent(panFinger(SDL_FINGERDOWN, 2, b));
        frame();
        for (int i = 1; i <= PanFrames; ++i) {
            const Float2 offset = panOffset(i, back);
            tick();
            input.handleEvent(panFinger(SDL_FINGERMOTION, 1, a + offset));
            input.handleEvent(panFinger(SDL_FINGERMOTION, 2, b + offset));
            frame();
        }
        const Float2 offset = panOffset(PanFrames, back);
        tick();
        input.handleEvent(panFinger(SDL_FINGERUP, 1, a + offset));
        input.handleEvent(panFinger(SDL_FINGERUP, 2, b + offset));
        frame();
    }
    // The same pan straight on the display geometry, each move followed by `frame`.
    template <typename Frame>
    void moves(bool back, Frame frame) {
        tick();
        frame();
        for (int i = 1; i <= PanFrames; ++i) {
            tick();
            const Float2 d = panOffset(i, back) - panOffset(i - 1, back);
            kova::Vector2D shift;
            shift[0] = std::round(-d.x);
            shift[1] = std::round(d.y);
            display->MoveBy(shift);
            frame();
        }
        tick();
        frame();
    }
    // After an even number of pans the display is back where it started.
    void check(benchmark::State& state) {
        if (state.iterations() % 2 == 0 && display->GetOriginInMM() != start)
            state.SkipWithError("the pan did not come back");
        benchmark::DoNotOptimize(display->GetOriginInMM());
    }

    qen::LinuxInput input{PanWindow};
    kova::DisplayGeometry* display = nullptr;
    kova::Vector2D start;
};

// 62 main-loop steps: the fingers' events reach the view through the input and the touch pass.
void BM_TwoFingerPanThroughInput(benchmark::State& state) {
    PanBench bench;
    bool back = false;
    for (auto _ : state) {
        bench.fingers(back, [&] { bench.step(); });
        back = !back;
    }
    bench.check(state);
}
BENCHMARK(BM_TwoFingerPanThroughInput)->Unit(benchmark::kMicrosecond);

// The peer: the same 62 main-loop steps, the pan made by direct moves of the display geometry.
void BM_TwoFingerPanMoveByPeer(benchmark::State& state) {
    PanBench bench;
    bool back = false;
    for (auto _ : state) {
        bench.moves(back, [&] { bench.step(); });
        back = !back;
    }
    bench.check(state);
}
BENCHMARK(BM_TwoFingerPanMoveByPeer)->Unit(benchmark::kMicrosecond);

// The input path alone (events, touch state, the shell's touch pass over the whole tree) against
// the bare moves: what the path costs beside the frame.
void BM_TwoFingerPanTouchPassOnly(benchmark::State& state) {
    PanBench bench;
    bool back = false;
    for (auto _ : state) {
        bench.fingers(back, [&] { bench.touchPass(); });
        back = !back;
    }
    bench.check(state);
}
BENCHMARK(BM_TwoFingerPanTouchPassOnly)->Unit(benchmark::kMicrosecond);

void BM_TwoFingerPanMoveByOnly(benchmark::State& state) {
    PanBench bench;
    bool back = false;
    for (auto _ : state) {
        bench.moves(back, [] {});
        back = !back;
    }
    bench.check(state);
}
BENCHMARK(BM_TwoFingerPanMoveByOnly)->Unit(benchmark::kMicrosecond);

} // namespace
