// qen::Camera: the abstract camera through which the framework receives preview frames and
// still photos. The platform adapter implements it on a device; the System's default factory
// makes the synthetic qen::DummyCamera.
#pragma once

#include "core/types/qenDelegate.h"
#include "core/types/qenFormat.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"

namespace qen {

class Image;

struct CameraParameters {
    enum Position : int { PositionFront = 0, PositionBack = 1 };

    int width = 0;       // pixels
    int height = 0;      // pixels
    FormatID format = 0; // wanted frame format
    int framesPerSecond = 0;
    Position position = PositionFront;
};

class Camera : public Object {
    QEN_OBJECT(Camera)
public:
    enum Command : int {
        CommandStart = 0,
        CommandStop = 1,
        CommandExposureLock = 2,
        CommandExposureAuto = 3,
        CommandWhiteBalanceLock = 4,
        CommandWhiteBalanceAuto = 5,
        CommandFocusLock = 6,
        CommandFocusAuto = 7,
        CommandTakePhoto = 8, // the photo arrives later through signalPhoto
    };

    explicit Camera(const CameraParameters& parameters);
    // Ends the skip-frame delegate's target and every connection of both signals.
    ~Camera() override;

    // Whether a real camera stands behind the object.
    virtual bool isValid() const = 0;
    virtual void control(Command command) = 0;
    // Clockwise quarter turns that stand a frame upright on a device held in its natural
    // orientation (interface orientation 0): a phone's sensor lies across the device, so 1; a
    // platform whose camera sends upright frames (a desktop's webcam) answers 0.
    virtual int quarterTurnsToUpright() const { return 1; }

    // One preview frame and the milliseconds since the previous one.
    Signal<void(int, Image*)> signalFrame;
    // One still photo.
    Signal<void(Image*)> signalPhoto;
    // Asked before a preview frame is delivered; true skips that frame.
    Delegate<bool()> delegateSkipFrame;
    // The parameters the camera was created with.
    CameraParameters m_parameters;
};

} // namespace qen
