// The runtime singleton: construction order, the frame clock, UTC time and random numbers.
#include "core/system/qenSystem.h"

#include "core/gui/qenKeyboardReceiver.h"
#include "core/io/qenResourceLocator.h"
#include "core/media/qenDummyAudioInput.h"
#include "core/media/qenDummyAudioOutput.h"
#include "core/media/qenDummyCamera.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystemInternals.h"
#include "core/system/qenVersion.h"
#include "core/thread/qenMainPool.h"
#include "core/thread/qenThread.h"
#include "core/thread/qenThreadPool.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

namespace qen {

namespace internal {
// Set by the System constructor and cleared by deinitialize, so it is null before and after the
// System's life. PerfMon's default frame clock tests it for null, while Scheduler dereferences it
// directly and needs a live System.
System* g_system = nullptr;
} // namespace internal

void System::initialize() {
    if (internal::g_system) {
        QEN_LOG_ERROR << "trying to reinitialize qen::System";
        return;
    }
    // The constructor publishes itself in g_system, so the services it creates can reach it.
    System* system = new System();
    // This is the one reference deinitialize expects to find; any count other than 1 there stops
    // the teardown.
    system->increaseReferenceCount();
}

void System::deinitialize() {
    System* system = internal::g_system;
    if (!system) {
        QEN_LOG_ERROR << "trying to deinitialize non-existant qen::System";
        return;
    }
    // With other holders left, nothing is destroyed and g_system stays set, so the call can be
    // repeated once they have let go.
    if (system->getReferenceCount() != 1) {
        QEN_LOG_WARNING << "trying to deinitialize qen::System, but there are still open references";
        return;
    }
    // Services torn down with the System may still look at g_system; clear it only afterwards.
    system->decreaseReferenceCount();
    internal::g_system = nullptr;
    // Repeats until a pass returns false. By now g_system is null, so nothing released here can
    // reach the System through it.
    while (internal::removeAllTimedReferences()) {
    }
}

namespace {

// Portable answers of the platform hooks that return something, for a System without a
// platform adapter.
int noMemoryPressure() {
    return 0;
}
bool noGlyph(const IVec2<unsigned>&, unsigned, Image&) {
    return false;
}
float noGlyphBase(const IVec2<unsigned>&) {
    return 0.0f;
}
bool audioInputEnabled() {
    return true;
}
const char* defaultDeviceText() {
    return "OS X";
}
unsigned long long defaultFreeDiskSpace() {
    return 68719476736ULL; // 64 GiB
}
bool noMobileConnectionLine() {
    return false;
}
bool noDeviceMotion(Float3x3&) {
    return false;
}
// The caller owns what the factories return; without a platform the sources are synthetic.
Camera* createDummyCamera(const CameraParameters& parameters) {
    return new DummyCamera(parameters);
}
AudioInput* createDummyAudioInput(const AudioInputParameters& parameters) {
    return new DummyAudioInput(parameters);
}
AudioOutput* createDummyAudioOutput(const AudioOutputParameters& parameters) {
    return new DummyAudioOutput(parameters);
}
void threadSleep(unsigned milliseconds) {
    Thread::sleep(milliseconds);
}

uint64_t readPhysicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageBytes = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, so both values are tested while still signed; a cast first
    // would turn -1 into a huge size. The product is taken in 64 bits: 4194304 pages of 4096 bytes
    // give 17179869184, where 32 bits would overflow.
    return pages > 0 && pageBytes > 0 ? uint64_t(pages) * uint64_t(pageBytes) : 0;
}

// HOME, else the current user's home directory; empty when neither is known.
String homeDirectory() {
    if (const char* home = std::getenv("HOME"))
        return home;
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir)
        return user->pw_dir;
    return String();
}

} // namespace

System::System() {
    deferredMainThreadCall.setRunAtOnce(false);
    // Comes before everything that reads a clock or draws a random number, since those methods
    // lock mutexes that live in the internals.
    internals = new SystemInternals();
    internals->environment["product-version"] = Version::getVersionString();
    internal::g_system = this;

    pageSize = uint32_t(sysconf(_SC_PAGESIZE));
    logicalProcessorCount = Thread::getLogicalProcessorCount();
    physicalMemory = readPhysicalMemory();

    internals->frameClock.reset();
    // Called for its side effect: it stores the first reading in frameTime, so the services
    // created below find a frame time other than 0.
    getTime();

    threadPool = new ThreadPool();
    mainPool = new MainPool();
    resourceLocator = new ResourceLocator();
    // The System's own reference, given back in the destructor. The two pools are deleted outright
    // instead.
    resourceLocator->increaseReferenceCount();
    internals->scheduler = new Scheduler();

    // The platform layer replaces both with its own directories at start-up.
    const String dataDirectory = homeDirectory() + "/.zanth";
    setApplicationDirectory(dataDirectory.c_str());
    setCacheDirectory(dataDirectory.c_str());

    deviceType = 0;
    orientationMode = OrientationAll;
    depthBufferEnabled = false;
    framebufferSizeChanged = false;
    keyboardHeight = 0;
    language = "en";

    installDefaultDelegates();

    internals->vm = new VM();
    internals->touchState = new TouchState();
    internals->gestureState = new GestureState();

    stepStartTime = getTime();
    // Fills the cached utcTime, so getUTCDateTimeFast has a real time to return from the start.
    getUTCDateTime();
}

