// qen::PellixViewerLogic: launch URLs and external-app mode. Another application opens the client
// with "emrv1" (sign in and filter the inbox for one patient) or "pin" (fill a pending PIN step).
// The URL carries credentials and patient data, so no value of it reaches a log line.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenString.h"
#include "net/qenURIParser.h"
#include "pellix/qenPellixLoginUI.h"

#include <cstring>

namespace qen {

namespace {

// The parser's copies of the query values (a password, a PIN) are wiped when it goes.
class WipingParser {
public:
    ~WipingParser() {
        for (auto& [key, value] : parser.query)
            wipeString(value);
    }
    URIParser parser;
};

// The long key's value when it is not empty, else the short key's, else empty. A reference into
// the parser, so a secret is not copied where nobody wipes it.
const String& queryValue(const URIParser& parser, const char* longKey, const char* shortKey) {
    static const String empty;
    for (const char* key : {longKey, shortKey}) {
        auto found = parser.query.find(key);
        if (found != parser.query.end() && !found->second.empty())
            return found->second;
    }
    return empty;
}

// The URL's shape without any value: scheme, host, port, path and the names of the query keys.
String redactedURL(const URIParser& parser) {
    String shape = parser.scheme + "://" + parser.host;
    if (!parser.port.empty())
        shape += ":" + parser.port;
    shape += "/" + parser.path;
    const char* separator = "?";
    for (const auto& [key, value] : parser.query) {
        shape += separator + key;
        separator = "&";
    }
    return shape;
}

// Null when the port text is empty or 1..65535 in decimal digits; else why not.
const char* invalidPortReason(const String& port) {
    if (port.empty())
        return nullptr;
    if (port.size() > 5)
        return "port out of range";
    uint32_t value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return "port is not a number";
        value = value * 10 + uint32_t(c - '0');
    }
    return value >= 1 && value <= 65535 ? nullptr : "port out of range";
}

// Strict hex: an even number of hex digits decoding to no zero byte. An empty text is empty.
bool decodeHexStrictly(const String& hex, String& decoded) {
    decoded.clear();
    if (hex.size() % 2)
        return false;
    String bytes(hex.size() / 2, '\0');
    if (!util::decodeBase16(bytes.data(), hex.c_str(), bytes.size()) ||
        std::memchr(bytes.data(), 0, bytes.size())) {
        wipeString(bytes);
        return false;
    }
    decoded = std::move(bytes);
    return true;
}

} // namespace

void PellixViewerLogic::processURL(const String& url) {
    if (url.size() > MaxLaunchURLBytes) {
        QEN_LOG_WARNING << "launch URL refused: longer than " << unsigned(MaxLaunchURLBytes) << " bytes";
        return;
    }
    WipingParser decoded;
    URIParser& parser = decoded.parser;
    if (!parser.decodeURI(url.c_str())) {
        QEN_LOG_WARNING << "launch URL could not be decoded";
        return;
    }
    QEN_LOG_INFO << "URL: " << redactedURL(parser) << ", parser->m_path=" << parser.path;
    if (parser.path == "emrv1")
        processEmrURL(parser);
    else if (parser.path == "pin")
        processPinURL(parser);
    else
        QEN_LOG_INFO << "invalid path for external app mode";
}

void PellixViewerLogic::processEmrURL(URIParser& parser) {
    const char* reason = parser.host.empty() ? "no host" : invalidPortReason(parser.port);
    if (reason) {
        QEN_LOG_WARNING << "invalid emrv1 launch URL: " << reason;
        return;
    }
    auto request = std::make_unique<LaunchRequest>();
    request->server = "qsp://" + parser.host + ":" + (parser.port.empty() ? DefaultLaunchPort : parser.port);
    request->username = queryValue(parser, "username", "u");
    request->password = queryValue(parser, "pw", "p");
    request->patientID = queryValue(parser, "patientid", "pid");
    request->studyID = queryValue(parser, "studyid", "stid");
    request->studyUID = queryValue(parser, "studyuid", "sid");
    request->seriesID = queryValue(parser, "seriesid", "seid");
    request->seriesUID = queryValue(parser, "seriesuid", "seuid");
    userAction();

    // A URL naming another server than the configured one (or a server where none is configured)
    // would end the current session and sign in there: that waits until the user has confirmed it.
    m_pendingLaunch = nullptr;
    if (request->server != m_serverURL && !m_deviceSettings.launchUrlAutoSignInAnyServer) {
        QEN_LOG_INFO << "launch URL names another server; waiting for the user to confirm";
        m_pendingLaunch = std::move(request);
        signalLaunchNeedsConfirmation.send(m_pendingLaunch->server, m_serverURL);
        return;
    }
    applyLaunch(*request);
}

