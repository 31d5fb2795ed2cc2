// qen::ResourceLocator: adding resource directories and packages, the lazy sort into lookup
// order, and the lookup of resource names.
#include "core/io/qenResourceLocator.h"

#include "core/io/qenDirectory.h"
#include "core/io/qenFile.h"
#include "core/io/qenINIParser.h"
#include "core/system/qenLogging.h"
#include "core/types/qenTranslation.h"

#include <algorithm>
#include <sys/stat.h>

namespace qen {

namespace {

// Slashes only, without one trailing slash (the root directory keeps its slash).
String normaliseDirectory(const char* path) {
    String normalised(path);
    pathSeparatorToUnix(normalised);
    if (normalised.size() > 1 && normalised.back() == '/')
        normalised.pop_back();
    return normalised;
}

// A resource name stays inside the resource directory it is joined to: it is relative, has
// no ".." component and no zero byte that would cut the path short.
bool staysInside(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || name.front() == '/' || name.front() == '\\')
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", start);
        if (name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

} // namespace

bool ResourceLocator::addResourceDirectory(const char* path, int priority) {
    if (!internal::checkPath(path, "addResourceDirectory"))
        return false;
    String normalised = normaliseDirectory(path);
    pathSeparatorToHost(normalised);
    struct stat status;
    if (stat(normalised.c_str(), &status) != 0) {
        QEN_LOG_WARNING << "resource directory '" << normalised << "' does not exist";
        return false;
    }
    const bool listed =
        std::any_of(m_entries.begin(), m_entries.end(),
                    [&](const ResourceDirectoryEntry& entry) { return entry.path == normalised; });
    if (listed) {
        QEN_LOG_INFO << "resource locator already contains resource directory '" << normalised << "'";
        return false;
    }
    m_entries.push_back({priority, std::move(normalised)});
    m_sorted = false;
    forgetMissingTranslations();
    return true;
}

void ResourceLocator::addResourcePackagesFromDirectory(const char* directory,
                                                       const std::function<bool(const String&)>& accept) {
    if (!internal::checkPath(directory, "addResourcePackagesFromDirectory"))
        return;
    const String normalised = normaliseDirectory(directory);
    Directory listing(normalised.c_str(), true);
    String name;
    bool isDirectory = false;
    while (listing.read(name, isDirectory)) {
        if (!isDirectory || !name.begins_with("res-"))
            continue;
        const String package = normalised + "/" + name;
        if (accept && !accept(package))
            continue;
        const String settings = package + "/resources.ini";
        int priority = 0;
        if (File::existsFile(settings.c_str())) {
            INIParser parser(settings.c_str());
            // A settings file that is no file (a FIFO, a device, a directory) or is too large has
            // been named in a warning; a package that carries one is not trusted with the rest.
            if (parser.isRefused())
                continue;
            unsigned value = 0;
            if (parser.getInteger("general:priority", value, 0))
                priority = int(value); // "0xffffffff" and the like give negative priorities
        }
        addResourceDirectory(package.c_str(), priority);
    }
}

String ResourceLocator::locateResource(const char* name) {
    if (!name) {
        QEN_LOG_ERROR << "locateResource: no name given";
        return String();
    }
    return locateResource(std::string_view(name));
}

String ResourceLocator::locateResource(std::string_view name) {
    if (name.empty()) {
        QEN_LOG_ERROR << "locateResource: no name given";
        return String();
    }
    if (!staysInside(name)) {
        QEN_LOG_WARNING << "resource name '" << name.substr(0, name.find('\0'))
                        << "' refused: it leaves the resource directories";
        return String();
    }
    if (!m_sorted) {
        std::sort(m_entries.begin(), m_entries.end());
        m_sorted = true;
    }
    String hostName(name);
    pathSeparatorToHost(hostName);
    String candidate;
    for (const ResourceDirectoryEntry& entry : m_entries) {
        candidate.reserve(entry.path.size() + 1 + hostName.size());
        candidate.assign(entry.path).append(1, '/').append(hostName);
        struct stat status;
        if (stat(candidate.c_str(), &status) == 0)
            return candidate;
    }
    return String();
}

} // namespace qen
