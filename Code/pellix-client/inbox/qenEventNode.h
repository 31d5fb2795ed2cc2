// qen::EventNode: a row of the inbox, favourites or contacts tree that carries the time of its
// latest event, and the one order of those trees: newest first. qen::PatientNode and
// qen::ContactNode derive from it; the inbox roots and the list window sort with sortChildrenOf.
#pragma once

#include "core/gui/qenGadgetTreeListNode.h"

#include <cstdint>

namespace qen {

class GadgetTreeList;

class EventNode : public GadgetTreeListNode {
    QEN_OBJECT(EventNode)
public:
    using GadgetTreeListNode::GadgetTreeListNode;

    // The row's latest event in 100-ns ticks since 1601-01-01 UTC; 0 means the row has none,
    // -1 a data item row whose item is missing or failed to import.
    virtual int64_t getLastEventTime() = 0;

    // True when a goes before b: rows that are not event rows first (equal among themselves),
    // then rows with a time, newest first (equal times are equal, so a stable sort keeps their
    // order), then rows without time (equal too). A null b never comes after a.
    static bool sorter(GadgetTreeListNode* a, GadgetTreeListNode* b);
};

// Sorts row's children with EventNode::sorter, keeping the order of equal rows, then every
// child's children the same way, down to the leaves.
void sortChildrenOf(GadgetTreeListNode* row);

// Sorts row's children alone, as sortChildrenOf does; true when their order changed.
bool sortRowsOf(GadgetTreeListNode* row);

} // namespace qen
