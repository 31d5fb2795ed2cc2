// vtkKovaRenderProp: the only prop of a view's vtkRenderer. The rendering library calls its passes and
// asks it for translucency, bounds and picking paths; it hands each to the view's prop renderer.
#pragma once

#include "core-kova/kovaVtkPropRenderer.h"

#include <vtkProp.h>

class vtkKovaRenderProp : public vtkProp {
public:
    static vtkKovaRenderProp* New();
    vtkTypeMacro(vtkKovaRenderProp, vtkProp);

    // Holds the renderer counted; the previous one is released.
    void SetPropRenderer(kova::VtkPropRenderer* renderer);
    kova::VtkPropRenderer* GetPropRenderer() const { return m_PropRenderer; }

    int RenderOpaqueGeometry(vtkViewport* viewport) override;
    int RenderTranslucentPolygonalGeometry(vtkViewport* viewport) override;
    int RenderOverlay(vtkViewport* viewport) override;
    int RenderVolumetricGeometry(vtkViewport* viewport) override;
    // 1 when a prop of the last opaque pass's queue has translucent geometry.
    vtkTypeBool HasTranslucentPolygonalGeometry() override;
    vtkTypeBool HasOpaqueGeometry() override { return 1; }
    // The renderer's world bounds; null without a renderer.
    double* GetBounds() override;
    void ReleaseGraphicsResources(vtkWindow* window) override;

    void InitPathTraversal() override;
    vtkAssemblyPath* GetNextPath() override;
    int GetNumberOfPaths() override;

protected:
    vtkKovaRenderProp();
    ~vtkKovaRenderProp() override;

private:
    vtkKovaRenderProp(const vtkKovaRenderProp&) = delete;
    void operator=(const vtkKovaRenderProp&) = delete;

    kova::VtkPropRenderer::Pointer m_PropRenderer;
};
