// kova::NodePredicateCompositeBase: the list of child predicates.
#include "core-kova/kovaNodePredicateCompositeBase.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kova {

// Keeps the children in one vector of counted references, which the derived predicates read
// directly. AddPredicate checks for null before it stores, so they can call a child without
// testing it.
NodePredicateCompositeBase::NodePredicateCompositeBase() = default;

NodePredicateCompositeBase::~NodePredicateCompositeBase() = default;

void NodePredicateCompositeBase::RequirePredicate(const NodePredicateBase* predicate) const {
    if (!predicate)
        throw std::invalid_argument(std::string(GetNameOfClass()) + ": invalid predicate");
}

void NodePredicateCompositeBase::AddPredicate(const NodePredicateBase* predicate) {
    RequirePredicate(predicate);
    m_ChildPredicates.emplace_back(predicate);
}

void NodePredicateCompositeBase::RemovePredicate(const NodePredicateBase* predicate) {
    // Children are compared by address, so a separate object making the same test stays in the
    // list.
    std::erase_if(m_ChildPredicates,
                  [predicate](const auto& child) { return child.GetPointer() == predicate; });
}

} // namespace kova
