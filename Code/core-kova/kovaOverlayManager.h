// kova::OverlayManager: shows a set of overlays in every base renderer registered with it, each in the
// renderer's scene or in a foreground vtkRenderer the manager adds on top of the window's layers, and
// forwards per-renderer updates to the overlays and the renderer's layouters. A mapper registers the
// renderer it updates; the base renderer leaves the manager when it dies.
#pragma once

#include "core-kova/kovaCommon.h"
#include "core-kova/kovaOverlay.h"

#include <itkObject.h>
#include <vtkSmartPointer.h>

#include <map>
#include <set>
#include <string>

class vtkRenderer;

namespace kova {

class BaseRenderer;

class OverlayManager : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(OverlayManager, itk::Object, "Object");
    KOVA_NEW(Self);

    // Registers the renderer (its foreground renderer made first, when it has none) and attaches every
    // overlay once. Null is ignored.
    void AddBaseRenderer(BaseRenderer* renderer);
    // Detaches every overlay from the renderer, registered or not, and forgets it. The foreground
    // renderer stays in the window's layers.
    void RemoveBaseRenderer(BaseRenderer* renderer);
    // Every overlay for the renderer, then its layouts.
    void UpdateOverlays(BaseRenderer* renderer);
    // Every layouter of the renderer, in name order.
    void UpdateLayouts(BaseRenderer* renderer);

    // The overlay is shown in the renderers registered after it.
    void AddOverlay(Overlay* overlay);
    // The renderer's layouter of that name (null removes it).
    void SetLayouter(BaseRenderer* renderer, const std::string& name, OverlayLayouter* layouter);

    bool HasBaseRenderer(BaseRenderer* renderer) const { return m_BaseRenderers.count(renderer) != 0; }
    // The renderer's foreground renderer, or null.
    vtkRenderer* GetForegroundRenderer(BaseRenderer* renderer) const;
    // Whether the renderer has a layouter map (UpdateLayouts makes an empty one).
    bool HasLayouterMap(BaseRenderer* renderer) const { return m_Layouters.count(renderer) != 0; }

protected:
    OverlayManager();
    ~OverlayManager() override;

private:
    using LayouterMap = std::map<std::string, itk::SmartPointer<OverlayLayouter>>;

    std::set<itk::SmartPointer<Overlay>> m_Overlays;
    std::set<BaseRenderer*> m_BaseRenderers;
    std::map<BaseRenderer*, LayouterMap> m_Layouters;
    std::map<BaseRenderer*, vtkSmartPointer<vtkRenderer>> m_ForegroundRenderers;
};

} // namespace kova
