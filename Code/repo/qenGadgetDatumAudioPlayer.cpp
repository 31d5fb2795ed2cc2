// qen::GadgetDatumAudioPlayer: the note's lookup, playing, pausing and stopping, the refill of
// the sample queue from the note's file, the output's requests, and the bubble's drawing.
#include "repo/qenGadgetDatumAudioPlayer.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "glue-opus/qenOpusAudioDecoder.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qen {

namespace {

// Null before the system exists, so a player can be built without one.
Sprite* playerSprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

GadgetButton* playerButton(const char* icon) {
    GadgetButton* button = GadgetButton::create(playerSprite(icon));
    button->m_icon->m_scale = 0.6f;
    return button;
}

// Records the current frame time as the moment of the last change; does nothing without a system.
void stampChange() {
    if (System* system = internal::g_system)
        system->changeStamp = system->frameTime.load();
}

} // namespace

// Builds the controls in the stopped state: play active, pause inactive. Nothing is looked up or
// downloaded here; the note is first acquired by onRender or by a press of play.
GadgetDatumAudioPlayer::GadgetDatumAudioPlayer(const GUID& note, Repository* repository, const GUID& user)
    : m_repository(repository)
    , m_playButton(playerButton("icon-arrow-left.png"))
    , m_pauseButton(playerButton("icon-pause.png"))
    , m_timeText(new TextActor())
    , m_noticeText(new TextActor())
    , m_speakerActor(new RectActor())
    , m_barActor(new RectActor())
    , m_noteGUID(note)
    , m_user(user) {
    System* system = internal::g_system;
    // The left arrow turned to point right.
    m_playButton->m_icon->m_orientation = 2;
    m_playButton->signalClicked.connect(this, &GadgetDatumAudioPlayer::startOutput);
    m_pauseButton->setActive(false);
    m_pauseButton->signalClicked.connect(this, &GadgetDatumAudioPlayer::pauseOutput);

    m_timeText->setText("00:00");
    if (system)
        m_timeText->setFont(system->getTheme()->m_fontSmall.get());
    m_timeText->m_color = ColorPreset::White;
    m_timeText->setHorizontalAlign(TextActor::AlignCenter);
    m_timeText->setVerticalAlign(TextActor::AlignCenter);

    if (system)
        m_noticeText->setFont(system->getTheme()->m_fontSmall.get());
    m_noticeText->m_color = ColorPreset::Yellow;
    // Yellow alone reads poorly on the lighter bubble of incoming notes.
    m_noticeText->m_shadow = true;
    m_noticeText->m_visible = false;

    m_speakerActor->setSprite("icon-speaker.png");

    // The two texts are not inserted as children: onRender draws them itself.
    insertChild(m_playButton.get());
    insertChild(m_pauseButton.get());
    insertChild(m_speakerActor.get());

    // Deactivating the application stops rather than pauses, so the next press of play begins at
    // the start of the note.
    if (system)
        system->signalApplicationDeactivated.connect(this, &GadgetDatumAudioPlayer::stopOutput);
}

// The output is closed first, while the members its request slot uses still exist. The item does
// not own its users, so a registration made by acquireDatum must be taken back here, or the item
// would keep a pointer to a destroyed player.
GadgetDatumAudioPlayer::~GadgetDatumAudioPlayer() {
    stopOutput();
    if (m_userRegistered && m_note)
        m_note->removeDatumUser(this);
    m_note = nullptr;
}

// Refreshes m_note from the repository, to null when the note is not there. As onRender calls this
// for each frame, the metadata request is repeated until the audio info has arrived.
Datum* GadgetDatumAudioPlayer::lookUpNote() {
    Datum* datum = m_repository ? m_repository->acquireDatum(m_noteGUID) : nullptr;
    m_note = datum;
    if (datum && !datum->ext->audioInfo)
        datum->setDownloadMetaUserGUID(m_user);
    return datum;
}

