// qen::test::buildPath: resolved from /proc/self/exe, which names the executable whatever its
// working directory and argv[0].
#include "support/qenBuildPath.h"

#include <climits>
#include <filesystem>
#include <unistd.h>

namespace qen::test {

std::string buildPath(const char* relative) {
    static const std::filesystem::path folder = [] {
        char self[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        // Without it the paths stay relative to the working directory, and the test that uses
        // them fails naming the file it missed.
        return length > 0 ? std::filesystem::path(std::string(self, size_t(length))).parent_path()
                          : std::filesystem::path(".");
    }();
    return (folder / relative).lexically_normal().string();
}

} // namespace qen::test
