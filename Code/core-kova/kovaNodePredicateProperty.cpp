// kova::NodePredicateProperty: the presence and equality test of one property.
#include "core-kova/kovaNodePredicateProperty.h"

#include "core-kova/kovaDataNode.h"

#include <stdexcept>

namespace kova {

// Looks up one property on the node by name and renderer, then tests either its presence or its
// equality with a reference property. A null reference property selects the presence test.
// Construction accepts any name, and an unusable one is reported only by CheckNode.
NodePredicateProperty::NodePredicateProperty(const char* propertyName, BaseProperty* validProperty,
                                             const BaseRenderer* renderer)
    : m_ValidProperty(validProperty)
    , m_ValidPropertyName(propertyName ? propertyName : "")
    , m_Renderer(renderer) {}

NodePredicateProperty::~NodePredicateProperty() = default;

NodePredicateProperty::Pointer NodePredicateProperty::New(const char* propertyName,
                                                          BaseProperty* validProperty,
                                                          const BaseRenderer* renderer) {
    return AdoptNew(new Self(propertyName, validProperty, renderer));
}

bool NodePredicateProperty::CheckNode(const DataNode* node) const {
    if (!node)
        throw std::invalid_argument("NodePredicateProperty: invalid node");
    // The constructor stores a null name as an empty one, so this test covers both.
    if (m_ValidPropertyName.empty())
        throw std::invalid_argument("NodePredicateProperty: invalid property name");
    const BaseProperty* found = node->GetProperty(m_ValidPropertyName.c_str(), m_Renderer);
    if (!m_ValidProperty)
        return found != nullptr;
    // Compares the property objects, not their addresses; a node without the property is refused.
    return found && *found == *m_ValidProperty;
}

} // namespace kova
