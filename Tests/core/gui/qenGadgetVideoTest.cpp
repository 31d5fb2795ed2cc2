// qen::GadgetVideo: durations clamped into sixteenths of a millisecond; playing time charged by
// the queue's length; an empty queue banking at most 100 ms; a due picture's overshoot carried to
// the next; every picture uploaded into the back texture while it waits and shown by a swap;
// clear() turning the screen grey at once while the pacing goes on; the clip to whole pixels;
// every new touch taken; and pictures queued from another thread while the main thread paces.
#include "core/gui/qenGadgetVideo.h"

#include "core/system/qenApplication.h"
#include "core/system/qenTouchState.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTouchDriver.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using qen::Float4;
using qen::GadgetVideo;
using qen::Image;
using qen::Rect;
using qen::SmartPointer;
using qen::test::RecordedDraw;
using qen::test::RecordingRenderer;
using qen::test::RecordingTexture;

// A renderer that also records the clip in force at each draw.
class ClipRecordingRenderer : public RecordingRenderer {
public:
    void drawRectInternal(const Rect& rect) override {
        clips.push_back(getClip());
        RecordingRenderer::drawRectInternal(rect);
    }
    void drawTextureInternal(qen::Texture* texture, const Rect& dst, const Rect& src,
                             int orientation) override {
        clips.push_back(getClip());
        RecordingRenderer::drawTextureInternal(texture, dst, src, orientation);
    }
    std::vector<qen::IVec4<int>> clips;
};

class GadgetVideoTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        renderer = new ClipRecordingRenderer();
        qen::Object::application()->setRenderer(renderer.get());
        video = new GadgetVideo();
        video->setBounds(Rect{{0, 0}, {320, 180}});
    }

    // A small picture whose first byte tells it apart.
    static SmartPointer<Image> picture(unsigned char mark) {
        SmartPointer<Image> image(new Image(209, {4, 2}));
        for (int i = 0; i < image->m_planeBytes[0]; ++i)
            image->m_planeData[0][i] = mark;
        return image;
    }
    // One timer pass at clock time ms.
    void tickAt(uint64_t ms) {
        beginStep(ms);
        video->forwardTimer(1);
    }
    // The mark of the picture on screen, or -1 without one.
    int shownMark() {
        qen::Texture* texture = video->m_actor->m_texture.get();
        if (!texture)
            return -1;
        return static_cast<RecordingTexture*>(texture)->uploaded.m_planeData[0][0];
    }
    int32_t headRemaining() {
        qen::MutexLock lock(video->m_lock);
        return video->m_queue.empty() ? INT32_MIN : video->m_queue.front().remaining;
    }
    void render() {
        renderer->draws.clear();
        renderer->clips.clear();
        renderer->start();
        video->forwardRender(renderer.get());
    }

    SmartPointer<ClipRecordingRenderer> renderer;
    SmartPointer<GadgetVideo> video;
};

TEST_F(GadgetVideoTest, DurationsAreClampedToASecondInSixteenths) {
    const int durations[][2] = {{-5, 0}, {0, 0}, {40, 640}, {1000, 16000}, {5000, 16000}};
    for (const auto& row : durations)
        video->queueImage(row[0], picture(1).get());
    video->queueImage(40, nullptr);
    ASSERT_EQ(video->getNumQueuedImages(), 6);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(video->m_queue[i].remaining, durations[i][1]) << durations[i][0];
        EXPECT_TRUE(video->m_queue[i].image);
    }
    EXPECT_FALSE(video->m_queue[5].image);
    EXPECT_EQ(video->m_queue[0].image->getReferenceCount(), 1) << "the queue holds its own reference";
}

TEST_F(GadgetVideoTest, PlayingTimeIsChargedByTheQueuesLength) {
    // 100 ms after pacing started, the head of n queued one-second pictures is charged:
    const int charged[][2] = {{1, 1400}, {2, 1600}, {3, 1800}, {4, 1800}, {5, 2400}, {6, 2400}};
    uint64_t clock = 1000;
    for (const auto& row : charged) {
        SCOPED_TRACE(row[0]);
        video = new GadgetVideo();
        for (int i = 0; i < row[0]; ++i)
            video->queueImage(1000, picture(uint8_t(i)).get());
        tickAt(clock);
        EXPECT_TRUE(video->m_playing);
        EXPECT_EQ(headRemaining(), 16000) << "the first tick only starts the pacing";
        tickAt(clock + 100);
        EXPECT_EQ(headRemaining(), 16000 - row[1]);
        EXPECT_EQ(video->m_carry, 0);
        clock += 1000;
    }
}

