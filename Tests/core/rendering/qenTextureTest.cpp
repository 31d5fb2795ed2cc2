// qen::Texture: its construction state, and the expiry alarm that every texture owns: created
// with it, fired for a live texture, and cancelled with it so it never fires for a dead one.
#include "core/rendering/qenTexture.h"

#include "core/system/qenScheduler.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenRecordingRenderer.h"

#include <gtest/gtest.h>

namespace {

using qen::Alarm;
using qen::SmartPointer;
using qen::Texture;
using qen::WeakPointer;
using qen::test::RecordingRenderer;

// Builds textures through a recording renderer and drives their alarms with a clock set by hand. A
// test arms an alarm relative to the last clock reading, then moves the clock past the due time
// and ticks the scheduler, so expiry needs no real waiting. The renderer is a fixture member and
// therefore outlives the textures, which are locals of the test bodies and point back to it.
class TextureTest : public qen::test::FrameClockTest {
protected:
    void tickAt(uint64_t ms) {
        setClock(ms);
        system().getScheduler()->tick();
    }
    RecordingRenderer renderer;
};

TEST_F(TextureTest, StartsWithItsOwnIdleAlarmAndTheFrameTime) {
    readClock(4321);
    SmartPointer<Texture> first = renderer.createTextureInternal();
    SmartPointer<Texture> second = renderer.createTextureInternal();
    ASSERT_NE(first->m_expiryAlarm, nullptr);
    EXPECT_NE(first->m_expiryAlarm.get(), second->m_expiryAlarm.get());
    // One reference, the texture's own: an idle alarm is not held by the scheduler.
    EXPECT_EQ(first->m_expiryAlarm->getReferenceCount(), 1);
    EXPECT_FALSE(first->m_expiryAlarm->isScheduled());
    EXPECT_EQ(first->m_flags, 2);
    EXPECT_FALSE(first->m_valid);
    EXPECT_FALSE(first->m_opaque);
    EXPECT_EQ(first->m_timeStamp, 4321u);
    EXPECT_EQ(first->m_renderer, &renderer);
}

TEST_F(TextureTest, ArmedAlarmFiresForALiveTexture) {
    SmartPointer<Texture> texture = renderer.createTextureInternal();
    int fired = 0;
    texture->m_expiryAlarm->signalAlarm.connect([&] { ++fired; });
    readClock(1000);
    texture->m_expiryAlarm->scheduleIn(25000, 30000);
    // Armed at 1000 with a latest delay of 30000, the alarm is due at 31000, and firing needs a
    // clock strictly past that.
    tickAt(31001);
    EXPECT_EQ(fired, 1);
}

TEST_F(TextureTest, DyingTextureCancelsItsArmedAlarm) {
    SmartPointer<Texture> texture = renderer.createTextureInternal();
    // A weak pointer adds no reference, so it can show whether the alarm dies with the texture.
    WeakPointer<Alarm> alarm(texture->m_expiryAlarm.get());
    int fired = 0;
    texture->m_expiryAlarm->signalAlarm.connect([&] { ++fired; });
    readClock(1000);
    texture->m_expiryAlarm->scheduleIn(25000, 30000);
    ASSERT_EQ(system().getScheduler()->getCount(), 1u);
    texture.reset();
    EXPECT_FALSE(alarm); // the scheduler no longer keeps it
    EXPECT_EQ(system().getScheduler()->getCount(), 0u);
    tickAt(40000);
    EXPECT_EQ(fired, 0);
}

} // namespace
