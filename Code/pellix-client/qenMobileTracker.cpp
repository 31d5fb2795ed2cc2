// qen::MobileTracker: the per-frame send of the queued camera frames, the saturation rule and the
// teardown of either side.
#include "pellix-client/qenMobileTracker.h"

#include <utility>

namespace qen {

MobileTracker::~MobileTracker() = default;

bool MobileTracker::computeBusy(int framesInFlight, int queuedVideoFrames) {
    return framesInFlight > MaxFramesInFlight || framesInFlight + queuedVideoFrames > MaxFramesInPipeline;
}

void MobileTracker::queueFrame(Packet* frame) {
    if (!frame)
        return;
    MutexLock lock(m_queueLock);
    m_outgoing.emplace_back(frame);
}

size_t MobileTracker::getQueuedFrameCount() {
    MutexLock lock(m_queueLock);
    return m_outgoing.size();
}

SmartPointer<Packet> MobileTracker::takeFrame() {
    MutexLock lock(m_queueLock);
    if (m_outgoing.empty())
        return nullptr;
    SmartPointer<Packet> frame = std::move(m_outgoing.front());
    m_outgoing.pop_front();
    return frame;
}

void MobileTracker::tick() {
    if (m_cameraPeer && m_cameraPeer->isClosed())
        deinitCamera();
    if (m_telePeer && m_telePeer->isClosed())
        deinitTele();
    bool busy = true;
    if (m_streamQuery) {
        // Sent outside the lock, so a producer on another thread never waits for the network.
        while (SmartPointer<Packet> frame = takeFrame())
            m_streamQuery->sendFrame(frame.get());
        const int inFlight = int(m_streamQuery->getFramesSent());
        // The video's queue only counts when it plays what the same connection brings.
        const int queued =
            m_video && m_telePeer && m_telePeer == m_cameraPeer ? m_video->getNumQueuedImages() : 0;
        busy = computeBusy(inFlight, queued);
    }
    m_busy = busy;
}

void MobileTracker::deinitCamera() {
    if (m_camera)
        m_camera->control(Camera::CommandStop);
    if (m_cameraQueue)
        m_cameraQueue->wait();
    m_pendingFrameJob = nullptr;
    {
        MutexLock lock(m_queueLock);
        m_outgoing.clear();
    }
    if (m_streamQuery) {
        m_streamQuery->endQuery(nullptr);
        m_streamQuery = nullptr;
    }
    m_streamClient = nullptr;
    m_cameraPeer = nullptr;
}

void MobileTracker::deinitTele() {
    if (m_video)
        m_video->setActive(false);
    if (m_teleQueue)
        m_teleQueue->wait();
    m_teleJob = nullptr;
    if (m_teleService) {
        if (m_host)
            m_host->unregisterService(m_teleService.get());
        m_teleService = nullptr;
    }
    m_telePeer = nullptr;
    if (m_video)
        m_video->setActive(false);
}

} // namespace qen
