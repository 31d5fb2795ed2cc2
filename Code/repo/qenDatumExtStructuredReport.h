// qen::DatumExtStructuredReport: a structured report as a tree of items, read from and written
// to the record "DatumExtStructuredReport" of the repository protocol (qenRepositoryProtocol.h).
//
// A node is four elements: an integer kind (NodeEntry or NodeSection), a string label, a
// string value (empty for a section), and a sub-item holding the children as consecutive
// sub-items, each again a node (empty for an entry).
#pragma once

#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class Packet;

class DatumExtStructuredReport : public Object {
    QEN_OBJECT(DatumExtStructuredReport)

public:
    static constexpr int32_t NodeEntry = 0;
    static constexpr int32_t NodeSection = 1;

    // An empty root.
    DatumExtStructuredReport() = default;

    // A new extension read from a record of the "DatumExtStructuredReport" scheme, or null when
    // the packet does not fit it.
    static SmartPointer<DatumExtStructuredReport> createFromPacket(Packet* packet);
    // A new record of the "DatumExtStructuredReport" scheme.
    SmartPointer<Packet> serialize() const;

    // The report tree's root node.
    Item root;
};

} // namespace qen