void System::installDefaultDelegates() {
    delegateGetMemoryPressure.connect(noMemoryPressure);
    delegateGenerateGlyph.connect(noGlyph);
    delegateGetGlyphBase.connect(noGlyphBase);
    delegateHandleURL.connect(this, &System::storeLaunchURL);
    delegateCreateCamera.connect(createDummyCamera);
    delegateCreateAudioInput.connect(createDummyAudioInput);
    delegateCreateAudioOutput.connect(createDummyAudioOutput);
    delegateHasAudioInputEnabled.connect(audioInputEnabled);
    delegateGetDeviceUID.connect(defaultDeviceText);
    delegateGetDeviceName.connect(defaultDeviceText);
    delegateGetDeviceModel.connect(defaultDeviceText);
    delegateGetDeviceOSVersion.connect(defaultDeviceText);
    delegateGetDeviceOSName.connect(defaultDeviceText);
    delegateGetFreeDiskSpace.connect(defaultFreeDiskSpace);
    delegateIsMobileConnectionLine.connect(noMobileConnectionLine);
    delegateFillDeviceMotionMatrix.connect(noDeviceMotion);
    delegateIsDevicePinSecured.connect(this, &System::isDevicePinSecured);
    delegateSleep.connect(threadSleep);
}

void System::storeLaunchURL(const String& url) {
    // Only the latest URL is kept; each new one overwrites the one before.
    launchURL = url;
}

bool System::isDevicePinSecured() {
    return false;
}

void System::setBackgroundMode(bool on) {
    if (on == backgroundMode)
        return;
    // Stored before the signal goes out, so receivers that read the flag see the new mode. Setting
    // the mode already in force sends nothing.
    backgroundMode = on;
    if (on)
        signalApplicationDeactivated.send();
    else
        signalApplicationActivated.send();
}

void System::processFramebufferSizeChange(int width, int height) {
    // Negative sizes become 0, so -5 x 600 is stored as 0 x 600. The changed flag is raised even
    // when the size is the same as before.
    framebufferWidth = width < 0 ? 0 : width;
    framebufferHeight = height < 0 ? 0 : height;
    framebufferSizeChanged = true;
    changeStamp = frameTime;
}

void System::showKeyboard(KeyboardReceiver* receiver, const char* text, int type,
                          const IVec2<int>& selection) {
    // Kept only to compare at the end, which decides whether the change signal is sent.
    Object* heldOnEntry = keyboardReceiver.get();
    if (heldOnEntry && type != keyboardType)
        delegateHideKeyboard.send(); // shown anew with the other type
    const String repaired = String(text ? text : "").utf8_fix();
    const int length = int(repaired.utf8_size());
    // Both ends of the selection are held within the repaired text, not the text passed in: with a
    // length of 5, (-2, 9) becomes (0, 5).
    const IVec2<int> clamped{std::clamp(selection.x, 0, length), std::clamp(selection.y, 0, length)};
    keyboardReceiver = nullptr;
    // A null receiver, or one that is not also an Object, skips this block and leaves nobody
    // holding the keyboard. The new holder is stored only after the delegate returns, so
    // getKeyboardReceiver gives null during the send.
    if (Object* object = dynamic_cast<Object*>(receiver)) {
        changeStamp = frameTime;
        delegateShowKeyboard.send(repaired.c_str(), type, clamped);
        keyboardType = type;
        keyboardReceiver = object;
    }
    // Showing the keyboard again for the same receiver, perhaps with new text, sends no signal.
    if (keyboardReceiver.get() != heldOnEntry)
        signalKeyboardChanged.send();
}

void System::hideKeyboard(KeyboardReceiver* receiver) {
    // A null receiver passes this test and hides the keyboard whoever holds it.
    if (receiver && receiver != getKeyboardReceiver())
        return; // another receiver holds the keyboard
    changeStamp = frameTime;
    keyboardReceiver = nullptr;
    delegateHideKeyboard.send();
    signalKeyboardChanged.send();
}

