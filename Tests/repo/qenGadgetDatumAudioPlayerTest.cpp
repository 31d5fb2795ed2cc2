// The audio-note player: the duration before playing, the elapsed samples while playing and the
// duration again after a pause that keeps the position; the end of a complete note stops and
// rewinds; a second player or the recorder starting pauses a player at the next drain; a note
// still arriving plays what is there, pauses at its end and continues from there, and frames that
// arrive while it plays are decoded rather than played as silence; the download fraction; notes
// from other users that are broken (a frame that does not decode, counts beyond the file, a
// sample rate of 0) and a missing output never crash it; without a speaker the player says so in
// a notice under its track, for which its bubble grows, and a later press with one plays.
#include "repo/qenGadgetDatumAudioPlayer.h"

#include "repo/qenAudioNoteFixtures.h"
#include "repo/qenGadgetDatumAudioRecorder.h"
#include "repo/qenRecordBytes.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::GadgetDatumAudioPlayer;
using qen::GUID;
using qen::SmartPointer;
using qen::System;
using qen::test::AudioDevices;
using qen::test::NoteFrameSamples;

const GUID User = qen::test::guidOf(0x42, 0x17);

bool same(const qen::Rect& a, const qen::Rect& b) {
    return a.leftTop.x == b.leftTop.x && a.leftTop.y == b.leftTop.y && a.rightBottom.x == b.rightBottom.x &&
           a.rightBottom.y == b.rightBottom.y;
}

class GadgetDatumAudioPlayerTest : public qen::test::AudioNoteTest {
protected:
    SmartPointer<GadgetDatumAudioPlayer> playerOf(Datum* note) {
        return SmartPointer<GadgetDatumAudioPlayer>(
            new GadgetDatumAudioPlayer(note->datumGUID, repository.get(), User));
    }
    // Asks the output for samples until the queue runs short, then lets the main queue decide.
    // The samples that came from the queue.
    uint64_t playToShortRun(GadgetDatumAudioPlayer& player) {
        const uint32_t before = player.getPlayedSamples();
        for (int i = 0; i < 1000 && player.isPlaying(); ++i) {
            const uint32_t had = player.getPlayedSamples();
            output()->request(1600);
            if (player.getPlayedSamples() - had < 1600)
                break;
            step();
        }
        const uint64_t played = player.getPlayedSamples() - before;
        step();
        return played;
    }
};

TEST_F(GadgetDatumAudioPlayerTest, ShowsTheDurationThenTheElapsedTimeAndKeepsThePositionOverAPause) {
    Datum* note = makeNote(95 * 50, 0, true);
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
    EXPECT_STREQ(player->getDynamicClassName(), "GadgetDatumAudioPlayer");
    EXPECT_EQ(player->getTimeText(), "00:00");
    EXPECT_EQ(player->acquireDatum(false), note);
    player->setTimeField();
    EXPECT_EQ(player->getTimeText(), "01:35");
    EXPECT_TRUE(player->getPlayButton()->isActive());

    player->startOutput();
    ASSERT_TRUE(player->isPlaying());
    ASSERT_NE(output(), nullptr);
    EXPECT_TRUE(output()->running);
    EXPECT_EQ(output()->m_parameters.format, 103);
    EXPECT_EQ(output()->m_parameters.sampleRate, 16000);
    EXPECT_FALSE(player->getPlayButton()->isActive());
    EXPECT_TRUE(player->getPauseButton()->isActive());
    EXPECT_EQ(std::count(note->datumUsers.begin(), note->datumUsers.end(), player.get()), 1);
    EXPECT_EQ(player->getNoticeText(), "");
    EXPECT_FLOAT_EQ(player->getNoticeHeight(400), 0.0f);
    player->setTimeField();
    EXPECT_EQ(player->getTimeText(), "00:00");

    const std::vector<int16_t> first = output()->request(16000);
    EXPECT_EQ(player->getPlayedSamples(), 16000u);
    // Decoded samples, not silence.
    EXPECT_GT(*std::max_element(first.begin() + 1600, first.end()), 5000);
    player->setTimeField();
    EXPECT_EQ(player->getTimeText(), "00:01");
    step();
    output()->request(8000);
    player->setTimeField();
    EXPECT_EQ(player->getTimeText(), "00:01");

    const uint32_t position = player->getReadPosition();
    player->getPauseButton()->signalClicked.send();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->getPlayedSamples(), 24000u);
    EXPECT_EQ(player->getReadPosition(), position);
    player->setTimeField();
    EXPECT_EQ(player->getTimeText(), "01:35");
    EXPECT_TRUE(player->getPlayButton()->isActive());
    // The marker stays at the paused position.
    player->onRender(nullptr);
    const float x = (player->getMarkerRect().leftTop.x + player->getMarkerRect().rightBottom.x) / 2;
    const qen::Rect& track = player->getTrackRect();
    EXPECT_FLOAT_EQ(x, track.leftTop.x + 24000.0f / (95 * 16000) * track.width());
}

