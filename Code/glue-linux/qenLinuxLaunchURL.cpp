// The launch URL taken out of the command line, and its argument bytes wiped.
#include "glue-linux/qenLinuxLaunchURL.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenWipe.h"
#include "net/qenURIParser.h"

#include <cstring>
#include <strings.h>

namespace qen {

namespace {

bool isLaunchURL(const char* argument) {
    // Only the prefix is compared, in any letter case, so a malformed URL is also caught here and
    // gets an error instead of passing as an ordinary argument.
    return argument && strncasecmp(argument, "pellix:", 7) == 0;
}

bool isURI(const String& text) {
    // The bytes are read as unsigned so that those from 0x80 up do not count as negative and fail
    // the test. An embedded zero byte is refused too, as it would cut c_str() short for the
    // parser.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return false;
    SmartPointer<URIParser> parser(new URIParser());
    const bool parsed = parser->decodeURI(text.c_str()) && parser->scheme == "pellix";
    // The parser's copies of the parts may hold a password.
    for (String* part : {&parser->host, &parser->port, &parser->path})
        wipeString(*part);
    for (auto& [key, value] : parser->query)
        wipeString(value);
    return parsed;
}

struct RaiseWindow {
    LinuxRaiseWindow raise = nullptr;
    void* context = nullptr;
};

RaiseWindow& raiseWindow() {
    // One handler for the whole process, empty until setLinuxRaiseWindow fills it.
    static RaiseWindow handler;
    return handler;
}

} // namespace

String checkLinuxLaunchURL(const String& url) {
    // An empty result means the URL is accepted; the length is checked first, so an oversized URL
    // is never parsed.
    if (url.size() > LinuxMaxLaunchURLBytes)
        return "the launch URL is longer than 8 KiB";
    if (!isLaunchURL(url.c_str()) || !isURI(url))
        return "the launch URL is not a URI";
    return String();
}

LinuxLaunchArguments takeLinuxLaunchURL(int argc, char** argv) {
    LinuxLaunchArguments result;
    for (int i = 0; i < argc; ++i) {
        char* argument = argv[i];
        // argv[0] is the program, never a URL.
        if (i == 0 || !isLaunchURL(argument)) {
            result.arguments.push_back(argument);
            continue;
        }
        const size_t length = std::strlen(argument);
        // An earlier URL that failed counts as well: it may have left `url` empty, but its error
        // is set.
        if (!result.url.empty() || !result.error.empty()) {
            result.error = "only one launch URL may be given";
        } else if (length > LinuxMaxLaunchURLBytes) {
            result.error = "the launch URL is longer than 8 KiB";
        } else {
            result.url.assign(argument, length);
            result.error = checkLinuxLaunchURL(result.url);
        }
        // The process list reads these bytes: nothing of the URL stays there.
        std::memset(argument, 0, length);
    }
    // The caller gets either a URL or an error, never both.
    if (!result.error.empty())
        wipeString(result.url);
    // Closes the list with a null pointer, as argv itself ends, so its size is one more than the
    // arguments kept.
    result.arguments.push_back(nullptr);
    return result;
}

void deliverLinuxLaunchURL(String& url) {
    System* system = internal::g_system;
    if (system && !url.empty()) {
        // The lambda owns its own copy because the caller's string is wiped before this function
        // returns. The system is looked up again when the call runs, as it may be gone by then.
        system->deferredMainThreadCall.add([copy = url]() mutable {
            if (System* current = internal::g_system)
                current->delegateHandleURL.send(copy);
            wipeString(copy);
        });
    }
    wipeString(url);
}

void setLinuxRaiseWindow(LinuxRaiseWindow raise, void* context) {
    raiseWindow() = {raise, context};
}

void deliverLinuxRaiseWindow() {
    if (System* system = internal::g_system) {
        system->deferredMainThreadCall.add([] {
            QEN_LOG_INFO << "[LINUX] a second start asked for the window";
            // Read when the deferred call runs, so a handler set or removed after the request
            // still counts.
            const RaiseWindow handler = raiseWindow();
            if (handler.raise)
                handler.raise(handler.context);
        });
    }
}

} // namespace qen