// With addUser, the first call that finds the note also registers the player as its user and asks
// for the missing audio data. m_userRegistered keeps later presses of play from registering twice,
// and the destructor relies on it to undo the registration.
Datum* GadgetDatumAudioPlayer::acquireDatum(bool addUser) {
    if (m_noteGUID == GUID())
        return nullptr;
    Datum* datum = lookUpNote();
    if (datum && addUser && !m_userRegistered) {
        datum->addDatumUser(this);
        m_userRegistered = true;
        if (!datum->isLocalComplete())
            datum->setDownloadDataUserGUID(m_user);
    }
    return datum;
}

uint32_t GadgetDatumAudioPlayer::sampleRate() const {
    const DatumExtAudioInfo* info = m_note ? m_note->ext->audioInfo.get() : nullptr;
    return info ? info->sampleRate : 0;
}

// Both buttons occupy the same rectangle, so one is active exactly when the other is not.
void GadgetDatumAudioPlayer::showPlayButton(bool play) {
    m_pauseButton->setActive(!play);
    m_playButton->setActive(play);
}

// Null or empty text hides the notice. Hiding one that is already hidden returns early and so
// causes no new layout.
void GadgetDatumAudioPlayer::setNotice(const char* text) {
    const bool shown = text && *text;
    if (!shown && !m_noticeText->m_visible)
        return;
    m_noticeText->setText(shown ? text : "");
    m_noticeText->m_visible = shown;
    postLayout();
    // The bubble holds the notice: it is laid out again at its new height.
    notify(2);
}

// The wrap width has to be set before the text is measured. With a width of 400, a = 40 and b =
// 10, the text wraps at 400 - 40 - 40 = 320. The lower limit of 1 covers a bubble narrower than
// its margins.
float GadgetDatumAudioPlayer::getNoticeHeight(float width) {
    if (!m_noticeText->m_visible)
        return 0.0f;
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    const float a = float(theme ? theme->m_sizeA : 0), b = float(theme ? theme->m_sizeB : 0);
    // The track's width: from right of the play button to b before the right edge.
    m_noticeText->setWordWrap(std::max(1, int(width - a - 4 * b)));
    return std::ceil(m_noticeText->getActualSize().y);
}

// Starts or resumes playing. After a pause the queue, decoder and read position are still there,
// so playing goes on where it ended; after a stop they are made anew and reading begins at byte 0.
void GadgetDatumAudioPlayer::startOutput() {
    Datum* datum = acquireDatum(true);
    // A press before the audio info or data has arrived ends here, but acquireDatum has already
    // requested the download, so a later press can succeed.
    if (!datum || !datum->ext->audioData || !datum->ext->audioInfo)
        return;
    DatumExtAudioData& data = *datum->ext->audioData;
    const uint32_t rate = datum->ext->audioInfo->sampleRate;
    // No decoder exists for a rate of 0.
    if (data.totalFrames < 1 || rate == 0 || !data.enableFile())
        return;
    if (!m_queue)
        m_queue = new AudioBuffers(SampleFormat, rate);
    if (!m_decoder)
        m_decoder = new OpusAudioDecoder(AudioDecoderParameters{int32_t(rate), SampleFormat});
    System* system = internal::g_system;
    if (!m_output) {
        AudioOutputParameters parameters;
        parameters.format = SampleFormat;
        parameters.sampleRate = int(rate);
        // Without a system the output stays null, and the return below protects the later uses of
        // system.
        m_output = system ? system->delegateCreateAudioOutput.send(parameters) : nullptr;
        if (!m_output) {
            // Pressing play would otherwise do nothing at all: the user is told why there is no
            // sound, and may connect a speaker and press again.
            QEN_LOG_WARNING << "audio player: no audio output";
            setNotice(tr("speaker-not-found"));
            return;
        }
        setNotice(nullptr);
        m_output->signalAudioRequest.connect(this, &GadgetDatumAudioPlayer::slotAudioRequestReceived);
        // Other players pause; connected afterwards, so this player does not hear its own event.
        system->signalAudioEvent.send(System::AudioEventAudioStarted);
        system->signalAudioEvent.connect(this, &GadgetDatumAudioPlayer::slotAudioEvent);
    }
    // The queue is filled before the output starts, so that its first request finds samples. This
    // must follow the creation of the output, since readBytes does nothing without one.
    readBytes();
    m_output->start();
    showPlayButton(false);
}

