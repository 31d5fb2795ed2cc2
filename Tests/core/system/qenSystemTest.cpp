// The system singleton: its life cycle, the frame clock, UTC time and random numbers.
#include "core/system/qenSystem.h"
#include "core/gui/qenKeyboardReceiver.h"
#include "core/media/qenAudioInput.h"
#include "core/media/qenAudioOutput.h"
#include "core/media/qenCamera.h"
#include "core/system/qenSystemInternals.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using qen::System;
using qen::internal::g_system;

TEST(SystemLifeCycleTest, InitializeAndDeinitializeSetAndClearTheSingleton) {
    // The life cycle tests use no fixture and each must leave no singleton behind, or this one
    // stops here.
    ASSERT_EQ(g_system, nullptr);
    System::initialize();
    ASSERT_NE(g_system, nullptr);
    EXPECT_EQ(g_system->getReferenceCount(), 1);
    EXPECT_STREQ(g_system->getDynamicClassName(), "System");
    EXPECT_EQ(g_system->language, "en");
    EXPECT_GT(g_system->pageSize, 0u);
    EXPECT_GT(g_system->logicalProcessorCount, 0u);
    EXPECT_NE(g_system->frameTime, 0u);
    // Initialization already takes a clock reading and a UTC reading, so the times are valid
    // before any step has run.
    EXPECT_EQ(g_system->stepStartTime, g_system->frameTime);
    EXPECT_GT(g_system->utcTime, qen::util::UTCEpochDeltaUnixToWindows);
    System::deinitialize();
    EXPECT_EQ(g_system, nullptr);
}

TEST(SystemLifeCycleTest, SecondInitializeKeepsTheFirstSingletonAndLogsOnce) {
    System::initialize();
    System* first = g_system;
    // Capturing starts after the first initialize, so the output holds only what the second one
    // prints.
    testing::internal::CaptureStdout();
    System::initialize();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_system, first);
    // An extra reference from the refused call would also make the deinitialize below refuse to
    // release the system.
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(output, "[ERROR] trying to reinitialize qen::System\n");
    System::deinitialize();
}

TEST(SystemLifeCycleTest, DeinitializeWithAnOpenReferenceKeepsTheSystem) {
    System::initialize();
    System* system = g_system;
    // Raises the count to 2. Deinitialize goes through only when the singleton's own reference is
    // the last, so it warns and changes nothing; once the count is back to 1, the second attempt
    // succeeds.
    system->increaseReferenceCount();
    testing::internal::CaptureStdout();
    System::deinitialize();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "[WARNING] trying to deinitialize qen::System, but there are still open references\n");
    EXPECT_EQ(g_system, system);
    system->decreaseReferenceCount();
    System::deinitialize();
    EXPECT_EQ(g_system, nullptr);
}

TEST(SystemLifeCycleTest, DeinitializeWithoutASystemLogsAnError) {
    testing::internal::CaptureStdout();
    System::deinitialize();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] trying to deinitialize non-existant qen::System\n");
}

using SystemTest = qen::test::SystemTest;

TEST_F(SystemTest, TimeNeverGoesBackAndIsStoredAsFrameTime) {
    uint32_t previous = system().getTime();
    for (int i = 0; i < 1000; ++i) {
        uint32_t now = system().getTime();
        // Equal readings are allowed, since many of the thousand calls fall within the same
        // millisecond.
        ASSERT_GE(now, previous);
        // Each getTime call also overwrites frameTime, so reading the clock is not free of side
        // effects.
        ASSERT_EQ(system().frameTime, now);
        previous = now;
    }
}

TEST_F(SystemTest, UTCReadingsAreCachedUntilReadAgain) {
    int64_t read = system().getUTCDateTime();
    EXPECT_EQ(system().getUTCDateTimeFast(), read);
    EXPECT_EQ(system().utcTime, read);
    // Converts Unix seconds to 100 ns ticks, 10,000,000 per second, and shifts them to the Windows
    // epoch.
    int64_t unixTicks = int64_t(time(nullptr)) * 10000000 + qen::util::UTCEpochDeltaUnixToWindows;
    // The tolerance is two seconds, because time() drops up to a whole second. Values this large
    // lose a few ticks when converted to double, which is negligible against 20,000,000.
    EXPECT_NEAR(double(read), double(unixTicks), 2.0 * 10000000);
}

