// qen::GadgetCamera: the full-screen camera screen: a live preview, a transparent top bar with a
// back button, and a shutter. In photo mode the shutter takes a still picture that reaches the
// owner turned upright; in barcode mode every twenty-first preview frame is searched for a
// barcode and the first text found goes to the owner, after which the screen closes itself.
//
// Without a camera that works (none found, or one that could not be opened) the screen says so
// over the picture, which is then the System's synthetic one or grey, and the shutter says that
// no picture can be taken. With a camera that works, no notice is shown.
//
// A platform camera delivers frames on its capture thread: there the gadget only decodes and
// queues. Whatever touches the gadget tree (the preview's orientation, the barcode text, closing,
// the photo) runs on the main thread through the System's queue of deferred calls, which holds
// the gadget weakly.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetToolBar.h"
#include "core/gui/qenGadgetVideo.h"
#include "core/media/qenCamera.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <atomic>

namespace qen {

class GadgetCamera : public GadgetAnimColor {
    QEN_OBJECT(GadgetCamera)
public:
    // The preview (filling the screen), the shutter and the top bar with its back button.
    GadgetCamera();
    // Closes the camera.
    ~GadgetCamera() override;

    // Opens the camera at that position through the System's factory, in barcode or photo mode.
    // A factory that gives no camera leaves the preview grey. Without a camera that works the
    // notice "camera-not-found" shows over the picture.
    void initCamera(CameraParameters::Position position, bool barcode);
    // Lets go of the camera (kept alive to the next main-loop step for a frame in delivery).
    void deinitCamera();
    // Asks the camera for a still photo. Without a camera that works the notice adds that no
    // picture can be taken.
    void takePicture();
    // Whether the camera open now is one that works (a real device, set up).
    bool hasWorkingCamera() const { return m_camera && m_camera->isValid(); }

    // The camera's frames (capture thread): queued in the preview, or every twenty-first decoded
    // in barcode mode. A null frame is ignored.
    void cameraFrameReceived(int intervalMs, Image* frame);
    // The camera's photo (any thread): turned upright and handed to the owner on the main thread.
    void slotPhotoReceived(Image* photo);
    // Asked by the camera before each frame: true while the preview holds more than 6 pictures.
    bool shouldDrop();

    // Deactivation closes the camera and empties the preview; activation hides the keyboard.
    // Either way the frame counter starts again. Activation does not open the camera.
    void setActive(bool active) override;
    // A back press works as the back button.
    void onBack() override;
    // The preview covers the screen, the bar its top, the shutter sits by the orientation.
    void onLayout() override;
    bool isBlockingUnderlying() override { return m_active; }

    SmartPointer<Camera> m_camera; // null while closed
    SmartPointer<GadgetVideo> m_preview;
    SmartPointer<GadgetToolBar> m_topBar;
    SmartPointer<GadgetButton> m_backButton;
    SmartPointer<GadgetButton> m_shutterButton;
    // The notice over the picture while no camera works, on a dark box; hidden otherwise.
    SmartPointer<RectActor> m_noticeBox;
    SmartPointer<TextActor> m_notice;
    // Read on the capture thread, changed on the main thread.
    std::atomic<bool> m_barcodeMode{false};
    std::atomic<int> m_frameCounter{0}; // preview frames since the last scan
    int m_scanInterval = 20;            // frames shown between two scans
    // The barcode text, on the main thread; the screen closes right after.
    Delegate<void(const String&)> delegateBarcodeRead;
    CameraParameters m_parameters; // what was asked of the camera
    // The open camera's quarterTurnsToUpright, kept for its frames and photo after it closed.
    int m_cameraTurns = 1;
    // The upright still picture, on the main thread; a receiver keeps its own reference.
    Delegate<void(Image*)> delegatePhotoTaken;

private:
    // Shows the notice with the text (markup of our own), or hides it for null.
    void showNotice(const char* text);

    // Main-thread halves of the capture thread's work.
    void slotPreviewOrientation();
    void slotBarcodeFound(String& text);
    void slotDeliverPhoto(SmartPointer<Image>& photo);

    // Frames count only between initCamera and deinitCamera (a frame may still be in delivery).
    std::atomic<bool> m_capturing{false};
};

} // namespace qen
