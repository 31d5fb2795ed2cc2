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

void sortChildrenOf(GadgetTreeListNode* row) {
    if (!row)
        return;
    std::stable_sort(
        row->m_nodes.begin(), row->m_nodes.end(),
        [](const SmartPointer<GadgetTreeListNode>& a, const SmartPointer<GadgetTreeListNode>& b) {
            return EventNode::sorter(a.get(), b.get());
        });
    for (const SmartPointer<GadgetTreeListNode>& child : row->m_nodes)
        sortChildrenOf(child.get());
}

} // namespace qen
