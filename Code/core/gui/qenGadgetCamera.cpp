// qen::GadgetCamera: opening and closing the camera, the preview and barcode paths of its frames,
// upright photos, and the screen's layout.
#include "core/gui/qenGadgetCamera.h"

#include "core/gui/qenTheme.h"
#include "core/media/qenBarcode.h"
#include "core/media/qenImage.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <algorithm>

namespace qen {

namespace {

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

Sprite* sprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

int interfaceRotation() {
    return internal::g_system ? internal::g_system->interfaceRotation : 0;
}

// More pictures than this waiting in the preview: the camera skips frames.
constexpr int MaxQueuedPreviewFrames = 6;

} // namespace

GadgetCamera::GadgetCamera()
    : m_preview(new GadgetVideo())
    , m_topBar(new GadgetToolBar())
    , m_backButton(GadgetButton::create(sprite("icon-arrow-left.png")))
    , m_shutterButton(GadgetButton::create(sprite("icon-shutter.png")))
    , m_noticeBox(new RectActor())
    , m_notice(new TextActor()) {
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    m_noticeBox->m_color = Float4(0.0f, 0.0f, 0.0f, 0.6f);
    m_noticeBox->m_visible = false;
    if (t)
        m_notice->setFont(t->m_fontLarge.get());
    m_notice->setParser(TextActor::ParserMarkup);
    m_notice->setHorizontalAlign(TextActor::AlignCenter);
    m_notice->setVerticalAlign(TextActor::AlignCenter);
    m_notice->m_shadow = true;
    m_notice->m_visible = false;
    m_preview->m_actor->m_scaleMode = RectActor::ScaleFill;
    m_topBar->m_background.m_visible = false;
    m_topBar->m_firstItemSize = 1.5f * A;
    m_backButton->m_icon->m_scale = 0.85f;
    m_topBar->m_first.insertChild(m_backButton.get());
    m_backButton->signalClicked.connect(this, &Gadget::deactivate);
    m_shutterButton->m_icon->m_shadow = true;
    m_shutterButton->m_background->m_visible = false;
    m_shutterButton->signalClicked.connect(this, &GadgetCamera::takePicture);
    // The bar last, so it is drawn on top of the preview; the notice over the picture.
    insertChild(m_preview.get());
    insertChild(m_noticeBox.get());
    insertChild(m_notice.get());
    insertChild(m_shutterButton.get());
    insertChild(m_topBar.get());
}

GadgetCamera::~GadgetCamera() {
    deinitCamera();
}

void GadgetCamera::initCamera(CameraParameters::Position position, bool barcode) {
    deinitCamera();
    m_barcodeMode = barcode;
    const bool back = position == CameraParameters::PositionBack;
    // Barcodes want a square frame from the back camera at a steady rate; photos the sharpest
    // frame the back camera gives.
    CameraParameters parameters;
    parameters.format = 500;
    if (barcode && back) {
        parameters.width = 540;
        parameters.height = 540;
        parameters.framesPerSecond = 30;
    } else if (!barcode && back) {
        parameters.width = 1920;
        parameters.height = 1080;
        parameters.framesPerSecond = 60;
    } else {
        parameters.width = 640;
        parameters.height = 480;
        parameters.framesPerSecond = 60;
    }
    parameters.position = back ? CameraParameters::PositionBack : CameraParameters::PositionFront;
    m_parameters = parameters;
    m_shutterButton->setActive(!barcode);

    System* system = internal::g_system;
    if (system)
        m_camera = system->delegateCreateCamera.send(m_parameters);
    m_cameraTurns = m_camera ? m_camera->quarterTurnsToUpright() : 1;
    // A synthetic picture must not pass for a live one.
    showNotice(hasWorkingCamera() ? nullptr : tr("camera-not-found"));
    if (!m_camera)
        return;
    m_camera->delegateSkipFrame.connect(this, &GadgetCamera::shouldDrop);
    m_camera->signalFrame.connect(this, &GadgetCamera::cameraFrameReceived);
    m_camera->signalPhoto.connect(this, &GadgetCamera::slotPhotoReceived);
    m_capturing = true;
    m_camera->control(Camera::CommandStart);
}

void GadgetCamera::deinitCamera() {
    m_capturing = false;
    if (!m_camera)
        return;
    // A camera that sends from its own thread may be inside a delivery right now: stopping it
    // first lets that delivery finish before the connections go and before this gadget may die.
    m_camera->control(Camera::CommandStop);
    // A frame or photo in delivery still finds the camera; releasing it ends the capture.
    m_camera->takeTimedReference();
    m_camera->delegateSkipFrame.clear();
    m_camera->signalFrame.clear();
    m_camera->signalPhoto.clear();
    m_camera = nullptr;
}

void GadgetCamera::takePicture() {
    if (!hasWorkingCamera()) {
        String text = tr("camera-not-found");
        text += "{eol}";
        text += tr("camera-no-picture");
        showNotice(text.c_str());
        return;
    }
    m_camera->control(Camera::CommandTakePhoto);
}

void GadgetCamera::showNotice(const char* text) {
    m_notice->setText(text ? text : "");
    m_notice->m_visible = text != nullptr;
    m_noticeBox->m_visible = text != nullptr;
    postLayout();
}

void GadgetCamera::cameraFrameReceived(int intervalMs, Image* frame) {
    System* system = internal::g_system;
    if (!frame || !system || !m_capturing)
        return;
    system->deferredMainThreadCall.add(this, &GadgetCamera::slotPreviewOrientation);
    if (m_barcodeMode) {
        if (m_frameCounter.load() >= m_scanInterval) {
            // This frame is searched instead of shown.
            m_frameCounter = 0;
            String text = util::barcode2String(frame);
            if (!text.empty())
                system->deferredMainThreadCall.addUserData(this, &GadgetCamera::slotBarcodeFound, text);
            return;
        }
        ++m_frameCounter;
    }
    m_preview->queueImage(intervalMs, frame);
}

void GadgetCamera::slotPreviewOrientation() {
    const int o = interfaceRotation();
    // A phone's sensor lies a quarter turn from the screen (m_cameraTurns 1), a webcam's does
    // not (0); the front camera's picture is mirrored, so it turns the other way.
    const int t = m_cameraTurns;
    m_preview->m_actor->m_orientation =
        m_parameters.position == CameraParameters::PositionBack ? (o + t) & 3 : ((o + 4 - t) & 3) + 4;
}

void GadgetCamera::slotBarcodeFound(String& text) {
    // Delivered once: a later scan that found the code again, or one that arrives after the
    // screen closed, is dropped.
    if (!m_barcodeMode)
        return;
    delegateBarcodeRead.send(text);
    setActive(false);
}

void GadgetCamera::slotPhotoReceived(Image* photo) {
    if (!photo || !internal::g_system)
        return;
    internal::g_system->deferredMainThreadCall.addUserData(this, &GadgetCamera::slotDeliverPhoto,
                                                           SmartPointer<Image>(photo));
}

void GadgetCamera::slotDeliverPhoto(SmartPointer<Image>& photo) {
    const int o = interfaceRotation();
    const int t = m_cameraTurns;
    // Quarter turns clockwise that stand the photo upright; for the front camera (t − o) taken
    // as a mathematical modulo.
    const int rotation =
        m_parameters.position == CameraParameters::PositionBack ? (o + t) & 3 : (((t - o) % 4) + 4) % 4;
    SmartPointer<Image> upright(new Image());
    upright->rotateFrom(*photo, false, rotation);
    delegatePhotoTaken.send(upright.get());
}

bool GadgetCamera::shouldDrop() {
    return m_preview->getNumQueuedImages() > MaxQueuedPreviewFrames;
}

void GadgetCamera::setActive(bool active) {
    if (!active) {
        deinitCamera();
        m_preview->clear();
        m_barcodeMode = false;
        showNotice(nullptr);
    } else if (!m_active && internal::g_system) {
        internal::g_system->hideKeyboard(nullptr);
    }
    m_frameCounter = 0;
    GadgetAnimColor::setActive(active);
}

void GadgetCamera::onBack() {
    m_backButton->signalClicked.send();
}

void GadgetCamera::onLayout() {
    const Theme* t = theme();
    const float A = t ? float(t->m_sizeA) : 0.0f;
    const float F = t ? float(t->m_sizeF) : 0.0f;
    const float x0 = m_bounds.leftTop.x, y0 = m_bounds.leftTop.y;
    const float x1 = m_bounds.rightBottom.x, y1 = m_bounds.rightBottom.y;
    m_preview->setBounds(m_bounds);
    m_topBar->setBounds(Rect{Float2(x0, y0), Float2(x1, y0 + F)});
    const System* system = internal::g_system;
    const int o = interfaceRotation();
    Float2 shutter;
    if (system && system->orientationMode == System::OrientationAll)
        shutter = Float2(x1 - 3 * A, (y0 + y1) / 2 - A); // tablets: beside the thumb, any way up
    else if (o == 1 || o == 3)
        shutter = Float2(x1 - 2 * A, (y0 + y1) / 2 - A);
    else
        shutter = Float2((x0 + x1) / 2 - A, y1 - 2 * A);
    m_shutterButton->setBounds(Rect{shutter, Float2(shutter.x + 2 * A, shutter.y + 2 * A)});

    // The notice in the middle, wrapped to most of the width, on a box a margin larger.
    const float width = std::max(A, 0.8f * (x1 - x0) - 2 * A);
    m_notice->setWordWrap(int(width));
    const Float2 size = m_notice->getActualSize();
    const Float2 centre((x0 + x1) / 2, (y0 + y1) / 2);
    const Float2 half(size.x / 2 + A / 2, size.y / 2 + A / 2);
    m_notice->setBounds(Rect{centre - half, centre + half});
    m_noticeBox->m_bounds = Rect{centre - half, centre + half};
}

} // namespace qen
