// qen::DatumExtPolicy: the record reader and writer, the download mask and the comparison that
// tells the repository's merge whether a policy changed.
#include "repo/qenDatumExtPolicy.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordFields.h"
#include "repo/qenRecordMembers.h"
#include "repo/qenRepositoryProtocol.h"

#include <cstring>

namespace qen {

namespace {

// The record's members, found once, for its reader and its writer.
struct PolicyMembers {
    static const PacketScheme::Element& find(const char* name) {
        return RecordMembers::find(RepositoryProtocol::DatumExtPolicy_V2, name);
    }
    const PacketScheme::Element& policies = find("policies");
    const PacketScheme::Element& localDeleteTime = find("localDeleteTime");
    const PacketScheme::Element& deadlineTime = find("deadlineTime");
    const PacketScheme::Element& localDeleteEnabled = find("localDeleteEnabled");
    const PacketScheme::Element& deadlineEnabled = find("deadlineEnabled");
    const PacketScheme::Element& poolGUID = find("poolGUID");
};

const PolicyMembers& policyMembers() {
    static const PolicyMembers members;
    return members;
}

// Whether the two lists of policy names are equal items. A merge compares every listed item's
// policy with the local one, and nearly always both hold the same bytes: those are told equal
// without walking their elements.
bool samePolicies(const Item& a, const Item& b) {
    if (a.length() == b.length() && (a.length() == 0 || std::memcmp(a.data(), b.data(), a.length()) == 0))
        return true;
    return a == b;
}

} // namespace

SmartPointer<DatumExtPolicy> DatumExtPolicy::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtPolicy_V2))
        return nullptr;
    const PolicyMembers& m = policyMembers();
    SmartPointer<DatumExtPolicy> policy(new DatumExtPolicy());
    policy->policies = RecordMembers::item(*packet, m.policies);
    policy->localDeleteTime = packet->getFloat(m.localDeleteTime);
    policy->deadlineTime = packet->getFloat(m.deadlineTime);
    policy->localDeleteEnabled = int32_t(packet->getInteger(m.localDeleteEnabled));
    policy->deadlineEnabled = int32_t(packet->getInteger(m.deadlineEnabled));
    policy->poolGUID = RecordMembers::guid(*packet, m.poolGUID);
    policy->createCachedDownloadMask();
    return policy;
}

namespace {

// The record's members in the order of their names, each with its field, for reading the record
// from its rows without a packet.
const RecordFields::Field<DatumExtPolicy> policyFields[] = {
    {"deadlineEnabled", RecordFields::Form::Int32,
     [](DatumExtPolicy& r, const Item& v) { return RecordFields::readInt32(v, r.deadlineEnabled); }},
    {"deadlineTime", RecordFields::Form::Double,
     [](DatumExtPolicy& r, const Item& v) { return RecordFields::readDouble(v, r.deadlineTime); }},
    {"localDeleteEnabled", RecordFields::Form::Int32,
     [](DatumExtPolicy& r, const Item& v) { return RecordFields::readInt32(v, r.localDeleteEnabled); }},
    {"localDeleteTime", RecordFields::Form::Double,
     [](DatumExtPolicy& r, const Item& v) { return RecordFields::readDouble(v, r.localDeleteTime); }},
    {"policies", RecordFields::Form::Blob,
     [](DatumExtPolicy& r, const Item& v) { return RecordFields::readBlob(v, r.policies); }},
    {"poolGUID", RecordFields::Form::Guid,
     [](DatumExtPolicy& r, const Item& v) { return RecordFields::readGuid(v, r.poolGUID); }},
};

} // namespace

SmartPointer<DatumExtPolicy> DatumExtPolicy::createFromRows(ScannedRows& rows, const Item& key) {
    static const RecordFields::Table table(RepositoryProtocol::DatumExtPolicy_V2, policyFields);
    // Every field starts as a record without members reads: zero, empty, the zero GUID.
    SmartPointer<DatumExtPolicy> record(new DatumExtPolicy());
    if (!table.read(rows, key, *record))
        return nullptr;
    record->createCachedDownloadMask();
    return record;
}

SmartPointer<Packet> DatumExtPolicy::serialize() const {
    const PolicyMembers& m = policyMembers();
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtPolicy_V2, -1));
    RecordMembers::setInteger(*packet, m.localDeleteEnabled, localDeleteEnabled);
    RecordMembers::setFloat(*packet, m.localDeleteTime, localDeleteTime);
    RecordMembers::setInteger(*packet, m.deadlineEnabled, deadlineEnabled);
    RecordMembers::setFloat(*packet, m.deadlineTime, deadlineTime);
    RecordMembers::setItem(*packet, m.policies, policies);
    RecordMembers::set(*packet, m.poolGUID, &poolGUID, 1);
    return packet;
}

void DatumExtPolicy::createCachedDownloadMask() {
    cachedDownloadMask = 0;
    int position = 0;
    while (const char* name = policies.decodeElementAsCStr(position)) {
        if (std::strcmp(name, AutodownloadWifi) == 0)
            cachedDownloadMask |= DownloadWifi;
        else if (std::strcmp(name, AutodownloadMobile) == 0)
            cachedDownloadMask |= DownloadMobile;
    }
}

bool DatumExtPolicy::equals(const DatumExtPolicy* other) const {
    return other && localDeleteEnabled == other->localDeleteEnabled &&
           localDeleteTime == other->localDeleteTime && deadlineEnabled == other->deadlineEnabled &&
           deadlineTime == other->deadlineTime && samePolicies(policies, other->policies) &&
           poolGUID == other->poolGUID;
}

} // namespace qen
