// qen::CacheKey: making, copying and wiping a cache file's key.
#include "repo/qenCacheKey.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <openssl/crypto.h>

#include <cstring>

namespace qen {

// Fills, replaces and wipes a 32-byte key. Both ways of setting it clear first, so a failed call
// leaves an empty key, not the old one.
CacheKey::~CacheKey() {
    clear();
}

bool CacheKey::generate() {
    clear();
    if (!internal::g_system) {
        QEN_LOG_ERROR << "no random source for a cache key";
        return false;
    }
    internal::g_system->secureRandomBytes(m_bytes, Length);
    m_set = true;
    return true;
}

bool CacheKey::assign(const ConstByteSpan& bytes) {
    clear();
    // Zero bytes count as a valid "no key": the result is true and the key stays empty.
    if (bytes.length != Length || !bytes.data)
        return bytes.length == 0;
    std::memcpy(m_bytes, bytes.data, Length);
    m_set = true;
    return true;
}

void CacheKey::clear() {
    // A plain memset could be dropped as a dead store before destruction; OPENSSL_cleanse is not.
    OPENSSL_cleanse(m_bytes, sizeof m_bytes);
    m_set = false;
}

} // namespace qen
