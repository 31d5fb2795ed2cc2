// qen::test::FakeLoginUI: a sign-in screen that records every call of the application logic in
// order. Passwords and PINs are recorded only as empty or non-empty, so no test keeps a secret.
#pragma once

#include "pellix/qenPellixLoginUI.h"

#include <string>
#include <utility>
#include <vector>

namespace qen::test {

// Each override of the sign-in interface appends one entry to a shared list through record() and
// then fills in the fields its operation has, leaving the others at their defaults. Tests read the
// list directly, or reduced to the status pairs through statuses(). Nothing locks the list, so
// calls and reads must not overlap on different threads.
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
        Call& call = record("informStatus");
        call.first = int(category);
        call.second = int(detail);
    }
    void fillCredentials(const char* serverURL, const char* username, const char* password) override {
        Call& call = record("fillCredentials");
        call.serverURL = text(serverURL);
        call.username = text(username);
        call.hasPassword = filled(password);
    }
    void fillPin(const char* serverURL, const char* username, const char* password,
                 const char* pin) override {
        Call& call = record("fillPin");
        call.serverURL = text(serverURL);
        call.username = text(username);
        call.hasPassword = filled(password);
        call.hasPin = filled(pin);
    }
    void enablePin(const char* password, const char* message) override {
        Call& call = record("enablePin");
        call.hasPassword = filled(password);
        call.message = text(message);
    }
    void disablePin() override { record("disablePin"); }
    // The flag is stored as a number: 1 when a PIN was used, 0 when not.
    void informAuthenticationFailed(bool withPin) override {
        record("informAuthenticationFailed").first = withPin;
    }

    // The status pairs in order.
    std::vector<std::pair<int, int>> statuses() const {
        std::vector<std::pair<int, int>> pairs;
        // Other operations are passed over: informStatus(1, 2), disablePin(), informStatus(3, 0)
        // give (1, 2), (3, 0).
        for (const Call& call : calls)
            if (call.operation == "informStatus")
                pairs.emplace_back(call.first, call.second);
        return pairs;
    }

    std::vector<Call> calls;

private:
    // The reference holds only until the next record(), which may move the list's storage, so
    // callers fill in the entry at once.
    Call& record(const char* operation) {
        calls.emplace_back();
        calls.back().operation = operation;
        return calls.back();
    }
    // Null becomes "", because a std::string must not be built from a null pointer; the record
    // cannot tell the two apart.
    static std::string text(const char* value) { return value ? value : ""; }
    static bool filled(const char* value) { return value && *value; }
};

} // namespace qen::test
