// kova::VtkMapper: the four passes over the renderer's vtkRenderer, the colour and opacity of an actor
// and the node's transform on a 3D prop.
#include "core-kova/kovaVtkMapper.h"

#include "core-kova/kovaDataNode.h"

#include <vtkActor.h>
#include <vtkLinearTransform.h>
#include <vtkProp3D.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

namespace kova {

// Draws a node by forwarding each render pass to the one prop that a subclass returns from
// GetVtkProp(). KovaRender() selects the pass method, and the four pass methods share
// GetDrawableProp() as their visibility test. UpdateVtkTransform() and the property methods draw
// nothing; they set state that later passes show.
VtkMapper::VtkMapper() = default;

VtkMapper::~VtkMapper() = default;

void VtkMapper::KovaRender(BaseRenderer* renderer, RenderType type) {
    if (!renderer)
        return;
    // Called for its side effect, and the result is dropped. It comes before the switch so that
    // the renderer has its record even when the pass finds nothing to draw.
    m_LSH.GetLocalStorage(renderer);
    switch (type) {
    case Opaque:
        KovaRenderOpaqueGeometry(renderer);
        break;
    case Translucent:
        KovaRenderTranslucentGeometry(renderer);
        break;
    case Overlay:
        KovaRenderOverlay(renderer);
        break;
    case Volumetric:
        KovaRenderVolumetricGeometry(renderer);
        break;
    }
}

vtkProp* VtkMapper::GetDrawableProp(BaseRenderer* renderer) {
    // Two switches must both be on: the node's visibility for this renderer, tested here before
    // the prop is asked for, and the prop's own flag below.
    if (!renderer || !IsVisible(renderer))
        return nullptr;
    vtkProp* prop = GetVtkProp(renderer);
    return prop && prop->GetVisibility() ? prop : nullptr;
}

void VtkMapper::KovaRenderOpaqueGeometry(BaseRenderer* renderer) {
    if (vtkProp* prop = GetDrawableProp(renderer))
        prop->RenderOpaqueGeometry(renderer->GetVtkRenderer());
}

void VtkMapper::KovaRenderTranslucentGeometry(BaseRenderer* renderer) {
    if (vtkProp* prop = GetDrawableProp(renderer))
        prop->RenderTranslucentPolygonalGeometry(renderer->GetVtkRenderer());
}

void VtkMapper::KovaRenderOverlay(BaseRenderer* renderer) {
    if (vtkProp* prop = GetDrawableProp(renderer))
        prop->RenderOverlay(renderer->GetVtkRenderer());
}

void VtkMapper::KovaRenderVolumetricGeometry(BaseRenderer* renderer) {
    if (vtkProp* prop = GetDrawableProp(renderer))
        prop->RenderVolumetricGeometry(renderer->GetVtkRenderer());
}

// Compares with GetVtkProp() and not GetDrawableProp(), so a hidden prop still counts as this
// mapper's.
bool VtkMapper::HasVtkProp(const vtkProp* prop, BaseRenderer* renderer) {
    return prop && prop == GetVtkProp(renderer);
}

void VtkMapper::UpdateVtkTransform(BaseRenderer* renderer) {
    const DataNode* node = GetDataNode();
    if (!node)
        return;
    // SafeDownCast gives null both for a missing prop and for one that is not a vtkProp3D, such as
    // a 2D actor; neither receives a transform. Visibility is not tested, so a hidden prop keeps
    // its position up to date.
    if (auto* prop = vtkProp3D::SafeDownCast(GetVtkProp(renderer)))
        prop->SetUserTransform(node->GetVtkTransform(static_cast<int>(GetTimestep())));
}

void VtkMapper::ApplyColorAndOpacityProperties(BaseRenderer* renderer, vtkActor* actor) {
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    GetColor(rgb, renderer);
    GetOpacity(opacity, renderer);
    if (!actor)
        return;
    actor->GetProperty()->SetColor(double(rgb[0]), double(rgb[1]), double(rgb[2]));
    actor->GetProperty()->SetOpacity(opacity);
}

// The arguments are in the opposite order to those of the method called here. This base applies
// colour and opacity only.
void VtkMapper::ApplyProperties(vtkActor* actor, BaseRenderer* renderer) {
    ApplyColorAndOpacityProperties(renderer, actor);
}

void VtkMapper::SetVtkMapperImmediateModeRendering(vtkMapper*) {}

} // namespace kova
