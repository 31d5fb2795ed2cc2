// Finding the resource directory: command-line option, environment, installed layout beside
// the executable, build tree, working directory.
#include "core/io/qenResourceDirectory.h"

#include "core/io/qenBuildPaths.h"
#include "core/system/qenLogging.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qen {

namespace {

// Follows symbolic links, so a link to a directory qualifies.
bool isDirectory(const String& path) {
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The value of the last "--resources DIR" option, or null.
const char* resourcesOption(int argc, char** argv) {
    const char* value = nullptr;
    for (int i = 1; i < argc && argv; ++i) {
        if (!argv[i] || std::strcmp(argv[i], "--resources") != 0)
            continue;
        if (i + 1 < argc && argv[i + 1]) {
            // Stepping over the value keeps it from being read as an option itself. "--resources a
            // --resources b" yields "b"; "--resources a --resources" warns about the last one and
            // still yields "a".
            value = argv[++i];
        } else {
            QEN_LOG_WARNING << "option --resources needs a directory";
        }
    }
    return value;
}

String executablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminator and cuts a long path without an error, so a completely filled
    // buffer is treated as cut off.
    if (length <= 0 || size_t(length) >= sizeof path)
        return String();
    return String(path, size_t(length));
}

} // namespace

// Gathers the inputs from the process and leaves the choice to the internal overload. When the
// executable's path cannot be read it is passed as an empty string, which skips the installed
// layout.
String findResourceDirectory(int argc, char** argv) {
    const String executable = executablePath();
    return internal::findResourceDirectory(argc, argv, std::getenv("PELLIX_RESOURCES"), executable.c_str(),
                                           QEN_BUILD_RESOURCE_DIRECTORY);
}

const char* getBuildResourceDirectory() {
    return QEN_BUILD_RESOURCE_DIRECTORY;
}

namespace internal {

String findResourceDirectory(int argc, char** argv, const char* environment, const char* executable,
                             const char* buildTree) {
    // The places a user names come first; naming one that is no directory is worth a warning.
    if (const char* option = resourcesOption(argc, argv)) {
        // A bad option only warns; the search goes on with the environment and the later places.
        if (isDirectory(option))
            return option;
        QEN_LOG_WARNING << "resource directory '" << option << "' given with --resources is not a directory";
    }
    if (environment && *environment) {
        if (isDirectory(environment))
            return environment;
        QEN_LOG_WARNING << "resource directory '" << environment
                        << "' given in PELLIX_RESOURCES is not a directory";
    }
    if (executable && *executable) {
        // "/opt/app/bin/run" gives "/opt/app/bin" as the base. The ".." stays in the returned path
        // unresolved.
        const char* slash = std::strrchr(executable, '/');
        if (slash) {
            const String installed =
                String(executable, size_t(slash - executable)) + "/../share/pellix/resources";
            if (isDirectory(installed))
                return installed;
        }
    }
    // This place and the next are fallbacks that no user named, so their absence is passed over
    // without a warning.
    if (buildTree && isDirectory(buildTree))
        return buildTree;
    // The result stays relative, so it holds only as long as the working directory does not
    // change.
    if (isDirectory("./resources"))
        return "./resources";
    QEN_LOG_WARNING << "no resource directory found";
    return String();
}

} // namespace internal

} // namespace qen