// A null m_output is what the other methods take as not playing, so calling this twice is
// harmless. The event slot is disconnected here because startOutput connects it again with each
// new output.
void GadgetDatumAudioPlayer::closeOutput() {
    if (!m_output)
        return;
    if (System* system = internal::g_system)
        system->signalAudioEvent.disconnect(this, &GadgetDatumAudioPlayer::slotAudioEvent);
    m_output->stop();
    m_output = nullptr;
}

// Keeps the position, the decoder and the samples already decoded, so startOutput can resume
// without a gap.
void GadgetDatumAudioPlayer::pauseOutput() {
    closeOutput();
    showPlayButton(true);
}

// Rewinds as well as closing. The decoder goes along with the position because Opus decoding
// depends on the preceding frames, and the queue goes because it holds samples decoded from the
// old position.
void GadgetDatumAudioPlayer::stopOutput() {
    closeOutput();
    showPlayButton(true);
    m_readPosition = 0;
    m_playedSamples = 0;
    m_decoder = nullptr;
    m_queue = nullptr;
}

// Decodes frames from the note's file into the queue until enough is held ahead, the data
// downloaded so far is used up, or a frame fails. It runs once before the output starts and then
// as a deferred call after requests, so it checks again that everything still exists.
void GadgetDatumAudioPlayer::readBytes() {
    Datum* datum = m_note.get();
    if (!m_output || !m_queue || !m_decoder || !datum || !datum->ext->audioData || !datum->ext->audioInfo)
        return;
    DatumExtAudioData& data = *datum->ext->audioData;
    // Counted in bytes, like the queue's size: at a rate of 16000 this is 32000 bytes for each
    // unit of SecondsAhead.
    const uint64_t ahead = uint64_t(2 * SecondsAhead) * datum->ext->audioInfo->sampleRate;
    while (m_queue->getSizeInBytes() < ahead) {
        if (data.corrupted || m_readPosition >= data.totalBytes)
            break;
        // The position from before the read serves two purposes: it names the bad frame in the
        // log, and it shows whether the read advanced. A frame that leaves the position unchanged
        // would otherwise be decoded again and again.
        const uint32_t before = m_readPosition;
        unsigned position = m_readPosition;
        // A failed read marks the file bad itself.
        if (!data.readFrame(position, m_frameBuffer))
            break;
        m_readPosition = position;
        if (!m_decoder->decode(ConstByteSpan{m_frameBuffer.data(), m_frameBuffer.length()}, *m_queue) ||
            m_readPosition <= before) {
            QEN_LOG_WARNING << datum->asLogTag(false) << "audio frame at " << before << " does not decode";
            // endOnFinish sees this mark once the queue runs dry and stops the player instead of
            // waiting for more frames.
            data.corrupted = true;
            break;
        }
    }
}

// Copies queued samples into the output's buffer and leaves decoding and closing to deferred main
// thread calls, so the request itself does no file reading.
void GadgetDatumAudioPlayer::slotAudioRequestReceived(unsigned char* buffer, FormatID format,
                                                      unsigned samples) {
    if (!m_output || !buffer)
        return;
    stampChange();
    const int bits = util::getFormatSizeBits(format);
    const unsigned bytesPerSample = bits > 0 ? unsigned(bits) / 8 : 0;
    const unsigned wanted = samples * bytesPerSample;
    const unsigned copied = m_queue && bytesPerSample ? m_queue->getBytes(buffer, wanted) : 0;
    // Silence is not counted, so the time and the marker stand still when samples run short. With
    // 2 bytes per sample, a request for 480 samples that gets 600 of its 960 bytes counts 300
    // samples and zeroes the other 360 bytes.
    if (bytesPerSample)
        m_playedSamples += copied / bytesPerSample;
    System* system = internal::g_system;
    if (copied < wanted) {
        std::memset(buffer + copied, 0, wanted - copied);
        if (system)
            system->deferredMainThreadCall.add(this, &GadgetDatumAudioPlayer::endOnFinish);
    } else if (system) {
        system->deferredMainThreadCall.add(this, &GadgetDatumAudioPlayer::readBytes);
    }
}