TEST_F(GadgetVideoTest, NothingPlaysBeforeTheFirstPicture) {
    tickAt(1000);
    tickAt(5000);
    EXPECT_FALSE(video->m_playing);
    EXPECT_EQ(video->m_carry, 0);
    video->queueImage(100, picture(1).get());
    tickAt(6000);
    EXPECT_TRUE(video->m_playing);
    EXPECT_EQ(video->m_lastTickTime, 6000u);
    EXPECT_EQ(headRemaining(), 1600);
}

TEST_F(GadgetVideoTest, EmptyQueueBanksAtMostAHundredMilliseconds) {
    video->queueImage(10, picture(1).get());
    tickAt(1000);
    tickAt(1020); // 160 − 280: shown, 120 carried
    ASSERT_EQ(shownMark(), 1);
    EXPECT_EQ(video->m_carry, 120);
    tickAt(1520); // 500 ms with nothing queued
    EXPECT_EQ(video->m_carry, 1600);
    video->queueImage(1000, picture(2).get());
    tickAt(1570); // the banked 100 ms plus 14/16 of 50 ms
    EXPECT_EQ(headRemaining(), 16000 - 1600 - 700);
    EXPECT_EQ(video->m_carry, 0);
}

TEST_F(GadgetVideoTest, DuePictureCarriesItsOvershootToTheNext) {
    video->queueImage(20, picture(1).get());
    video->queueImage(1000, picture(2).get());
    tickAt(1000);
    EXPECT_EQ(shownMark(), -1);
    ASSERT_TRUE(video->m_backTextureLoaded);
    qen::Texture* waiting = video->m_backTexture.get();
    tickAt(1033); // two queued: 33 ms at full speed, 528 against 320
    EXPECT_EQ(shownMark(), 1);
    EXPECT_EQ(video->m_actor->m_texture.get(), waiting) << "shown by a swap";
    EXPECT_EQ(video->m_carry, 208);
    EXPECT_EQ(video->getNumQueuedImages(), 1);
    EXPECT_EQ(headRemaining(), 16000);
    EXPECT_TRUE(video->m_newPictureShown);
    tickAt(1043); // one queued: 140 more, charged with the carry
    EXPECT_EQ(headRemaining(), 16000 - 208 - 140);
}

TEST_F(GadgetVideoTest, EveryPictureIsUploadedWhileItWaitsAndShownByASwap) {
    for (unsigned char mark = 1; mark <= 4; ++mark)
        video->queueImage(40, picture(mark).get());
    // Each picture goes on screen when the one before has stood its time; the textures only
    // ever swap, so two serve the whole stream.
    std::vector<int> shown;
    for (uint64_t t = 1000; t <= 1300; t += 10) {
        tickAt(t);
        if (shown.empty() || shown.back() != shownMark())
            shown.push_back(shownMark());
    }
    EXPECT_EQ(shown, (std::vector<int>{-1, 1, 2, 3, 4}));
    EXPECT_EQ(renderer->textures.size(), 2u);
    int uploads = 0;
    for (RecordingTexture* texture : renderer->textures)
        uploads += texture->uploads;
    EXPECT_EQ(uploads, 4) << "one upload per picture";
    for (RecordingTexture* texture : renderer->textures)
        EXPECT_TRUE(texture->m_opaque);
    EXPECT_EQ(video->getNumQueuedImages(), 0);
}

TEST_F(GadgetVideoTest, PictureDueAtOnceIsUploadedStraightToTheScreen) {
    video->queueImage(0, picture(7).get());
    tickAt(1000);
    EXPECT_EQ(shownMark(), 7);
    EXPECT_FALSE(video->m_backTexture);
    EXPECT_FALSE(video->m_backTextureLoaded);
}

