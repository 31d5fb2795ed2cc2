// qen::PellixLoginUI: the interface through which the application logic drives the sign-in
// screen. The logic reports local and remote sign-in progress as (category, detail) pairs and
// asks the screen to fill credentials or to ask for a PIN. Calls are synchronous, main thread.
#pragma once

#include <cstdint>

namespace qen {

class PellixLoginUI {
public:
    enum class LoginStatusCategory : int32_t {
        LocalSession = 1,
        LocalProblem = 2,
        RemoteProgress = 3,
        RemoteProblem = 4,
    };
    enum class LoginStatusDetail : int32_t {
        UserChanged = 0,
        LoggedIn = 1,
        LoggedOut = 2,
        Locked = 3,
        MissingPassword = 4,
        LoginRefused = 5,
        AuthenticationFailed = 6,
        AuthenticationFailedCode3 = 7,
        AuthenticationFailedCode4 = 8,
        InvalidURL = 9,
        ServerReady = 10,
        Connecting = 11,
        RemoteLoggedOut = 12,
        Reconnecting = 13,
        PinRequired = 14,
        ConnectingWithPin = 15,
        ReconnectingWithPin = 16,
    };

    virtual ~PellixLoginUI() = default;

    // A sign-in event; several often arrive in one call of the logic.
    virtual void informStatus(LoginStatusCategory category, LoginStatusDetail detail) = 0;
    // Puts credentials into the screen's fields.
    virtual void fillCredentials(const char* serverURL, const char* username, const char* password) = 0;
    // Fills the PIN step and signs in with it.
    virtual void fillPin(const char* serverURL, const char* username, const char* password,
                         const char* pin) = 0;
    // Asks the user for the PIN, showing the server's message.
    virtual void enablePin(const char* password, const char* message) = 0;
    // Clears and leaves the PIN step.
    virtual void disablePin() = 0;
    // A failed authentication; withPin when a PIN was in use.
    virtual void informAuthenticationFailed(bool withPin) = 0;
};

} // namespace qen