// Decides what a short request meant: bad data, the end of the note, or a queue that was not
// refilled in time. Several such calls can be pending, so those that run after the output was
// closed return at once.
void GadgetDatumAudioPlayer::endOnFinish() {
    if (!m_output)
        return;
    Datum* datum = m_note.get();
    DatumExtAudioData* data = datum ? datum->ext->audioData.get() : nullptr;
    if (!data || data->corrupted) {
        stopOutput();
        return;
    }
    if (m_readPosition >= data->totalBytes) {
        const DatumExtAudioInfo* info = datum->ext->audioInfo.get();
        // Only a final note with all its frames present has really ended and is rewound. Otherwise
        // the player pauses at its position, so that play continues with the frames that arrive
        // later.
        if (datum->finalVersion && (!info || data->totalFrames >= info->totalFrames))
            stopOutput();
        else
            pauseOutput();
        return;
    }
    // Frames arrived after the last refill: decode them rather than play silence.
    if (System* system = internal::g_system)
        system->deferredMainThreadCall.add(this, &GadgetDatumAudioPlayer::readBytes);
}

void GadgetDatumAudioPlayer::slotAudioEvent(System::AudioEvent event) {
    if (event > System::AudioEventAudioStarted)
        return;
    // Deferred because pauseOutput disconnects this very slot, which should not happen while the
    // signal is still being sent.
    if (System* system = internal::g_system)
        system->deferredMainThreadCall.add(this, &GadgetDatumAudioPlayer::pauseOutput);
}

void GadgetDatumAudioPlayer::setTimeField() {
    const DatumExtAudioInfo* info = m_note ? m_note->ext->audioInfo.get() : nullptr;
    if (!info)
        return;
    // The played time while an output exists, else the note's full length, also when paused. At a
    // rate of 48000, 3600000 samples are 75 seconds, shown as 01:15.
    const uint32_t samples = m_output ? m_playedSamples : info->totalSamples;
    const unsigned seconds = info->sampleRate ? samples / info->sampleRate : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
    m_timeText->setText(text);
}

float GadgetDatumAudioPlayer::getDownloadFraction() const {
    const Datum* datum = m_note.get();
    const DatumExtAudioInfo* info = datum ? datum->ext->audioInfo.get() : nullptr;
    const DatumExtAudioData* data = datum ? datum->ext->audioData.get() : nullptr;
    if (!info || !data || info->totalFrames == 0)
        return 0.0f;
    // More frames can be present than the info announces, so the larger count divides: 30 of 120
    // frames give 0.25, and 130 of 120 give 1 rather than more.
    return float(data->totalFrames) / float(std::max(data->totalFrames, info->totalFrames));
}

