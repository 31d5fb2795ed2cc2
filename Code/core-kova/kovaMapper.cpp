// kova::Mapper: the link to the node it draws.
#include "core-kova/kovaMapper.h"

namespace kova {

Mapper::Mapper() = default;

Mapper::~Mapper() = default;

void Mapper::SetDataNode(DataNode* node) {
    if (node != m_DataNode) {
        m_DataNode = node;
        Modified();
    }
}

} // namespace kova
