// Start-up of the Linux adapter: command line, resources, directories, language
// and the System's platform delegates.
#include "glue-linux/qenLinuxAdapter.h"

#include "core/io/qenDirectory.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "glue-linux/qenLinuxAudio.h"
#include "glue-linux/qenLinuxBrowser.h"
#include "glue-linux/qenLinuxCamera.h"
#include "glue-linux/qenLinuxDeviceId.h"
#include "glue-linux/qenLinuxDisplay.h"
#include "glue-linux/qenLinuxEnvironment.h"
#include "glue-linux/qenLinuxGlyphs.h"
#include "glue-linux/qenLinuxSessionBus.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/utsname.h>
#include <unistd.h>

namespace qen {

namespace {

// The texts the device delegates answer; they return pointers into these, so
// the texts live for the process. Filled once by initializeLinux.
struct LinuxDeviceTexts {
    String uid;
    String name;
    String model;
    String osVersion;
    String applicationDirectory;
};

LinuxDeviceTexts& deviceTexts() {
    static LinuxDeviceTexts texts;
    return texts;
}

// The client's connection to the session bus, replaced by each initializeLinux.
SmartPointer<LinuxSessionBus>& sessionBus() {
    static SmartPointer<LinuxSessionBus> bus;
    return bus;
}

const char* getDeviceUID() {
    return deviceTexts().uid.c_str();
}

const char* getDeviceName() {
    return deviceTexts().name.c_str();
}

const char* getDeviceModel() {
    return deviceTexts().model.c_str();
}

const char* getDeviceOSVersion() {
    return deviceTexts().osVersion.c_str();
}

const char* getDeviceOSName() {
    return "Linux";
}

// Answers all ones, the platform's "cannot tell", when the file system cannot be asked: 0 would
// read as a full disk and make the housekeeping delete what the user keeps.
unsigned long long getFreeDiskSpace() {
    unsigned long long bytes = 0;
    if (!Directory::getFreeDiskSpace(deviceTexts().applicationDirectory.c_str(), bytes)) {
        QEN_LOG_ERROR << "[LINUX] free disk space of '" << deviceTexts().applicationDirectory
                      << "' is unknown";
        return ~0ull;
    }
    return bytes;
}

// A desktop session has no device passcode the client could ask for.
bool isDevicePinSecured() {
    return false;
}

void fillDeviceTexts(const String& applicationDirectory) {
    LinuxDeviceTexts& texts = deviceTexts();
    texts.applicationDirectory = applicationDirectory;

    const String uuid = loadOrCreateDeviceId(applicationDirectory.c_str());
    texts.uid = uuid.empty() ? String() : "linux:uuid:" + uuid;

    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        texts.name = host;
    } else {
        QEN_LOG_WARNING << "[LINUX] host name unknown: " << std::strerror(errno);
        texts.name.clear();
    }

    struct utsname system;
    if (uname(&system) == 0) {
        texts.model = system.machine;
    } else {
        QEN_LOG_WARNING << "[LINUX] uname failed: " << std::strerror(errno);
        texts.model.clear();
    }
    // The distribution's release, not the kernel's: the client is tested per Debian release.
    texts.osVersion = linuxOSVersion();
}

// The delegates Linux has something to say for, in the order the adapter binds
// them; the keyboard, framebuffer, badge, alert, idle-timer, rotation and
// status-bar delegates belong to the window (qenLinuxGLWindow): a headless
// process has none of those. Mail and the browser are bound by bindLinuxBrowser,
// notifications by the session bus.
void bindDelegates(System& system) {
    bindNotificationFallback(system);
    system.delegateGetDeviceUID.connect(&getDeviceUID);
    system.delegateGetDeviceName.connect(&getDeviceName);
    system.delegateGetDeviceModel.connect(&getDeviceModel);
    system.delegateGetDeviceOSVersion.connect(&getDeviceOSVersion);
    system.delegateGetDeviceOSName.connect(&getDeviceOSName);
    system.delegateGetFreeDiskSpace.connect(&getFreeDiskSpace);
    system.delegateIsDevicePinSecured.connect(&isDevicePinSecured);
}

String pellixBelow(const String& base) {
    return base.empty() ? String() : base + (base.ends_with("/") ? "pellix" : "/pellix");
}

} // namespace

String readOSReleaseVersionID(const char* path) {
    std::ifstream file(path ? path : "");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0)
            continue;
        std::string value = line.substr(11);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return String(value);
    }
    return String();
}

String linuxOSVersion() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (access(path, R_OK) == 0)
            return readOSReleaseVersionID(path);
    }
    return String();
}

// The options that take a value, with what the value is called in an error; a numeric one has
// the largest number it accepts, the frame count its own parser.
struct ValueOption {
    const char* name;
    const char* value;
    float maxNumber = 0;
    bool frameCount = false;
};
constexpr ValueOption ValueOptions[] = {
    {"--resources", "a directory"},
    {"--server", "a URI"},
    {"--user", "a login"},
    {"--password-file", "a file"},
    {"--dpi", "a number above 0 and at most 2000", LinuxMaxDpiOption},
    {"--diagonal", "a number of inches above 0 and at most 200", LinuxMaxDiagonalOption},
    {"--exit-after-frames", "a whole number from 1 to 1000000", 0, true},
    {"--screenshot", "a file"},
};
enum ValueOptionIndex : size_t {
    Server = 1,
    User = 2,
    PasswordFile = 3,
    ExitAfterFrames = 6,
    Screenshot = 7
};
static_assert(std::string_view(ValueOptions[ExitAfterFrames].name) == "--exit-after-frames");
static_assert(std::string_view(ValueOptions[Screenshot].name) == "--screenshot");