// Looks the note up again before drawing, so newly arrived info and data show without any event.
// The time and the rectangles are updated even when the clip is empty; only the drawing is
// skipped.
void GadgetDatumAudioPlayer::onRender(Renderer* r) {
    if (m_noteGUID != GUID())
        lookUpNote();
    Gadget::onRender(r);
    setTimeField();
    const bool drawing = r && !r->isClipEmpty();
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;

    const float fraction = getDownloadFraction();
    m_downloadRect = m_trackRect;
    m_downloadRect.rightBottom.x = m_trackRect.leftTop.x + fraction * m_trackRect.width();
    if (drawing) {
        // One actor draws all the bars in turn, so bounds and colour are set before each use, and
        // the order puts the downloaded part over the track and the marker over both.
        m_barActor->m_bounds = m_trackRect;
        m_barActor->m_color = ColorPreset::Black;
        m_barActor->onRender(r);
        m_barActor->m_bounds = m_downloadRect;
        m_barActor->m_color = ColorPreset::White;
        m_barActor->onRender(r);
    }
    // The marker also stays while paused, at the place where play resumes; stopOutput zeroes the
    // count and so hides it.
    if (m_output || m_playedSamples != 0) {
        const DatumExtAudioInfo* info = m_note ? m_note->ext->audioInfo.get() : nullptr;
        float t = 0.0f;
        if (info && info->totalSamples)
            t = std::min(float(m_playedSamples) / float(info->totalSamples), 1.0f);
        // Interpolates along the track: for a track from 100 to 300, a quarter played gives 0.75 *
        // 100 + 0.25 * 300 = 150.
        const float x = (1.0f - t) * m_trackRect.leftTop.x + t * m_trackRect.rightBottom.x;
        const int b = theme ? theme->m_sizeB : 0;
        const float h = float(b / 2);
        const float m = (m_trackRect.leftTop.y + m_trackRect.rightBottom.y) / 2;
        m_markerRect = Rect{Float2(x - h, m - float(b)), Float2(x + h, m + float(b))};
        if (drawing) {
            m_barActor->m_bounds = m_markerRect;
            m_barActor->m_color = ColorPreset::White;
            m_barActor->onRender(r);
        }
    }
    if (m_output)
        stampChange();
    if (!drawing)
        return;
    if (m_playButton->isVisible()) {
        m_playButton->validateLayout();
        m_playButton->onRender(r);
    }
    m_speakerActor->onRender(r);
    m_timeText->onRender(r);
    if (m_noticeText->m_visible)
        m_noticeText->onRender(r);
}

void GadgetDatumAudioPlayer::onLayout() {
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    const int ai = theme ? theme->m_sizeA : 0;
    const int bi = theme ? theme->m_sizeB : 0;
    const float a = float(ai), b = float(bi);
    const float halfA = float(ai / 2), quarterB = float(bi / 4), eighthB = float(bi / 8);
    const Rect& bounds = m_layoutBounds;
    const float x0 = bounds.leftTop.x, y0 = bounds.leftTop.y;
    const float x1 = bounds.rightBottom.x;
    // The bubble grew by the notice: the player's own parts keep their places in the rest.
    const float notice = getNoticeHeight(x1 - x0);
    const float y1 = bounds.rightBottom.y - notice;
    // The line the button and the track are placed from, half of a below the middle of the area
    // without the notice. With y0 = 0, y1 = 100, a = 40 and b = 16 it is 70: the button spans 22
    // to 62 and the track 48 to 52.
    const float c = y0 + (y1 - y0) / 2 + halfA;
    const float xm = (x0 + x1) / 2;
    const auto box = [](float l, float t, float r, float btm) { return Rect{Float2(l, t), Float2(r, btm)}; };

    const Rect button = box(x0 + b, c - a - b / 2, x0 + a + b, c - b / 2);
    m_playButton->setBounds(button);
    m_pauseButton->setBounds(button);
    const float trackBottom = c - a / 2 + eighthB;
    m_trackRect = box(x0 + a + 3 * b, trackBottom - quarterB, x1 - b, trackBottom);
    m_speakerActor->m_bounds = box(xm - b - halfA, y0 + b, xm - b, y0 + b + halfA);
    m_timeText->setBounds(box(xm + b, y0 + b, xm + b + halfA, y0 + b + halfA));
    // Under the track, where the bubble's author line (one small line over 1.5 b) was before
    // the bubble grew.
    const float noticeBottom = bounds.rightBottom.y - 1.5f * b - m_noticeText->getLineHeight();
    m_noticeText->setBounds(box(m_trackRect.leftTop.x, noticeBottom - notice, x1 - b, noticeBottom));
}

} // namespace qen
