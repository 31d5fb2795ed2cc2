// qen::DatumExtPolicy: the record reader and writer, the download mask and the comparison that
// tells the repository's merge whether a policy changed.
#include "repo/qenDatumExtPolicy.h"
#include "core/types/qenPacket.h"
#include "repo/qenRepositoryProtocol.h"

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
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtPolicy_V2, -1));
    packet->setInteger("localDeleteEnabled", localDeleteEnabled);
    packet->setFloat("localDeleteTime", localDeleteTime);
    packet->setInteger("deadlineEnabled", deadlineEnabled);
    packet->setFloat("deadlineTime", deadlineTime);
    packet->setItem("policies", policies);
    packet->set("poolGUID", &poolGUID, 1, typeid(GUID));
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