KeyboardReceiver* System::getKeyboardReceiver() const {
    return dynamic_cast<KeyboardReceiver*>(keyboardReceiver.get());
}

System::~System() {
    delete mainPool;
    mainPool = nullptr;
    delete threadPool;
    threadPool = nullptr;
    resourceLocator->decreaseReferenceCount();
    resourceLocator = nullptr;
    // Goes last because it holds the clocks and mutexes that getTime and its neighbours use, which
    // the pools and the locator may still call while they are torn down.
    delete internals;
    internals = nullptr;
}

uint32_t System::getTime() {
    MutexLock lock(internals->frameClockMutex);
    const uint32_t now = internals->frameClock.getTime();
    // A reading of 0 is raised to 1, so 0 is never returned as a time.
    const uint32_t reading = now ? now : 1;
    // Every call moves frameTime forward for all its readers, such as Scheduler::scheduleIn and
    // PerfMon. Storing under the lock keeps the values in the order they were read; relaxed is
    // enough for a lone number that guards no other data.
    frameTime.store(reading, std::memory_order_relaxed);
    return reading;
}

int64_t System::getUTCDateTime() {
    MutexLock lock(internals->utcMutex);
    utcTime = internals->utcSource();
    return utcTime;
}

int64_t System::getUTCDateTimeFast() {
    MutexLock lock(internals->utcMutex);
    // Returns what the last getUTCDateTime call stored, without reading the clock.
    return utcTime;
}

int64_t System::getUTCDateTimeStatic() {
    timeval now;
    gettimeofday(&now, nullptr);
    // Counts in 100-ns ticks: 1 s and 500000 µs make 10000000 + 5000000 = 15000000, before the
    // shift from the Unix epoch to the Windows one. The seconds are widened first so the product
    // cannot overflow 32 bits.
    return int64_t(now.tv_sec) * 10000000 + int64_t(now.tv_usec) * 10 + util::UTCEpochDeltaUnixToWindows;
}

namespace {
// Creates the generator on first use. The caller must hold randomMutex, which guards both this
// creation and the draw that follows.
RandomMT& randomSource(SystemInternals& internals) {
    if (!internals.random)
        internals.random = new RandomMT();
    return *internals.random;
}
} // namespace

uint32_t System::randomUInt() {
    MutexLock lock(internals->randomMutex);
    return randomSource(*internals).produceUInt();
}

uint64_t System::randomULong() {
    MutexLock lock(internals->randomMutex);
    return randomSource(*internals).produceULong();
}

uint8_t System::randomUChar() {
    MutexLock lock(internals->randomMutex);
    return randomSource(*internals).produceUChar();
}

void System::randomBytes(unsigned char* buffer, unsigned length) {
    if (!buffer)
        return;
    MutexLock lock(internals->randomMutex);
    RandomMT& random = randomSource(*internals);
    // Each word is laid out low byte first whatever the processor's byte order, so 0x11223344 is
    // written as 44 33 22 11. A length of 7 takes one word here and three single bytes below.
    while (length > 3) {
        uint32_t word = random.produceUInt();
        buffer[0] = uint8_t(word);
        buffer[1] = uint8_t(word >> 8);
        buffer[2] = uint8_t(word >> 16);
        buffer[3] = uint8_t(word >> 24);
        buffer += 4;
        length -= 4;
    }
    while (length-- > 0)
        *buffer++ = random.produceUChar();
}

int System::getProcessID() {
    return int(getpid());
}

void System::execute(Parallel::Kernel& kernel) {
    Parallel* parallel;
    {
        // Guards only the creation of the shared Parallel. The kernel runs after the lock is
        // released, so a long one does not keep other callers waiting on this mutex.
        MutexLock lock(internals->parallelMutex);
        if (!internals->parallel)
            internals->parallel = new Parallel();
        parallel = internals->parallel.get();
    }
    parallel->execute(kernel);
}

Scheduler* System::getScheduler() {
    return internals->scheduler.get();
}

PerfMon* System::getPerfMon() {
    // Created on first use without a lock, which fits a monitor meant for the main thread only.
    // Its first report falls due more than 2000 ms after the frame time at that moment.
    if (!internals->perfMon)
        internals->perfMon = new PerfMon();
    return internals->perfMon.get();
}

VM* System::getVM() {
    return internals->vm.get();
}

TouchState* System::getTouchState() {
    return internals->touchState.get();
}

GestureState* System::getGestureState() {
    return internals->gestureState.get();
}

} // namespace qen
