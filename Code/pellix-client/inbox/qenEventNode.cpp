// qen::EventNode's order of the inbox trees and the recursive sort of a subtree.
#include "pellix-client/inbox/qenEventNode.h"

#include <algorithm>
#include <cstddef>
#include <typeinfo>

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
    // Two rows without time are equal, so a stable sort keeps their list order (the builder's),
    // the same at every visit; an order by address changed between rebuilds.
    return false;
}

namespace {

// A child with what the sorter reads of it, read once: rows that are not event rows (rank 0),
// rows with a time (1), rows without (2). Comparing these orders exactly as EventNode::sorter
// does, without a type test and a virtual call per comparison; the child's place breaks ties, so
// an unstable sort (which needs no buffer of its own) keeps equal rows in their order.
struct SortEntry {
    int rank;
    int64_t time;
    size_t index;
};

bool entryBefore(const SortEntry& a, const SortEntry& b) {
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.rank == 1 && a.time != b.time)
        return a.time > b.time;
    return a.index < b.index;
}

// The type test of a child, remembered for the last row class met: the thousands of rows of a
// tree are of a few classes, a level mostly of one, and within one class the event part of a row
// always lies at the same distance from its tree-row part.
struct EventCast {
    const std::type_info* type = nullptr;
    std::ptrdiff_t offset = 0;
    bool event = false;

    EventNode* operator()(GadgetTreeListNode* node) {
        if (!node)
            return nullptr;
        const std::type_info& t = typeid(*node);
        if (!type || *type != t) {
            EventNode* e = dynamic_cast<EventNode*>(node);
            type = &t;
            event = e != nullptr;
            offset = e ? reinterpret_cast<char*>(e) - reinterpret_cast<char*>(node) : 0;
            return e;
        }
        return event ? reinterpret_cast<EventNode*>(reinterpret_cast<char*>(node) + offset) : nullptr;
    }
};

// The buffers are the caller's and reused at every level: a rebuilt inbox sorts thousands of
// levels each time, and one allocation per level was most of the sort's cost.
// Sorts row's children, and theirs down to the leaves when deep; true when the children's order
// changed.
bool sortLevels(GadgetTreeListNode* row, Vector<SortEntry>& entries,
                Vector<SmartPointer<GadgetTreeListNode>>& held, EventCast& asEvent, bool deep) {
    Vector<SmartPointer<GadgetTreeListNode>>& nodes = row->m_nodes;
    bool moved = false;
    if (nodes.size() > 1) {
        entries.clear();
        bool sorted = true;
        for (size_t i = 0; i < nodes.size(); ++i) {
            SortEntry e{0, 0, i};
            if (EventNode* event = asEvent(nodes[i].get())) {
                e.time = event->getLastEventTime();
                e.rank = e.time != 0 ? 1 : 2;
            }
            if (i != 0 && entryBefore(e, entries.back()))
                sorted = false;
            entries.push_back(e);
        }
        if (!sorted) {
            moved = true;
            std::sort(entries.begin(), entries.end(), entryBefore);
            held.clear();
            for (SmartPointer<GadgetTreeListNode>& node : nodes)
                held.push_back(std::move(node));
            for (size_t i = 0; i < entries.size(); ++i)
                nodes[i] = std::move(held[entries[i].index]);
            held.clear();
        }
    }
    if (deep)
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] && !nodes[i]->m_nodes.empty())
                sortLevels(nodes[i].get(), entries, held, asEvent, true);
    return moved;
}

} // namespace

void sortChildrenOf(GadgetTreeListNode* row) {
    if (!row)
        return;
    Vector<SortEntry> entries;
    Vector<SmartPointer<GadgetTreeListNode>> held;
    EventCast asEvent;
    sortLevels(row, entries, held, asEvent, true);
}

bool sortRowsOf(GadgetTreeListNode* row) {
    if (!row)
        return false;
    Vector<SortEntry> entries;
    Vector<SmartPointer<GadgetTreeListNode>> held;
    EventCast asEvent;
    return sortLevels(row, entries, held, asEvent, false);
}

} // namespace qen
