// qen::EventNode's order of the inbox trees and the recursive sort of a subtree.
#include "pellix-client/inbox/qenEventNode.h"

#include <algorithm>
#include <functional>

namespace qen {

bool EventNode::sorter(GadgetTreeListNode* a, GadgetTreeListNode* b) {
    if (!b)
        return false;
    EventNode* ea = dynamic_cast<EventNode*>(a);
    EventNode* eb = dynamic_cast<EventNode*>(b);
    if (!ea)
        return eb != nullptr;
    if (!eb)
        return false;
    const int64_t ta = ea->getLastEventTime();
    const int64_t tb = eb->getLastEventTime();
    if (ta != 0 && tb != 0)
        return ta > tb;
    if (ta != 0)
        return true;
    if (tb != 0)
        return false;
    // Two rows without time: any consistent order does, and the address is one.
    return std::less<EventNode*>()(ea, eb);
}

namespace {

// A child with what the sorter reads of it, read once: rows that are not event rows (rank 0),
// rows with a time (1), rows without (2). Comparing these orders exactly as EventNode::sorter
// does, without a type test and a virtual call per comparison.
struct SortEntry {
    int rank = 0;
    int64_t time = 0;
    EventNode* event = nullptr;
    SmartPointer<GadgetTreeListNode> node;
};

bool entryBefore(const SortEntry& a, const SortEntry& b) {
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.rank == 1)
        return a.time > b.time;
    if (a.rank == 2)
        return std::less<EventNode*>()(a.event, b.event);
    return false;
}

} // namespace

void sortChildrenOf(GadgetTreeListNode* row) {
    if (!row)
        return;
    Vector<SortEntry> entries(row->m_nodes.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SortEntry& e = entries[i];
        e.node = std::move(row->m_nodes[i]);
        e.event = dynamic_cast<EventNode*>(e.node.get());
        if (e.event) {
            e.time = e.event->getLastEventTime();
            e.rank = e.time != 0 ? 1 : 2;
        }
    }
    std::stable_sort(entries.begin(), entries.end(), entryBefore);
    for (size_t i = 0; i < entries.size(); ++i)
        row->m_nodes[i] = std::move(entries[i].node);
    for (const SmartPointer<GadgetTreeListNode>& child : row->m_nodes)
        sortChildrenOf(child.get());
}

} // namespace qen