TEST_F(GadgetVideoTest, ClearTurnsTheScreenGreyAndKeepsThePacing) {
    video->queueImage(10, picture(1).get());
    video->queueImage(1000, picture(2).get());
    video->queueImage(1000, picture(3).get());
    tickAt(1000);
    tickAt(1020);
    ASSERT_EQ(shownMark(), 1);
    render();
    ASSERT_EQ(renderer->drawsOf(RecordedDraw::Texture).size(), 1u);
    EXPECT_TRUE(renderer->drawsOf(RecordedDraw::Texture)[0].tint == Float4(1, 1, 1, 1));

    const int32_t carry = video->m_carry;
    const uint32_t lastTick = video->m_lastTickTime;
    SmartPointer<Image> kept = video->m_queue.back().image;
    video->clear();
    EXPECT_EQ(video->getNumQueuedImages(), 0);
    EXPECT_EQ(kept->getReferenceCount(), 1) << "the dropped pictures are released";
    EXPECT_FALSE(video->m_backTextureLoaded);
    EXPECT_EQ(video->m_carry, carry);
    EXPECT_EQ(video->m_lastTickTime, lastTick);
    EXPECT_TRUE(video->m_playing);
    render();
    EXPECT_TRUE(renderer->drawsOf(RecordedDraw::Texture).empty());
    ASSERT_EQ(renderer->drawsOf(RecordedDraw::Rect).size(), 1u);
    EXPECT_TRUE(renderer->drawsOf(RecordedDraw::Rect)[0].tint == Float4(0.25f, 0.25f, 0.25f, 1));

    // The next picture is paced on from the old tick time and carry.
    video->queueImage(1000, picture(4).get());
    tickAt(1040);
    EXPECT_EQ(headRemaining(), 16000 - carry - 14 * 20);
}

TEST_F(GadgetVideoTest, ClipsToWholePixelsRoundingHalvesAwayFromZero) {
    struct Row {
        Rect bounds;
        qen::IVec4<int> clip; // x1 == x0 or y1 == y0: nothing drawn
    };
    const Row rows[] = {
        {{{10.4f, 20.5f}, {100.5f, 60.49f}}, {10, 21, 101, 60}},
        {{{0.5f, 0.4f}, {10.4f, 10.6f}}, {1, 0, 10, 11}},
        {{{10.6f, 5}, {10.9f, 50}}, {11, 5, 11, 50}},
        {{{-20.5f, -3.4f}, {30, 40}}, {0, 0, 30, 40}}, // the target's edge cuts the negative side
    };
    renderer->targetSize = {640, 480};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bounds.leftTop.x);
        video->setBounds(row.bounds);
        render();
        if (row.clip.x == row.clip.z || row.clip.y == row.clip.w) {
            EXPECT_TRUE(renderer->draws.empty());
            continue;
        }
        ASSERT_EQ(renderer->clips.size(), 1u);
        EXPECT_EQ(renderer->clips[0].x, row.clip.x);
        EXPECT_EQ(renderer->clips[0].y, row.clip.y);
        EXPECT_EQ(renderer->clips[0].z, row.clip.z);
        EXPECT_EQ(renderer->clips[0].w, row.clip.w);
    }
}

TEST_F(GadgetVideoTest, TakesEveryNewTouchAnywhere) {
    qen::test::TouchDriver driver;
    video->setBounds(Rect{{0, 0}, {10, 10}});
    driver.pass(video.get(), {{1, qen::Float2(5, 5)}, {2, qen::Float2(300, 400)}});
    int owned = 0;
    qen::TouchState* touches = driver.touches();
    touches->clearIterated();
    while (touches->iterateOwned(video.get()))
        ++owned;
    EXPECT_EQ(owned, 2);
    EXPECT_TRUE(video->isBlockingUnderlying());
    video->m_active = false;
    EXPECT_FALSE(video->isBlockingUnderlying());
}

TEST_F(GadgetVideoTest, PicturesQueuedFromAnotherThreadArePacedOnTheMainThread) {
    constexpr int Pictures = 200;
    std::thread producer([&] {
        for (int i = 0; i < Pictures; ++i)
            video->queueImage(1, picture(uint8_t(i)).get());
    });
    // Ticks 100 ms apart clear several pictures each; the loop ends once the producer is done
    // and the queue has run dry.
    uint64_t clock = 1000;
    bool producerDone = false;
    for (int ticks = 0; ticks < 10 * Pictures; ++ticks) {
        tickAt(clock += 100);
        if (!producerDone && ticks > Pictures) {
            producer.join();
            producerDone = true;
        }
        if (producerDone && video->getNumQueuedImages() == 0)
            break;
    }
    if (!producerDone)
        producer.join();
    EXPECT_EQ(video->getNumQueuedImages(), 0);
    EXPECT_EQ(shownMark(), Pictures - 1);
}

} // namespace