void PellixViewerLogic::answerPendingLaunch(bool confirmed) {
    std::unique_ptr<LaunchRequest> request = std::move(m_pendingLaunch);
    if (!request)
        return;
    QEN_LOG_INFO << (confirmed ? "launch URL for another server confirmed"
                               : "launch URL for another server dropped");
    if (confirmed) {
        userAction();
        applyLaunch(*request);
    }
}

void PellixViewerLogic::applyLaunch(const LaunchRequest& request) {
    resetExternalAppMode();
    logout();
    m_externalAppUsername = request.username;
    if (m_loginUI)
        m_loginUI->fillCredentials(request.server.c_str(), request.username.c_str(),
                                   request.password.c_str());
    login(request.server, request.username, request.password, nullptr);
    // A user name without a password waits for the user to type it on the sign-in screen: no
    // attempt is made, and the screen asks for the password instead of showing progress.
    if (!request.username.empty() && request.password.empty()) {
        m_localLoginRequested = false;
        m_remoteLoginWanted = false;
        if (m_loginUI)
            m_loginUI->informStatus(PellixLoginUI::LoginStatusCategory::RemoteProblem,
                                    PellixLoginUI::LoginStatusDetail::MissingPassword);
    }

    QEN_LOG_INFO << "EMR mode enabled.";
    m_externalAppMode = 1;
    QEN_LOG_INFO << "Attention: Ignoring leading zeros for PatientID in EMR mode.";
    m_externalAppPatientID = request.patientID;
    m_externalAppStudyID = request.studyID;
    m_externalAppStudyUID = request.studyUID;
    m_externalAppSeriesID = request.seriesID;
    m_externalAppSeriesUID = request.seriesUID;
    // Some record systems prefix the study UID with another text and a comma.
    const size_t comma = m_externalAppStudyUID.find(',');
    if (comma != String::npos)
        m_externalAppStudyUID = m_externalAppStudyUID.substr(comma + 1);
    if (System* system = internal::g_system)
        system->delegateShowStatusBar.send();
}

void PellixViewerLogic::processPinURL(URIParser& parser) {
    String login;
    String pin;
    if (!decodeHexStrictly(queryValue(parser, "login", "login"), login) ||
        !decodeHexStrictly(queryValue(parser, "pin", "pin"), pin)) {
        QEN_LOG_WARNING << "pin launch URL refused: malformed hex";
        wipeString(pin);
        return;
    }
    // Only a PIN step that the server asked for, and only for the configured user.
    if (!m_pinRequestPassword.empty() && !login.empty() && login == m_username) {
        userAction();
        if (m_loginUI)
            m_loginUI->fillPin(m_serverURL.c_str(), m_username.c_str(), m_pinRequestPassword.c_str(),
                               pin.c_str());
        wipeString(m_pinRequestPassword);
    }
    wipeString(pin);
}

void PellixViewerLogic::resetExternalAppMode() {
    for (String* text :
         {&m_externalAppUsername, &m_externalAppPassword, &m_externalAppReserved, &m_externalAppPatientID,
          &m_externalAppStudyID, &m_externalAppStudyUID, &m_externalAppSeriesID, &m_externalAppSeriesUID})
        wipeString(*text);
    m_externalAppMode = 0;
    if (System* system = internal::g_system)
        system->delegateHideStatusBar.send();
    signalExternalAppModeReset.send();
}

} // namespace qen
