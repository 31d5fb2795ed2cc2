// The application's resource directory on Linux: where the program entry finds the resource
// packages it hands to the System's resource locator at start-up.
#pragma once

#include "core/types/qenString.h"

namespace qen {

// The first of these that is a directory: the value of the "--resources DIR" option (the last
// one given), the PELLIX_RESOURCES environment value, "<directory of the executable>/../share/
// pellix/resources", the build tree's "resources" folder, "./resources". The empty string, with
// a warning, when none is.
String findResourceDirectory(int argc, char** argv);

// The build tree's resource folder (<build directory>/resources: the committed packages of
// Resources/ and the generated fonts) as the build was configured.
const char* getBuildResourceDirectory();

namespace internal {
// The choice itself, with the environment value, the executable's path and the build tree's
// folder given by the caller; any of them may be null.
String findResourceDirectory(int argc, char** argv, const char* environment, const char* executable,
                             const char* buildTree);
} // namespace internal

} // namespace qen
