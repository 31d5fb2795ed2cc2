// vtkQenPolyDataMapper: the polygon mapper of textured slices and planes. After the library's
// per-draw uniforms it lets the actor's slice texture ("texture1") and display lookup texture
// ("texture2") set their level-window uniforms on the bound program.
#pragma once

#include <vtkOpenGLPolyDataMapper.h>

class vtkQenPolyDataMapper : public vtkOpenGLPolyDataMapper {
public:
    static vtkQenPolyDataMapper* New();
    vtkTypeMacro(vtkQenPolyDataMapper, vtkOpenGLPolyDataMapper);

protected:
    vtkQenPolyDataMapper() = default;
    ~vtkQenPolyDataMapper() override = default;

    void SetMapperShaderParameters(vtkOpenGLHelper& cellBO, vtkRenderer* renderer, vtkActor* actor) override;

private:
    vtkQenPolyDataMapper(const vtkQenPolyDataMapper&) = delete;
    void operator=(const vtkQenPolyDataMapper&) = delete;
};
