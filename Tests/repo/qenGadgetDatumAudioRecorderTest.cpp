// The audio-note recorder: opening makes a new, not final note for the signed-in user and the
// inbox hears of it once its microphone runs (never when the permission or the device is
// missing); the microphone's samples become 20 ms Opus frames in the note's file whose counts
// follow frame by frame and whose decoded pitch is the microphone's; pausing keeps the note and
// its encoder (a part-frame carries over), closing drops them; calls and route changes pause at
// the next drain, another player's start does not, going to the background pauses; cancel, back,
// a sign-in change and send finish the note as final, and only send announces it; the mark blinks
// only while recording; recorded frames keep the panel drawn after a late step; an open panel
// keeps touches from what lies below.
#include "repo/qenGadgetDatumAudioRecorder.h"

#include "core/system/qenTouchState.h"
#include "core/types/qenBuffer.h"
#include "repo/qenAudioNoteFixtures.h"
#include "repo/qenRecordBytes.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qen::AuthenticationCode;
using qen::Datum;
using qen::GadgetDatumAudioRecorder;
using qen::GUID;
using qen::SmartPointer;
using qen::System;
using qen::test::AudioDevices;

GUID userGUID() {
    return qen::test::guidOf(0x42, 0x17);
}

class GadgetDatumAudioRecorderTest : public qen::test::AudioNoteTest {
protected:
    void SetUp() override {
        AudioNoteTest::SetUp();
        recorder = new GadgetDatumAudioRecorder(repository.get());
        recorder->updateLocalUserGuid(userGUID());
        recorder->signalSendEmptyAudioMessage.connect([this](const GUID& guid) { started.push_back(guid); });
        recorder->signalSendAudioMessage.connect([this](const GUID& guid) {
            sent.push_back(guid);
            // Sent before the note is finished.
            sentWhileHeld = recorder->getRecording() != nullptr && !recorder->getRecording()->finalVersion;
        });
        recorder->signalUserMessage.connect([this](AuthenticationCode code, const char* text) {
            messages.push_back(std::to_string(int(code)) + " " + text);
        });
    }
    void TearDown() override {
        recorder = nullptr;
        AudioNoteTest::TearDown();
    }

    // Decoded samples of every frame of the note's file, read back and given to libopus.
    std::vector<int16_t> decodeNote(Datum* note) {
        std::vector<int16_t> all;
        int error = 0;
        OpusDecoder* decoder = opus_decoder_create(qen::test::NoteRate, 1, &error);
        EXPECT_EQ(error, OPUS_OK);
        unsigned position = 0;
        qen::Buffer frame;
        std::vector<int16_t> pcm(5760);
        while (position < note->ext->audioData->totalBytes) {
            if (!note->ext->audioData->readFrame(position, frame)) {
                ADD_FAILURE() << "frame at " << position << " does not read";
                break;
            }
            const int n =
                opus_decode(decoder, frame.data(), int(frame.length()), pcm.data(), int(pcm.size()), 0);
            EXPECT_GT(n, 0);
            all.insert(all.end(), pcm.begin(), pcm.begin() + std::max(n, 0));
        }
        opus_decoder_destroy(decoder);
        return all;
    }

    SmartPointer<GadgetDatumAudioRecorder> recorder;
    std::vector<GUID> started;
    std::vector<GUID> sent;
    std::vector<std::string> messages;
    bool sentWhileHeld = false;
};

