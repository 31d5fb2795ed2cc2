// kova::SurfaceSource: the pipeline source whose output is a kova::Surface (kovaSurface.h). It starts
// with one output, a new surface with one empty step; the filters that produce meshes derive from it.
#pragma once

#include "core-kova/kovaBaseDataSource.h"

namespace kova {

class Surface;

class SurfaceSource : public BaseDataSource {
public:
    KOVA_CLASS(SurfaceSource, BaseDataSource);
    KOVA_NEW(Self);

    // A new surface, for any index and for any name.
    itk::DataObject::Pointer MakeOutput(DataObjectPointerArraySizeType index) override;
    itk::DataObject::Pointer MakeOutput(const DataObjectIdentifierType& name) override;

    // The primary output.
    Surface* GetOutput();
    const Surface* GetOutput() const;
    // The indexed output, null when there is none or it is not a surface.
    Surface* GetOutput(DataObjectPointerArraySizeType index);

protected:
    SurfaceSource();
    ~SurfaceSource() override;
};

} // namespace kova
