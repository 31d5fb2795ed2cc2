// qen::MobileTracker: streams camera frames to the server and shows a remote video beside them.
// What opens the camera stream (camera, stream client and query, task queue) and the remote video
// (host, service, peer, video gadget, task queue), and what fills the outgoing queue, is the
// creator's business; nothing in the client creates a tracker yet. The tracker itself sends the
// queued frames from the main thread (tick), reports whether the stream is saturated, and tears
// either side down when its peer closes.
//
// Main thread, except the outgoing queue, which its mutex guards so any thread may fill it.
#pragma once

#include "core/gui/qenGadgetVideo.h"
#include "core/media/qenCamera.h"
#include "core/thread/qenMutex.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenObject.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "net/qenStreamClient.h"

#include <deque>

namespace qen {

class MobileTracker : public Object {
    QEN_OBJECT(MobileTracker)
public:
    // More frames than this in flight saturate the stream, whatever the video holds.
    static constexpr int MaxFramesInFlight = 5;
    // More frames than this in flight and queued for the screen together saturate it.
    static constexpr int MaxFramesInPipeline = 9;

    // Nothing open.
    MobileTracker() = default;
    ~MobileTracker() override;

    // Per frame, before the shell's touch pass: a closed camera peer ends the camera side, a
    // closed remote-video peer the video side; the queued frames are sent on the stream and the
    // busy flag set. Without a stream the tracker counts as busy, so nothing waits to be sent.
    void tick();
    // Stops the camera, waits for its queue, drops the pending frame job and the queued frames,
    // ends the stream without an error and lets the camera side go.
    void deinitCamera();
    // Stops the video, waits for its queue, drops its job, takes the service off the host and
    // lets the video side go.
    void deinitTele();

    // Whether whoever fills the outgoing queue should hold back.
    bool isBusy() const { return m_busy; }
    // Saturated: more than MaxFramesInFlight frames in flight, or in flight and shown from the
    // same peer's video queue together more than MaxFramesInPipeline.
    static bool computeBusy(int framesInFlight, int queuedVideoFrames);

    // Any thread: appends a frame packet for the next tick.
    void queueFrame(Packet* frame);
    size_t getQueuedFrameCount();

    // The camera side.
    SmartPointer<Peer> m_cameraPeer;
    SmartPointer<Camera> m_camera;
    SmartPointer<TaskQueue> m_cameraQueue;
    SmartPointer<Object> m_pendingFrameJob;
    SmartPointer<StreamClient> m_streamClient;
    SmartPointer<StreamClient::StreamQuery> m_streamQuery;
    // The remote-video side.
    SmartPointer<Host> m_host;
    SmartPointer<Service> m_teleService;
    SmartPointer<Peer> m_telePeer;
    SmartPointer<GadgetVideo> m_video;
    SmartPointer<TaskQueue> m_teleQueue;
    SmartPointer<Object> m_teleJob;

private:
    // The oldest queued frame, or null when none waits.
    SmartPointer<Packet> takeFrame();

    Mutex m_queueLock;
    std::deque<SmartPointer<Packet>> m_outgoing;
    bool m_busy = false;
};

} // namespace qen
