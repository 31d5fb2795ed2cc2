// qen::GUIDDomainDB: loading, initialising and advancing the stored GUID domain state.
//
// The state lives in six children of the key; every generation writes its counter back at once,
// so a client that stops at any point never hands out the same GUID or sub-domain twice.
#include "core/db/qenGUIDDomainDB.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <type_traits>

namespace qen {

namespace {

constexpr const char* BaseGUIDName = "base.guid";
constexpr const char* BaseNumName = "base.num";
constexpr const char* DomainBitsName = "domainBits";
constexpr const char* PersonalBitsName = "personalBits";
constexpr const char* DomainIndexName = "domainIndex";
constexpr const char* PersonalIndexName = "personalIndex";

constexpr int32_t GUIDBits = int32_t(8 * GUID::Size);

bool isValidWidth(int64_t bits) {
    return bits >= 0 && bits <= GUIDDomainDB::MaxBits;
}

bool isValidPosition(int64_t position) {
    return position >= 0 && position < GUIDBits;
}

} // namespace

GUIDDomainDB::GUIDDomainDB(const Item& key)
    : m_key(key) {
    if (m_key.exists())
        loadDomainFromDatabase();
}

Item GUIDDomainDB::childKey(const char* name) const {
    Item child = m_key;
    child.addString(name);
    return child;
}

bool GUIDDomainDB::loadDomainFromDatabase() {
    // Read into copies first: a refused state must not leave half of itself behind.
    GUID base = m_baseDomain.base;
    int baseNum = m_baseDomain.bitPosition;
    int domainBits = m_domainBits;
    int personalBits = m_personalBits;
    int64_t domainIndex = m_domainIndex;
    int64_t personalIndex = m_personalIndex;

    // The value is owned by the store until its next operation, so it is decoded at once.
    auto decodeChild = [this](const char* name, auto& out) {
        const Item* value = childKey(name).fetch();
        int pos = 0;
        if (!value)
            return;
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(out)>, GUID>)
            value->decodeElementAsGUID(pos, out);
        else
            value->decodeElementAsInteger(pos, out);
    };
    decodeChild(BaseGUIDName, base);
    decodeChild(BaseNumName, baseNum);
    decodeChild(DomainBitsName, domainBits);
    decodeChild(PersonalBitsName, personalBits);
    decodeChild(DomainIndexName, domainIndex);
    decodeChild(PersonalIndexName, personalIndex);

    if (!isValidWidth(domainBits) || !isValidWidth(personalBits) || !isValidPosition(baseNum)) {
        QEN_LOG_ERROR << "GUIDDomainDB: refusing the stored domain of " << m_key.asString()
                      << ": domain bits " << domainBits << ", personal bits " << personalBits
                      << ", bit position " << baseNum;
        return false;
    }

    m_baseDomain = GUIDDomain{base, baseNum};
    m_domainBits = domainBits;
    m_personalBits = personalBits;
    m_domainIndex = domainIndex;
    m_personalIndex = personalIndex;
    deriveState();
    return true;
}

bool GUIDDomainDB::initializeDomain(const GUIDDomain& domain, unsigned domainBits, unsigned personalBits) {
    if (!m_key.getStore() || domainBits > unsigned(MaxBits) || personalBits > unsigned(MaxBits) ||
        !isValidPosition(domain.bitPosition)) {
        QEN_LOG_ERROR << "GUIDDomainDB: refusing to initialise " << m_key.asString()
                      << (m_key.getStore() ? "" : " (no store)") << ": domain bits " << domainBits
                      << ", personal bits " << personalBits << ", bit position " << domain.bitPosition;
        return false;
    }

    m_baseDomain = domain;
    m_domainBits = int32_t(domainBits);
    m_personalBits = int32_t(personalBits);
    m_domainIndex = 1;
    m_personalIndex = 0;

    m_key.begin();
    Item guidValue;
    guidValue.addGUID(m_baseDomain.base);
    childKey(BaseGUIDName).store(guidValue);
    storeChild(BaseNumName, m_baseDomain.bitPosition);
    storeChild(DomainBitsName, m_domainBits);
    storeChild(PersonalBitsName, m_personalBits);
    storeChild(DomainIndexName, m_domainIndex);
    storeChild(PersonalIndexName, m_personalIndex);
    m_key.commit();

    deriveState();
    return true;
}

GUIDDomain GUIDDomainDB::generateDomain() {
    const GUIDDomain domain{m_baseDomain.createGUID(uint64_t(m_domainIndex)),
                            m_baseDomain.bitPosition + m_domainBits};
    // Sub-domain 0 belongs to the installation itself, so the index wraps to 1. An index at or
    // past the limit (only a damaged store gives one) wraps as well.
    const uint64_t next = uint64_t(m_domainIndex) + 1;
    m_domainIndex = next >= m_domainLimit ? 1 : int64_t(next);
    storeChild(DomainIndexName, m_domainIndex);
    return domain;
}

GUID GUIDDomainDB::generateGUID() {
    GUID guid = m_personalDomain.createGUID(uint64_t(m_personalIndex));
    System* system = internal::g_system;
    if (system) {
        // createGUID drops whatever a chunk pushes past bit 255, which cuts the last one.
        for (int32_t position = m_personalDomain.bitPosition + m_personalBits; position < GUIDBits;
             position += 64)
            guid = GUIDDomain{guid, position}.createGUID(system->randomULong());
    } else {
        QEN_LOG_ERROR << "GUIDDomainDB: no System to draw the random bits of a GUID from";
    }
    const uint64_t next = uint64_t(m_personalIndex) + 1;
    m_personalIndex = next >= m_personalLimit ? 0 : int64_t(next);
    storeChild(PersonalIndexName, m_personalIndex);
    return guid;
}

void GUIDDomainDB::deriveState() {
    // The widths are 0..MaxBits here, so neither shift reaches 64.
    m_personalDomain = GUIDDomain{m_baseDomain.base, m_baseDomain.bitPosition + m_domainBits};
    m_domainLimit = uint64_t(1) << m_domainBits;
    m_personalLimit = uint64_t(1) << m_personalBits;
    m_loaded = true;
}

void GUIDDomainDB::storeChild(const char* name, int64_t value) const {
    Item item;
    item.addInteger(value);
    childKey(name).store(item);
}

} // namespace qen
