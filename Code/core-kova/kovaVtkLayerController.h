// kova::VtkLayerController: orders the vtkRenderers drawing into one render window in layers:
// background renderers at the bottom, then the scene renderers, then the foreground renderers on top.
// One controller per window, kept in a static map that owns it; the first base renderer on a window
// makes it and a base renderer going away removes it.
#pragma once

#include <vtkSmartPointer.h>

#include <vector>

class vtkRenderWindow;
class vtkRenderer;

namespace kova {

class VtkLayerController {
public:
    // The window's controller, or null.
    static VtkLayerController* GetInstance(vtkRenderWindow* window);
    // Replaces any controller of the window by a new one holding the renderer as its scene. A null
    // window gets none.
    static void AddInstance(vtkRenderWindow* window, vtkRenderer* sceneRenderer);
    static void RemoveInstance(vtkRenderWindow* window);

    explicit VtkLayerController(vtkRenderWindow* window);
    ~VtkLayerController();
    VtkLayerController(const VtkLayerController&) = delete;
    VtkLayerController& operator=(const VtkLayerController&) = delete;

    // Each insertion first takes the renderer out of every list, then renumbers the layers.
    void InsertSceneRenderer(vtkRenderer* renderer);
    // With atFront the renderer goes below the other foreground renderers, else on top of them.
    void InsertForegroundRenderer(vtkRenderer* renderer, bool atFront);
    // Takes the first occurrence out of the first list (background, scene, foreground) that holds it.
    void RemoveRenderer(vtkRenderer* renderer);
    // Hands the window its renderers again, numbered upwards from 0 without gaps.
    void UpdateLayers();

    vtkRenderWindow* GetRenderWindow() const { return m_RenderWindow; }
    const std::vector<vtkSmartPointer<vtkRenderer>>& GetBackgroundRenderers() const {
        return m_BackgroundRenderers;
    }
    const std::vector<vtkSmartPointer<vtkRenderer>>& GetSceneRenderers() const { return m_SceneRenderers; }
    const std::vector<vtkSmartPointer<vtkRenderer>>& GetForegroundRenderers() const {
        return m_ForegroundRenderers;
    }

private:
    using RendererList = std::vector<vtkSmartPointer<vtkRenderer>>;

    vtkSmartPointer<vtkRenderWindow> m_RenderWindow;
    RendererList m_BackgroundRenderers;
    RendererList m_SceneRenderers;
    RendererList m_ForegroundRenderers;
};

} // namespace kova
