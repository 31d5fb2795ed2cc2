// qen::test::FakeLoginUI: a sign-in screen that records every call of the application logic in
// order. Passwords and PINs are recorded only as empty or non-empty, so no test keeps a secret.
#pragma once

#include "pellix/qenPellixLoginUI.h"

#include <string>
#include <utility>
#include <vector>

namespace qen::test {

class FakeLoginUI : public PellixLoginUI {
public:
    using Category = LoginStatusCategory;
    using Detail = LoginStatusDetail;

    struct Call {
        std::string operation;
        // informStatus: the pair; informAuthenticationFailed: withPin in first.
        int first = 0;
        int second = 0;
        std::string serverURL;
        std::string username;
        bool hasPassword = false;
        bool hasPin = false;
        std::string message;
    };

    void informStatus(LoginStatusCategory category, LoginStatusDetail detail) override {
        calls.push_back({"informStatus", int(category), int(detail)});
    }
    void fillCredentials(const char* serverURL, const char* username, const char* password) override {
        calls.push_back({"fillCredentials", 0, 0, text(serverURL), text(username), filled(password)});
    }
    void fillPin(const char* serverURL, const char* username, const char* password,
                 const char* pin) override {
        calls.push_back({"fillPin", 0, 0, text(serverURL), text(username), filled(password), filled(pin)});
    }
    void enablePin(const char* password, const char* message) override {
        calls.push_back({"enablePin", 0, 0, {}, {}, filled(password), false, text(message)});
    }
    void disablePin() override { calls.push_back({"disablePin"}); }
    void informAuthenticationFailed(bool withPin) override {
        calls.push_back({"informAuthenticationFailed", withPin ? 1 : 0});
    }

    // The status pairs in order.
    std::vector<std::pair<int, int>> statuses() const {
        std::vector<std::pair<int, int>> pairs;
        for (const Call& call : calls)
            if (call.operation == "informStatus")
                pairs.emplace_back(call.first, call.second);
        return pairs;
    }

    std::vector<Call> calls;

private:
    static std::string text(const char* value) { return value ? value : ""; }
    static bool filled(const char* value) { return value && *value; }
};

} // namespace qen::test
