// kova::VtkMapper: a mapper that shows its node through one rendering-library prop per renderer and
// draws it into the renderer's own vtkRenderer in the four passes. A record per renderer marks that the
// renderer has drawn the mapper, so that the renderer's reset reaches it. A mapper without a prop for a
// renderer (kova::NullMapper) draws nothing there.
#pragma once

#include "core-kova/kovaLocalStorageHandler.h"
#include "core-kova/kovaMapper.h"

class vtkMapper;
class vtkProp;

namespace kova {

class VtkMapper : public Mapper {
public:
    KOVA_CLASS(VtkMapper, Mapper);

    // Present for every renderer that has drawn the mapper; nothing reads its contents.
    struct VtkMapperLocalStorage {
        std::uint32_t words[2] = {0, 0};
    };

    bool IsVtkBased() const override { return true; }
    // Makes the renderer's record, then draws the pass; a pass value beyond volumetric draws nothing.
    void KovaRender(BaseRenderer* renderer, RenderType type) override;
    // White and opaque unless the node's "color" and "opacity" say otherwise.
    void ApplyColorAndOpacityProperties(BaseRenderer* renderer, vtkActor* actor) override;

    // The prop that shows the node in the renderer, or null.
    virtual vtkProp* GetVtkProp(BaseRenderer* renderer) = 0;
    // Each draws the visible prop of a node that is visible for the renderer.
    virtual void KovaRenderOverlay(BaseRenderer* renderer);
    virtual void KovaRenderOpaqueGeometry(BaseRenderer* renderer);
    virtual void KovaRenderTranslucentGeometry(BaseRenderer* renderer);
    virtual void KovaRenderVolumetricGeometry(BaseRenderer* renderer);
    // False for a null prop: a mapper without a prop holds none.
    virtual bool HasVtkProp(const vtkProp* prop, BaseRenderer* renderer);
    // Gives a 3D prop the node's transform for the mapper's time step.
    virtual void UpdateVtkTransform(BaseRenderer* renderer);
    virtual void ApplyProperties(vtkActor* actor, BaseRenderer* renderer);
    virtual void ReleaseGraphicsResources(BaseRenderer*) {}

    // The rendering library has no immediate mode any more: there is no flag to set. Kept so that
    // mappers say where they would set it.
    static void SetVtkMapperImmediateModeRendering(vtkMapper* mapper);

    LocalStorageHandler<VtkMapperLocalStorage>& GetLocalStorageHandler() { return m_LSH; }

protected:
    VtkMapper();
    ~VtkMapper() override;

private:
    // The prop of a node visible for the renderer, when the prop is visible; else null.
    vtkProp* GetDrawableProp(BaseRenderer* renderer);

    LocalStorageHandler<VtkMapperLocalStorage> m_LSH;
};

} // namespace kova
