// qen::ResourceLocator: the prioritised list of resource directories, and the lookup of a
// resource name in them. Resource packages are "res-" subdirectories whose "resources.ini" may
// give a "general:priority". The System owns the one locator that resource users ask.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <functional>
#include <string_view>

namespace qen {

struct ResourceDirectoryEntry {
    int priority = 0;
    String path; // host separators, no trailing separator

    // Lookup order: higher priority first; for equal priorities the byte-wise greater path.
    bool operator<(const ResourceDirectoryEntry& other) const {
        return priority != other.priority ? priority > other.priority : path > other.path;
    }
};

class ResourceLocator : public Object {
    QEN_OBJECT(ResourceLocator)
public:
    // Adds one directory; false (with a log line) when it does not exist or is listed already.
    bool addResourceDirectory(const char* path, int priority);
    // Adds every "res-" subdirectory found directly in the directory. A package whose
    // "resources.ini" the INI parser refuses (not a regular file, or too large) is left out, as
    // is one that `accept`, when given, refuses (it gets the package's path).
    void addResourcePackagesFromDirectory(const char* directory,
                                          const std::function<bool(const String&)>& accept = nullptr);

    // The path of the resource in the first directory, in lookup order, that holds it; the
    // empty string when none does. Names that would leave the resource directories (absolute,
    // with a ".." component, or with a zero byte) are refused with a warning. Directories are
    // added on the main thread before lookups begin: the first lookup after an addition sorts
    // the list.
    String locateResource(const char* name);
    String locateResource(std::string_view name);

private:
    bool m_sorted = false;
    Vector<ResourceDirectoryEntry> m_entries;
};

} // namespace qen
