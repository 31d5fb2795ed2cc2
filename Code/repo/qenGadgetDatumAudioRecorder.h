// qen::GadgetDatumAudioRecorder: the audio-note recorder panel of the chat. It opens over the
// inbox list's microphone button, records the microphone as Opus frames appended to a new note
// of the audio repository, and shows a live oscilloscope, the elapsed time and a blinking mark.
// Two signals tell the inbox that a note started and that it is to be sent; user errors go out
// through signalUserMessage. The player of received notes is qenGadgetDatumAudioPlayer.
#pragma once

#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetOscilloscope.h"
#include "core/media/qenAudioEncoder.h"
#include "core/media/qenAudioInput.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenSystem.h"
#include "core/types/qenByteSpan.h"
#include "core/types/qenGUID.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"
#include "net/qenRootProtocol.h"
#include "repo/qenDatumUser.h"

namespace qen {

class Datum;
class Repository;

class GadgetDatumAudioRecorder : public GadgetAnimColor, public DatumUser {
    QEN_OBJECT(GadgetDatumAudioRecorder)
public:
    // Notes are 16 kHz mono 16-bit samples (format 103) in 20 ms Opus frames (format 407) at
    // 20 kbit/s: what the players of every peer decode.
    static constexpr int SampleRate = 16000;
    static constexpr FormatID SampleFormat = 103;
    static constexpr FormatID CompressionFormat = 407;
    static constexpr int FrameDurationCode = 1;
    static constexpr int BitRate = 20000;
    // The recording mark is shown while this bit of the frame time is clear (a 2048 ms blink).
    static constexpr uint32_t BlinkBit = 1024;

    // Closed and hidden; going to the background pauses a recording.
    explicit GadgetDatumAudioRecorder(Repository* repository);
    // Releases its references only; a held note leaves the note's users (it stays as it is).
    ~GadgetDatumAudioRecorder() override;

    // Stamps the change time while recording, updates the time text and the mark, then draws.
    void onRender(Renderer* r) override;
    // The children's touches, then every touch that just began: nothing below the open panel
    // receives touches.
    void onTouch(TouchState* t) override;
    // The back key closes the recorder.
    void onBack() override;
    // Places the panel over the tracked gadget.
    void onLayout() override;
    // True while a note is held (from opening until close or send).
    bool DatumUser_isRecording() override;

    // The panel opens over this gadget and follows its layout.
    void trackGadget(Gadget* gadget);
    // The signed-in user: owner and uploader of new notes.
    void updateLocalUserGuid(GUID user);

    // Creates a new note and starts recording into it; the panel is shown.
    void slotOpenMicrophone();
    // Starts or resumes the microphone (the record button). A refused permission and a missing
    // microphone are each told to the user in their own words; the recorder then stays paused.
    void slotRestartRecording();
    // Stops the microphone; the note and the encoder stay, recording again appends.
    void pauseInput();
    // Stops everything, finishes the note as final and hides the panel.
    void slotCloseMicrophone();
    // Announces the note for sending, then closes.
    void slotSend();
    // One encoded frame: appended to the note, the counts follow.
    void slotNewFrameRecorded(const ConstByteSpan& frame, unsigned samples);
    // An incoming call or a route change pauses at the next drain of the main queue.
    void slotAudioEvent(System::AudioEvent event);
    // "mm:ss" of the note's samples; empty without a note.
    void setTimeField();

    // Read-only state for tests and the shell.
    const String& getTimeText() const { return m_timeText->getText(); }
    Datum* getRecording() const { return m_recording.get(); }
    bool isInputOpen() const { return m_input != nullptr; }
    bool isRecordingMarkVisible() const { return m_recordingMark->m_visible; }
    GadgetOscilloscope* getOscilloscope() const { return m_oscilloscope.get(); }
    GadgetButton* getSendButton() const { return m_sendButton.get(); }
    GadgetButton* getCancelButton() const { return m_cancelButton.get(); }
    GadgetButton* getRecordButton() const { return m_recordButton.get(); }
    GadgetButton* getPauseButton() const { return m_pauseButton.get(); }

    // With the note's datum GUID: the user sends the note; a note started recording.
    Signal<void(const GUID&)> signalSendAudioMessage;
    Signal<void(const GUID&)> signalSendEmptyAudioMessage;
    Signal<void(AuthenticationCode, const char*)> signalUserMessage;

private:
    // Stops and releases the microphone (when open) and lets the device sleep again.
    void closeInput();
    void showRecordButton(bool record);

    SmartPointer<RectActor> m_frameActor;
    SmartPointer<TextActor> m_timeText;
    SmartPointer<GadgetButton> m_sendButton;
    SmartPointer<GadgetButton> m_cancelButton;
    SmartPointer<GadgetButton> m_recordButton;
    SmartPointer<GadgetButton> m_pauseButton;
    SmartPointer<RectActor> m_shadeActor;
    SmartPointer<RectActor> m_recordingMark;
    SmartPointer<GadgetOscilloscope> m_oscilloscope;
    SmartPointer<AudioInput> m_input;
    SmartPointer<AudioEncoder> m_encoder;
    SmartPointer<Datum> m_recording;
    SmartPointer<Repository> m_repository;
    WeakPointer<Gadget> m_trackedGadget;
    GUID m_localUser;
    // The inbox was told of the held note (once, when its input first started).
    bool m_announced = false;
};

} // namespace qen