TEST_F(GadgetDatumAudioRecorderTest, OpeningMakesANewNoteOfTheLocalUserAndRecords) {
    EXPECT_STREQ(recorder->getDynamicClassName(), "GadgetDatumAudioRecorder");
    EXPECT_FALSE(recorder->isActive());
    EXPECT_FALSE(recorder->DatumUser_isRecording());
    EXPECT_EQ(recorder->getTimeText(), "");

    recorder->slotOpenMicrophone();
    Datum* note = recorder->getRecording();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(repository->getDatum(note->datumGUID), note);
    ASSERT_NE(note->ext->audioInfo, nullptr);
    ASSERT_NE(note->ext->audioData, nullptr);
    EXPECT_EQ(note->ext->audioInfo->sampleRate, 16000u);
    EXPECT_EQ(note->ext->audioInfo->compressionFormat, 407);
    EXPECT_EQ(note->ext->audioInfo->totalFrames + note->ext->audioInfo->totalSamples +
                  note->ext->audioInfo->totalBytes,
              0u);
    EXPECT_TRUE(note->hasAccess(userGUID()));
    EXPECT_EQ(note->uploadMetaUserGUID, userGUID());
    EXPECT_EQ(note->uploadDataUserGUID, userGUID());
    EXPECT_FALSE(note->finalVersion);
    EXPECT_TRUE(note->storeUpdatePending);
    EXPECT_EQ(std::count(note->datumUsers.begin(), note->datumUsers.end(), recorder.get()), 1);
    EXPECT_TRUE(recorder->DatumUser_isRecording());

    EXPECT_TRUE(recorder->isActive());
    EXPECT_TRUE(recorder->isInputOpen());
    ASSERT_NE(input(), nullptr);
    EXPECT_TRUE(input()->running);
    EXPECT_EQ(input()->m_parameters.format, 103);
    EXPECT_EQ(input()->m_parameters.sampleRate, 16000);
    EXPECT_FALSE(recorder->getRecordButton()->isActive());
    EXPECT_TRUE(recorder->getPauseButton()->isActive());
    EXPECT_EQ(AudioDevices::idleTimer, std::vector<bool>{false});
    EXPECT_EQ(started, std::vector<GUID>{note->datumGUID});
    EXPECT_TRUE(messages.empty());
}

TEST_F(GadgetDatumAudioRecorderTest, ThreeSecondsBecome150FramesOfTheMicrophonesPitch) {
    recorder->slotOpenMicrophone();
    Datum* note = recorder->getRecording();
    input()->sendSine(48000);
    // The encoder works in the main queue's drain, not inside the device's callback.
    EXPECT_EQ(note->ext->audioData->totalFrames, 0u);
    const int32_t version = note->version;
    step();

    const qen::DatumExtAudioInfo& info = *note->ext->audioInfo;
    const qen::DatumExtAudioData& data = *note->ext->audioData;
    EXPECT_EQ(data.totalFrames, 150u);
    EXPECT_EQ(info.totalFrames, data.totalFrames);
    EXPECT_EQ(info.totalBytes, data.totalBytes);
    EXPECT_GT(data.totalBytes, 150u * 8);
    EXPECT_EQ(info.totalSamples, 48000u);
    EXPECT_EQ(note->version, version + 150);
    EXPECT_FALSE(note->finalVersion);
    recorder->setTimeField();
    EXPECT_EQ(recorder->getTimeText(), "00:03");

    const std::vector<int16_t> decoded = decodeNote(note);
    ASSERT_EQ(decoded.size(), 48000u);
    EXPECT_NEAR(qen::test::zeroCrossingHertz(decoded, 1600), 440.0, 5.0);
}

TEST_F(GadgetDatumAudioRecorderTest, TheTimeTextIsMinutesAndSecondsOfTheSamples) {
    recorder->slotOpenMicrophone();
    const struct {
        uint32_t samples;
        const char* text;
    } rows[] = {
        {0, "00:00"}, {15999, "00:00"}, {48000, "00:03"}, {984000, "01:01"}, {16000u * 3600, "60:00"}};
    for (const auto& row : rows) {
        recorder->getRecording()->ext->audioInfo->totalSamples = row.samples;
        recorder->setTimeField();
        EXPECT_EQ(recorder->getTimeText(), row.text) << row.samples;
    }
    recorder->slotCloseMicrophone();
    recorder->setTimeField();
    EXPECT_EQ(recorder->getTimeText(), "");
}

