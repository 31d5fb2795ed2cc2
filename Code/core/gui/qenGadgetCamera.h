// qen::GadgetCamera: the full-screen camera screen: a live preview, a transparent top bar with a
// back button, and a shutter. In photo mode the shutter takes a still picture that reaches the
// owner turned upright; in barcode mode every twenty-first preview frame is searched for a
// barcode and the first text found goes to the owner, after which the screen closes itself.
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
    // A factory that gives no camera leaves the preview grey.
    void initCamera(CameraParameters::Position position, bool barcode);
    // Lets go of the camera (kept alive to the next main-loop step for a frame in delivery).
    void deinitCamera();
    // Asks the camera for a still photo; nothing without a camera.
    void takePicture();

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
    // Read on the capture thread, changed on the main thread.
    std::atomic<bool> m_barcodeMode{false};
    std::atomic<int> m_frameCounter{0}; // preview frames since the last scan
    int m_scanInterval = 20;            // frames shown between two scans
    // The barcode text, on the main thread; the screen closes right after.
    Delegate<void(const String&)> delegateBarcodeRead;
    CameraParameters m_parameters; // what was asked of the camera
    // The upright still picture, on the main thread; a receiver keeps its own reference.
    Delegate<void(Image*)> delegatePhotoTaken;

private:
    // Main-thread halves of the capture thread's work.
    void slotPreviewOrientation();
    void slotBarcodeFound(String& text);
    void slotDeliverPhoto(SmartPointer<Image>& photo);

    // Frames count only between initCamera and deinitCamera (a frame may still be in delivery).
    std::atomic<bool> m_capturing{false};
};

} // namespace qen
