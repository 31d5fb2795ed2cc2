// qen::DatumExtMeta: the record reader and writer and the key test of the extra metadata.
#include "repo/qenDatumExtMeta.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordMembers.h"
#include "repo/qenRepositoryProtocol.h"
#include "repo/qenSchemeMember.h"

#include <cstring>

namespace qen {

SmartPointer<DatumExtMeta> DatumExtMeta::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtMeta_V2))
        return nullptr;
    struct Members {
        static const PacketScheme::Element& find(const char* name) {
            return RecordMembers::find(RepositoryProtocol::DatumExtMeta_V2, name);
        }
        const PacketScheme::Element& importTime = find("importTime");
        const PacketScheme::Element& importFailed = find("importFailed");
        const PacketScheme::Element& extraMetaData = find("extraMetaData");
    };
    static const Members m;
    SmartPointer<DatumExtMeta> meta(new DatumExtMeta());
    meta->importTime = packet->getInteger(m.importTime);
    meta->importFailed = int32_t(packet->getInteger(m.importFailed));
    meta->extraMetaData = RecordMembers::item(*packet, m.extraMetaData);
    return meta;
}

SmartPointer<Packet> DatumExtMeta::serialize() const {
    PacketScheme* const scheme = RepositoryProtocol::DatumExtMeta_V2;
    static const SchemeMember timeMember(scheme, "importTime"), failedMember(scheme, "importFailed"),
        extraMember(scheme, "extraMetaData");
    SmartPointer<Packet> packet(new Packet(scheme, -1));
    timeMember.setInteger(*packet, importTime);
    failedMember.setInteger(*packet, importFailed);
    extraMember.setItem(*packet, extraMetaData);
    return packet;
}

bool DatumExtMeta::hasExtraMetaData(const char* key) const {
    if (!key)
        return false;
    int position = 0;
    Item entry;
    // Each entry is viewed in place: the walk copies nothing.
    while (extraMetaData.decodeElementAsSubItemExternalBuffer(position, entry)) {
        int at = 0;
        const char* name = entry.decodeElementAsCStr(at);
        if (name && std::strcmp(name, key) == 0)
            return true;
    }
    return false;
}

} // namespace qen