TEST_F(GadgetDatumAudioRecorderTest, PausingKeepsTheNoteAndItsEncoderClosingDropsThem) {
    recorder->slotOpenMicrophone();
    Datum* note = recorder->getRecording();
    // 1000 samples: three frames and 40 samples of a fourth.
    input()->sendSine(1000);
    recorder->pauseInput();
    EXPECT_FALSE(recorder->isInputOpen());
    EXPECT_TRUE(recorder->getRecordButton()->isActive());
    EXPECT_FALSE(recorder->getPauseButton()->isActive());
    EXPECT_TRUE(recorder->isActive());
    step();
    EXPECT_EQ(note->ext->audioData->totalFrames, 3u);

    recorder->slotRestartRecording();
    EXPECT_EQ(recorder->getRecording(), note);
    EXPECT_EQ(AudioDevices::inputsMade, 2);
    input()->sendSine(280);
    step();
    // The 40 samples kept by the encoder complete the fourth frame.
    EXPECT_EQ(note->ext->audioData->totalFrames, 4u);
    EXPECT_EQ(note->ext->audioInfo->totalSamples, 1280u);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(AudioDevices::idleTimer, (std::vector<bool>{false, true, false}));

    // A new note starts with a new encoder: the part-frame of the closed one is gone.
    input()->sendSine(100);
    recorder->slotCloseMicrophone();
    recorder->slotOpenMicrophone();
    input()->sendSine(220);
    step();
    EXPECT_NE(recorder->getRecording(), note);
    EXPECT_EQ(recorder->getRecording()->ext->audioData->totalFrames, 0u);
    EXPECT_EQ(started.size(), 2u);
}

TEST_F(GadgetDatumAudioRecorderTest, CallsAndRouteChangesPauseAtTheNextDrainOtherAudioDoesNot) {
    const struct {
        System::AudioEvent event;
        bool pauses;
    } rows[] = {{System::AudioEventIncomingCall, true},
                {System::AudioEventRouteChanged, true},
                {System::AudioEventAudioStarted, false},
                {System::AudioEvent(3), false}};
    for (const auto& row : rows) {
        recorder->slotOpenMicrophone();
        system().signalAudioEvent.send(row.event);
        EXPECT_TRUE(recorder->isInputOpen()) << int(row.event);
        step();
        EXPECT_EQ(recorder->isInputOpen(), !row.pauses) << int(row.event);
        EXPECT_TRUE(recorder->isActive()) << int(row.event);
        EXPECT_NE(recorder->getRecording(), nullptr);
        recorder->slotCloseMicrophone();
    }

    recorder->slotOpenMicrophone();
    system().signalApplicationDeactivated.send();
    EXPECT_FALSE(recorder->isInputOpen());
    EXPECT_TRUE(recorder->isActive());
    EXPECT_TRUE(recorder->getRecordButton()->isActive());
    // A paused recorder no longer listens: nothing is left to pause.
    EXPECT_FALSE(system().signalAudioEvent.isConnected());
}

TEST_F(GadgetDatumAudioRecorderTest, EveryWayOutFinishesTheNoteAndOnlySendAnnouncesIt) {
    const struct {
        const char* name;
        void (*close)(GadgetDatumAudioRecorder*);
        bool announced;
    } rows[] = {
        {"cancel", [](GadgetDatumAudioRecorder* r) { r->getCancelButton()->signalClicked.send(); }, false},
        {"back", [](GadgetDatumAudioRecorder* r) { r->onBack(); }, false},
        {"sign-in change", [](GadgetDatumAudioRecorder* r) { r->slotCloseMicrophone(); }, false},
        {"send", [](GadgetDatumAudioRecorder* r) { r->getSendButton()->signalClicked.send(); }, true},
    };
    for (const auto& row : rows) {
        sent.clear();
        sentWhileHeld = false;
        recorder->slotOpenMicrophone();
        SmartPointer<Datum> note = recorder->getRecording();
        input()->sendSine(3200);
        step();
        const int32_t version = note->version;
        const int stopsBefore = qen::test::TestAudioInput::stops;
        row.close(recorder.get());
        EXPECT_EQ(note->version, version + 1) << row.name;
        EXPECT_TRUE(note->finalVersion) << row.name;
        EXPECT_EQ(std::count(note->datumUsers.begin(), note->datumUsers.end(), recorder.get()), 0)
            << row.name;
        EXPECT_EQ(recorder->getRecording(), nullptr) << row.name;
        EXPECT_FALSE(recorder->DatumUser_isRecording()) << row.name;
        EXPECT_FALSE(recorder->isInputOpen()) << row.name;
        // Stopped, then released.
        EXPECT_EQ(qen::test::TestAudioInput::stops, stopsBefore + 1) << row.name;
        EXPECT_EQ(input(), nullptr) << row.name;
        EXPECT_FALSE(recorder->isActive()) << row.name;
        EXPECT_EQ(AudioDevices::idleTimer.back(), true) << row.name;
        // The recorded frames stay: a cancelled note is a complete note.
        EXPECT_EQ(note->ext->audioData->totalFrames, 10u) << row.name;
        EXPECT_TRUE(note->isLocalComplete()) << row.name;
        EXPECT_EQ(sent.size(), row.announced ? 1u : 0u) << row.name;
        if (row.announced) {
            EXPECT_EQ(sent[0], note->datumGUID);
            EXPECT_TRUE(sentWhileHeld);
        }
    }
}

