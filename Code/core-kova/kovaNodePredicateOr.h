// kova::NodePredicateOr: accepts a node when any child accepts it, asking the children in order and
// stopping at the first that does. Without children it is an error, whatever the node.
#pragma once

#include "core-kova/kovaNodePredicateCompositeBase.h"

namespace kova {

class NodePredicateOr : public NodePredicateCompositeBase {
public:
    KOVA_CLASS(NodePredicateOr, NodePredicateCompositeBase);
    // An empty disjunction.
    KOVA_NEW(Self);

    bool CheckNode(const DataNode* node) const override;

protected:
    NodePredicateOr();
    ~NodePredicateOr() override;
};

} // namespace kova
