// kova::BaseDataSource: the base of the pipeline sources that produce toolkit data objects
// (kovaBaseData.h). It adds the grafting of a ready-made data object onto one of its outputs, which
// takes over the graft's content as that output's Graft defines.
#pragma once

#include "core-kova/kovaCommon.h"

#include <itkProcessObject.h>

#include <string>
#include <vector>

namespace kova {

class BaseData;

class BaseDataSource : public itk::ProcessObject {
public:
    KOVA_CLASS_ITK_PARENT(BaseDataSource, itk::ProcessObject, "ProcessObject", "Object");

    using DataObjectPointerArraySizeType = itk::ProcessObject::DataObjectPointerArraySizeType;

    // Each kind of source makes its own outputs.
    itk::DataObject::Pointer MakeOutput(DataObjectPointerArraySizeType index) override = 0;
    itk::DataObject::Pointer MakeOutput(const DataObjectIdentifierType& name) override = 0;

    // GraftNthOutput(0, graft).
    virtual void GraftOutput(BaseData* graft);
    // The output named `key` grafts `graft`. A null graft, or no output of that name, throws ITK's error.
    virtual void GraftOutput(const std::string& key, BaseData* graft);
    // An index beyond the indexed outputs throws ITK's error.
    virtual void GraftNthOutput(unsigned int index, BaseData* graft);

    // Whether the source's Update is running.
    bool Updating() const { return m_Updating; }

protected:
    BaseDataSource();
    ~BaseDataSource() override;
};

} // namespace kova