TEST_F(GadgetDatumAudioRecorderTest, TheMarkBlinksWhileRecordingAndNeverWhilePaused) {
    recorder->slotOpenMicrophone();
    const struct {
        uint64_t ms;
        bool visible;
    } rows[] = {{5000, true}, {5119, true}, {5120, false}, {6143, false}, {6144, true}, {7168, false}};
    for (const auto& row : rows) {
        readClock(row.ms);
        system().changeStamp = 0;
        recorder->onRender(nullptr);
        EXPECT_EQ(recorder->isRecordingMarkVisible(), row.visible) << row.ms;
        // No idle frames while recording.
        EXPECT_EQ(system().changeStamp, uint32_t(row.ms)) << row.ms;
    }
    recorder->pauseInput();
    for (const auto& row : rows) {
        readClock(row.ms + 10000);
        system().changeStamp = 0;
        recorder->onRender(nullptr);
        EXPECT_FALSE(recorder->isRecordingMarkVisible()) << row.ms;
        EXPECT_EQ(system().changeStamp, 0u);
    }
}

// A step that comes late (a loaded machine) finds the last drawn frame's stamp too old to draw
// another; the frames recorded in it stamp the change, or the time shown would stand still while
// the recording goes on.
TEST_F(GadgetDatumAudioRecorderTest, FramesRecordedAfterALateStepBringTheNextFrame) {
    recorder->slotOpenMicrophone();
    recorder->onRender(nullptr);
    ASSERT_EQ(system().changeStamp, uint32_t(now));
    now += 5000;
    input()->sendSine(1600);
    step();
    EXPECT_EQ(recorder->getRecording()->ext->audioInfo->totalSamples, 1600u);
    EXPECT_EQ(system().changeStamp, uint32_t(now));

    // Paused, nothing more arrives and nothing keeps the frames coming.
    recorder->pauseInput();
    const uint32_t paused = system().changeStamp;
    now += 5000;
    step();
    EXPECT_EQ(system().changeStamp, paused);
}

// A refused permission asks for it; a microphone that is not there says so, never asking for a
// permission that cannot help. Either way nothing is announced or recorded.
TEST_F(GadgetDatumAudioRecorderTest, AMissingPermissionOrMicrophoneAnnouncesNothing) {
    for (const bool permissionMissing : {true, false}) {
        AudioDevices::permission = !permissionMissing;
        AudioDevices::inputAvailable = permissionMissing;
        messages.clear();
        recorder->slotOpenMicrophone();
        const char* told = permissionMissing ? "give-record-permission" : "microphone-not-found";
        EXPECT_EQ(messages, std::vector<std::string>{std::string("0 ") + qen::Object::tr(told)})
            << permissionMissing;
        EXPECT_FALSE(recorder->isInputOpen());
        EXPECT_TRUE(recorder->isActive());
        EXPECT_TRUE(recorder->getRecordButton()->isActive());
        EXPECT_FALSE(recorder->getPauseButton()->isActive());
        EXPECT_TRUE(started.empty());
        EXPECT_TRUE(AudioDevices::idleTimer.empty());
        EXPECT_FALSE(system().signalAudioEvent.isConnected());

        // Granted later, the record button starts the note and announces it once.
        AudioDevices::permission = AudioDevices::inputAvailable = true;
        recorder->getRecordButton()->signalClicked.send();
        EXPECT_TRUE(recorder->isInputOpen());
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], recorder->getRecording()->datumGUID);
        recorder->slotCloseMicrophone();
        started.clear();
        AudioDevices::idleTimer.clear();
    }
}