// A constant source allows exact comparison where the wall clock needs a tolerance.
int64_t fixedUTC() {
    return 133500000000000000;
}

TEST_F(SystemTest, UTCReadingsComeFromTheInstalledSourceButTheStaticReadingStaysTheWallClock) {
    // Replaces the source for this system's own readings only; getUTCDateTimeStatic does not
    // consult it and is compared with the real time below.
    system().internals->utcSource = fixedUTC;
    EXPECT_EQ(system().getUTCDateTime(), fixedUTC());
    EXPECT_EQ(system().getUTCDateTimeFast(), fixedUTC());
    const int64_t unixTicks = int64_t(time(nullptr)) * 10000000 + qen::util::UTCEpochDeltaUnixToWindows;
    EXPECT_NEAR(double(System::getUTCDateTimeStatic()), double(unixTicks), 2.0 * 10000000);
}

TEST_F(SystemTest, RandomBytesTakeWholeWordsThenSingleBytes) {
    system().randomUInt(); // creates the source, which the test then seeds
    // Seeding restarts the sequence, so the draw that created the source does not shift it against
    // the reference.
    system().internals->random->seed(99u);
    std::mt19937 reference(99u);

    // Seven bytes cover both paths: one whole 32-bit word and a remainder of three.
    unsigned char bytes[7];
    system().randomBytes(bytes, sizeof(bytes));
    uint32_t word = reference();
    // Words are laid out lowest byte first: bytes[1] holds bits 8 to 15 of the first draw.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bytes[i], uint8_t(word >> (8 * i)));
    // The last three bytes are the lowest three of one more draw.
    uint32_t single = reference();
    // The remainder costs one draw in total, not one per byte: bytes 4 to 6 take bits 0 to 23 and
    // the top byte is discarded.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bytes[4 + i], uint8_t(single >> (8 * i)));
}

TEST_F(SystemTest, RandomDrawsFromManyThreadsStayWithinOneSequence) {
    // Creates the source on this thread, so that it can be seeded before the others start drawing.
    system().randomUInt();
    system().internals->random->seed(1234u);
    constexpr int threadCount = 4;
    constexpr int drawsPerThread = 2000;
    // Sized up front, so each thread appends to its own inner vector and the outer one never
    // moves.
    std::vector<std::vector<uint32_t>> drawn(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < drawsPerThread; ++i)
                drawn[t].push_back(system().randomUInt());
        });
    for (std::thread& thread : threads)
        thread.join();
    // Under the lock every draw is one step of the sequence: together they are its first
    // threadCount * drawsPerThread values, each exactly once.
    std::vector<uint32_t> all;
    for (auto& values : drawn)
        all.insert(all.end(), values.begin(), values.end());
    std::vector<uint32_t> expected(all.size());
    std::mt19937 reference(1234u);
    for (uint32_t& value : expected)
        value = reference();
    // Which thread gets which value depends on scheduling, so both sides are sorted and compared
    // as sets with repeats. A draw lost or handed out twice among the 8000 would make them differ.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

TEST_F(SystemTest, ProcessIDIsOurs) {
    EXPECT_EQ(system().getProcessID(), int(getpid()));
}

} // namespace

namespace {

using qen::IVec2;

// A keyboard receiver that is an object, as every real one is.
class Receiver : public qen::Object, public qen::KeyboardReceiver {
public:
    // The handlers stay empty because these tests look only at which receiver the system reports.
    void processKeyboardInput(const char*, const IVec2<int>&) override {}
    void processKeyboardSelection(const IVec2<int>&) override {}
    void processKeyboardEnd() override {}
};

// Records what the System asks of the platform keyboard.
struct KeyboardPlatform {
    static inline std::vector<std::string> calls;
    static void show(const char* text, int type, const IVec2<int>& selection) {
        // Written as "show", text, type and the selection as x,y. An empty text leaves two spaces
        // in a row, as in "show  1 0,0".
        calls.push_back("show " + std::string(text) + " " + std::to_string(type) + " " +
                        std::to_string(selection.x) + "," + std::to_string(selection.y));
    }
    static void hide() { calls.push_back("hide"); }
};

class SystemKeyboardTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        // The list is static and still holds the calls of the previous test.
        KeyboardPlatform::calls.clear();
        system().delegateShowKeyboard.connect(&KeyboardPlatform::show);
        system().delegateHideKeyboard.connect(&KeyboardPlatform::hide);
        system().signalKeyboardChanged.connect([this] { ++changes; });
    }
    int changes = 0;
};

