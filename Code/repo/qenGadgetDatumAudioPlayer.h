// qen::GadgetDatumAudioPlayer: plays one audio note inside its chat bubble. It looks the note up
// in the audio repository, asks for what is missing, reads the note's Opus frames from its
// encrypted framed file, decodes up to 8 s ahead into a queue and feeds an audio output from it,
// also while the note is still arriving. It shows play or pause, a speaker, the time, the part of
// the note already on the device and the play position. When the platform gives no speaker the
// player says so in a notice under its track, for which its bubble grows; it plays nothing then.
// The recorder is qenGadgetDatumAudioRecorder.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/media/qenAudioBuffers.h"
#include "core/media/qenAudioDecoder.h"
#include "core/media/qenAudioOutput.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenSystem.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenFormat.h"
#include "core/types/qenGUID.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "repo/qenDatumUser.h"

#include <cstdint>

namespace qen {

class Datum;
class Repository;

class GadgetDatumAudioPlayer : public Gadget, public DatumUser {
    QEN_OBJECT(GadgetDatumAudioPlayer)
public:
    // Notes hold 16-bit mono samples; the queue is refilled up to this many seconds ahead.
    static constexpr FormatID SampleFormat = 103;
    static constexpr unsigned SecondsAhead = 8;

    // Idle with the play button; going to the background stops and rewinds.
    GadgetDatumAudioPlayer(const GUID& note, Repository* repository, const GUID& user);
    // Stops, leaves the note's users and releases it.
    ~GadgetDatumAudioPlayer() override;

    // Looks the note up again, draws the buttons, the track, the download bar, the marker and
    // the time.
    void onRender(Renderer* r) override;
    void onLayout() override;

    // The note from the repository, asking for its description while it has none; with addUser
    // the player becomes one of its users once and asks for missing frames. Null for a zero GUID.
    Datum* acquireDatum(bool addUser);
    // Plays from the read position (the play button); nothing happens without frames, a file or
    // a sample rate. Without an output the notice says that no speaker was found, until a later
    // press finds one.
    void startOutput();
    // Stops the output; queue, decoder and position stay (the pause button, audio events).
    void pauseOutput();
    // Stops the output and rewinds: position and played samples 0, queue and decoder dropped.
    void stopOutput();
    // Decodes frames from the read position until 8 s are queued or the data ends.
    void readBytes();
    // The output's request: answered at once from the queue; silence where the queue runs short.
    void slotAudioRequestReceived(unsigned char* buffer, FormatID format, unsigned samples);
    // The queue ran short: stop at the end of a complete note, pause at the end of the frames
    // there are, refill when frames arrived meanwhile.
    void endOnFinish();
    // Calls, route changes and other audio starting pause at the next drain of the main queue.
    void slotAudioEvent(System::AudioEvent event);
    // The duration while not playing, the elapsed time while playing ("mm:ss").
    void setTimeField();
    // The height the notice needs in bounds of that width (it wraps within the track's width);
    // 0 without a notice. The bubble grows by it: the notice stands where the bubble's author
    // line would be, and that line moves below it. A change of the notice notifies bit 2.
    float getNoticeHeight(float width);

    // Read-only state for tests.
    const String& getTimeText() const { return m_timeText->getText(); }
    // Empty while there is nothing to tell.
    const String& getNoticeText() const { return m_noticeText->getText(); }
    TextActor* getNoticeActor() const { return m_noticeText.get(); }
    bool isPlaying() const { return m_output != nullptr; }
    uint32_t getPlayedSamples() const { return m_playedSamples; }
    uint32_t getReadPosition() const { return m_readPosition; }
    // The part of the note on the device: frames / max(frames, totalFrames); 0 without counts.
    float getDownloadFraction() const;
    Datum* getNote() const { return m_note.get(); }
    GadgetButton* getPlayButton() const { return m_playButton.get(); }
    GadgetButton* getPauseButton() const { return m_pauseButton.get(); }
    const Rect& getTrackRect() const { return m_trackRect; }
    const Rect& getMarkerRect() const { return m_markerRect; }
    const Rect& getDownloadRect() const { return m_downloadRect; }

private:
    // Steps 2 and 3 of acquireDatum: hold the note, ask for its description while it has none.
    Datum* lookUpNote();
    // Stops and releases the output and ends the audio-event connection.
    void closeOutput();
    void showPlayButton(bool play);
    // Shows the text (empty: hides the notice) and tells the bubble, which grows or shrinks.
    void setNotice(const char* text);
    uint32_t sampleRate() const;

    SmartPointer<AudioOutput> m_output;
    SmartPointer<AudioDecoder> m_decoder;
    SmartPointer<Datum> m_note;
    SmartPointer<AudioBuffers> m_queue;
    SmartPointer<Repository> m_repository;
    Rect m_trackRect;
    Rect m_markerRect;
    Rect m_downloadRect;
    SmartPointer<GadgetButton> m_playButton;
    SmartPointer<GadgetButton> m_pauseButton;
    SmartPointer<TextActor> m_timeText;
    // Why the play button did nothing (no speaker); drawn by onRender like the time text.
    SmartPointer<TextActor> m_noticeText;
    SmartPointer<RectActor> m_speakerActor;
    // Draws the track, the bar and the marker.
    SmartPointer<RectActor> m_barActor;
    uint32_t m_playedSamples = 0;
    Buffer m_frameBuffer;
    GUID m_noteGUID;
    GUID m_user;
    bool m_userRegistered = false;
    uint32_t m_readPosition = 0;
};

} // namespace qen