TEST_F(GadgetDatumAudioPlayerTest, TheEndOfACompleteNoteStopsAndRewinds) {
    Datum* note = makeNote(100, 0, true);
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
    player->startOutput();
    EXPECT_EQ(playToShortRun(*player), 100u * NoteFrameSamples);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->getReadPosition(), 0u);
    EXPECT_EQ(player->getPlayedSamples(), 0u);
    player->setTimeField();
    EXPECT_EQ(player->getTimeText(), "00:02");
    EXPECT_TRUE(player->getPlayButton()->isActive());
    // And it plays again from the start.
    player->startOutput();
    EXPECT_EQ(playToShortRun(*player), 100u * NoteFrameSamples);
}

TEST_F(GadgetDatumAudioPlayerTest, ASecondPlayerOrTheRecorderPausesAPlayerAtTheNextDrain) {
    Datum* note = makeNote(100, 0, true);
    SmartPointer<GadgetDatumAudioPlayer> first = playerOf(note);
    SmartPointer<GadgetDatumAudioPlayer> second = playerOf(note);
    first->startOutput();
    second->startOutput();
    EXPECT_TRUE(first->isPlaying());
    EXPECT_TRUE(second->isPlaying());
    step();
    EXPECT_FALSE(first->isPlaying());
    EXPECT_TRUE(second->isPlaying());

    SmartPointer<qen::GadgetDatumAudioRecorder> recorder(new qen::GadgetDatumAudioRecorder(repository.get()));
    recorder->slotOpenMicrophone();
    EXPECT_TRUE(second->isPlaying());
    step();
    EXPECT_FALSE(second->isPlaying());
    EXPECT_TRUE(recorder->isInputOpen());
}

TEST_F(GadgetDatumAudioPlayerTest, AudioEventsPauseAndTheBackgroundStopsAndRewinds) {
    Datum* note = makeNote(100, 0, true);
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
    const struct {
        System::AudioEvent event;
        bool pauses;
    } rows[] = {{System::AudioEventIncomingCall, true},
                {System::AudioEventRouteChanged, true},
                {System::AudioEventAudioStarted, true},
                {System::AudioEvent(3), false}};
    for (const auto& row : rows) {
        player->startOutput();
        output()->request(320);
        system().signalAudioEvent.send(row.event);
        EXPECT_TRUE(player->isPlaying()) << int(row.event);
        step();
        EXPECT_EQ(player->isPlaying(), !row.pauses) << int(row.event);
        EXPECT_NE(player->getPlayedSamples(), 0u) << int(row.event);
    }
    player->startOutput();
    system().signalApplicationDeactivated.send();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->getPlayedSamples(), 0u);
    EXPECT_EQ(player->getReadPosition(), 0u);
}

TEST_F(GadgetDatumAudioPlayerTest, ANoteStillArrivingPlaysWhatIsThereAndContinuesFromThere) {
    Datum* note = makeNote(40, 100, false);
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
    player->startOutput();
    EXPECT_EQ(note->downloadDataUserGUID, User);
    EXPECT_FLOAT_EQ(player->getDownloadFraction(), 0.4f);
    EXPECT_EQ(playToShortRun(*player), 40u * NoteFrameSamples);
    // Paused, not stopped: the position stays at the end of the frames there are.
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->getReadPosition(), note->ext->audioData->totalBytes);
    EXPECT_EQ(player->getPlayedSamples(), 40u * NoteFrameSamples);

    appendFrames(note, 60);
    note->finalVersion = true;
    EXPECT_FLOAT_EQ(player->getDownloadFraction(), 1.0f);
    player->startOutput();
    EXPECT_EQ(playToShortRun(*player), 60u * NoteFrameSamples);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->getReadPosition(), 0u);
}

TEST_F(GadgetDatumAudioPlayerTest, FramesArrivingWhilePlayingAreDecodedNotPlayedAsSilence) {
    Datum* note = makeNote(40, 100, false);
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
    player->startOutput();
    appendFrames(note, 60);
    // The queue runs short while the new frames wait behind the read position.
    output()->request(41 * NoteFrameSamples);
    step();
    step();
    EXPECT_TRUE(player->isPlaying());
    const std::vector<int16_t> next = output()->request(20 * NoteFrameSamples);
    EXPECT_EQ(player->getPlayedSamples(), 60u * NoteFrameSamples);
    EXPECT_GT(*std::max_element(next.begin(), next.end()), 5000);
}

