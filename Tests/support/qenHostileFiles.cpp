// The makers of the hostile-file table: mkfifo, mknod, mkdir, symlink and a sparse ftruncate.
#include "support/qenHostileFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qen::test {

namespace {

// Like the other makers, this does not replace anything: when the name is taken already, the call
// fails and the result is false.
bool makeFifo(const TemporaryDirectory& directory, const std::string& name) {
    return mkfifo((directory / name).c_str(), 0600) == 0;
}

// The zero device: a reader that does not check reads forever.
bool makeZeroDevice(const TemporaryDirectory& directory, const std::string& name) {
    // Major 1, minor 5 is the number Linux gives to /dev/zero. Making a character device needs a
    // privilege, so an ordinary test process gets false here.
    return mknod((directory / name).c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

bool makeFolder(const TemporaryDirectory& directory, const std::string& name) {
    return mkdir((directory / name).c_str(), 0700) == 0;
}

// A symbolic link is made whether or not its target exists, so the table makes the target first
// and links only when that worked.
bool linkTo(const TemporaryDirectory& directory, const std::string& name, const std::string& target) {
    return symlink(target.c_str(), (directory / name).c_str()) == 0;
}

} // namespace

// The table is built on the first call and shared from then on. Its lambdas capture nothing, which
// is what lets them be stored as plain function pointers.
const std::vector<HostileFile>& hostileFiles() {
    static const std::vector<HostileFile> table = {
        {"FIFO", [](const TemporaryDirectory& d, const std::string& n, uint64_t) { return makeFifo(d, n); }},
        {"device node",
         [](const TemporaryDirectory& d, const std::string& n, uint64_t) { return makeZeroDevice(d, n); }},
        {"directory",
         [](const TemporaryDirectory& d, const std::string& n, uint64_t) { return makeFolder(d, n); }},
        {"symbolic link to a FIFO",
         [](const TemporaryDirectory& d, const std::string& n, uint64_t) {
             // The FIFO itself stays in the same directory under the name with ".target" added, so
             // a reader that lists the directory meets both entries.
             return makeFifo(d, n + ".target") && linkTo(d, n, d / (n + ".target"));
         }},
        {"symbolic link to /dev/zero", [](const TemporaryDirectory& d, const std::string& n,
                                          uint64_t) { return linkTo(d, n, "/dev/zero"); }},
        {"symbolic link to a directory",
         [](const TemporaryDirectory& d, const std::string& n, uint64_t) {
             return makeFolder(d, n + ".target") && linkTo(d, n, d / (n + ".target"));
         }},
        {"over-size file",
         [](const TemporaryDirectory& d, const std::string& n, uint64_t tooLarge) {
             const int fd = open((d / n).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
             // Growing an empty file with ftruncate writes no data, so the file reports the full
             // size while taking hardly any room on disk.
             const bool sized = fd >= 0 && ftruncate(fd, off_t(tooLarge)) == 0;
             // The descriptor is closed also when the resize failed, as when the file system
             // refuses the size.
             if (fd >= 0)
                 close(fd);
             return sized;
         }},
    };
    return table;
}

} // namespace qen::test
