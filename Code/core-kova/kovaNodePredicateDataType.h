// kova::NodePredicateDataType: accepts the nodes whose data's class name is exactly the one given
// ("Image" matches a kova::Image, not a subclass with another class name).
#pragma once

#include "core-kova/kovaNodePredicateBase.h"

#include <string>

namespace kova {

class NodePredicateDataType : public NodePredicateBase {
public:
    KOVA_CLASS(NodePredicateDataType, NodePredicateBase);
    // A null data type throws std::invalid_argument.
    static Pointer New(const char* dataType);

    // False for a node without data.
    bool CheckNode(const DataNode* node) const override;

protected:
    explicit NodePredicateDataType(const char* dataType);
    ~NodePredicateDataType() override;

private:
    std::string m_ValidDataType;
};

} // namespace kova
