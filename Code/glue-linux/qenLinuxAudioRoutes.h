// qen::internal::LinuxAudioRoutes: the one watcher of SDL's audio devices while any Linux audio
// object lives. SDL reports device additions and removals from its own threads (an event watch,
// so a window reading SDL's events takes nothing away); the watcher counts them there and turns
// them into the System's signalAudioEvent(AudioEventRouteChanged) on the main-loop step, once per
// event. The additions SDL reports while it starts are not route changes: what came before the
// watcher's first step is dropped. A removed capture device that an input records from stops
// that input before the event is sent.
#pragma once

#include "core/thread/qenMutex.h"
#include "core/types/qenObject.h"

#include <atomic>
#include <cstdint>
#include <vector>

union SDL_Event;

namespace qen {

class LinuxAudioInput;

namespace internal {

class LinuxAudioRoutes : public Object {
    QEN_OBJECT(LinuxAudioRoutes)
public:
    // Called by an audio object once SDL's audio is started for it, and before it ends it; the
    // first acquire starts the watch and joins the application tick, the last release ends both.
    // An input given is told when its capture device is removed.
    static void acquire(LinuxAudioInput* input);
    static void release(LinuxAudioInput* input);

    ~LinuxAudioRoutes() override;

    // The step: stops the inputs whose device went, then sends one route change per event.
    void slotApplicationTick();

private:
    LinuxAudioRoutes();
    static int watch(void* routes, SDL_Event* event);

    // Written by SDL's threads through watch.
    std::atomic<unsigned> m_events{0};
    std::atomic<bool> m_removedPending{false};
    Mutex m_mutex;
    std::vector<uint32_t> m_removedCapture;
    // Main thread only.
    std::vector<LinuxAudioInput*> m_inputs;
    std::vector<uint32_t> m_removedNow;
    unsigned m_users = 0;
    bool m_stepped = false;
};

} // namespace internal
} // namespace qen