// The table's index of an option that takes a value, or the table's size.
size_t valueOptionIndex(const char* argument) {
    size_t option = 0;
    while (option < std::size(ValueOptions) && std::strcmp(argument, ValueOptions[option].name) != 0)
        ++option;
    return option;
}

bool valueIsUsable(const ValueOption& option, const char* value) {
    float number = 0;
    int frames = 0;
    if (option.maxNumber > 0)
        return parseLinuxDisplayValue(value, option.maxNumber, number);
    if (option.frameCount)
        return parseLinuxFrameCount(value, frames);
    return true;
}

// Calls take(index, value) for every option with its value, in order; values are never read as
// options ("--resources --server" names a directory).
template <typename Take>
void forEachValueOption(int argc, char** argv, Take take) {
    for (int i = 1; i + 1 < argc; ++i) {
        const size_t option = valueOptionIndex(argv[i] ? argv[i] : "");
        if (option == std::size(ValueOptions))
            continue;
        take(option, argv[i + 1] ? argv[i + 1] : "");
        ++i;
    }
}

bool parseLinuxFrameCount(const char* text, int& frames) {
    if (!text || !*text)
        return false;
    long count = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        count = count * 10 + (*c - '0');
        // Stops before the number can overflow, however many digits follow.
        if (count > LinuxMaxFrameCount)
            return false;
    }
    if (count < 1)
        return false;
    frames = int(count);
    return true;
}

bool checkLinuxArguments(int argc, char** argv, String& error, bool& help) {
    help = false;
    bool seen[std::size(ValueOptions)] = {};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i] ? argv[i] : "";
        if (std::strcmp(argument, "--help") == 0) {
            help = true;
            continue;
        }
        const size_t option = valueOptionIndex(argument);
        if (option == std::size(ValueOptions)) {
            error = String("unknown option '") + argument + "'";
            return false;
        }
        if (i + 1 >= argc || !argv[i + 1] || !valueIsUsable(ValueOptions[option], argv[i + 1])) {
            error = String("option '") + argument + "' needs " + ValueOptions[option].value;
            return false;
        }
        seen[option] = true;
        ++i;
    }
    const bool server = seen[Server], user = seen[User], passwordFile = seen[PasswordFile];
    if (server != user) {
        error = server ? "option '--server' needs '--user'" : "option '--user' needs '--server'";
        return false;
    }
    if (passwordFile && !server) {
        error = "option '--password-file' needs '--server' and '--user'";
        return false;
    }
    if (seen[Screenshot] && !seen[ExitAfterFrames]) {
        error = "option '--screenshot' needs '--exit-after-frames'";
        return false;
    }
    return true;
}

LinuxSignInOptions linuxSignInOptions(int argc, char** argv) {
    LinuxSignInOptions options;
    forEachValueOption(argc, argv, [&](size_t option, const char* value) {
        if (option == Server)
            options.server = value;
        else if (option == User)
            options.user = value;
        else if (option == PasswordFile)
            options.passwordFile = value;
    });
    return options;
}

LinuxRunOptions linuxRunOptions(int argc, char** argv) {
    LinuxRunOptions options;
    forEachValueOption(argc, argv, [&](size_t option, const char* value) {
        int frames = 0;
        if (option == ExitAfterFrames && parseLinuxFrameCount(value, frames))
            options.exitAfterFrames = frames;
        else if (option == Screenshot)
            options.screenshot = value;
    });
    return options;
}

void deinitializeLinux() {
    sessionBus() = nullptr;
}

String linuxApplicationDirectory() {
    return pellixBelow(
        xdgBaseDirectory(std::getenv("XDG_DATA_HOME"), homeDirectory().c_str(), ".local/share"));
}

String linuxCacheDirectory() {
    return pellixBelow(xdgBaseDirectory(std::getenv("XDG_CACHE_HOME"), homeDirectory().c_str(), ".cache"));
}

void initializeLinux(int argc, char** argv) {
    QEN_LOG_INFO << "initializing Linux adapter";
    System* system = internal::g_system;
    if (!system) {
        QEN_LOG_ERROR << "[LINUX] initializeLinux called without a System";
        return;
    }

    // Without resources the client still starts; findResourceDirectory has said
    // why.
    const String resources = findResourceDirectory(argc, argv);
    if (!resources.empty())
        system->resourceLocator->addResourcePackagesFromDirectory(resources.c_str());

    // Before any text is read: the data folder's packages may replace built-in texts.
    const String applicationDirectory = linuxApplicationDirectory();
    addUserResourcePackages(*system->resourceLocator, applicationDirectory);
    const String cacheDirectory = linuxCacheDirectory();
    if (applicationDirectory.empty() || cacheDirectory.empty())
        QEN_LOG_ERROR << "[LINUX] no home directory: the application and cache "
                         "directories are unknown";
    // Without a home the System keeps the directories it chose itself.
    if (!applicationDirectory.empty()) {
        createPrivateDirectory(applicationDirectory.c_str());
        system->setApplicationDirectory(applicationDirectory.c_str());
    }
    if (!cacheDirectory.empty()) {
        createPrivateDirectory(cacheDirectory.c_str());
        system->setCacheDirectory(cacheDirectory.c_str());
        system->setLegacyCacheDirectory(cacheDirectory.c_str());
    }

    fillDeviceTexts(applicationDirectory);
    bindDelegates(*system);
    bindLinuxBrowser(*system);
    // Notifications and launch URLs from other programs go through the session bus when there is
    // one; the client runs the same without.
    sessionBus() = new LinuxSessionBus();
    if (sessionBus()->open()) {
        sessionBus()->attachToSystem(*system);
        sessionBus()->claimClientName();
    }
    bindLinuxGlyphs(*system);
    bindLinuxAudio(*system);
    bindLinuxCamera(*system);

    system->language =
        languageFromEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

} // namespace qen
