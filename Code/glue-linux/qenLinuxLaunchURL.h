// Launch URLs on the Linux command line: `pellix 'pellix://server/emrv1?u=…&pw=…'`, as the
// desktop starts the program for a pellix: link (pellix.desktop). The URL may carry a password,
// so it is copied out of the argument vector, whose bytes are then overwritten (the process
// list shows them), before anything is logged or written; it is never logged. A second start on
// the same data folder hands its URL to the running client (qenLinuxSingleInstance.h), which
// checks it here exactly as its own command line's.
#pragma once

#include "core/types/qenString.h"

#include <vector>

namespace qen {

// The longest launch URL accepted.
inline constexpr size_t LinuxMaxLaunchURLBytes = 8192;

struct LinuxLaunchArguments {
    // The arguments without the launch URL (argv[0] first), for the rest of the start-up.
    std::vector<char*> arguments;
    // The launch URL; empty when none was given.
    String url;
    // Set when an argument starts with "pellix:" but is no URI, is longer than 8 KiB or is a
    // second one; the program then prints the usage and exits with status 2.
    String error;
};

// Why the text is no launch URL ("the launch URL is longer than 8 KiB", "the launch URL is not a
// URI"); empty when it is one: at most 8 KiB, starting with "pellix:" (any letter case), no
// control character or space, and a URI of the scheme pellix. The reason never quotes the text.
String checkLinuxLaunchURL(const String& url);

// Takes the first argument that starts with "pellix:" (any letter case) out of the argument
// vector: its bytes are copied into `url` and overwritten with zeros in argv. Every argument
// that starts so is overwritten, also one refused.
LinuxLaunchArguments takeLinuxLaunchURL(int argc, char** argv);

// Posts the URL to the System's main queue, where delegateHandleURL gets it: main posts it after
// the boot of the application singleton, which binds that delegate, so the singleton handles
// the URL once. `url` is wiped here, the copy once handed over.
void deliverLinuxLaunchURL(String& url);

// What a second start without a URL asks of the running client: its window in front. Posted to
// the System's main queue like a URL; there the info line "[LINUX] a second start asked for the
// window" and the function set here (main binds the window; none while the client runs headless).
using LinuxRaiseWindow = void (*)(void* context);
void setLinuxRaiseWindow(LinuxRaiseWindow raise, void* context);
void deliverLinuxRaiseWindow();

} // namespace qen
