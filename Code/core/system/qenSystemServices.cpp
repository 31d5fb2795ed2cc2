// The System's services: directories, arguments and environment, secure random bytes and new
// identifiers, the font and sprite caches with the sprite prefetch, services created on first
// use, process operations and diagnostics. The singleton's life cycle, clocks and random
// numbers are in qenSystem.cpp beside this file.
#include "core/system/qenSystem.h"

#include "core/io/qenDirectory.h"
#include "core/io/qenFile.h"
#include "core/system/qenLogging.h"
#include "core/system/qenPerfMon.h"
#include "core/system/qenReportGenerator.h"
#include "core/system/qenSystemInternals.h"
#include "core/system/qenVersion.h"
#include "core/thread/qenThread.h"
#include "core/types/qenGregorianDate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace qen {

namespace {

// Lets a null C string be stored, compared or streamed as "". The result is either the argument
// itself or a literal, so the caller never frees it.
const char* orEmpty(const char* text) {
    return text ? text : "";
}

// A product names one directory below the application directory; anything that could reach
// elsewhere is refused.
bool isPlainDirectoryName(const char* name) {
    // Only the whole names "." and ".." are refused, so "..a" passes, while "a/b" and "a\b" fail
    // on their separator. The name must not be null, because strcmp reads it at once.
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && !std::strchr(name, '/') &&
           !std::strchr(name, '\\');
}

} // namespace

// --- directories ---

void System::setApplicationDirectory(const char* dir) {
    if (!File::isAccessible(dir, false))
        QEN_LOG_WARNING << "application data directory '" << orEmpty(dir) << "' is not accessible";
    // The path is kept even after the warning, since getApplicationDirectory tries to create the
    // directory whenever it is asked for.
    applicationDirectory = orEmpty(dir);
}

void System::setCacheDirectory(const char* dir) {
    if (!File::isAccessible(dir, false))
        QEN_LOG_WARNING << "cache directory '" << orEmpty(dir) << "' is not accessible";
    cacheDirectory = orEmpty(dir);
}

// Unlike the other two setters, this one stores the path without checking access.
void System::setLegacyCacheDirectory(const char* path) {
    legacyCacheDirectory = orEmpty(path);
}

// Points into the member string, so a later setLegacyCacheDirectory can invalidate the result.
const char* System::getLegacyCachePath() const {
    return legacyCacheDirectory.c_str();
}

const char* System::getCacheDirectory() const {
    if (cacheDirectory.empty())
        QEN_LOG_ERROR << "cache directory is not set";
    return cacheDirectory.c_str();
}

String System::getApplicationDirectory(const char* product) {
    if (applicationDirectory.empty()) {
        QEN_LOG_ERROR << "application base directory is not set"
                      << ", "
                      << "product"
                      << "=" << product;
        // "." is itself a usable path, so a caller can tell failure from success only by comparing
        // with it or by the log.
        return ".";
    }
    // The base is created before the product is looked at, so the subdirectory below has a parent
    // to go into.
    if (!Directory::createDirectory(applicationDirectory.c_str())) {
        QEN_LOG_ERROR << "can not access application directory";
        return ".";
    }
    // This has to come before the name check, which cannot take null.
    if (!product)
        return applicationDirectory;
    if (!isPlainDirectoryName(product)) {
        QEN_LOG_ERROR << "application product name '" << product << "' is not a plain directory name";
        return ".";
    }
    // With the base "/data/app" and the product "notes" this gives "/data/app/notes".
    String path = applicationDirectory + "/" + product;
    if (!Directory::createDirectory(path.c_str())) {
        QEN_LOG_ERROR << "can not access application product directory";
        return ".";
    }
    return path;
}

// --- arguments and environment ---

int System::getNumberOfArguments() const {
    return int(internals->arguments.size());
}

const char* System::getArgument(unsigned index) const {
    // A negative int passed as index converts to a huge unsigned value and is refused here too.
    if (index >= internals->arguments.size())
        return nullptr;
    return internals->arguments[index].c_str();
}

bool System::hasArgument(const char* text) const {
    const std::string_view wanted = orEmpty(text);
    for (const String& argument : internals->arguments)
        if (argument == wanted)
            return true;
    return false;
}

