// kova::Mapper: the base of everything that draws one data node's data in a renderer. A node holds one
// mapper per mapper slot (kovaDataNode.h) and tells it, when stored, which node it draws; the mapper
// keeps no counted reference back, since the node owns it.
#pragma once

#include "core-kova/kovaCommon.h"

#include <itkObject.h>

namespace kova {

class DataNode;

class Mapper : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(Mapper, itk::Object, "Object");

    // Marks the mapper modified only when the node changes.
    virtual void SetDataNode(DataNode* node);
    virtual DataNode* GetDataNode() const { return m_DataNode; }

    // Whether the mapper draws through a rendering-library prop.
    virtual bool IsVtkBased() const = 0;

protected:
    Mapper();
    ~Mapper() override;

private:
    DataNode* m_DataNode = nullptr;
};

} // namespace kova
