// qen::SHA over OpenSSL's EVP digests. The digest methods are fetched once per process, so
// starting a digest costs no provider lookup.
#include "crypto/qenSHA.h"

#include "core/system/qenLogging.h"

#include <openssl/evp.h>

namespace qen {

namespace {

struct AlgorithmInfo {
    const char* name;
    int length;
};

constexpr AlgorithmInfo kAlgorithms[] = {
    {"SHA1", 20}, {"SHA224", 28}, {"SHA256", 32}, {"SHA384", 48}, {"SHA512", 64},
};
constexpr int kAlgorithmCount = int(sizeof kAlgorithms / sizeof kAlgorithms[0]);

bool isKnown(SHA::Algorithm algorithm) {
    return int(algorithm) >= 0 && int(algorithm) < kAlgorithmCount;
}

// The fetched methods live until the process ends; a failed fetch stays null and every digest
// of that algorithm then fails.
const EVP_MD* digestMethod(SHA::Algorithm algorithm) {
    static EVP_MD* const methods[kAlgorithmCount] = {
        EVP_MD_fetch(nullptr, kAlgorithms[0].name, nullptr),
        EVP_MD_fetch(nullptr, kAlgorithms[1].name, nullptr),
        EVP_MD_fetch(nullptr, kAlgorithms[2].name, nullptr),
        EVP_MD_fetch(nullptr, kAlgorithms[3].name, nullptr),
        EVP_MD_fetch(nullptr, kAlgorithms[4].name, nullptr),
    };
    return methods[int(algorithm)];
}

// Operations left before the one that fails; 0 when none is to fail.
thread_local unsigned t_operationsBeforeFailure = 0;

bool injectedFailure() {
    return t_operationsBeforeFailure != 0 && --t_operationsBeforeFailure == 0;
}

} // namespace

void SHA::failOperationForTesting(unsigned nth) {
    t_operationsBeforeFailure = nth;
}

SHA::SHA(Algorithm algorithm)
    : m_algorithm(algorithm) {
    if (!isKnown(algorithm))
        return;
    const EVP_MD* method = digestMethod(algorithm);
    m_context = EVP_MD_CTX_new();
    if (!method || !m_context || EVP_DigestInit_ex(m_context, method, nullptr) != 1) {
        QEN_LOG_ERROR << "SHA: can not start the " << kAlgorithms[int(algorithm)].name << " digest";
        EVP_MD_CTX_free(m_context);
        m_context = nullptr;
    }
}

SHA::~SHA() {
    EVP_MD_CTX_free(m_context);
}

int SHA::getHashLength(Algorithm algorithm) {
    return isKnown(algorithm) ? kAlgorithms[int(algorithm)].length : 0;
}

bool SHA::process(const unsigned char* data, unsigned length) {
    if (!m_context) {
        QEN_LOG_ERROR << "SHA: process without a running digest";
        return false;
    }
    if (length == 0)
        return true;
    if (injectedFailure() || EVP_DigestUpdate(m_context, data, length) != 1) {
        QEN_LOG_ERROR << "SHA: the digest update failed";
        EVP_MD_CTX_free(m_context);
        m_context = nullptr;
        return false;
    }
    return true;
}

bool SHA::getHash(unsigned char* out) {
    if (!m_context) {
        QEN_LOG_ERROR << "SHA: getHash without a running digest";
        return false;
    }
    unsigned written = 0;
    const bool finished = !injectedFailure() && EVP_DigestFinal_ex(m_context, out, &written) == 1 &&
                          int(written) == getHashLength();
    EVP_MD_CTX_free(m_context);
    m_context = nullptr;
    if (!finished)
        QEN_LOG_ERROR << "SHA: the digest could not be finished";
    return finished;
}

} // namespace qen
