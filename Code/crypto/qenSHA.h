// qen::SHA: the SHA-1 and SHA-2 digests over OpenSSL's EVP interface.
//
// One object computes one digest: feed it with process, read it with getHash. The link, the
// framed encrypted files and SRP sign-in hash with it.
#pragma once

#include "core/types/qenObject.h"

struct evp_md_ctx_st;

namespace qen {

class SHA : public Object {
    QEN_OBJECT(SHA)
public:
    enum Algorithm : int { SHA1 = 0, SHA224 = 1, SHA256 = 2, SHA384 = 3, SHA512 = 4 };
    // The longest digest of any algorithm (SHA-512), for callers that size buffers up front.
    static constexpr int MaximumHashLength = 64;

    // Starts the digest; an algorithm value outside the table starts none.
    explicit SHA(Algorithm algorithm);
    ~SHA() override;
    SHA(const SHA&) = delete;
    SHA& operator=(const SHA&) = delete;

    // Feeds bytes into the digest. False (and a log line) when there is no running digest: an
    // unknown algorithm, a failed start, a failed update, or a digest already read.
    bool process(const unsigned char* data, unsigned length);
    // The digest length in bytes: 20, 28, 32, 48 or 64; 0 for a value outside the table.
    int getHashLength() const { return getHashLength(m_algorithm); }
    static int getHashLength(Algorithm algorithm);
    // Finishes the digest and writes getHashLength() bytes to out. The object is spent after it:
    // a second call, like any failure, returns false.
    bool getHash(unsigned char* out);

    Algorithm getAlgorithm() const { return m_algorithm; }

    // For tests of the callers' failure paths: the `nth` digest operation (process or getHash) of
    // the calling thread from now on fails as a failing digest engine would; 0 turns it off.
    static void failOperationForTesting(unsigned nth);

private:
    // Freeing an EVP digest context clears its state before the memory goes back.
    evp_md_ctx_st* m_context = nullptr;
    Algorithm m_algorithm;
};

} // namespace qen