TEST_F(GadgetDatumAudioPlayerTest, TheDownloadFractionFollowsTheFramesOnTheDevice) {
    const struct {
        unsigned frames;
        unsigned totalFrames;
        float fraction;
    } rows[] = {{0, 0, 0.0f}, {40, 100, 0.4f}, {100, 100, 1.0f}, {3, 1000000, 3e-6f}};
    for (const auto& row : rows) {
        Datum* note = makeNote(row.frames, row.totalFrames, true);
        if (row.totalFrames == 0)
            note->ext->audioInfo->totalFrames = 0;
        SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
        player->acquireDatum(false);
        EXPECT_FLOAT_EQ(player->getDownloadFraction(), row.fraction) << row.frames;
        player->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(400, 100)});
        player->validateLayout();
        player->onRender(nullptr);
        const qen::Rect& track = player->getTrackRect();
        EXPECT_FLOAT_EQ(player->getDownloadRect().rightBottom.x,
                        track.leftTop.x + row.fraction * track.width());
    }
    // No note at all: nothing to show.
    SmartPointer<GadgetDatumAudioPlayer> none(new GadgetDatumAudioPlayer(GUID(), repository.get(), User));
    EXPECT_EQ(none->acquireDatum(true), nullptr);
    EXPECT_FLOAT_EQ(none->getDownloadFraction(), 0.0f);
}

TEST_F(GadgetDatumAudioPlayerTest, CountsBeyondTheFilePlayWhatIsThere) {
    Datum* note = makeNote(3, 1000000, true);
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
    player->startOutput();
    EXPECT_EQ(playToShortRun(*player), 3u * NoteFrameSamples);
    // Frames are still missing: paused at the end of what there is.
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->getPlayedSamples(), 3u * NoteFrameSamples);
}

TEST_F(GadgetDatumAudioPlayerTest, AFrameThatDoesNotDecodeStopsThePlayer) {
    Datum* note = makeNote(10, 0, true);
    const std::string garbage(40, '\xFF');
    ASSERT_TRUE(note->ext->audioData->appendFrame(
        {reinterpret_cast<const unsigned char*>(garbage.data()), uint32_t(garbage.size())}));
    appendFrames(note, 10);
    note->ext->audioInfo->totalFrames = note->ext->audioData->totalFrames;
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
    qen::test::LogCapture log;
    player->startOutput();
    EXPECT_TRUE(note->ext->audioData->corrupted);
    EXPECT_EQ(playToShortRun(*player), 10u * NoteFrameSamples);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->getReadPosition(), 0u);
    // The note is named by its GUID only: neither its file nor its bytes reach the log.
    const std::string& text = log.text();
    EXPECT_NE(text.find(note->datumGUID.toString().c_str()), std::string::npos);
    EXPECT_EQ(text.find(note->ext->audioData->cacheFilePath.c_str()), std::string::npos);
    EXPECT_EQ(text.find("FFFFFFFF"), std::string::npos);
    EXPECT_EQ(text.find("ffffffff"), std::string::npos);
}

TEST_F(GadgetDatumAudioPlayerTest, NothingPlaysWithoutARateFramesOrAnOutput) {
    Datum* silent = makeNote(10, 0, true);
    silent->ext->audioInfo->sampleRate = 0;
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(silent);
    player->startOutput();
    EXPECT_FALSE(player->isPlaying());
    player->setTimeField();
    EXPECT_EQ(player->getTimeText(), "00:00");
    // Nothing to play is no fault of the speaker.
    EXPECT_EQ(player->getNoticeText(), "");

    Datum* empty = makeNote(0, 10, false);
    player = playerOf(empty);
    player->startOutput();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->getNoticeText(), "");

    Datum* note = makeNote(10, 0, true);
    AudioDevices::outputAvailable = false;
    player = playerOf(note);
    player->startOutput();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(player->getPlayButton()->isActive());
    EXPECT_EQ(AudioDevices::outputsMade, 0);
    EXPECT_FALSE(system().signalAudioEvent.isConnected());
}

TEST_F(GadgetDatumAudioPlayerTest, ANoteWithoutDescriptionIsAskedForAndTheUserLeavesWithThePlayer) {
    Datum* note = repository->createDatum();
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
    player->onRender(nullptr);
    EXPECT_EQ(note->downloadMetaUserGUID, User);
    player->startOutput();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(std::count(note->datumUsers.begin(), note->datumUsers.end(), player.get()), 1);
    player = nullptr;
    EXPECT_TRUE(note->datumUsers.empty());
}

} // namespace

