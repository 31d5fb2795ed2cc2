// qen::GadgetDatumAudioRecorder: building the panel, the recording steps (open, record, pause,
// close, send), the frames into the note, and the panel's drawing and layout.
#include "repo/qenGadgetDatumAudioRecorder.h"

#include "core/gui/qenModalScreen.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenTouchState.h"
#include "glue-opus/qenOpusAudioEncoder.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"

#include <cstdio>

namespace qen {

namespace {

Sprite* recorderSprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

// An icon button of the panel: its backgrounds 75 % as opaque as a button's defaults.
GadgetButton* recorderButton(const char* icon, float scale, const char* help) {
    GadgetButton* button = GadgetButton::create(recorderSprite(icon));
    button->m_icon->m_scale = scale;
    button->setHelpResource(help);
    button->m_normalBackColor.w *= 0.75f;
    button->m_selectedBackColor.w *= 0.75f;
    return button;
}

void setIdleTimer(bool sleepAllowed) {
    if (System* system = internal::g_system)
        system->delegateSetIdleTimer.send(sleepAllowed);
}

} // namespace

GadgetDatumAudioRecorder::GadgetDatumAudioRecorder(Repository* repository)
    : m_frameActor(new RectActor())
    , m_timeText(new TextActor())
    , m_sendButton(recorderButton("icon-send.png", 1.0f, "help-send-message-button"))
    , m_cancelButton(recorderButton("icon-close.png", 0.75f, "help-cancel-button"))
    , m_recordButton(recorderButton("icon-mic.png", 0.8f, "help-audio-record-button"))
    , m_pauseButton(recorderButton("icon-pause.png", 0.6f, "help-audio-record-pause-button"))
    , m_shadeActor(new RectActor())
    , m_recordingMark(new RectActor())
    , m_oscilloscope(new GadgetOscilloscope())
    , m_repository(repository) {
    System* system = internal::g_system;
    Theme* theme = system ? system->getTheme() : nullptr;

    modal::configurePanel(*m_frameActor);

    if (theme)
        m_timeText->setFont(theme->m_fontMedium.get());
    m_timeText->m_color = ColorPreset::Primary;
    m_timeText->setHorizontalAlign(TextActor::AlignCenter);
    m_timeText->setVerticalAlign(TextActor::AlignInkTop);
    m_timeText->m_shadow = true;

    m_sendButton->signalClicked.connect(this, &GadgetDatumAudioRecorder::slotSend);
    m_cancelButton->m_normalFrontColor = ColorPreset::WhiteRed;
    m_cancelButton->signalClicked.connect(this, &GadgetDatumAudioRecorder::slotCloseMicrophone);
    m_recordButton->setActive(false);
    m_recordButton->signalClicked.connect(this, &GadgetDatumAudioRecorder::slotRestartRecording);
    m_pauseButton->setActive(false);
    m_pauseButton->signalClicked.connect(this, &GadgetDatumAudioRecorder::pauseInput);
    for (GadgetButton* button :
         {m_sendButton.get(), m_cancelButton.get(), m_recordButton.get(), m_pauseButton.get()})
        button->setColorBySelection(false);

    modal::configureVeil(*m_shadeActor);

    m_recordingMark->setSprite("icon-rec.png");
    m_recordingMark->m_color = ColorPreset::Red;
    m_recordingMark->m_scaleMode = RectActor::ScaleFixedHeight;
    // Any value but 0, 1 and 2 places the picture at the left and top edges.
    m_recordingMark->m_horizontalAlign = -1;
    m_recordingMark->m_verticalAlign = -1;
    m_recordingMark->m_visible = false;

    insertChild(m_shadeActor.get());
    insertChild(m_frameActor.get());
    insertChild(m_oscilloscope.get());
    insertChild(m_recordingMark.get());
    insertChild(m_sendButton.get());
    insertChild(m_cancelButton.get());
    insertChild(m_recordButton.get());
    insertChild(m_timeText.get());
    insertChild(m_pauseButton.get());

    setActive(false);
    if (system)
        system->signalApplicationDeactivated.connect(this, &GadgetDatumAudioRecorder::pauseInput);
}

GadgetDatumAudioRecorder::~GadgetDatumAudioRecorder() {
    // The note lists its users by plain pointer: a recorder that died on the list would be asked
    // whether it still records.
    if (m_recording)
        m_recording->removeDatumUser(this);
}

bool GadgetDatumAudioRecorder::DatumUser_isRecording() {
    return m_recording != nullptr;
}

void GadgetDatumAudioRecorder::trackGadget(Gadget* gadget) {
    if (gadget == m_trackedGadget.get())
        return;
    // Bits 4 (activity) and 8 (laid-out bounds) of the tracked gadget move the panel.
    retrack(m_trackedGadget, gadget, 12);
}

void GadgetDatumAudioRecorder::updateLocalUserGuid(GUID user) {
    m_localUser = user;
}

void GadgetDatumAudioRecorder::showRecordButton(bool record) {
    m_pauseButton->setActive(!record);
    m_recordButton->setActive(record);
}

void GadgetDatumAudioRecorder::slotOpenMicrophone() {
    showRecordButton(true);
    m_oscilloscope->m_sampleRate = SampleRate;
    m_oscilloscope->clearBuffer();

    if (m_recording)
        m_recording->removeDatumUser(this);
    m_recording = nullptr;
    m_announced = false;
    Datum* datum = m_repository ? m_repository->createDatum() : nullptr;
    if (!datum) {
        QEN_LOG_ERROR << "audio recorder: no note could be created";
        return;
    }
    m_recording = datum;
    datum->addDatumUser(this);
    datum->grantAccess(m_localUser);

    SmartPointer<DatumExtAudioInfo> info(new DatumExtAudioInfo());
    info->sampleRate = SampleRate;
    info->compressionFormat = CompressionFormat;
    datum->ext->audioInfo = info;
    datum->ext->audioData = new DatumExtAudioData(datum);

    datum->finalVersion = false;
    datum->setUploadMetaUserGUID(m_localUser);
    datum->setUploadDataUserGUID(m_localUser);
    datum->markForUpdateInStore();

    if (!m_encoder) {
        AudioEncoderParameters parameters;
        parameters.sampleRate = SampleRate;
        parameters.format = SampleFormat;
        parameters.frameDuration = FrameDurationCode;
        parameters.bitrate = BitRate;
        m_encoder = new OpusAudioEncoder(parameters);
        m_encoder->signalFrameEncoded.connect(this, &GadgetDatumAudioRecorder::slotNewFrameRecorded);
    }
    slotRestartRecording();
    activate();
}

void GadgetDatumAudioRecorder::slotRestartRecording() {
    System* system = internal::g_system;
    if (!system || !m_recording)
        return;
    if (!system->delegateHasAudioInputEnabled.send()) {
        signalUserMessage.send(AuthenticationCode::Message, tr("give-record-permission"));
        return;
    }
    if (!m_input) {
        AudioInputParameters parameters;
        parameters.format = SampleFormat;
        parameters.sampleRate = SampleRate;
        m_input = system->delegateCreateAudioInput.send(parameters);
        if (!m_input) {
            // Without a microphone the recorder stays paused; the user may plug one in and try
            // again. Asking for a permission here would send the user looking for a setting
            // that cannot help.
            QEN_LOG_WARNING << "audio recorder: no audio input";
            signalUserMessage.send(AuthenticationCode::Message, tr("microphone-not-found"));
            return;
        }
        // Each buffer is encoded before it is plotted.
        m_input->signalSamples.connect(m_encoder, &AudioEncoder::encode);
        m_input->signalSamples.connect(m_oscilloscope, &GadgetOscilloscope::fillBuffer);
        // Playing notes pause; connected afterwards, so the recorder does not hear its own event.
        system->signalAudioEvent.send(System::AudioEventAudioStarted);
        system->signalAudioEvent.connect(this, &GadgetDatumAudioRecorder::slotAudioEvent);
        m_input->start();
        setIdleTimer(false);
    }
    // The inbox hears of a note once its microphone runs, not before the permission and the
    // device are known.
    if (!m_announced) {
        m_announced = true;
        signalSendEmptyAudioMessage.send(m_recording->datumGUID);
    }
    showRecordButton(false);
}

void GadgetDatumAudioRecorder::closeInput() {
    if (!m_input)
        return;
    if (System* system = internal::g_system)
        system->signalAudioEvent.disconnect(this, &GadgetDatumAudioRecorder::slotAudioEvent);
    m_input->stop();
    m_input = nullptr;
    setIdleTimer(true);
}

void GadgetDatumAudioRecorder::pauseInput() {
    closeInput();
    showRecordButton(true);
}

void GadgetDatumAudioRecorder::slotCloseMicrophone() {
    closeInput();
    showRecordButton(true);
    // Samples short of a whole frame go with the encoder.
    m_encoder = nullptr;
    if (m_recording) {
        m_recording->increaseVersion(true);
        m_recording->removeDatumUser(this);
        m_recording = nullptr;
    }
    m_announced = false;
    deactivate();
}

void GadgetDatumAudioRecorder::slotSend() {
    if (m_recording)
        signalSendAudioMessage.send(m_recording->datumGUID);
    slotCloseMicrophone();
}

void GadgetDatumAudioRecorder::slotNewFrameRecorded(const ConstByteSpan& frame, unsigned samples) {
    Datum* datum = m_recording.get();
    if (!datum || !datum->ext->audioData || !datum->ext->audioInfo)
        return;
    DatumExtAudioData& data = *datum->ext->audioData;
    // A failed append marks the note's file bad; the counts stay as they were.
    if (!data.appendFrame(frame))
        return;
    DatumExtAudioInfo& info = *datum->ext->audioInfo;
    info.totalFrames = data.totalFrames;
    info.totalBytes = data.totalBytes;
    info.totalSamples += samples;
    datum->increaseVersion(false);
    // The time shown grows: the next frame draws it. The stamp the last drawn frame left is not
    // enough, as a step that comes later than the active interval after it draws nothing.
    if (System* system = internal::g_system)
        system->changeStamp = system->frameTime.load();
}

void GadgetDatumAudioRecorder::slotAudioEvent(System::AudioEvent event) {
    if (event != System::AudioEventIncomingCall && event != System::AudioEventRouteChanged)
        return;
    // Never inside the signal's own dispatch.
    if (System* system = internal::g_system)
        system->deferredMainThreadCall.add(this, &GadgetDatumAudioRecorder::pauseInput);
}

void GadgetDatumAudioRecorder::setTimeField() {
    const Datum* datum = m_recording.get();
    const DatumExtAudioInfo* info = datum ? datum->ext->audioInfo.get() : nullptr;
    if (!info) {
        m_timeText->setText("");
        return;
    }
    const unsigned seconds = info->sampleRate ? info->totalSamples / info->sampleRate : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
    m_timeText->setText(text);
}

void GadgetDatumAudioRecorder::onRender(Renderer* r) {
    System* system = internal::g_system;
    const uint32_t now = system ? system->frameTime.load() : 0;
    if (m_input && system)
        system->changeStamp = now;
    setTimeField();
    m_recordingMark->m_visible = m_input && (now & BlinkBit) == 0;
    GadgetAnimColor::onRender(r);
}

void GadgetDatumAudioRecorder::onTouch(TouchState* t) {
    Gadget::onTouch(t);
    if (!t)
        return;
    while (t->acquireBegin(this, true)) {
    }
}

void GadgetDatumAudioRecorder::onBack() {
    slotCloseMicrophone();
}

void GadgetDatumAudioRecorder::onLayout() {
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    const float a = theme ? float(theme->m_sizeA) : 0.0f;
    const float b = theme ? float(theme->m_sizeB) : 0.0f;
    float x = 0, y = 0;
    if (Gadget* tracked = m_trackedGadget.get()) {
        tracked->validateLayout();
        x = tracked->m_layoutBounds.leftTop.x;
        y = tracked->m_layoutBounds.leftTop.y;
    }
    const auto box = [](float x0, float y0, float x1, float y1) {
        return Rect{Float2(x0, y0), Float2(x1, y1)};
    };

    m_shadeActor->m_bounds = m_layoutBounds;
    const Rect panel = box(x, y - b - 2 * a, x + 7.5f * a, y + a);
    m_frameActor->m_bounds = box(x - b, y - 2 * a - 2 * b, x + 7.5f * a + b, y + a + b);
    modal::configurePanel(*m_frameActor);
    m_recordButton->setBounds(box(x, y, x + a, y + a));
    m_pauseButton->setBounds(box(x, y, x + a, y + a));
    m_sendButton->setBounds(box(x + 6.5f * a, y, x + 7.5f * a, y + a));
    m_cancelButton->setBounds(box(x + 6.5f * a, y - b - 2 * a, x + 7.5f * a, y - b - a));
    m_oscilloscope->setBounds(panel);
    m_recordingMark->m_bounds = panel;
    if (theme && theme->m_fontSmall)
        m_recordingMark->m_targetSize = Float2(0.0f, float(theme->m_fontSmall->m_lineHeight));
    m_timeText->setBounds(panel);
}

} // namespace qen