TEST_F(SystemKeyboardTest, SelectionIsClampedToTheRepairedText) {
    qen::SmartPointer<Receiver> receiver(new Receiver);
    // The selection is limited to the range from 0 to the text's length, here 3, so -5 becomes 0
    // and 1000 becomes 3.
    system().showKeyboard(receiver.get(), "abc", 1, {-5, 1000});
    EXPECT_EQ(KeyboardPlatform::calls, std::vector<std::string>{"show abc 1 0,3"});
    EXPECT_EQ(system().getKeyboardReceiver(), receiver.get());
    EXPECT_EQ(changes, 1);
    // A stray byte is repaired before counting: "a\xE9" is two code points.
    system().showKeyboard(receiver.get(), "a\xE9", 1, {9, 9});
    // The stray byte becomes the two-byte UTF-8 form of the same code point. The text is then
    // three bytes long but two code points, and the selection is clamped to 2, so positions count
    // code points.
    EXPECT_EQ(KeyboardPlatform::calls.back(), "show a\xC3\xA9 1 2,2");
}

TEST_F(SystemKeyboardTest, AnotherTypeHidesFirstAndAnotherReceiverSignals) {
    qen::SmartPointer<Receiver> first(new Receiver);
    qen::SmartPointer<Receiver> second(new Receiver);
    system().showKeyboard(first.get(), "", 1, {0, 0});
    // With the type unchanged, the keyboard is shown again for the new receiver without a hide,
    // and the change is signalled.
    system().showKeyboard(second.get(), "", 1, {0, 0});
    EXPECT_EQ(KeyboardPlatform::calls, (std::vector<std::string>{"show  1 0,0", "show  1 0,0"}));
    EXPECT_EQ(changes, 2);
    // A new type needs a hide before the show, but the receiver stays the same and no signal is
    // sent.
    system().showKeyboard(second.get(), "", 2, {0, 0});
    EXPECT_EQ(KeyboardPlatform::calls,
              (std::vector<std::string>{"show  1 0,0", "show  1 0,0", "hide", "show  2 0,0"}));
    EXPECT_EQ(changes, 2); // same receiver
}

