// vtkKovaRenderProp: the rendering library's calls handed to the prop renderer.
#include "core-kova/vtkKovaRenderProp.h"

#include "core-kova/kovaVtkMapper.h"

#include <vtkObjectFactory.h>
#include <vtkPropAssembly.h>

vtkKovaRenderProp* vtkKovaRenderProp::New() {
    // Built directly: no factory override is looked for.
    auto* prop = new vtkKovaRenderProp;
    // A plain new skips the set-up that VTK's standard New macro does, so it is done here; the
    // caller owns the one reference returned.
    prop->InitializeObjectBase();
    return prop;
}

vtkKovaRenderProp::vtkKovaRenderProp() = default;

vtkKovaRenderProp::~vtkKovaRenderProp() = default;

void vtkKovaRenderProp::SetPropRenderer(kova::VtkPropRenderer* renderer) {
    m_PropRenderer = renderer;
}

// The viewport is ignored here and in the other passes; the renderer gets only the pass kind.
// Without a renderer the result is 0, which tells VTK that nothing was drawn.
int vtkKovaRenderProp::RenderOpaqueGeometry(vtkViewport*) {
    return m_PropRenderer ? m_PropRenderer->Render(kova::VtkPropRenderer::Opaque) : 0;
}

int vtkKovaRenderProp::RenderTranslucentPolygonalGeometry(vtkViewport*) {
    return m_PropRenderer ? m_PropRenderer->Render(kova::VtkPropRenderer::Translucent) : 0;
}

int vtkKovaRenderProp::RenderOverlay(vtkViewport*) {
    return m_PropRenderer ? m_PropRenderer->Render(kova::VtkPropRenderer::Overlay) : 0;
}

int vtkKovaRenderProp::RenderVolumetricGeometry(vtkViewport*) {
    return m_PropRenderer ? m_PropRenderer->Render(kova::VtkPropRenderer::Volumetric) : 0;
}

vtkTypeBool vtkKovaRenderProp::HasTranslucentPolygonalGeometry() {
    if (!m_PropRenderer)
        return 0;
    // Held in a local for the whole loop, which calls into mappers and props.
    const kova::VtkPropRenderer::MappersMap queue = m_PropRenderer->GetMappersMap();
    for (const auto& [key, mapper] : queue) {
        (void)key;
        // Entries that are not a kova::VtkMapper give null here and are skipped, as are mappers
        // without a prop.
        auto* vtkMapper = dynamic_cast<kova::VtkMapper*>(mapper);
        vtkProp* prop = vtkMapper ? vtkMapper->GetVtkProp(m_PropRenderer) : nullptr;
        if (!prop)
            continue;
        // An assembly answers from the paths to its parts, so these are brought up to date before
        // it is asked.
        if (auto* assembly = vtkPropAssembly::SafeDownCast(prop))
            assembly->InitPathTraversal();
        if (prop->HasTranslucentPolygonalGeometry() == 1)
            return 1;
    }
    return 0;
}

// VTK's signature wants a non-const pointer; callers must not write through it.
double* vtkKovaRenderProp::GetBounds() {
    return m_PropRenderer ? const_cast<double*>(m_PropRenderer->GetBounds()) : nullptr;
}

void vtkKovaRenderProp::ReleaseGraphicsResources(vtkWindow* window) {
    if (m_PropRenderer)
        m_PropRenderer->ReleaseGraphicsResources(window);
}

void vtkKovaRenderProp::InitPathTraversal() {
    if (m_PropRenderer)
        m_PropRenderer->InitPathTraversal();
}

// This class keeps no cursor: InitPathTraversal goes to the same renderer first, and null ends the
// walk.
vtkAssemblyPath* vtkKovaRenderProp::GetNextPath() {
    return m_PropRenderer ? m_PropRenderer->GetNextPath() : nullptr;
}

int vtkKovaRenderProp::GetNumberOfPaths() {
    return m_PropRenderer ? m_PropRenderer->GetNumberOfPaths() : 0;
}
