// qen::ZadiviVavivu's frame: the System's application tick runs the touch, timer and render
// passes of the gadget tree, and the gesture commands are drained into log lines.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenKeyboardReceiver.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenApplication.h"
#include "core/system/qenFrameFlags.h"
#include "core/system/qenGestureState.h"
#include "core/system/qenLogging.h"
#include "core/system/qenPerfMon.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "glue-opengl/qenGLFunctions.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenLWPresetList.h"
#include "pellix-client/qenView.h"
#include "pellix/qenPellixViewerLogic.h"

#include <algorithm>

namespace qen {

namespace {

// Opens a performance section and closes it when the scope ends, also on early returns.
class PerfScope {
public:
    PerfScope(PerfMon* perf, const char* name)
        : m_perf(perf)
        , m_name(name) {
        m_perf->begin(m_name);
    }
    ~PerfScope() { m_perf->end(m_name); }
    PerfScope(const PerfScope&) = delete;
    PerfScope& operator=(const PerfScope&) = delete;

private:
    PerfMon* m_perf;
    const char* m_name;
};

} // namespace

void ZadiviVavivu::slotApplicationTick() {
    System* system = internal::g_system;
    // Held for the whole frame: a receiver inside it may release the singleton.
    SmartPointer<ZadiviVavivu> keep(this);
    PerfMon* perf = system->getPerfMon();
    PerfScope frame(perf, "ZadiviVavivu");
    if (system->backgroundMode)
        return;

    TouchState* touches = system->getTouchState();
    if (touches->isTouched()) {
        m_logic->userAction();
        system->changeStamp = system->frameTime;
    }
    if (system->frameFlags & IdleFrameFlag)
        return;

    if (!m_rendererReady)
        adoptRenderer();

    // The sign-in screen follows the logic within one full frame.
    m_signInScreen->setActive(!m_logic->userCanAccessUI());
    system->delegateUpdateRotationState.send();
    // A keyboard taller than the framebuffer or a negative inset still leaves one pixel row.
    const float top = float(std::max(system->statusBarHeight, 0));
    const float bottom =
        std::max(float(system->getFramebufferHeight() - std::max(system->keyboardHeight, 0)), top + 1.0f);
    m_root->setBounds(Rect{Float2(0, top), Float2(float(system->getFramebufferWidth()), bottom)});

    {
        PerfScope touch(perf, "Touch");
        while (touches->prepareNewTouches()) {
            touches->clearIterated();
            if (m_root->isTouchable()) {
                m_root->validateLayout();
                m_root->onTouch(touches);
            }
            if (KeyboardReceiver* receiver = system->getKeyboardReceiver()) {
                touches->clearIterated();
                receiver->checkForTouch(touches);
            }
            touches->processedTick();
        }
        while (touches->backPressCount > 0) {
            --touches->backPressCount;
            if (m_root->isActive() && m_root->m_backEnabled) {
                m_root->validateLayout();
                m_root->onBack();
            }
        }
        gestureTick();
    }

    {
        PerfScope timer(perf, "Timer");
        const uint32_t now = system->frameTime;
        const uint32_t elapsed = now - m_lastTickTime;
        m_lastTickTime = now;
        const float step = timerStep(elapsed, now);
        system->delegateBindFramebuffer.send();
        touches->clearIterated();
        m_viewColorMask = 0;
        if (m_root->isTimed())
            m_root->onTimer(step);
        // A view's tick may close views: walk a copy.
        const Vector<SmartPointer<View>> views = m_views;
        for (const SmartPointer<View>& view : views)
            view->invokeApplicationTick();
        if (m_lwPresets)
            m_lwPresets->tick();
        updateGUI();
    }

    // The screen already shows what nothing changed: touches, timers, views and the interface
    // update ran, and whatever of theirs changed in sight has stamped the change.
    if (redrawsTheSamePicture())
        return;
    renderPass();
}

bool ZadiviVavivu::redrawsTheSamePicture() const {
    const System* system = internal::g_system;
    return m_pictureDrawn && !m_drawingStampedChange && !(system->frameFlags & ForbidIdleFrameFlag) &&
           system->frameTime - system->changeStamp > ActiveInterval;
}

float ZadiviVavivu::timerStep(uint32_t elapsed, uint32_t now) {
    float step = std::max(float(elapsed) * FramesPerMillisecond, MinimumStep);
    if (now - internal::g_system->changeStamp <= ActiveInterval) {
        if (step <= FirstLongFrameStep) {
            m_longFrameCount = 0;
        } else if (m_longFrameCount <= 0) {
            step = FirstLongFrameStep;
            ++m_longFrameCount;
        } else {
            step = std::min(step, LongFrameStep);
        }
    } else {
        step = std::min(step, IdleStep);
        m_longFrameCount = 0;
    }
    return step;
}

void ZadiviVavivu::adoptRenderer() {
    System* system = internal::g_system;
    system->depthBufferEnabled = true;
    system->delegateBindFramebuffer.send();
    Application* application = Object::application();
    if (Renderer* existing = application->getRenderer()) {
        m_renderer = existing;
    } else if (gl.Clear) {
        m_renderer = new RendererOpenGL();
        application->setRenderer(m_renderer.get());
    } else {
        // No GL context (a headless run): the next full frame looks again.
        return;
    }
    if (!m_renderer->isHighPrecisionInternal())
        system->softwareLevelWindow = true;
    m_rendererReady = 1;
}

void ZadiviVavivu::renderPass() {
    System* system = internal::g_system;
    PerfMon* perf = system->getPerfMon();
    PerfScope render(perf, "Render");
    system->getTime();
    system->framebufferSizeChanged = false;
    Renderer* renderer = m_renderer.get();
    // Without a renderer (no GL context) nothing can be drawn; touches and timers still ran.
    if (!renderer) {
        if (!m_noRendererWarned)
            QEN_LOG_WARNING << "[PELLIX] no renderer: frames are not drawn";
        m_noRendererWarned = true;
        return;
    }
    {
        PerfScope draw(perf, "Draw");
        system->delegateBindFramebuffer.send();
        system->getTouchState()->clearIterated();
        renderer->start();
        renderer->setDepthTestInternal(true);
        renderer->clearInternal(ColorPreset::Black);
        renderer->setDepthTestInternal(false);
        // The drawing's own stamps are told apart from earlier ones, also from one of this very
        // millisecond: while it draws, the stamp reads a millisecond before the picture, and it
        // goes back if nothing stamped.
        const uint32_t stampBefore = system->changeStamp;
        const uint32_t unstamped = system->frameTime - 1;
        system->changeStamp = unstamped;
        if (m_root->isVisible()) {
            m_root->validateLayout();
            m_root->onRender(renderer);
        }
        m_pictureDrawn = true;
        m_drawingStampedChange = system->changeStamp != unstamped;
        if (!m_drawingStampedChange)
            system->changeStamp = stampBefore;
    }
    {
        PerfScope present(perf, "Present");
        system->delegatePresentFramebuffer.send();
    }
}

void ZadiviVavivu::gestureTick() {
    System* system = internal::g_system;
    GestureState::Command command;
    while (system->getGestureState()->popCommand(command))
        QEN_LOG_INFO << "[PELLIX] COMMAND RECEIVED: " << command.code << " Time=" << system->getTime();
}

} // namespace qen
