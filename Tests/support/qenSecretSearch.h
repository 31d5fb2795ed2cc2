// qen::test::secretFormsIn and qen::test::SecretLogCheck: whether a secret (a password, PIN, device
// password or verifier) shows in a text in any form a log line could carry it, and a check that
// captures everything a test logs and fails the test when one of its secrets shows up there.
#pragma once

#include "support/qenTemporaryDirectory.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qen {
class Store;
}

namespace qen::test {

// The forms in which the secret's bytes appear in the text: "clear", "hex (lower case)", "hex
// (upper case)" and "base64" (at any of the three alignments the secret may have inside a longer
// encoded buffer). Empty when none does, and for an empty secret.
std::vector<std::string> secretFormsIn(std::string_view text, std::string_view secret);

// Captures standard output from construction to check(); tests hand it their secrets as they use
// them. check() stops the capture, writes what it held back to standard output (so the test's own
// lines and failures show as they would without it) and fails the test once for every secret found
// in any form.
class SecretLogCheck {
public:
    SecretLogCheck();
    ~SecretLogCheck();
    SecretLogCheck(const SecretLogCheck&) = delete;
    SecretLogCheck& operator=(const SecretLogCheck&) = delete;

    // Registers the text as a secret and returns it, so a test can write secret("pass") in place.
    const char* secret(const char* text);
    void secretBytes(const void* bytes, size_t length);
    // Registers the value (the bytes of its buffer or string element) of every key in the store
    // whose last element is one of the names: the verifiers and device passwords a table stored.
    void secretsFromStore(Store& store, std::initializer_list<const char*> names);

    void check();

private:
    std::unique_ptr<LogCapture> m_capture;
    std::vector<std::string> m_secrets;
};

} // namespace qen::test
