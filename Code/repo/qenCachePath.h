// qen::CachePath: the stored form of a cache file's path, with the repository's cache directory
// written as the placeholder ":cache:" so that stored items stay valid when the directory moves,
// and the tests that keep file operations on paths read from records inside that directory.
#pragma once

#include "core/types/qenString.h"

namespace qen {

class CachePath {
public:
    CachePath() = delete;

    static constexpr const char* Placeholder = ":cache:";

    // The path with a leading cache directory replaced by the placeholder; unchanged when the
    // directory is empty or does not begin the path.
    static String toStored(const String& path, const String& cacheDirectory);
    // The stored path with a leading placeholder replaced by the directory; unchanged when it
    // does not begin with the placeholder or the directory is empty.
    static String fromStored(const String& stored, const String& cacheDirectory);

    // Whether the path has a ".." element, which could step out of any directory.
    static bool hasParentElement(const String& path);
    // Whether the path names an entry directly in the directory, which must be given resolved
    // (File::getRealPath): no ".." element, a plain name, and a parent directory that resolves to
    // it. Links in the parent are followed; the entry itself is not looked at.
    static bool isInDirectory(const String& path, const String& resolvedDirectory);
    // Whether the path may be created, opened, truncated or deleted as a cache file of the tag:
    // it lies directly in the cache directory (isInDirectory), its name is "cache_<tag>_....qen",
    // and what is there already is a regular file, not a link or anything else. Paths come from
    // records, so every file operation on them asks this first.
    static bool isOwnFile(const String& path, const String& cacheDirectory, const char* tag);
};

} // namespace qen
