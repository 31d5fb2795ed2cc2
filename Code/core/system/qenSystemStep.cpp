// qen::System::processEvents: the main-loop step that the platform runs once per display frame
// (and from a timer in the background), and its idle-frame rule and idle-work budget.
#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenSprite.h"
#include "core/system/qenFrameFlags.h"
#include "core/system/qenPerfMon.h"
#include "core/system/qenScheduler.h"
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/thread/qenMainPool.h"
#include "core/thread/qenThreadPool.h"

namespace qen {

namespace {
// Idle work runs until this long after the step's start, or the short budget once a call
// reports heavy work, so that a display frame is not missed.
constexpr uint32_t kIdleBudgetMs = 31;
constexpr uint32_t kHeavyIdleBudgetMs = 14;
constexpr int kHeavyIdleWork = 4;
} // namespace

// At most one sprite per step: pixels first, the texture in a later step, so neither the load
// nor the upload costs a frame on its own.
void System::prefetchPendingSprite(PerfMon& perfMon) {
    perfMon.begin("SpritePrefetch");
    SmartPointer<Sprite> sprite(internals->prefetchSprite.get()); // alive while it loads
    SmartPointer<Renderer> renderer(internals->prefetchRenderer.get());
    if (!renderer) {
        sprite->preloadData();
        internals->prefetchSprite = nullptr;
    } else if (sprite->hasImageData()) {
        delegateBindFramebuffer.send();
        sprite->getTexture(renderer.get(), internals->prefetchSize);
        internals->prefetchSprite = nullptr;
    } else {
        sprite->preloadData();
        // A sprite whose pixels cannot be loaded would hold the one prefetch slot for good and
        // starve every later prefetch: drop it.
        if (!sprite->hasImageData())
            internals->prefetchSprite = nullptr;
    }
    perfMon.end("SpritePrefetch");
}

void System::processEvents(int flags) {
    stepStartTime = getTime();
    getUTCDateTime();

    PerfMon* perfMon = getPerfMon();
    if (internals->firstStep) {
        // Nothing was begun before the first step.
        internals->firstStep = false;
    } else {
        perfMon->end("Other");
        perfMon->end("Main");
    }
    perfMon->updateReport();
    perfMon->begin("Main");

    // Differences in unsigned 32-bit arithmetic, so the rule holds across the clock's wrap.
    int stepFlags = flags;
    if (frameTime - changeStamp > IdleAfterMs) {
        if (frameTime - lastFullFrameTime < IdleAfterMs)
            stepFlags |= IdleFrameFlag;
        else
            lastFullFrameTime = frameTime;
    }
    if (stepFlags & ForbidIdleFrameFlag)
        stepFlags &= ~IdleFrameFlag;
    frameFlags = stepFlags;

    perfMon->begin("Events");
    perfMon->begin("Tick");
    signalApplicationTick.send();
    perfMon->end("Tick");

    perfMon->begin("Queue");
    mainPool->processEvents();
    perfMon->end("Queue");
    threadPool->processEvents();

    perfMon->begin("Deferred");
    deferredMainThreadCall.run();
    perfMon->end("Deferred");

    perfMon->begin("Scheduler");
    internals->scheduler->tick();
    perfMon->end("Scheduler");

    if (backgroundMode)
        signalSyncUnsaved.send();

    internal::removeAllTimedReferences();

    if (!backgroundMode && !(frameFlags & IdleFrameFlag) && internals->prefetchSprite)
        prefetchPendingSprite(*perfMon);

    if (!backgroundMode && delegateIdleWorks.isConnected()) {
        perfMon->begin("IdleWorks");
        bool firstCall = true;
        int lastResult = 0;
        for (;;) {
            const uint32_t budget = lastResult >= kHeavyIdleWork ? kHeavyIdleBudgetMs : kIdleBudgetMs;
            if (getTime() - stepStartTime >= budget)
                break;
            lastResult = delegateIdleWorks.send(firstCall);
            firstCall = false;
            if (lastResult < 0)
                break;
        }
        perfMon->end("IdleWorks");
    }

    perfMon->end("Events");
    // The time until the next step counts as "Other", inside "Main".
    perfMon->begin("Other");
}

} // namespace qen
