// qen::System: the process-wide runtime singleton.
//
// It owns the runtime services (frame clock, task pools, resource locator, random source) and
// the per-frame state that many components read. initialize() creates it and sets
// qen::internal::g_system; everything reaches the runtime through that pointer.
#pragma once

#include "core/thread/qenParallel.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenGUID.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSharedQueue.h"
#include "core/types/qenSignal.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"

#include <atomic>
#include <cstdint>

namespace qen {

namespace util {
// 100-ns ticks from 1601-01-01 to 1970-01-01: calendar time counts from 1601 UTC.
inline constexpr int64_t UTCEpochDeltaUnixToWindows = 116444736000000000LL;
} // namespace util

class Application;
class AudioInput;
struct AudioInputParameters;
class AudioOutput;
struct AudioOutputParameters;
class BitmapFont;
class Camera;
struct CameraParameters;
class GestureState;
class GUIDDomainDB;
class Image;
class Item;
class KeyboardReceiver;
class MainPool;
class Notification;
class PerfMon;
class Renderer;
class ReportGenerator;
class ResourceLocator;
class Scheduler;
class Sprite;
class Theme;
class ThreadPool;
class TouchState;
class VM;
struct SystemInternals;

class System : public Object {
    QEN_OBJECT(System)
public:
    // The System's script class (defined by the script binding).
    static void bindSqVM(qenSq::Object* scriptClass);

    // 2: a part of the program starts audio of its own (a note's player or recorder).
    enum AudioEvent { AudioEventIncomingCall = 0, AudioEventRouteChanged = 1, AudioEventAudioStarted = 2 };
    // Allowed interface orientations.
    enum OrientationMode {
        OrientationLandscape = 0,
        OrientationPortrait = 1,
        OrientationAll = 2,
        OrientationNone = 3
    };

    // Creates the singleton and takes one reference on it; a second call only logs an error.
    static void initialize();
    // Releases the singleton unless someone else still holds it, then clears g_system and
    // releases every timed reference left.
    static void deinitialize();

    // One main-loop step (qenSystemStep.cpp): clocks, the idle-frame decision, the application
    // tick, the task pools, the main queue, the alarms, the timed references and idle work.
    // In flags, bit 0 asks for an idle frame and bit 1 forbids one. Main thread only.
    void processEvents(int flags);

    // The frame clock in milliseconds (never 0); stores the reading in frameTime. Any thread.
    uint32_t getTime();
    // The current UTC time (100-ns ticks since 1601-01-01) from the internals' UTC source (the
    // wall clock unless a test replaced it), cached in utcTime. Any thread.
    int64_t getUTCDateTime();
    // utcTime: the reading of the last step or of the last getUTCDateTime.
    int64_t getUTCDateTimeFast();
    // The current UTC time without lock or cache; works before a System exists.
    static int64_t getUTCDateTimeStatic();

    // Numbers from the system's MT19937 source, created on the first draw. Drawn under a lock,
    // so worker tasks may draw too. Not for keys: they are predictable.
    uint32_t randomUInt();
    uint64_t randomULong();
    uint8_t randomUChar();
    // Whole 32-bit draws in little-endian order while more than 3 bytes remain, then single bytes.
    void randomBytes(unsigned char* buffer, unsigned length);

    int getProcessID();

    // Runs a data-parallel kernel on the system's qen::Parallel runner, created on first use.
    void execute(Parallel::Kernel& kernel);

    // The main thread's performance monitor, created on first use and kept for the System's life.
    PerfMon* getPerfMon();

    // Directories (main thread). The setters warn when the directory is not accessible to the
    // owner but store it anyway; null stores an empty text.
    void setApplicationDirectory(const char* dir);
    void setCacheDirectory(const char* dir);
    void setLegacyCacheDirectory(const char* path);
    const char* getLegacyCachePath() const;
    // The cache directory; logs an error when it is not set and returns the empty text.
    const char* getCacheDirectory() const;
    // Creates and returns the application directory, or with a product its subdirectory
    // "<application directory>/<product>". A product must be a plain name: one holding a path
    // separator, "." or ".." is refused. Every failure is logged and answered with ".".
    String getApplicationDirectory(const char* product);

