// qen::File: logged static wrappers over the POSIX file system for the system's own files
// (delete, test, create, resize, size, copy, split a path, test access), and the path
// separator conversions. Directories, cache files and memory maps are in qenDirectory.h and
// qenMemoryMap.h beside this file.
#pragma once

#include "core/types/qenString.h"

namespace qen {

// Both replace every backslash with a slash in place: the host uses slashes.
void pathSeparatorToUnix(String& path);
void pathSeparatorToHost(String& path);

class File {
public:
    File() = delete;

    // Removes the file; a failure is logged with the system's error text.
    static bool deleteFile(const char* path);
    // True when the path's status can be read (file or directory).
    static bool existsFile(const char* path);
    // Opens or creates the file (never truncating it first) and sets its length to `size`;
    // new bytes read as zeros. With `protect` the file carries mode 0600, verified after setting.
    static bool createEmptyFile(const char* path, unsigned size, bool protect);
    // Sets the length of an existing file.
    static bool truncateFile(const char* path, unsigned long long size);
    // The file's size in bytes; 0 (and a log line) when it cannot be opened.
    static unsigned long long getFileSize(const char* path);
    // Copies `source` over `destination` (destination first). The copy goes to a temporary file
    // beside the destination that replaces it only when complete, so a failure never harms an
    // existing destination.
    static bool copyFile(const char* destination, const char* source);
    // Splits at the last slash or backslash. Without one, or when the name after it would be
    // empty, `directory` is empty and `name` is the whole path.
    static void splitFilePath(const String& path, String& directory, String& name);
    // The absolute path with every symbolic link and "." or ".." element resolved; empty, with
    // nothing logged, when the path does not exist or cannot be resolved.
    static String getRealPath(const char* path);
    // True for a regular file; a symbolic link is not one, whatever it points to.
    static bool isRegularFile(const char* path);
    // Whether the owner may read (and, unless `readOnly`, write) the path according to its mode
    // bits; a path that does not exist yet is judged by its nearest existing ancestor.
    static bool isAccessible(const char* path, bool readOnly);
};

namespace internal {
// True for a path that is usable; a null or empty path logs "<operation>: no path given".
bool checkPath(const char* path, const char* operation);
} // namespace internal

} // namespace qen