namespace {

// The bubble's parts with a = 40 and b = 10 in bounds (0, 0)-(400, 100): c = 50 + 20 = 70.
TEST_F(GadgetDatumAudioPlayerTest, TheBubbleIsLaidOutFromTheThemeSizes) {
    system().getTheme()->m_sizeA = 40;
    system().getTheme()->m_sizeB = 10;
    Datum* note = makeNote(10, 0, true);
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
    player->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(400, 100)});
    player->validateLayout();
    const qen::Rect& play = player->getPlayButton()->getBounds();
    EXPECT_FLOAT_EQ(play.leftTop.x, 10);
    EXPECT_FLOAT_EQ(play.leftTop.y, 25);
    EXPECT_FLOAT_EQ(play.rightBottom.x, 50);
    EXPECT_FLOAT_EQ(play.rightBottom.y, 65);
    const qen::Rect& track = player->getTrackRect();
    EXPECT_FLOAT_EQ(track.leftTop.x, 70);
    EXPECT_FLOAT_EQ(track.rightBottom.x, 390);
    // The middle of the bounds plus b / 8, b / 4 high.
    EXPECT_FLOAT_EQ(track.rightBottom.y, 51);
    EXPECT_FLOAT_EQ(track.leftTop.y, 49);
}

// A desktop without a speaker: the play button says so in words instead of doing nothing, and
// plays nothing; the notice wraps under the track above the bubble's author line (the bubble grows
// by its height, the player's own parts stay where they were) and goes once a press finds a
// speaker, which plays as ever.
TEST_F(GadgetDatumAudioPlayerTest, WithoutASpeakerThePlayButtonSaysSoAndAFoundOnePlays) {
    qen::test::setWidgetTheme(system().getTheme());
    qen::test::useTestTextFont(system().getTheme());
    const char* words = "No speaker was found: voice messages cannot be played without one.";
    qen::Object::setTr("speaker-not-found", words);
    Datum* note = makeNote(10, 0, true);
    SmartPointer<GadgetDatumAudioPlayer> player = playerOf(note);
    const qen::Rect bubble{qen::Float2(0, 0), qen::Float2(320, 80)};
    player->setBounds(bubble);
    player->validateLayout();
    const qen::Rect track = player->getTrackRect();
    const qen::Rect play = player->getPlayButton()->getBounds();

    // A listener of bit 2 (the bubble) is told that the height changed.
    SmartPointer<qen::Gadget> holder(new qen::Gadget());
    holder->enableRelayoutOn(2, player.get());
    holder->validateLayout();
    AudioDevices::outputAvailable = false;
    player->getPlayButton()->signalClicked.send();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(player->getPlayButton()->isActive());
    EXPECT_FALSE(system().signalAudioEvent.isConnected());
    EXPECT_EQ(player->getNoticeText(), words);
    EXPECT_TRUE(player->getNoticeActor()->m_visible);
    EXPECT_TRUE(holder->m_layoutDirty);

    // 20 pixels a line, wrapped within the track's 248: more than one line.
    const float height = player->getNoticeHeight(320);
    EXPECT_GE(height, 40.0f);
    EXPECT_FLOAT_EQ(std::fmod(height, 20.0f), 0.0f);
    player->setBounds(qen::Rect{bubble.leftTop, bubble.rightBottom + qen::Float2(0, height)});
    player->validateLayout();
    EXPECT_TRUE(same(player->getTrackRect(), track));
    EXPECT_TRUE(same(player->getPlayButton()->getBounds(), play));
    const qen::Rect& notice = player->getNoticeActor()->m_bounds;
    EXPECT_FLOAT_EQ(notice.leftTop.x, track.leftTop.x);
    EXPECT_FLOAT_EQ(notice.rightBottom.x, track.rightBottom.x);
    EXPECT_GE(notice.leftTop.y, track.rightBottom.y);
    // Ends a small line and 1.5 b above the grown bottom: the author line's place.
    EXPECT_FLOAT_EQ(notice.rightBottom.y, 80 + height - 12 - 20);
    EXPECT_FLOAT_EQ(notice.height(), height);
    EXPECT_LE(player->getNoticeActor()->getActualSize().x, notice.width());

    // A speaker plugged in: the next press plays and the notice goes.
    holder->validateLayout();
    AudioDevices::outputAvailable = true;
    player->getPlayButton()->signalClicked.send();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->getNoticeText(), "");
    EXPECT_FLOAT_EQ(player->getNoticeHeight(320), 0.0f);
    EXPECT_TRUE(holder->m_layoutDirty);
    const std::vector<int16_t> samples = output()->request(10 * NoteFrameSamples);
    EXPECT_GT(*std::max_element(samples.begin() + 1600, samples.end()), 5000);
    qen::Object::setTr("speaker-not-found", nullptr);
}

} // namespace
