// kova::NodePredicateNot: the negation of its one child. Adding a predicate replaces the child, so a
// negation always negates the last predicate given; one whose child was removed throws when asked.
#pragma once

#include "core-kova/kovaNodePredicateCompositeBase.h"

namespace kova {

class NodePredicateNot : public NodePredicateCompositeBase {
public:
    KOVA_CLASS(NodePredicateNot, NodePredicateCompositeBase);
    // A null predicate gives a negation without child.
    static Pointer New(const NodePredicateBase* predicate);

    // Empties the list, then appends the predicate (a null one throws and changes nothing).
    void AddPredicate(const NodePredicateBase* predicate) override;
    bool CheckNode(const DataNode* node) const override;

protected:
    explicit NodePredicateNot(const NodePredicateBase* predicate);
    ~NodePredicateNot() override;
};

} // namespace kova
