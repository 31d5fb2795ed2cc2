// Making, keeping and reading back the device identifier file.
#include "glue-linux/qenLinuxDeviceId.h"

#include "core/io/qenDirectory.h"
#include "core/system/qenLogging.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qen {

namespace {

constexpr size_t UuidTextLength = 36;

enum class ReadResult { Found, Missing, Damaged, Failed };

// Reads the identifier file; a text file holding the UUID and a line end counts as found.
ReadResult readDeviceId(const String& path, String& id) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        // A symbolic link (ELOOP) is not our file; anything else is a real failure.
        if (errno == ELOOP)
            return ReadResult::Damaged;
        QEN_LOG_ERROR << "[LINUX] device identifier file '" << path
                      << "' could not be opened: " << std::strerror(errno);
        return ReadResult::Failed;
    }
    char buffer[UuidTextLength + 2];
    ssize_t length;
    do {
        length = read(descriptor, buffer, sizeof buffer);
    } while (length < 0 && errno == EINTR);
    struct stat status;
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    // The file is ours alone; one left readable to others by an earlier copy is narrowed.
    if (regular && (status.st_mode & 0077) != 0)
        fchmod(descriptor, 0600);
    close(descriptor);
    if (!regular || length < 0)
        return ReadResult::Damaged;
    std::string_view text(buffer, size_t(length));
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    if (!isDeviceIdText(text))
        return ReadResult::Damaged;
    id.assign(text);
    return ReadResult::Found;
}

bool randomBytes(unsigned char* buffer, size_t length) {
    while (length > 0) {
        const ssize_t got = getrandom(buffer, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            QEN_LOG_ERROR << "[LINUX] getrandom failed: " << std::strerror(errno);
            return false;
        }
        buffer += got;
        length -= size_t(got);
    }
    return true;
}

String newUuid() {
    unsigned char bytes[16];
    if (!randomBytes(bytes, sizeof bytes))
        return String();
    bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40); // version 4: random
    bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80); // variant of RFC 4122
    char text[UuidTextLength + 1];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return String(text, UuidTextLength);
}

// Writes the identifier to a private temporary file beside the target, complete and synced
// before it takes the target's name, so no run ever reads half an identifier.
bool writeTemporary(const String& temporary, const String& id) {
    const int descriptor =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        QEN_LOG_ERROR << "[LINUX] device identifier file '" << temporary
                      << "' could not be created: " << std::strerror(errno);
        return false;
    }
    const String line = id + "\n";
    ssize_t written;
    do {
        written = write(descriptor, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    const bool ok = written == ssize_t(line.size()) && fsync(descriptor) == 0;
    close(descriptor);
    if (!ok) {
        QEN_LOG_ERROR << "[LINUX] device identifier file '" << temporary << "' could not be written";
        unlink(temporary.c_str());
    }
    return ok;
}

// The process id in a temporary file's name "device-id.<pid>.tmp"; 0 for any other name.
pid_t temporaryOwner(std::string_view name) {
    const std::string_view prefix = std::string_view(DeviceIdFileName);
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 6 || name[prefix.size()] != '.' ||
        !name.ends_with(".tmp"))
        return 0;
    const std::string_view digits = name.substr(prefix.size() + 1, name.size() - prefix.size() - 5);
    if (digits.empty() || digits.size() > 9)
        return 0;
    pid_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// A process killed between writing its temporary file and giving it the identifier's name
// leaves the file behind; one whose process is gone (or is this one) is removed. A live
// process's file is its own business: it may be about to take the name.
void removeStaleTemporaries(const char* directory) {
    Directory listing(directory, true);
    String name;
    bool isDirectory = false;
    while (listing.read(name, isDirectory)) {
        const pid_t owner = temporaryOwner(name);
        if (isDirectory || owner <= 0)
            continue;
        if (owner != getpid() && !(kill(owner, 0) != 0 && errno == ESRCH))
            continue;
        const String path = String(directory) + "/" + name;
        if (unlink(path.c_str()) == 0)
            QEN_LOG_INFO << "[LINUX] removed stale temporary file '" << path << "'";
        else if (errno != ENOENT)
            QEN_LOG_WARNING << "[LINUX] stale temporary file '" << path
                            << "' could not be removed: " << std::strerror(errno);
    }
}

} // namespace

bool isDeviceIdText(std::string_view text) {
    if (text.size() != UuidTextLength)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

String loadOrCreateDeviceId(const char* directory) {
    if (!directory || !*directory) {
        QEN_LOG_ERROR << "[LINUX] device identifier: no application directory";
        return String();
    }
    removeStaleTemporaries(directory);
    const String path = String(directory) + "/" + DeviceIdFileName;
    String id;
    const ReadResult found = readDeviceId(path, id);
    if (found == ReadResult::Found)
        return id;
    if (found == ReadResult::Failed)
        return String();
    if (found == ReadResult::Damaged)
        QEN_LOG_WARNING << "[LINUX] device identifier file '" << path
                        << "' is damaged; a new identifier replaces it";

    id = newUuid();
    if (id.empty())
        return String();
    const String temporary = path + String::format(".%d.tmp", int(getpid()));
    if (!writeTemporary(temporary, id))
        return String();
    if (found == ReadResult::Missing) {
        // link() refuses an existing name: a second process that made its identifier first wins,
        // and both answer the same one.
        const bool linked = link(temporary.c_str(), path.c_str()) == 0;
        const int error = errno;
        unlink(temporary.c_str());
        if (linked)
            return id;
        if (error == EEXIST && readDeviceId(path, id) == ReadResult::Found)
            return id;
        QEN_LOG_ERROR << "[LINUX] device identifier file '" << path
                      << "' could not be kept: " << std::strerror(error);
        return String();
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        QEN_LOG_ERROR << "[LINUX] device identifier file '" << path
                      << "' could not be replaced: " << std::strerror(errno);
        unlink(temporary.c_str());
        return String();
    }
    return id;
}

} // namespace qen
