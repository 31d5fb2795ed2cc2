// The forms a secret's bytes can take in a log line, searched for one by one, and the capture
// that a test's secrets are checked against.
#include "support/qenSecretSearch.h"

#include "core/db/qenStore.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenItem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace qen::test {

namespace {

// Each byte becomes two characters, high nibble first, and the digit table decides the case: byte
// 0xaf gives "af" or "AF". The casts to uint8_t keep bytes of 0x80 and above from becoming
// negative indexes where char is signed.
std::string hex(std::string_view bytes, const char* digits) {
    std::string text;
    for (const char c : bytes) {
        text += digits[uint8_t(c) >> 4];
        text += digits[uint8_t(c) & 15];
    }
    return text;
}

// Standard base64 with padding.
std::string base64(std::string_view bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group =
            uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        // Takes the 24-bit group as four 6-bit indexes, the highest first: shifts 18, 12, 6 and 0.
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(group >> shift) & 63];
    }
    // One byte left over gives two characters and "=="; two bytes give three characters and "=".
    // The missing low bits count as zero.
    if (i < bytes.size()) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// The base64 characters that depend on the secret's bytes alone when it starts `offset` bytes
// into a 3-byte group of a longer buffer: the whole groups it fills.
std::string base64Core(std::string_view secret, size_t offset) {
    // The secret's first bytes that fill up the group begun before it: 0, 2 or 1 for offsets 0, 1
    // and 2. Their characters also depend on the neighbouring bytes, so they are skipped.
    const size_t lead = (3 - offset) % 3;
    // Without one whole group left there is nothing to look for: offset 0 needs 3 bytes, offset 2
    // needs 4 and offset 1 needs 5.
    if (secret.size() < lead + 3)
        return {};
    // Rounds down to whole groups: 8 bytes at offset 1 skip 2 and keep 6, which encode to 8
    // characters without padding.
    const size_t whole = (secret.size() - lead) / 3 * 3;
    return base64(secret.substr(lead, whole));
}

} // namespace

std::vector<std::string> secretFormsIn(std::string_view text, std::string_view secret) {
    std::vector<std::string> forms;
    if (secret.empty())
        return forms;
    // The empty check matters because find() reports an empty string as present in every text.
    auto look = [&](const std::string& form, const std::string& encoded) {
        if (!encoded.empty() && text.find(encoded) != std::string_view::npos)
            forms.push_back(form);
    };
    look("clear", std::string(secret));
    look("hex (lower case)", hex(secret, "0123456789abcdef"));
    look("hex (upper case)", hex(secret, "0123456789ABCDEF"));
    // The secret encoded alone, padding and all, then inside longer buffers at each alignment.
    bool base64Found = text.find(base64(secret)) != std::string_view::npos;
    // Stops at the first alignment that matches, so "base64" is listed at most once.
    for (size_t offset = 0; offset < 3 && !base64Found; ++offset) {
        const std::string core = base64Core(secret, offset);
        base64Found = !core.empty() && text.find(core) != std::string_view::npos;
    }
    if (base64Found)
        forms.push_back("base64");
    return forms;
}

SecretLogCheck::SecretLogCheck()
    : m_capture(std::make_unique<LogCapture>()) {}

// Runs the check for a test that did not call it; after an explicit check() the capture is null
// and nothing is reported twice.
SecretLogCheck::~SecretLogCheck() {
    if (m_capture)
        check();
}

const char* SecretLogCheck::secret(const char* text) {
    if (text)
        m_secrets.emplace_back(text);
    return text;
}

// The explicit length keeps zero bytes inside a binary secret.
void SecretLogCheck::secretBytes(const void* bytes, size_t length) {
    m_secrets.emplace_back(static_cast<const char*>(bytes), length);
}

void SecretLogCheck::secretsFromStore(Store& store, std::initializer_list<const char*> names) {
    Item key;
    for (bool more = store.first(key); more;) {
        Item last;
        String name;
        int pos = 0;
        if (key.trail(last) && last.decodeElementAsString(pos, name)) {
            for (const char* wanted : names) {
                const Item* value = name == wanted ? store.get(key) : nullptr;
                Buffer bytes;
                String text;
                // The value is tried as a buffer and as a string, each time from its first
                // element, so pos goes back to 0 before each decode.
                pos = 0;
                if (value && value->decodeElementAsBuffer(pos, bytes))
                    secretBytes(bytes.data(), bytes.length());
                pos = 0;
                if (value && value->decodeElementAsString(pos, text))
                    secret(text.c_str());
            }
        }
        Item next;
        more = store.next(key, next);
        key = std::move(next);
    }
}

void SecretLogCheck::check() {
    if (!m_capture)
        return;
    // The text is copied out before the reset destroys the capture; the null pointer then marks
    // the check as done.
    const std::string text = m_capture->text();
    m_capture.reset();
    // write() bypasses the buffers of cout and stdio, so both are emptied first to keep the output
    // in order.
    std::cout.flush();
    std::fflush(stdout);
    // write() may take only part of the text, so the loop goes on from what was written; an error
    // ends the output but not the search below.
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (put <= 0)
            break;
        done += size_t(put);
    }
    // Each form found adds its own non-fatal failure, so all secrets get checked. The message
    // names the secret by its registration index, from 0, and its size, not by its bytes.
    for (size_t i = 0; i < m_secrets.size(); ++i) {
        for (const std::string& form : secretFormsIn(text, m_secrets[i]))
            ADD_FAILURE() << "secret #" << i << " (" << m_secrets[i].size() << " bytes) reached the log "
                          << form;
    }
}

} // namespace qen::test
