// kova::QenImageVtkMapper3D: the grey outline of a volume in a 3D view.
#include "core-kova/kovaQenImageVtkMapper3D.h"

#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaImage.h"

#include <vtkActor.h>
#include <vtkOutlineSource.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>

namespace kova {

// Wires source, mapper and actor together once, so that a later update only has to change the
// source's bounds and the pipeline carries them to the actor at the next draw. Each raw pointer
// owns the reference that New returned, and the destructor gives it back.
QenImageVtkMapper3D::QenImageVtkMapper3D()
    : m_OutlineSource(vtkOutlineSource::New())
    , m_OutlineMapper(vtkPolyDataMapper::New())
    , m_OutlineActor(vtkActor::New()) {
    m_OutlineSource->GenerateFacesOff();
    m_OutlineMapper->SetInputConnection(m_OutlineSource->GetOutputPort());
    m_OutlineActor->SetMapper(m_OutlineMapper);
    m_OutlineActor->GetProperty()->SetColor(0.5, 0.5, 0.5);
    m_OutlineActor->GetProperty()->LightingOff();
}

QenImageVtkMapper3D::~QenImageVtkMapper3D() {
    m_OutlineActor->Delete();
    m_OutlineMapper->Delete();
    m_OutlineSource->Delete();
}

Image* QenImageVtkMapper3D::GetInput() {
    DataNode* node = GetDataNode();
    return node ? static_cast<Image*>(node->GetData()) : nullptr;
}

vtkProp* QenImageVtkMapper3D::GetVtkProp(BaseRenderer*) {
    return m_OutlineActor;
}

void QenImageVtkMapper3D::ApplyProperties(vtkActor*, BaseRenderer*) {}

void QenImageVtkMapper3D::GenerateDataForRenderer(BaseRenderer*) {
    Image* image = GetInput();
    // Each early return leaves the source untouched, so an outline built earlier keeps its bounds.
    if (!image || !image->IsInitialized() || !image->GetTimeGeometry())
        return;
    BaseGeometry::Pointer geometry = image->GetTimeGeometry()->GetGeometryForTimeStep(0);
    if (!geometry)
        return;
    const BaseGeometry::BoundsArrayType b = geometry->GetBounds();
    // With index bounds of 0 to 512 the outline runs from -0.5 to 511.5, which encloses the voxel
    // centres 0 to 511 with half a voxel to spare at both ends.
    m_OutlineSource->SetBounds(double(b[0]) - 0.5, double(b[1]) - 0.5, double(b[2]) - 0.5, double(b[3]) - 0.5,
                               double(b[4]) - 0.5, double(b[5]) - 0.5);
    m_OutlineActor->VisibilityOn();
}

} // namespace kova
