// kova::NodePredicateDataType: the test of the data's class name.
#include "core-kova/kovaNodePredicateDataType.h"

#include "core-kova/kovaDataNode.h"

#include <stdexcept>

namespace kova {

namespace {

// The text is checked before the object exists, so a refused predicate is never half built.
const char* requireDataType(const char* dataType) {
    if (!dataType)
        throw std::invalid_argument("NodePredicateDataType: invalid datatype");
    return dataType;
}

} // namespace

NodePredicateDataType::NodePredicateDataType(const char* dataType)
    : m_ValidDataType(dataType) {}

NodePredicateDataType::~NodePredicateDataType() = default;

NodePredicateDataType::Pointer NodePredicateDataType::New(const char* dataType) {
    return AdoptNew(new Self(requireDataType(dataType)));
}

bool NodePredicateDataType::CheckNode(const DataNode* node) const {
    if (!node)
        throw std::invalid_argument("NodePredicateDataType: invalid node");
    const BaseData* data = node->GetData();
    return data && m_ValidDataType == data->GetNameOfClass();
}

} // namespace kova
