// xdg-open and xdg-email through posix_spawnp, the checks of what they are handed, and the
// reaping of the programs they start.
#include "glue-linux/qenLinuxBrowser.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "net/qenURIParser.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qen {

namespace {

// Longer addresses are no manual or help page; browsers and command lines cut them anyway.
constexpr size_t kMaxBrowserURLLength = 4096;

// Programs started and not yet collected. Main thread only.
std::vector<pid_t>& children() {
    static std::vector<pid_t> pids;
    return pids;
}

// "scheme://host" of an accepted address; never the path or query, which may carry tokens.
bool httpSchemeAndHost(const String& url, String& schemeAndHost) {
    if (url.empty() || url[0] == '-')
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    SmartPointer<URIParser> parser(new URIParser());
    if (!parser->decodeURI(url.c_str()))
        return false;
    if ((parser->scheme != "http" && parser->scheme != "https") || parser->host.empty())
        return false;
    schemeAndHost = parser->scheme + "://" + parser->host;
    return true;
}

bool isPlainAddress(const String& recipient) {
    if (recipient.empty() || recipient[0] == '-' || recipient.find('@') == String::npos)
        return false;
    for (unsigned char c : recipient)
        if (c <= 0x20 || c == 0x7f || c == '?' || c == ',' || c == ';' || c == '<' || c == '>')
            return false;
    return true;
}

bool mailDelegate(const char* recipient, const char* subject, const char* message) {
    return composeMail(recipient ? recipient : "", subject ? subject : "", message ? message : "");
}

void browserDelegate(const char* url) {
    openBrowserWithURL(url ? url : "");
}

void reapInStep() {
    reapLinuxChildren();
}

// Starts the program with its output discarded (a browser's chatter does not belong in the
// client's terminal or log); the error number, 0 on success.
int startProgram(const char* const* argv, pid_t& pid) {
    pid = -1;
    posix_spawn_file_actions_t actions;
    if (const int error = posix_spawn_file_actions_init(&actions))
        return error;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawnp takes char* const*; it changes nothing it is given.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error;
    children().push_back(pid);
    return 0;
}

} // namespace

pid_t spawnLinuxProgram(const char* const* argv) {
    pid_t pid = -1;
    if (const int error = startProgram(argv, pid)) {
        QEN_LOG_ERROR << "[LINUX] cannot start " << argv[0] << ": " << std::strerror(error);
        return -1;
    }
    return pid;
}

int reapLinuxChildren() {
    std::vector<pid_t>& pids = children();
    for (size_t i = 0; i < pids.size();) {
        int status = 0;
        const pid_t result = waitpid(pids[i], &status, WNOHANG);
        // ECHILD: someone else collected it; either way it is gone.
        if (result == pids[i] || (result < 0 && errno == ECHILD)) {
            pids.erase(pids.begin() + long(i));
            continue;
        }
        ++i;
    }
    return int(pids.size());
}

bool openBrowserWithURL(const String& url) {
    String schemeAndHost;
    if (url.size() > kMaxBrowserURLLength || !httpSchemeAndHost(url, schemeAndHost)) {
        QEN_LOG_WARNING << "browser not opened: only http and https addresses";
        return false;
    }
    QEN_LOG_INFO << "opening browser, url=" << schemeAndHost;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = -1;
    if (startProgram(argv, pid) != 0) {
        QEN_LOG_WARNING << "browser not opened: xdg-open could not be started";
        return false;
    }
    return true;
}

bool composeMail(const String& recipient, const String& subject, const String& message) {
    if (!isPlainAddress(recipient)) {
        QEN_LOG_WARNING << "mail not composed: the recipient is not one plain address";
        return false;
    }
    const String address = "mailto:" + recipient;
    const char* argv[] = {"xdg-email",     "--subject",     subject.c_str(), "--body",
                          message.c_str(), address.c_str(), nullptr};
    return spawnLinuxProgram(argv) > 0;
}

void bindLinuxBrowser(System& system) {
    system.delegateOpenBrowserWithURL.connect(&browserDelegate);
    system.delegateSendMail.connect(&mailDelegate);
    system.signalApplicationTick.connect(&reapInStep);
}

} // namespace qen
