// qen::DatumExtStructuredReport: the record reader and writer.
#include "repo/qenDatumExtStructuredReport.h"
#include "core/types/qenPacket.h"
#include "repo/qenRepositoryProtocol.h"

namespace qen {

// Moves the report tree between the object and a record with a single member. Reader and writer
// share the member name "root", so a change to one needs the other, and no node's shape is
// examined here.
SmartPointer<DatumExtStructuredReport> DatumExtStructuredReport::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtStructuredReport))
        return nullptr;
    SmartPointer<DatumExtStructuredReport> report(new DatumExtStructuredReport());
    report->root = RepositoryProtocol::readItem(*packet, "root");
    return report;
}

SmartPointer<Packet> DatumExtStructuredReport::serialize() const {
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtStructuredReport, -1));
    packet->setItem("root", root);
    return packet;
}

} // namespace qen