    // Program arguments and the environment of named texts (main thread). A null text reads as
    // the empty text.
    int getNumberOfArguments() const;
    // The argument's text, or null when the index is not below the count.
    const char* getArgument(unsigned index) const;
    bool hasArgument(const char* text) const;
    // The argument after the first one equal to name; the last argument is never a name. Null
    // when there is none.
    const char* getArgumentParameter(const char* name) const;
    // Creates or replaces the entry; a null value stores the empty text.
    void setEnv(const char* name, const char* value);
    void unsetEnv(const char* name);
    // The value, or null when there is no entry. Valid until the entry changes.
    const char* getEnv(const char* name) const;

    // Bytes from the operating system's random source, for keys and secrets. The process aborts
    // (after an error line) when the source cannot be read: no caller could go on safely.
    void secureRandomBytes(unsigned char* buffer, unsigned length);

    // Registers the database that new GUIDs and sub-domains are drawn from (a reference is held;
    // null removes it) and releases the previous one. Only a loaded database belongs here.
    void setGUIDDomainDB(GUIDDomainDB* db);
    // A new GUID: the registered database's next one (main thread only), or without a database
    // fresh random words placed at the bit positions 1, 65, 129 and 193 with bit 0 left 0 (any
    // thread, like the random numbers).
    GUID generateGUID();
    // The registered database's next sub-domain (main thread only), or without a database the
    // domain {all-zero base, bit position 1}.
    GUIDDomain generateGUIDDomain();

    // Caches (main thread). Cached objects live until the System is destroyed.
    // The font of that name, created empty and loaded from its resources on the first request;
    // it stays, loaded or not, and is never loaded again.
    BitmapFont* getFont(const char* name);
    // The sprite of the image resource, created on the first request.
    Sprite* getSprite(const char* name);
    // The sprite of one code point drawn into a cell of that size, created on the first request.
    Sprite* getSprite(const IVec2<unsigned>& cellSize, unsigned codePoint);
    // Records the sprite and renderer (weakly) with the size for the next step to load, and
    // makes that step a full one. Ignored while an earlier prefetch is pending.
    void prefetchSprite(Sprite* sprite, Renderer* renderer, const IVec2<int>& size);

    // Services created on first use and kept for the System's life.
    Theme* getTheme();
    Application* getApplication();

    // Process operations.
    void sleep(unsigned milliseconds);
    // Runs the line with the operating system's command interpreter; returns the status as
    // std::system reports it. Only the program's own fixed lines may be run: outside input never
    // goes here.
    int runCommand(const char* commandLine);
    // Sends signalSyncUnsaved twice, flushes the standard streams and ends the process with the
    // status at once, without any further teardown.
    [[noreturn]] void exitProcess(int status);

    // Diagnostics: the "system:" section of a report, and the start-up information lines.
    void report(ReportGenerator* report);
    void printInformation();

    // The scheduler of the alarms, created with the System.
    Scheduler* getScheduler();

    // The touch state and the gesture command queue, created with the System.
    // The script VM, created with the System.
    VM* getVM();
    TouchState* getTouchState();
    GestureState* getGestureState();

    // Enters or leaves background mode and says so through the (de)activation signals.
    void setBackgroundMode(bool on);
    // Stores the new framebuffer size; the next step is a full one.
    void processFramebufferSizeChange(int width, int height);
    int getFramebufferWidth() const { return framebufferWidth; }
    int getFramebufferHeight() const { return framebufferHeight; }

    // Shows the platform keyboard for a receiver with a UTF-8-repaired copy of the text and the
    // selection clamped to it; a receiver that is not a qen::Object is not held.
    void showKeyboard(KeyboardReceiver* receiver, const char* text, int keyboardType,
                      const IVec2<int>& selection);
    // Hides the keyboard if the receiver holds it; null hides it whoever holds it.
    void hideKeyboard(KeyboardReceiver* receiver);
    // The receiver holding the keyboard, or null when none does or it has died.
    KeyboardReceiver* getKeyboardReceiver() const;

