// kova::NodePredicateCompositeBase: a predicate made of child predicates, kept alive by counted
// references in insertion order; a predicate may be a child of several composites. The kinds:
// kovaNodePredicateOr.h and kovaNodePredicateNot.h.
#pragma once

#include "core-kova/kovaNodePredicateBase.h"

#include <vector>

namespace kova {

class NodePredicateCompositeBase : public NodePredicateBase {
public:
    KOVA_CLASS(NodePredicateCompositeBase, NodePredicateBase);

    using ChildPredicates = std::vector<itk::SmartPointer<const NodePredicateBase>>;

    // Appends the child. A null child throws std::invalid_argument and changes nothing.
    virtual void AddPredicate(const NodePredicateBase* predicate);
    // Removes every copy of the child; a predicate that is no child changes nothing.
    virtual void RemovePredicate(const NodePredicateBase* predicate);
    virtual ChildPredicates GetPredicates() const { return m_ChildPredicates; }

protected:
    NodePredicateCompositeBase();
    ~NodePredicateCompositeBase() override;

    // Throws "<class name>: invalid predicate" for a null child.
    void RequirePredicate(const NodePredicateBase* predicate) const;

    ChildPredicates m_ChildPredicates;
};

} // namespace kova
