// qen::GUIDDomainDB: the GUID domain that the server granted this installation, and the two
// counters that split it, kept under one key of a store so that a restarted client resumes
// where it stopped. The System draws its new GUIDs and sub-domains from it once registered.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"

#include <cstdint>

namespace qen {

// GUIDs made from a granted domain {base, n} with domain bits d and personal bits p carry the
// sub-domain number in bits n..n+d-1 (0 for the installation's own GUIDs), the personal counter
// in bits n+d..n+d+p-1 and random bits from n+d+p up to bit 255, all ORed into the base.
//
// The key's store must outlive the database. Main thread only.
class GUIDDomainDB : public Object {
    QEN_OBJECT(GUIDDomainDB)
public:
    // Widths above this would shift by 64 or more when the limits are derived.
    static constexpr int32_t MaxBits = 63;

    // Copies the key and loads the stored state when the key is stored.
    explicit GUIDDomainDB(const Item& key);

    // Reads the six children of the key; a missing or mistyped child leaves its field as it
    // was. Stored widths outside 0..MaxBits or a bit position outside 0..255 are refused with
    // one error line: nothing is taken over and the database stays as it was (false).
    bool loadDomainFromDatabase();
    // Takes over the granted domain with the widths, starts the sub-domain number at 1 and the
    // personal counter at 0, and stores all six children in one transaction. Widths above
    // MaxBits, a bit position outside 0..255 or a key without a store are refused with one
    // error line and change nothing (false).
    bool initializeDomain(const GUIDDomain& domain, unsigned domainBits, unsigned personalBits);

    // The next sub-domain {base OR (index << n), n + d}; the index then goes 1, 2, ...,
    // 2^d - 1, 1, ... and is stored.
    GUIDDomain generateDomain();
    // A new GUID with the next personal counter value and fresh random bits above it (drawn
    // from System::randomULong); the counter wraps to 0 after 2^p values and is stored.
    GUID generateGUID();

    bool isLoaded() const { return m_loaded; }
    const Item& getKey() const { return m_key; }
    int32_t getDomainBits() const { return m_domainBits; }
    int32_t getPersonalBits() const { return m_personalBits; }
    int64_t getDomainIndex() const { return m_domainIndex; }
    int64_t getPersonalIndex() const { return m_personalIndex; }
    const GUIDDomain& getBaseDomain() const { return m_baseDomain; }
    const GUIDDomain& getPersonalDomain() const { return m_personalDomain; }

private:
    // The personal domain and both limits follow from the base domain and the widths.
    void deriveState();
    // Stores an integer under the child `name` of the key.
    void storeChild(const char* name, int64_t value) const;
    Item childKey(const char* name) const;

    Item m_key;
    int32_t m_domainBits = 0;
    int32_t m_personalBits = 0;
    bool m_loaded = false;
    int64_t m_domainIndex = 0;
    int64_t m_personalIndex = 0;
    uint64_t m_domainLimit = 0;
    uint64_t m_personalLimit = 0;
    GUIDDomain m_baseDomain;
    GUIDDomain m_personalDomain;
};

} // namespace qen
