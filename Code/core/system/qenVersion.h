// qen::Version: what the program knows about its own build.
//
// The display version and the release-kind flags come from the source-control description
// built into the program; the build tags name the platform, architecture and tool chain.
#pragma once

#include "core/types/qenString.h"

namespace qen {

class Version {
public:
    // The display version and kind flags read from one source-control description.
    struct Derived {
        String text = "unknown";
        bool release = false;
        bool ce = false;
        bool research = false;
    };

    // Reads a description of the form "<version>[-<kind>][-<changes>][-g<id>][-dirty]",
    // e.g. "5.2-ce-12-gabc123-dirty" gives "5.2 ce+12 [abc123+]" with every flag clear. A null
    // or empty description gives "unknown".
    static Derived deriveVersion(const char* description);

    // The display version of this build, derived once from the built-in description; the same
    // text on every call, valid for the process. Safe to call from any thread.
    static const char* getVersionString();
    // The kind flags of this build; they derive the version if it was not derived yet.
    static bool isVersionCERelease();
    static bool isVersionResearch();

    // True when the first three dot-separated decimal numbers of `version` (missing ones count
    // as 0), read as a * 10000 + b * 100 + c, are below `threshold`. The third number adds
    // without carry: "4.0.100" counts as 40100. Text that does not start with a digit counts as 0.
    static bool isVersionLowerThan(const char* version, int threshold);

    // The build date: this build records none, so it is "".
    static const char* getBuildDate();
    // Blank-separated tags naming this build, each behind a blank, e.g. " desktop-build
    // platform-linux arch-x86_64 arch-64bit thread-pthreads atomic-std compiler-gcc-12".
    static const char* getBuildTags();
};

} // namespace qen