TEST_F(SystemKeyboardTest, HideOnlyForTheHolderOrForEveryoneWithNull) {
    qen::SmartPointer<Receiver> holder(new Receiver);
    qen::SmartPointer<Receiver> other(new Receiver);
    system().showKeyboard(holder.get(), "x", 0, {0, 0});
    // Drops the records of the show above, so only what the hide calls do is counted.
    KeyboardPlatform::calls.clear();
    changes = 0;
    // A receiver that does not hold the keyboard cannot close it for the one that does; the call
    // has no effect.
    system().hideKeyboard(other.get());
    EXPECT_TRUE(KeyboardPlatform::calls.empty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(system().getKeyboardReceiver(), holder.get());
    system().hideKeyboard(nullptr);
    EXPECT_EQ(KeyboardPlatform::calls, std::vector<std::string>{"hide"});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(system().getKeyboardReceiver(), nullptr);
}

TEST_F(SystemKeyboardTest, ADeadReceiverHoldsNothing) {
    Receiver* receiver = new Receiver;
    // Counted by hand so that the object dies at a known point, the decrease below.
    receiver->increaseReferenceCount();
    system().showKeyboard(receiver, "", 0, {0, 0});
    receiver->decreaseReferenceCount();
    // The system keeps no owning reference: showing the keyboard did not extend the receiver's
    // life, and its death is seen as null, not as a stale pointer.
    EXPECT_EQ(system().getKeyboardReceiver(), nullptr);
}

TEST_F(SystemTest, BackgroundModeSignalsOnlyChanges) {
    int deactivated = 0;
    int activated = 0;
    system().signalApplicationDeactivated.connect([&] { ++deactivated; });
    system().signalApplicationActivated.connect([&] { ++activated; });
    system().setBackgroundMode(true);
    // Repeating the current mode is no change, so each pair of calls sends one signal.
    system().setBackgroundMode(true);
    EXPECT_EQ(deactivated, 1);
    system().setBackgroundMode(false);
    system().setBackgroundMode(false);
    EXPECT_EQ(activated, 1);
}

TEST_F(SystemTest, FramebufferSizeChangeIsStoredAndMarksAChange) {
    // A recognizable frame time shows that the change is stamped with frameTime as it stands,
    // without a new clock reading.
    system().frameTime = 1234;
    system().processFramebufferSizeChange(640, 480);
    EXPECT_EQ(system().getFramebufferWidth(), 640);
    EXPECT_EQ(system().getFramebufferHeight(), 480);
    EXPECT_TRUE(system().framebufferSizeChanged);
    EXPECT_EQ(system().changeStamp, 1234u);
    // Negative sizes are stored as 0, so code reading the size never sees less than that.
    system().processFramebufferSizeChange(-1, -7);
    EXPECT_EQ(system().getFramebufferWidth(), 0);
    EXPECT_EQ(system().getFramebufferHeight(), 0);
}

TEST_F(SystemTest, PlatformHooksHavePortableDefaults) {
    System& s = system();
    EXPECT_STREQ(s.delegateGetDeviceUID.send(), "OS X");
    EXPECT_STREQ(s.delegateGetDeviceName.send(), "OS X");
    EXPECT_STREQ(s.delegateGetDeviceModel.send(), "OS X");
    EXPECT_STREQ(s.delegateGetDeviceOSVersion.send(), "OS X");
    EXPECT_STREQ(s.delegateGetDeviceOSName.send(), "OS X");
    // This is 2 to the 36th power, 64 times 1024 cubed.
    EXPECT_EQ(s.delegateGetFreeDiskSpace.send(), 68719476736ULL);
    EXPECT_EQ(s.delegateGetMemoryPressure.send(), 0);
    EXPECT_TRUE(s.delegateHasAudioInputEnabled.send());
    EXPECT_FALSE(s.delegateIsMobileConnectionLine.send());
    EXPECT_FALSE(s.delegateIsDevicePinSecured.send());
    EXPECT_FLOAT_EQ(s.delegateGetGlyphBase.send({8, 12}), 0.0f);
    qen::Float3x3 matrix{};
    // A marker value: the default reports false and must leave the caller's matrix as it was.
    matrix.rows[1].y = 7;
    EXPECT_FALSE(s.delegateFillDeviceMotionMatrix.send(matrix));
    EXPECT_EQ(matrix.rows[1].y, 7);
    // Idle work and mail have no default handler and stay unconnected until the application binds
    // them.
    EXPECT_FALSE(s.delegateIdleWorks.isConnected());
    EXPECT_FALSE(s.delegateSendMail.isConnected());
    // The default handler stores the address in launchURL, where it can be picked up later.
    s.delegateHandleURL.send("pellix://open");
    EXPECT_EQ(s.launchURL, "pellix://open");
    s.delegateBindFramebuffer.send(); // unbound: does nothing
    EXPECT_EQ(s.orientationMode, System::OrientationAll);
    EXPECT_GT(s.physicalMemory, 0u);
    EXPECT_NE(s.getVM(), nullptr);
}

TEST_F(SystemTest, DefaultFactoriesMakeSyntheticSourcesThatTheCallerOwns) {
    qen::SmartPointer<qen::Camera> camera(system().delegateCreateCamera.send(qen::CameraParameters{}));
    ASSERT_TRUE(camera);
    EXPECT_STREQ(camera->getDynamicClassName(), "DummyCamera");
    EXPECT_FALSE(camera->isValid());
    // The smart pointer's reference is the only one, so the factory hands over the object without
    // keeping a hold on it.
    EXPECT_EQ(camera->getReferenceCount(), 1);

    qen::SmartPointer<qen::AudioInput> input(
        system().delegateCreateAudioInput.send(qen::AudioInputParameters{}));
    ASSERT_TRUE(input);
    EXPECT_STREQ(input->getDynamicClassName(), "DummyAudioInput");

    qen::AudioOutputParameters parameters{};
    parameters.sampleRate = 48000;
    qen::SmartPointer<qen::AudioOutput> output(system().delegateCreateAudioOutput.send(parameters));
    ASSERT_TRUE(output);
    EXPECT_STREQ(output->getDynamicClassName(), "DummyAudioOutput");
    int requests = 0;
    output->signalAudioRequest.connect([&](unsigned char*, qen::FormatID, unsigned) { ++requests; });
    // The synthetic output asks for no audio between start and stop, yet keeps the parameters it
    // was created with.
    output->start();
    output->stop();
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(output->m_parameters.sampleRate, 48000);
}

} // namespace
