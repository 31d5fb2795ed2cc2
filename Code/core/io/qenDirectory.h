// qen::Directory: listing a directory entry by entry, plus the static directory services:
// creating directories, free disk space, and naming and sweeping the cache files
// ("cache_<tag>_<8 hex digits>.qen") that the repository and the audio notes keep.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"

namespace qen {

class Directory : public Object {
    QEN_OBJECT(Directory)
public:
    // A null or empty path lists ".". With `skipDots`, "." and ".." are left out of the listing.
    // The directory is opened by the first read.
    Directory(const char* path, bool skipDots);
    ~Directory() override;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // The next entry's name and whether it is a directory (a symbolic link is not); `other` is
    // cleared. False at the end of the listing or when the directory cannot be opened. Entries
    // come in the file system's order.
    bool read(String& name, bool& isDirectory, String& other);
    bool read(String& name, bool& isDirectory);

    // Creates the directory with mode 0777 less the process mask; true when it was created or
    // a directory of that path existed already.
    static bool createDirectory(const char* path);
    // Bytes available to an unprivileged user on the file system holding the path; false (and
    // `bytes` untouched) when the file system cannot be queried.
    static bool getFreeDiskSpace(const char* path, unsigned long long& bytes);
    // The path of a cache file of the tag in the directory that does not exist yet; the empty
    // string for a null or empty directory or tag.
    static String getNewCacheFile(const char* directory, const char* tag);
    // Deletes the tag's cache files in the directory whose path (with slashes) is not in `keep`;
    // the number of files it deleted.
    static size_t cleanCacheDirectory(const char* directory, const char* tag, const Set<String>& keep);

private:
    struct Listing;

    String m_path;
    String m_pathWithSeparator;
    bool m_skipDots;
    Listing* m_listing = nullptr;
};

} // namespace qen
