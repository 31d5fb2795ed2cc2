// kova::OverlayManager: registering renderers with their foreground renderers, attaching and detaching
// the overlays, and the per-renderer updates.
#include "core-kova/kovaOverlayManager.h"

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaVtkLayerController.h"

#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

namespace kova {

// Attaches a set of overlays to each base renderer as it is registered, and forwards later updates
// to them. Attaching happens only in AddBaseRenderer, so overlays have to be added before it.
// Overlays, layouters and foreground renderers are held by counted references, but base renderers
// by plain pointers, so one has to be removed before it dies.
OverlayManager::OverlayManager() = default;

OverlayManager::~OverlayManager() = default;

void OverlayManager::AddOverlay(Overlay* overlay) {
    // The set is ordered by address: a repeated overlay is kept once, and overlays are not visited
    // in the order they were added.
    if (overlay)
        m_Overlays.insert(overlay);
}

void OverlayManager::SetLayouter(BaseRenderer* renderer, const std::string& name, OverlayLayouter* layouter) {
    if (layouter)
        m_Layouters[renderer][name] = layouter;
    else
        m_Layouters[renderer].erase(name);
}

vtkRenderer* OverlayManager::GetForegroundRenderer(BaseRenderer* renderer) const {
    const auto entry = m_ForegroundRenderers.find(renderer);
    return entry == m_ForegroundRenderers.end() ? nullptr : entry->second.Get();
}

void OverlayManager::AddBaseRenderer(BaseRenderer* renderer) {
    if (!renderer)
        return;
    // A reference into the map, so the assignment below fills the entry that the lookup has just
    // created.
    vtkSmartPointer<vtkRenderer>& foreground = m_ForegroundRenderers[renderer];
    if (!foreground) {
        foreground = vtkSmartPointer<vtkRenderer>::New();
        // The camera is shared, not copied, so the foreground follows the scene's view.
        if (vtkRenderer* scene = renderer->GetVtkRenderer())
            foreground->SetActiveCamera(scene->GetActiveCamera());
        if (VtkLayerController* layers = VtkLayerController::GetInstance(renderer->GetRenderWindow()))
            layers->InsertForegroundRenderer(foreground, false);
        foreground->SetInteractive(0);
    }
    // False means the renderer was already registered; returning here keeps its overlays from
    // being attached twice.
    if (!m_BaseRenderers.insert(renderer).second)
        return;
    for (Overlay* overlay : m_Overlays) {
        if (overlay->IsForceInForeground())
            overlay->AttachToForegroundRenderer(renderer, foreground);
        else
            overlay->AttachToRenderer(renderer);
    }
}

void OverlayManager::RemoveBaseRenderer(BaseRenderer* renderer) {
    if (!renderer)
        return;
    // This plain pointer stays valid during the loop because the map gives up its reference only
    // afterwards.
    vtkRenderer* foreground = GetForegroundRenderer(renderer);
    for (Overlay* overlay : m_Overlays) {
        // The foreground flag can change after an overlay was attached, so it is not consulted and
        // both places are detached.
        overlay->DetachFromRenderer(renderer);
        if (foreground)
            overlay->DetachFromForegroundRenderer(renderer, foreground);
    }
    if (m_BaseRenderers.erase(renderer))
        m_ForegroundRenderers.erase(renderer);
}

void OverlayManager::UpdateOverlays(BaseRenderer* renderer) {
    for (Overlay* overlay : m_Overlays)
        overlay->UpdateForRenderer(renderer);
    UpdateLayouts(renderer);
}

void OverlayManager::UpdateLayouts(BaseRenderer* renderer) {
    // A layouter may change the map while it lays out: walk a copy.
    const LayouterMap layouters = m_Layouters[renderer];
    for (const auto& [name, layouter] : layouters)
        layouter->ComputeLayout();
}

} // namespace kova
