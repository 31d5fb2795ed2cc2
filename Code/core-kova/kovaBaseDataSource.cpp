// kova::BaseDataSource: grafting onto the source's outputs.
#include "core-kova/kovaBaseDataSource.h"

#include "core-kova/kovaBaseData.h"
#include "core-kova/kovaException.h"

namespace kova {

// Hands a finished data object to one of a source's outputs. Grafting by index checks the range,
// turns the index into ITK's output name and continues in the overload that takes a name; that one
// rejects a null graft and calls the output's own Graft().
BaseDataSource::BaseDataSource() = default;

BaseDataSource::~BaseDataSource() = default;

void BaseDataSource::GraftOutput(BaseData* graft) {
    GraftNthOutput(0, graft);
}

void BaseDataSource::GraftOutput(const std::string& key, BaseData* graft) {
    if (!graft)
        KOVA_THROW_ITK_ERROR(this, "Requested to graft output that is a NULL pointer");
    itk::DataObject* output = GetOutput(key);
    if (!output)
        KOVA_THROW_ITK_ERROR(this, "Requested to graft output " + key + " that does not exist");
    output->Graft(graft);
}

void BaseDataSource::GraftNthOutput(unsigned int index, BaseData* graft) {
    const DataObjectPointerArraySizeType outputs = GetNumberOfIndexedOutputs();
    // Valid indices run from 0 to outputs - 1, so a source with no indexed outputs refuses even
    // index 0.
    if (index >= outputs) {
        KOVA_THROW_ITK_ERROR(this, "Requested to graft output " + std::to_string(index) +
                                       " but this filter only has " + std::to_string(outputs) +
                                       " indexed Outputs.");
    }
    GraftOutput(MakeNameFromOutputIndex(index), graft);
}

} // namespace kova
