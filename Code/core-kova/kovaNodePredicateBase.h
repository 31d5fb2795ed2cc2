// kova::NodePredicateBase: the base of the small objects that say whether a data node belongs to a
// selection (the data storage filters with them). Bad input is an error, not a false answer: every
// CheckNode throws std::invalid_argument for a null node. The kinds: kovaNodePredicateDataType.h,
// kovaNodePredicateProperty.h, kovaNodePredicateOr.h and kovaNodePredicateNot.h.
#pragma once

#include "core-kova/kovaCommon.h"

#include <itkObject.h>

namespace kova {

class DataNode;

class NodePredicateBase : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(NodePredicateBase, itk::Object, "Object");

    virtual bool CheckNode(const DataNode* node) const = 0;

protected:
    NodePredicateBase();
    ~NodePredicateBase() override;
};

} // namespace kova