const char* System::getArgumentParameter(const char* name) const {
    const Vector<String>& arguments = internals->arguments;
    if (arguments.size() < 2)
        return nullptr;
    const std::string_view wanted = orEmpty(name);
    // Stopping at i + 1 < size keeps arguments[i + 1] in range. With {"app", "-lang", "de"},
    // "-lang" yields "de", while "de" yields null because nothing follows it.
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == wanted)
            return arguments[i + 1].c_str();
    return nullptr;
}

void System::setEnv(const char* name, const char* value) {
    internals->environment[orEmpty(name)] = orEmpty(value);
}

void System::unsetEnv(const char* name) {
    internals->environment.erase(orEmpty(name));
}

const char* System::getEnv(const char* name) const {
    auto entry = internals->environment.find(orEmpty(name));
    // An entry holding the empty text returns "", not null, so callers can tell an empty value
    // from a missing one.
    return entry == internals->environment.end() ? nullptr : entry->second.c_str();
}

// --- secure random bytes and identifiers ---

void System::secureRandomBytes(unsigned char* buffer, unsigned length) {
    while (length > 0) {
        // getrandom may deliver fewer bytes than asked. If 600 of 1000 arrive, the buffer advances
        // by 600 and the loop asks for the other 400.
        const ssize_t got = getrandom(buffer, length, 0);
        if (got < 0) {
            // A signal arrived before any byte was written, so the same request is simply
            // repeated.
            if (errno == EINTR)
                continue;
            QEN_LOG_ERROR << "can not read the operating system's random source: " << std::strerror(errno);
            std::abort();
        }
        buffer += got;
        length -= unsigned(got);
    }
}

void System::setGUIDDomainDB(GUIDDomainDB* db) {
    internals->guidDomainDB = db;
}

GUID System::generateGUID() {
    if (internals->guidDomainDB)
        return internals->guidDomainDB->generateGUID();
    GUID guid;
    // The positions are 64 apart, the width of one randomULong, so the words do not overlap. Each
    // round uses the GUID built so far as the base of the next domain, which keeps the words
    // already placed.
    for (int32_t position : {1, 65, 129, 193})
        guid = GUIDDomain{guid, position}.createGUID(randomULong());
    return guid;
}

GUIDDomain System::generateGUIDDomain() {
    if (internals->guidDomainDB)
        return internals->guidDomainDB->generateDomain();
    return GUIDDomain{GUID(), 1};
}

// --- caches and prefetch ---

BitmapFont* System::getFont(const char* name) {
    // try_emplace adds an empty pointer only when the name is absent, and created then limits
    // loading to that first request.
    auto [entry, created] = internals->fontCache.try_emplace(orEmpty(name));
    if (created) {
        entry->second = new BitmapFont();
        // A font whose resources are missing stays as an empty font: asking again gives it again.
        entry->second->loadFromResources(entry->first);
    }
    return entry->second.get();
}

Sprite* System::getSprite(const char* name) {
    // The reference is to the map's own slot, so the assignment below fills the cache. A slot left
    // null is tried again on the next request, unlike a font.
    SmartPointer<Sprite>& sprite = internals->spriteCache[orEmpty(name)];
    if (!sprite)
        sprite = Sprite::createFromResource(name);
    return sprite.get();
}

Sprite* System::getSprite(const IVec2<unsigned>& cellSize, unsigned codePoint) {
    // Width and height are separate key parts: a 16 by 24 cell and a 24 by 16 cell get different
    // sprites for the same code point.
    SmartPointer<Sprite>& sprite = internals->glyphSpriteCache[{cellSize.x, cellSize.y, codePoint}];
    if (!sprite)
        sprite = Sprite::createFromGlyph(cellSize, codePoint);
    return sprite.get();
}

void System::prefetchSprite(Sprite* sprite, Renderer* renderer, const IVec2<int>& size) {
    // The slot is weak, so it also becomes free when the pending sprite dies before a step handles
    // it.
    if (internals->prefetchSprite)
        return;
    internals->prefetchSprite = sprite;
    internals->prefetchRenderer = renderer;
    internals->prefetchSize = size;
    // processEvents turns a step idle only once frameTime - changeStamp exceeds IdleAfterMs, and
    // it skips the prefetch in idle frames. A fresh stamp keeps that rule from delaying the load.
    changeStamp = frameTime;
}

// --- services created on first use ---

Theme* System::getTheme() {
    if (!internals->theme)
        internals->theme = new Theme();
    return internals->theme.get();
}

Application* System::getApplication() {
    // The pointer is set only after the constructor returns, so Application's constructor must not
    // call getApplication: it would still find null and construct another.
    if (!internals->application)
        internals->application = new Application();
    return internals->application.get();
}