    // Platform hooks. Delegates with a result have a portable default (except delegateIdleWorks
    // and delegateSendMail); those without one do nothing while unbound.
    Delegate<void(unsigned)> delegateSleep;
    Signal<void()> signalApplicationTick;
    SharedQueue<void()> deferredMainThreadCall; // the main queue, drained in every step
    Delegate<int(bool)> delegateIdleWorks;
    Delegate<int()> delegateGetMemoryPressure;
    Delegate<void(bool)> delegateSetIdleTimer;
    Delegate<void()> delegateShowStatusBar;
    Delegate<void()> delegateHideStatusBar;
    Signal<void()> signalSyncUnsaved;
    Signal<void()> signalFreeCaches;
    Signal<void()> signalMemoryWarning;
    Delegate<void(Notification*)> delegateLocalOSNotification;
    Delegate<void(int)> delegateSetApplicationBadgeNumber;
    Delegate<void(Notification*)> delegateInAppNotification;
    Delegate<void()> delegateNotificationAlert;
    Signal<void(const Item&)> signalNotificationExtraData; // a notification's extra data, when opened
    Delegate<void(const String&)> delegateHandleURL;
    Delegate<bool(const char*, const char*, const char*)> delegateSendMail;
    Delegate<void(const char*)> delegateOpenBrowserWithURL;
    Delegate<void(bool)> delegateEnableDeviceMotion;
    Delegate<bool(Float3x3&)> delegateFillDeviceMotionMatrix;
    Delegate<void()> delegateBindFramebuffer;
    Delegate<void()> delegatePresentFramebuffer;
    Delegate<Camera*(const CameraParameters&)> delegateCreateCamera;
    Delegate<AudioInput*(const AudioInputParameters&)> delegateCreateAudioInput;
    Delegate<AudioOutput*(const AudioOutputParameters&)> delegateCreateAudioOutput;
    Delegate<bool()> delegateHasAudioInputEnabled;
    Signal<void(AudioEvent)> signalAudioEvent;
    Delegate<bool(const IVec2<unsigned>&, unsigned, Image&)> delegateGenerateGlyph;
    Delegate<float(const IVec2<unsigned>&)> delegateGetGlyphBase;
    Signal<void()> signalApplicationDeactivated;
    Signal<void()> signalApplicationActivated;
    Delegate<void()> delegateBackAtRoot;
    Delegate<unsigned long long()> delegateGetFreeDiskSpace;
    Delegate<bool()> delegateIsMobileConnectionLine;
    Signal<void()> signalCacheDirectoryChanged;
    Delegate<void()> delegateUpdateRotationState;
    Delegate<const char*()> delegateGetDeviceUID;
    Delegate<const char*()> delegateGetDeviceName;
    Delegate<const char*()> delegateGetDeviceModel;
    Delegate<const char*()> delegateGetDeviceOSVersion;
    Delegate<const char*()> delegateGetDeviceOSName;
    Delegate<void(const char*, int, const IVec2<int>&)> delegateShowKeyboard;
    Delegate<void()> delegateHideKeyboard;
    Signal<void()> signalKeyboardChanged;
    Delegate<bool()> delegateIsDevicePinSecured;

    SystemInternals* internals = nullptr;
    WeakPointer<Object> keyboardReceiver; // the receiving object (a KeyboardReceiver)
    int keyboardType = 0;
    // The last frame-clock reading, never 0. Atomic: getTime runs on any thread, and worker
    // threads read it (a peer's life sign).
    std::atomic<uint32_t> frameTime{0};
    uint32_t stepStartTime = 0; // frameTime at the start of the current step
    int64_t utcTime = 0;        // cached UTC time, 100-ns ticks since 1601-01-01
    bool framebufferSizeChanged = false;
    bool softwareLevelWindow = false;
    String applicationDirectory;
    String cacheDirectory;
    String legacyCacheDirectory;
    String launchURL;
    int framebufferWidth = 0;
    int framebufferHeight = 0;
    int orientationMode = OrientationAll;
    bool depthBufferEnabled = false;
    int keyboardHeight = 0;
    int interfaceRotation = 0;
    int deviceType = 0;
    String language; // user-interface language code
    uint32_t pageSize = 0;
    bool backgroundMode = false;
    bool keepRunningInBackground = false;
    int frameFlags = 0;       // bit 0: idle frame
    uint32_t changeStamp = 0; // frameTime of the last visible change or user action
    uint32_t lastFullFrameTime = 0;
    uint32_t logicalProcessorCount = 0;
    uint64_t physicalMemory = 0;
    // Owned; created with the System, released in reverse order.
    ThreadPool* threadPool = nullptr;
    MainPool* mainPool = nullptr;
    ResourceLocator* resourceLocator = nullptr;
    int statusBarHeight = 0;

private:
    System();
    ~System() override;

    void installDefaultDelegates();
    void prefetchPendingSprite(PerfMon& perfMon);
    void storeLaunchURL(const String& url);
    bool isDevicePinSecured();
};

namespace internal {
// The one System, null before initialize() and after deinitialize().
extern System* g_system;
} // namespace internal

// The System singleton, null while there is none.
inline System* system() {
    return internal::g_system;
}

} // namespace qen
