// kova::NodePredicateProperty: accepts the nodes that have a property of the given name (looked up as
// the node does: the renderer's list first, then the global one) and, when a valid property is given,
// whose property equals it (same class and equal value: an IntProperty 0 is not a BoolProperty false).
#pragma once

#include "core-kova/kovaBaseProperty.h"
#include "core-kova/kovaNodePredicateBase.h"

#include <string>

namespace kova {

class BaseRenderer;

class NodePredicateProperty : public NodePredicateBase {
public:
    KOVA_CLASS(NodePredicateProperty, NodePredicateBase);
    // Keeps a counted reference to the valid property (may be null) and no reference to the renderer
    // (may be null: the global list only). A null name counts as empty.
    static Pointer New(const char* propertyName, BaseProperty* validProperty = nullptr,
                       const BaseRenderer* renderer = nullptr);

    // An empty property name throws std::invalid_argument for every node.
    bool CheckNode(const DataNode* node) const override;

protected:
    NodePredicateProperty(const char* propertyName, BaseProperty* validProperty,
                          const BaseRenderer* renderer);
    ~NodePredicateProperty() override;

private:
    BaseProperty::Pointer m_ValidProperty;
    std::string m_ValidPropertyName;
    const BaseRenderer* m_Renderer;
};

} // namespace kova