// --- process operations ---

void System::sleep(unsigned milliseconds) {
    Thread::sleep(milliseconds);
}

int System::runCommand(const char* commandLine) {
    // The std:: is needed because plain system would find qen::system(), the singleton accessor.
    // On POSIX the result is a wait status, not an exit code: a command exiting with 3 typically
    // gives 768.
    return std::system(commandLine);
}

void System::exitProcess(int status) {
    // Receivers are called twice in a row, so their saving work must be repeatable.
    signalSyncUnsaved.send();
    signalSyncUnsaved.send();
    // _exit skips the C library's own flushing; what the receivers wrote must not be lost.
    std::fflush(nullptr);
    // Exit handlers and static destructors do not run. The parent sees only the low 8 bits of the
    // status, so 256 arrives as 0.
    _exit(status);
}

// --- diagnostics ---

namespace internal {

// On failure both output values are left untouched.
bool readProcessMemory(const char* statmPath, uint64_t pageSize, uint64_t& resident, uint64_t& virtualSize) {
    FILE* file = std::fopen(statmPath, "r");
    if (!file)
        return false;
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    // The total size comes first in the file and the resident size second. An empty file gives
    // EOF, which the test for 2 also rejects.
    const int read = std::fscanf(file, "%llu %llu", &sizePages, &residentPages);
    std::fclose(file);
    if (read != 2)
        return false;
    // With 4096-byte pages, "5000 1200" gives 4915200 resident and 20480000 virtual bytes.
    resident = residentPages * pageSize;
    virtualSize = sizePages * pageSize;
    return true;
}

} // namespace internal

void System::report(ReportGenerator* report) {
    report->begin("system:");

    // ctime_r needs room for at least 26 characters. Starting empty leaves a printable text if the
    // conversion fails.
    char timeText[64] = "";
    const time_t now = time(nullptr);
    if (ctime_r(&now, timeText)) {
        // ctime_r ends its text with a newline, which would otherwise break the report line.
        const size_t length = std::strlen(timeText);
        if (length > 0 && timeText[length - 1] == '\n')
            timeText[length - 1] = '\0';
    }
    report->add("current time: %s", timeText);
    report->add("build version: %s", Version::getVersionString());
    report->add("build tags:%s", Version::getBuildTags());
    const char* buildDate = Version::getBuildDate();
    if (buildDate && *buildDate)
        report->add("build date: %s", buildDate);

    uint64_t resident = 0;
    uint64_t virtualSize = 0;
    if (internal::readProcessMemory("/proc/self/statm", pageSize, resident, virtualSize))
        report->add("process memory: resident=%s virtual=%s",
                    String::formatWithBytesUnit1000(resident).c_str(),
                    String::formatWithBytesUnit1000(virtualSize).c_str());
    else
        report->add("process memory: N/A");

    report->add("performance monitoring:");
    // The finished text goes through addText because add takes a format, where a percent sign
    // would start a conversion. getPerfMon creates the monitor if needed, so a report works before
    // the first step.
    report->addText(getPerfMon()->getReport());
    report->end();
}

void System::printInformation() {
    // Each getUTCDateTime call takes a new reading and updates utcTime, so the local and GMT lines
    // may differ by a second.
    QEN_LOG_INFO << "[SYSTEM] current local time: "
                 << util::convertUTCDateTimeTo_FORMATTED_LocalTimeString(getUTCDateTime(), "%Y/%m/%d %X");
    QEN_LOG_INFO << "[SYSTEM] current gmt time: "
                 << util::convertUTCDateTimeTo_FORMATTED_GMTString(getUTCDateTime(), "%Y/%m/%d %X");
    QEN_LOG_INFO << "[SYSTEM] build version: " << Version::getVersionString();
    QEN_LOG_INFO << "[SYSTEM] build tags:" << Version::getBuildTags();
    const char* buildDate = Version::getBuildDate();
    if (buildDate && *buildDate)
        QEN_LOG_INFO << "[SYSTEM] build date: " << buildDate;
    // Memory is shown here in units of 1024, but in report() in units of 1000, so the figures are
    // not directly comparable.
    QEN_LOG_INFO << "[SYSTEM] system tags: memory-" << String::formatWithBytesUnit1024(physicalMemory)
                 << " pagesize-" << pageSize;
}

} // namespace qen
