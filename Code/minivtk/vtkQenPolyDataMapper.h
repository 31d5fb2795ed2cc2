// vtkQenPolyDataMapper: the polygon mapper of textured slices and planes. After the library's
// per-draw uniforms it lets the actor's slice texture ("texture1") and display lookup texture
// ("texture2") set their level-window uniforms on the bound program; it draws nothing while either
// has no texture to show.
#pragma once

#include <vtkOpenGLPolyDataMapper.h>

class vtkQenPolyDataMapper : public vtkOpenGLPolyDataMapper {
public:
    static vtkQenPolyDataMapper* New();
    vtkTypeMacro(vtkQenPolyDataMapper, vtkOpenGLPolyDataMapper);

protected:
    vtkQenPolyDataMapper() = default;
    ~vtkQenPolyDataMapper() override = default;

    // Draws nothing while "texture1" or "texture2" holds no texture (an empty or refused input):
    // its sampler would have no unit to point at.
    void RenderPiece(vtkRenderer* renderer, vtkActor* actor) override;
    void SetMapperShaderParameters(vtkOpenGLHelper& cellBO, vtkRenderer* renderer, vtkActor* actor) override;

private:
    vtkQenPolyDataMapper(const vtkQenPolyDataMapper&) = delete;
    void operator=(const vtkQenPolyDataMapper&) = delete;
};
