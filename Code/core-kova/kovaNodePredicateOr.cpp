// kova::NodePredicateOr: the disjunction of the children.
#include "core-kova/kovaNodePredicateOr.h"

#include <stdexcept>

namespace kova {

// Asks the inherited children one after another until one accepts the node.
NodePredicateOr::NodePredicateOr() = default;

NodePredicateOr::~NodePredicateOr() = default;

bool NodePredicateOr::CheckNode(const DataNode* node) const {
    // Tested before the node, so an empty disjunction reports its missing children even when the
    // node is null too.
    if (m_ChildPredicates.empty())
        throw std::invalid_argument("NodePredicateOr: no child predicates available");
    if (!node)
        throw std::invalid_argument("NodePredicateOr: invalid node");
    for (const auto& child : m_ChildPredicates)
        if (child->CheckNode(node))
            return true;
    // An exception from a child ends the walk before this line.
    return false;
}

} // namespace kova
