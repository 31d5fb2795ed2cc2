// The watcher of SDL's audio devices: counts additions and removals on SDL's threads and sends
// them as route changes on the main-loop step.
#include "glue-linux/qenLinuxAudioRoutes.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenWeakPointer.h"
#include "glue-linux/qenLinuxAudio.h"

#include <SDL.h>

#include <algorithm>
#include <exception>

namespace qen::internal {

namespace {
// The one watcher while any audio object lives; main thread only.
LinuxAudioRoutes* g_routes = nullptr;
} // namespace

LinuxAudioRoutes::LinuxAudioRoutes() {
    SDL_AddEventWatch(&LinuxAudioRoutes::watch, this);
    if (g_system)
        g_system->signalApplicationTick.connect(this, &LinuxAudioRoutes::slotApplicationTick);
}

LinuxAudioRoutes::~LinuxAudioRoutes() {
    // Once it returns no watch runs any more: SDL calls them under the lock it takes here.
    SDL_DelEventWatch(&LinuxAudioRoutes::watch, this);
}

void LinuxAudioRoutes::acquire(LinuxAudioInput* input) {
    if (!g_routes) {
        g_routes = new LinuxAudioRoutes;
        g_routes->increaseReferenceCount();
    }
    ++g_routes->m_users;
    if (input)
        g_routes->m_inputs.push_back(input);
}

void LinuxAudioRoutes::release(LinuxAudioInput* input) {
    if (!g_routes)
        return;
    std::vector<LinuxAudioInput*>& inputs = g_routes->m_inputs;
    if (input)
        inputs.erase(std::remove(inputs.begin(), inputs.end(), input), inputs.end());
    if (--g_routes->m_users == 0) {
        LinuxAudioRoutes* routes = g_routes;
        g_routes = nullptr;
        routes->decreaseReferenceCount();
    }
}

int LinuxAudioRoutes::watch(void* userData, SDL_Event* event) {
    if (event->type != SDL_AUDIODEVICEADDED && event->type != SDL_AUDIODEVICEREMOVED)
        return 1;
    auto* routes = static_cast<LinuxAudioRoutes*>(userData);
    // An opened device that goes is named by its id; a device that was only listed by 0.
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture && event->adevice.which != 0) {
        MutexLock lock(routes->m_mutex);
        routes->m_removedCapture.push_back(event->adevice.which);
        routes->m_removedPending.store(true, std::memory_order_release);
    }
    routes->m_events.fetch_add(1, std::memory_order_acq_rel);
    return 1;
}

void LinuxAudioRoutes::slotApplicationTick() {
    unsigned events = m_events.exchange(0, std::memory_order_acq_rel);
    if (m_removedPending.exchange(false, std::memory_order_acq_rel)) {
        {
            MutexLock lock(m_mutex);
            m_removedNow.swap(m_removedCapture);
        }
        // Telling an input sends nothing, so the list stays as it is meanwhile.
        for (uint32_t device : m_removedNow)
            for (LinuxAudioInput* input : m_inputs)
                if (input->isRecording() && input->getDevice() == device)
                    input->deviceLost();
        m_removedNow.clear();
    }
    if (!m_stepped) {
        m_stepped = true;
        events = 0;
    }
    if (!events || !g_system)
        return;
    // A receiver may release the last audio object, and this watcher with it.
    WeakPointer<LinuxAudioRoutes> alive(this);
    for (; events > 0 && alive; --events) {
        try {
            g_system->signalAudioEvent.send(System::AudioEventRouteChanged);
        } catch (const std::exception& failure) {
            QEN_LOG_ERROR << "audio event receiver failed: " << failure.what();
        } catch (...) {
            QEN_LOG_ERROR << "audio event receiver failed";
        }
    }
}

} // namespace qen::internal
