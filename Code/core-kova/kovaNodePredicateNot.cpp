// kova::NodePredicateNot: the negation of the one child.
#include "core-kova/kovaNodePredicateNot.h"

#include <stdexcept>

namespace kova {

// Inverts the answer of the single child held in the inherited list. The constructor leaves that
// list empty for null, AddPredicate swaps the child, and CheckNode throws while there is none.
NodePredicateNot::NodePredicateNot(const NodePredicateBase* predicate) {
    if (predicate)
        m_ChildPredicates.emplace_back(predicate);
}

NodePredicateNot::~NodePredicateNot() = default;

NodePredicateNot::Pointer NodePredicateNot::New(const NodePredicateBase* predicate) {
    return AdoptNew(new Self(predicate));
}

void NodePredicateNot::AddPredicate(const NodePredicateBase* predicate) {
    RequirePredicate(predicate);
    m_ChildPredicates.clear();
    m_ChildPredicates.emplace_back(predicate);
}

bool NodePredicateNot::CheckNode(const DataNode* node) const {
    if (!node)
        throw std::invalid_argument("NodePredicateNot: invalid node");
    if (m_ChildPredicates.empty())
        throw std::invalid_argument("NodePredicateNot: no child predicates available");
    // No path here leaves more than one entry, so the front is the whole list. An exception from
    // the child passes through and is not inverted.
    return !m_ChildPredicates.front()->CheckNode(node);
}

} // namespace kova
