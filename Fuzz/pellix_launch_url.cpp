// Fuzz target for launch URLs as the application logic takes them: the input is the URL, handed
// to processURL of one logic with a screen that only counts calls (a URL for another server is
// then confirmed or dropped, by the input's length). Nothing may crash, the URL line
// is exactly the URL's shape (scheme, host, port, path, key names), no other line logged while it
// runs holds a longer query value that the shape does not hold too, and a URL that reached no
// screen call leaves the session, the server, the user and the mode as they were.
#include "core/system/qenLogBackendInternals.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenURIParser.h"
#include "pellix/qenPellixLoginUI.h"
#include "pellix/qenPellixViewerLogic.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

class CountingScreen : public qen::PellixLoginUI {
public:
    void informStatus(LoginStatusCategory, LoginStatusDetail) override {}
    void fillCredentials(const char*, const char*, const char*) override { ++fills; }
    void fillPin(const char*, const char*, const char*, const char*) override { ++fills; }
    void enablePin(const char*, const char*) override {}
    void disablePin() override {}
    void informAuthenticationFailed(bool) override {}
    int fills = 0;
};

std::string g_workingDirectory;
CountingScreen g_screen;
qen::SmartPointer<qen::PellixViewerLogic> g_logic;
std::vector<std::string> g_lines;
bool g_recording = false;

// The line without its level prefix, so that fixed warning lines are recognised as fixed.
void record(int level, const char* text) {
    if (!g_recording)
        return;
    const std::string_view line = text;
    const std::string_view prefix = qen::logging::levelPrefix(level);
    g_lines.emplace_back(line.substr(line.rfind(prefix, 0) == 0 ? prefix.size() : 0));
}

// Values shorter than this may appear in a line by chance.
constexpr size_t MinimumCheckedValue = 6;

// Lines that hold no input at all; a value may match a piece of them by chance.
bool isFixedLine(const std::string& line) {
    for (const char* fixed :
         {"saving configuration to store", "EMR mode enabled.",
          "Attention: Ignoring leading zeros for PatientID in EMR mode.",
          "invalid path for external app mode", "launch URL could not be decoded",
          "launch URL names another server; waiting for the user to confirm",
          "launch URL for another server confirmed", "launch URL for another server dropped",
          "pin launch URL refused: malformed hex"})
        if (line == fixed)
            return true;
    for (const char* prefix : {"invalid emrv1 launch URL: ", "launch URL refused: longer than "})
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

bool inShape(const qen::URIParser& parser, const std::string& value) {
    for (const qen::String* part : {&parser.scheme, &parser.host, &parser.port, &parser.path})
        if (part->find(value) != std::string::npos)
            return true;
    for (const auto& [key, other] : parser.query)
        if (key.find(value) != std::string::npos)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "log lines go to the terminal\n");
    qen::System::initialize();
    qen::LogBackend::registerBackend(false);
    qen::LogBackend::getBackend()->connect([](int level, const char* text) { record(level, text); });
    char pattern[] = "/tmp/qen-fuzz-launch.XXXXXX";
    if (const char* made = mkdtemp(pattern))
        g_workingDirectory = made;
    else
        return 0;
    g_logic = new qen::PellixViewerLogic(g_workingDirectory.c_str(), nullptr, &g_screen);
    std::atexit([] {
        g_logic = nullptr;
        const std::string database = g_workingDirectory + "/rirodu.qen";
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            ::unlink((database + suffix).c_str());
        ::rmdir(g_workingDirectory.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_logic)
        return 0;
    const std::string url(reinterpret_cast<const char*>(data), size);
    qen::PellixViewerLogic& logic = *g_logic;
    logic.m_serverURL = "qsp://host.example:32000";
    logic.m_username = "olga";
    logic.m_pinRequestPassword = "pending-password";
    logic.m_remoteLoginWanted = true;
    logic.m_deviceSettings.launchUrlAutoSignInAnyServer = int32_t(size % 2);
    logic.resetExternalAppMode();
    g_screen.fills = 0;

    g_lines.clear();
    g_recording = true;
    logic.processURL(url);
    // A URL for another server waits for the user's answer: confirmed or dropped by the input.
    if (logic.hasPendingLaunch())
        logic.answerPendingLaunch(size % 3 == 0);
    g_recording = false;

    if (g_screen.fills == 0 &&
        (logic.m_serverURL != "qsp://host.example:32000" || logic.m_username != "olga" ||
         !logic.m_remoteLoginWanted || logic.getExternalAppMode() != 0)) {
        std::fprintf(stderr, "a URL without screen call changed the session\n");
        std::abort();
    }
    if (!logic.m_externalAppPassword.empty()) {
        std::fprintf(stderr, "the URL's password was kept\n");
        std::abort();
    }

    qen::URIParser parser;
    if (url.size() > qen::PellixViewerLogic::MaxLaunchURLBytes || !parser.decodeURI(url.c_str()))
        return 0;
    // The URL line is exactly the shape: no value can hide in it.
    std::string shape = "URL: " + parser.scheme + "://" + parser.host;
    if (!parser.port.empty())
        shape += ":" + parser.port;
    shape += "/" + parser.path;
    const char* separator = "?";
    for (const auto& [key, value] : parser.query) {
        shape += separator + key;
        separator = "&";
    }
    shape += ", parser->m_path=" + parser.path;
    for (const std::string& line : g_lines)
        if (line.rfind("URL: ", 0) == 0 && line != shape) {
            std::fprintf(stderr, "the URL line is not the URL's shape: %s\n", line.c_str());
            std::abort();
        }
    for (const auto& [key, value] : parser.query) {
        if (value.size() < MinimumCheckedValue || inShape(parser, value))
            continue;
        for (const std::string& line : g_lines)
            if (line.rfind("URL: ", 0) != 0 && !isFixedLine(line) && line.find(value) != std::string::npos) {
                std::fprintf(stderr, "a query value reached the log: %s\n", line.c_str());
                std::abort();
            }
    }
    return 0;
}
