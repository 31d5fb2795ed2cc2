// Locale and XDG directory rules of the Linux adapter, and the creation of private directories.
#include "glue-linux/qenLinuxEnvironment.h"

#include "core/io/qenResourceLocator.h"
#include "core/system/qenLogging.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qen {

namespace {

// Compares ranges instead of calling std::isalpha, so the answer does not hang on the process
// locale, and a byte of a UTF-8 sequence is simply no letter.
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Null and "" count alike, so a variable that is unset and one set to nothing take the same
// fallback.
bool isEmpty(const char* text) {
    return !text || !*text;
}

// Creates one directory level; an existing directory counts as success.
bool makeDirectoryLevel(const String& path) {
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    // Kept at once: the stat below may overwrite errno before the log line reads it.
    const int error = errno;
    struct stat status;
    // stat follows links, so a link to a directory passes as a parent; a plain file of that name
    // fails.
    if (error == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return true;
    QEN_LOG_ERROR << "[LINUX] directory '" << path << "' could not be created: " << std::strerror(error);
    return false;
}

} // namespace

String languageFromLocale(const char* locale) {
    if (isEmpty(locale))
        return "en";
    // The terminating zero is no letter, so the scan ends inside the string.
    size_t length = 0;
    while (isAsciiLetter(locale[length]))
        ++length;
    // The code ends where the territory, codeset or modifier begins ("de_DE.UTF-8@euro").
    const char end = locale[length];
    const bool delimited = end == '\0' || end == '_' || end == '.' || end == '@' || end == '-';
    // "de_DE.UTF-8" stops at '_' with length 2 and gives "de"; "en1" stops at a digit, which is no
    // delimiter, and gives "en".
    if (length < 2 || length > 3 || !delimited)
        return "en";
    String code(locale, length);
    // Setting bit 0x20 lower-cases an ASCII letter ('D' 0x44 becomes 'd' 0x64); the scan above let
    // nothing but letters in.
    for (char& c : code)
        c = char(c | 0x20);
    // "POSIX" is longer than a code already; "C" shorter. Both fall to the default above.
    return code;
}

String languageFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang) {
    // The first non-empty value decides even when it holds no language code: LC_ALL=C with
    // LANG=de_DE gives "en", not "de".
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (!isEmpty(value))
            return languageFromLocale(value);
    }
    return "en";
}

String xdgBaseDirectory(const char* xdgValue, const char* home, const char* defaultBelowHome) {
    if (!isEmpty(xdgValue) && xdgValue[0] == '/')
        return xdgValue;
    if (isEmpty(home))
        return String();
    String base(home);
    // "/home/a" and "/home/a/" both give "/home/a/.cache" for the default ".cache".
    if (!base.ends_with("/"))
        base += '/';
    if (!isEmpty(defaultBelowHome))
        base += defaultBelowHome;
    return base;
}

String homeDirectory() {
    const char* home = std::getenv("HOME");
    if (!isEmpty(home))
        return home;
    // sysconf gives -1 when the system names no limit; the fixed size serves then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    String buffer(size_t(size > 0 ? size : 16384), '\0');
    struct passwd entry;
    struct passwd* found = nullptr;
    // A missing entry is no error: getpwuid_r returns 0 and leaves found null, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        isEmpty(found->pw_dir))
        return String();
    // pw_dir points into buffer, so the String must be made before this function's locals go.
    return found->pw_dir;
}

bool createPrivateDirectory(const char* path) {
    if (isEmpty(path)) {
        QEN_LOG_ERROR << "[LINUX] createPrivateDirectory: no path given";
        return false;
    }
    // The search for slashes starts at 1 to skip the root's: "/home/a/data" makes "/home",
    // "/home/a" and, after the loop, the whole path.
    const String full(path);
    // Parents first, each level on its own: mkdir makes only the last component.
    for (size_t slash = full.find('/', 1); slash != String::npos; slash = full.find('/', slash + 1)) {
        // With a trailing slash the rest is already the last level, which the call after the loop
        // makes.
        if (slash + 1 == full.size())
            break;
        if (!makeDirectoryLevel(full.substr(0, slash)))
            return false;
    }
    if (!makeDirectoryLevel(full))
        return false;

    // Check and mode change go through one descriptor, so both concern the same directory even if
    // the path is renamed meanwhile.
    const int descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        QEN_LOG_ERROR << "[LINUX] directory '" << path << "' could not be opened: " << std::strerror(errno);
        return false;
    }
    struct stat status;
    // The mask below includes the set-id and sticky bits, so any mode but exactly 0700 is reset:
    // 0755 loses bits, 0500 gains one.
    bool ok = fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
    if (!ok) {
        QEN_LOG_ERROR << "[LINUX] directory '" << path << "' could not be checked";
    } else if ((status.st_mode & 07777) != 0700 && fchmod(descriptor, 0700) != 0) {
        QEN_LOG_ERROR << "[LINUX] directory '" << path
                      << "' could not be made private: " << std::strerror(errno);
        ok = false;
    }
    close(descriptor);
    return ok;
}

bool isUserOwnedDirectory(const char* path, String& why) {
    why.clear();
    struct stat status;
    // lstat looks at a link itself, which then fails the directory test below. errno is read only
    // for a non-empty path, when lstat has really run.
    if (isEmpty(path) || lstat(path, &status) != 0) {
        if (!isEmpty(path) && errno != ENOENT)
            why = String("it cannot be checked: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode))
        why = "it is no directory";
    else if (status.st_uid != geteuid())
        why = "another user owns it";
    else if (status.st_mode & (S_IWGRP | S_IWOTH))
        why = "others may write it";
    // The reason doubles as the result: no objection noted means true. Mode 0755 passes, 0775 does
    // not.
    return why.empty();
}

void addUserResourcePackages(ResourceLocator& locator, const String& applicationDirectory) {
    // An empty directory would turn the folder into "/resources" at the file system's root.
    if (applicationDirectory.empty())
        return;
    const String folder = applicationDirectory + "/resources";
    String why;
    if (!isUserOwnedDirectory(folder.c_str(), why)) {
        if (!why.empty())
            QEN_LOG_WARNING << "[LINUX] resources of '" << folder << "' not read: " << why;
        return;
    }
    // The same ownership test is applied to each package path handed in. An empty reason here
    // means that the path no longer exists, hence the substitute text in the warning.
    locator.addResourcePackagesFromDirectory(folder.c_str(), [](const String& package) {
        String refused;
        if (isUserOwnedDirectory(package.c_str(), refused))
            return true;
        QEN_LOG_WARNING << "[LINUX] resource package '" << package
                        << "' not read: " << (refused.empty() ? "it cannot be checked" : refused.c_str());
        return false;
    });
}

} // namespace qen
