// qen::CachePath: the placeholder form of cache paths and the tests of where a path leads.
#include "repo/qenCachePath.h"
#include "core/io/qenFile.h"

namespace qen {

// Swaps a path's leading cache directory for the placeholder and back, and decides whether a path
// may serve as a cache file. The tests run from text to disk: isOwnFile checks the name,
// isInDirectory rejects ".." elements and resolves the parent directory, and only then is the
// entry itself examined.
String CachePath::toStored(const String& path, const String& cacheDirectory) {
    if (cacheDirectory.empty() || !path.begins_with(cacheDirectory))
        return path;
    return String(Placeholder) + path.substr(cacheDirectory.size());
}

String CachePath::fromStored(const String& stored, const String& cacheDirectory) {
    if (cacheDirectory.empty() || !stored.begins_with(Placeholder))
        return stored;
    return cacheDirectory + stored.substr(std::char_traits<char>::length(Placeholder));
}

bool CachePath::hasParentElement(const String& path) {
    size_t start = 0;
    while (start <= path.size()) {
        // The file layer reads a backslash as a separator too.
        size_t end = path.find_first_of("/\\", start);
        if (end == String::npos)
            end = path.size();
        // Whole elements are compared, so "a/.." matches at start 2 while "a..b" does not.
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool CachePath::isInDirectory(const String& path, const String& resolvedDirectory) {
    if (resolvedDirectory.empty() || hasParentElement(path))
        return false;
    String directory, name;
    File::splitFilePath(path, directory, name);
    if (directory.empty() || name.empty() || name == ".")
        return false;
    return File::getRealPath(directory.c_str()) == resolvedDirectory;
}

bool CachePath::isOwnFile(const String& path, const String& cacheDirectory, const char* tag) {
    if (cacheDirectory.empty() || !tag || !*tag)
        return false;
    String directory, name;
    File::splitFilePath(path, directory, name);
    const String prefix = String("cache_") + tag + "_";
    // The 4 is the length of ".qen". For the tag "cube" the prefix has 11 characters, so
    // "cache_cube_.qen" with 15 is refused: something must stand between prefix and ending.
    if (!name.begins_with(prefix) || !name.ends_with(".qen") || name.size() <= prefix.size() + 4)
        return false;
    if (!isInDirectory(path, File::getRealPath(cacheDirectory.c_str())))
        return false;
    // A path with nothing there passes, so that a new file can be created.
    return !File::existsFile(path.c_str()) || File::isRegularFile(path.c_str());
}

} // namespace qen
