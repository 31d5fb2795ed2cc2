// qen::DatumExtPolicy: the record reader and writer, the download mask and the comparison that
// tells the repository's merge whether a policy changed.
#include "repo/qenDatumExtPolicy.h"
#include "core/types/qenPacket.h"
#include "repo/qenRepositoryProtocol.h"
#include "repo/qenSchemeMember.h"

#include <cstring>

namespace qen {

SmartPointer<DatumExtPolicy> DatumExtPolicy::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtPolicy_V2))
        return nullptr;
    SmartPointer<DatumExtPolicy> policy(new DatumExtPolicy());
    policy->policies = RepositoryProtocol::readItem(*packet, "policies");
    policy->localDeleteTime = packet->getFloat("localDeleteTime");
    policy->deadlineTime = packet->getFloat("deadlineTime");
    policy->localDeleteEnabled = int32_t(packet->getInteger("localDeleteEnabled"));
    policy->deadlineEnabled = int32_t(packet->getInteger("deadlineEnabled"));
    policy->poolGUID = RepositoryProtocol::readGUID(*packet, "poolGUID");
    policy->createCachedDownloadMask();
    return policy;
}

SmartPointer<Packet> DatumExtPolicy::serialize() const {
    PacketScheme* const scheme = RepositoryProtocol::DatumExtPolicy_V2;
    static const SchemeMember deleteEnabledMember(scheme, "localDeleteEnabled"),
        deleteTimeMember(scheme, "localDeleteTime"), deadlineEnabledMember(scheme, "deadlineEnabled"),
        deadlineTimeMember(scheme, "deadlineTime"), policiesMember(scheme, "policies"),
        poolMember(scheme, "poolGUID");
    SmartPointer<Packet> packet(new Packet(scheme, -1));
    deleteEnabledMember.setInteger(*packet, localDeleteEnabled);
    deleteTimeMember.setFloat(*packet, localDeleteTime);
    deadlineEnabledMember.setInteger(*packet, deadlineEnabled);
    deadlineTimeMember.setFloat(*packet, deadlineTime);
    policiesMember.setItem(*packet, policies);
    poolMember.set(*packet, &poolGUID, 1, typeid(GUID));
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
           deadlineTime == other->deadlineTime && policies == other->policies && poolGUID == other->poolGUID;
}

} // namespace qen
