// kova::QenImageVtkMapper3D: shows a volume in a 3D view by its bounding box, a grey wire outline that
// encloses every voxel; the slices appear as the textured planes of the 3D plane mapper. One actor
// serves every renderer; the node's colour and opacity never reach it.
#pragma once

#include "core-kova/kovaVtkMapper.h"

class vtkActor;
class vtkOutlineSource;
class vtkPolyDataMapper;

namespace kova {

class Image;

class QenImageVtkMapper3D : public VtkMapper {
public:
    KOVA_CLASS(QenImageVtkMapper3D, VtkMapper);
    itkNewMacro(Self);

    // The node's data as an image, unchecked.
    Image* GetInput();
    // The outline actor, whatever the renderer.
    vtkProp* GetVtkProp(BaseRenderer* renderer) override;
    // Nothing: the outline stays grey and opaque.
    void ApplyProperties(vtkActor* actor, BaseRenderer* renderer) override;

    vtkOutlineSource* GetOutlineSource() const { return m_OutlineSource; }
    vtkActor* GetOutlineActor() const { return m_OutlineActor; }

protected:
    QenImageVtkMapper3D();
    ~QenImageVtkMapper3D() override;

    // The outline of step 0's index bounds, widened by half a voxel on the low side and narrowed on
    // the high side (voxel centres lie on whole numbers); an uninitialised image changes nothing.
    void GenerateDataForRenderer(BaseRenderer* renderer) override;

private:
    vtkOutlineSource* m_OutlineSource;
    vtkPolyDataMapper* m_OutlineMapper;
    vtkActor* m_OutlineActor;
};

} // namespace kova
