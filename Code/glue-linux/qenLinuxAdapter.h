// The Linux platform adapter: binds the System to a headless Linux process at start-up.
//
// It checks the command line, hands the resource packages to the System's resource locator,
// places the application and cache directories under the user's XDG directories, sets the
// user-interface language from the locale, and binds the System's platform delegates that
// Linux can answer. The run loop that drives the main-loop step is in qenLinuxRunLoop.h.
#pragma once

#include "core/types/qenString.h"

namespace qen {

// The usage: the command line and every option. "--help" prints it on standard output, a
// command line that is not understood on standard error.
inline constexpr const char* LinuxUsage =
    "usage: pellix [--help] [--resources DIR] [--server URI --user LOGIN [--password-file FILE]]\n"
    "              [--dpi N] [--diagonal INCHES] [--exit-after-frames N [--screenshot FILE]]\n"
    "              [pellix:URL]\n"
    "  --help                print this text and exit\n"
    "  --resources DIR       read the resource packages (res-*) in DIR\n"
    "  --dpi N               size the interface for N pixels per inch (at most 2000)\n"
    "  --diagonal INCHES     and for a screen of this diagonal (at most 200)\n"
    "  --server URI          sign in to the server at URI (scheme qsp, port 32000 by default)\n"
    "  --user LOGIN          as LOGIN; the password is asked for on the terminal\n"
    "  --password-file FILE  or read from FILE, which only its owner may read (chmod 600)\n"
    "  --exit-after-frames N run N frames (1 to 1000000), then stop as on SIGTERM\n"
    "  --screenshot FILE     and write the window's last frame to FILE as a PNG (mode 600)\n"
    "  pellix:URL            open this link (at most 8 KiB), in the running client if there is one\n";

// True when every argument is understood: "--help" (which sets `help`), "--resources DIR", the
// display's "--dpi N" and "--diagonal INCHES" (positive numbers, see qenLinuxDisplay.h), and
// the sign-in's "--server URI", "--user LOGIN" and "--password-file FILE" (the server and the
// user go together, the file only with them), and the unattended run's "--exit-after-frames N"
// (see parseLinuxFrameCount) and "--screenshot FILE" (only with it). Otherwise `error` names the
// first argument that is not understood, the option that lacks its value (or has one that is no
// usable number), or the option that lacks its partner.
bool checkLinuxArguments(int argc, char** argv, String& error, bool& help);

// The frame count of "--exit-after-frames": decimal digits only, the whole text, from 1 to
// LinuxMaxFrameCount. False for anything else (a sign, a space, a suffix, an overflow).
inline constexpr int LinuxMaxFrameCount = 1000000;
bool parseLinuxFrameCount(const char* text, int& frames);

// The sign-in a checked command line asks for; the server is empty when it asks for none.
struct LinuxSignInOptions {
    String server;
    String user;
    String passwordFile;
};
LinuxSignInOptions linuxSignInOptions(int argc, char** argv);

// The unattended run a checked command line asks for: the number of run-loop steps after which
// the program stops (0: it runs until stopped) and the file its last frame goes to (empty: none).
struct LinuxRunOptions {
    int exitAfterFrames = 0;
    String screenshot;
};
LinuxRunOptions linuxRunOptions(int argc, char** argv);

// Called by main once the System exists. Logs "initializing Linux adapter"; a missing resource
// directory or a directory that cannot be created is logged and the program goes on.
// It also connects to the session bus (qenLinuxSessionBus.h) for notifications and claims the
// client's bus name there, and binds the browser and mail (qenLinuxBrowser.h).
void initializeLinux(int argc, char** argv);

// The VERSION_ID of an os-release file (quotes removed), or "" when the file cannot be read or
// has none. The device's OS version is that of "/etc/os-release", else "/usr/lib/os-release".
String readOSReleaseVersionID(const char* path);
String linuxOSVersion();

// Closes the session bus; main calls it before the System goes.
void deinitializeLinux();

// The directories initializeLinux chose, from XDG_DATA_HOME, XDG_CACHE_HOME and HOME as they
// are now: "<data home>/pellix" and "<cache home>/pellix". Empty when no home is known.
String linuxApplicationDirectory();
String linuxCacheDirectory();

} // namespace qen