TEST_F(GadgetDatumAudioRecorderTest, ARecorderThatDiesLeavesTheNotesUsers) {
    recorder->slotOpenMicrophone();
    SmartPointer<Datum> note = recorder->getRecording();
    recorder = nullptr;
    EXPECT_TRUE(note->datumUsers.empty());
    // The repository can still ask the note's users whether the note is recorded into.
    repository->sendSyncRequests({});
    EXPECT_TRUE(note->finalVersion);
}

// A gadget below the panel that takes every touch that begins anywhere.
class TouchCatcher : public qen::Gadget {
public:
    void onTouch(qen::TouchState* t) override {
        while (t->acquireBegin(this, true))
            ++caught;
    }
    int caught = 0;
};

TEST_F(GadgetDatumAudioRecorderTest, AnOpenPanelKeepsTouchesFromWhatLiesBelow) {
    SmartPointer<qen::Gadget> root(new qen::Gadget());
    SmartPointer<TouchCatcher> catcher(new TouchCatcher());
    root->insertChild(catcher.get());
    recorder->setLayer(11);
    root->insertChild(recorder.get());
    SmartPointer<qen::Gadget> microphone(new qen::Gadget());
    microphone->setBounds(qen::Rect{qen::Float2(100, 500), qen::Float2(140, 540)});
    recorder->trackGadget(microphone.get());
    root->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(800, 600)});
    qen::test::TouchDriver touches;

    // Closed: the touch reaches the catcher.
    touches.pass(root.get(), {{1, qen::Float2(20, 20)}});
    touches.pass(root.get(), {});
    EXPECT_EQ(catcher->caught, 1);

    recorder->slotOpenMicrophone();
    step();
    touches.pass(root.get(), {{2, qen::Float2(20, 20)}});
    touches.pass(root.get(), {});
    touches.pass(root.get(), {{3, qen::Float2(400, 300)}});
    touches.pass(root.get(), {});
    EXPECT_EQ(catcher->caught, 1);
    EXPECT_TRUE(recorder->isActive());
}

} // namespace

namespace {

qen::Rect box(float x0, float y0, float x1, float y1) {
    return qen::Rect{qen::Float2(x0, y0), qen::Float2(x1, y1)};
}

void expectRect(const qen::Rect& actual, const qen::Rect& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.leftTop.x, expected.leftTop.x) << what;
    EXPECT_FLOAT_EQ(actual.leftTop.y, expected.leftTop.y) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.x, expected.rightBottom.x) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.y, expected.rightBottom.y) << what;
}

// The panel sits over the tracked button with a = 40 and b = 10: its lowest row on the button's
// row, record or pause on the left, send on the right, cancel in the top-right corner; it moves
// with the button.
TEST_F(GadgetDatumAudioRecorderTest, ThePanelSitsOverTheTrackedButtonAndFollowsIt) {
    system().getTheme()->m_sizeA = 40;
    system().getTheme()->m_sizeB = 10;
    SmartPointer<qen::Gadget> microphone(new qen::Gadget());
    microphone->setBounds(box(100, 500, 140, 540));
    recorder->trackGadget(microphone.get());
    recorder->setBounds(box(0, 0, 800, 600));
    recorder->validateLayout();
    expectRect(recorder->getRecordButton()->getBounds(), box(100, 500, 140, 540), "record");
    expectRect(recorder->getPauseButton()->getBounds(), box(100, 500, 140, 540), "pause");
    expectRect(recorder->getSendButton()->getBounds(), box(360, 500, 400, 540), "send");
    expectRect(recorder->getCancelButton()->getBounds(), box(360, 410, 400, 450), "cancel");
    expectRect(recorder->getOscilloscope()->getBounds(), box(100, 410, 400, 540), "oscilloscope");

    microphone->setBounds(box(200, 300, 240, 340));
    microphone->validateLayout();
    recorder->validateLayout();
    expectRect(recorder->getSendButton()->getBounds(), box(460, 300, 500, 340), "send, moved");
}

} // namespace
