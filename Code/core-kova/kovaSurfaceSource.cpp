// kova::SurfaceSource: its surface outputs.
#include "core-kova/kovaSurfaceSource.h"

#include "core-kova/kovaSurface.h"

namespace kova {

SurfaceSource::SurfaceSource() {
    // During construction the virtual call resolves to this class's MakeOutput(), so a derived
    // filter's override is not used for output 0.
    SetNthOutput(0, MakeOutput(0).GetPointer());
    SetNumberOfRequiredOutputs(1);
}

SurfaceSource::~SurfaceSource() = default;

itk::DataObject::Pointer SurfaceSource::MakeOutput(DataObjectPointerArraySizeType) {
    return Surface::New().GetPointer();
}

itk::DataObject::Pointer SurfaceSource::MakeOutput(const DataObjectIdentifierType& name) {
    // Names that stand for an index go through the index overload, so a subclass overriding only
    // that one is still honoured for them.
    if (IsIndexedOutputName(name))
        return MakeOutput(MakeIndexFromOutputName(name));
    return Surface::New().GetPointer();
}

Surface* SurfaceSource::GetOutput() {
    return dynamic_cast<Surface*>(GetPrimaryOutput());
}

const Surface* SurfaceSource::GetOutput() const {
    return dynamic_cast<const Surface*>(GetPrimaryOutput());
}

Surface* SurfaceSource::GetOutput(DataObjectPointerArraySizeType index) {
    // ITK's indexed access does not check the index.
    if (index >= GetNumberOfIndexedOutputs())
        return nullptr;
    // The base class is named because an unqualified call would pick this same overload and
    // recurse without end.
    return dynamic_cast<Surface*>(BaseDataSource::GetOutput(index));
}

} // namespace kova
