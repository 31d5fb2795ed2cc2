// qen::DummyCamera: the synthetic camera that the System's default factory makes when the
// platform binds no camera, so camera screens and calls run without hardware. On the main
// thread's application tick it sends the synthesized test picture at its frame rate.
#pragma once

#include "core/media/qenCamera.h"

#include <cstdint>

namespace qen {

class DummyCamera : public Camera {
    QEN_OBJECT(DummyCamera)
public:
    // Copies the parameters (of them only the frame rate matters) and starts sending on the
    // System's application tick; the first tick sends a frame at once.
    explicit DummyCamera(const CameraParameters& parameters);
    ~DummyCamera() override = default;

    // Sends at most one frame: the 384 × 216 BGRA8 picture of the current time (the requested
    // size and format are not applied), once a frame interval has passed since the last one.
    void slotTick();

    // Not a real camera, although it delivers frames.
    bool isValid() const override { return false; }
    // Every command is ignored; no photo is ever taken.
    void control(Command) override {}

    // System clock milliseconds of the last frame sent.
    uint32_t m_lastFrameTime = 0;
    // 1000 / frames per second, whole milliseconds (30 fps: 33).
    uint32_t m_frameInterval = 0;
};

} // namespace qen
