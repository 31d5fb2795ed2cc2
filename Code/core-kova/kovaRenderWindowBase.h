// kova::RenderWindowBase: what every toolkit render window does around its rendering-library window:
// it makes the view's renderer, enters window and renderer in the renderer registry and the rendering
// manager, gives the renderer's vtkRenderer its one prop, and hands out the view's controllers. The
// view renders the window itself inside the framework's frame, between BeginFrame and EndFrame.
#pragma once

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaVtkPropRenderer.h"

#include <memory>

class vtkKovaRenderProp;
class vtkRenderWindow;

namespace kova {

class BaseController;

class RenderWindowBase {
public:
    virtual ~RenderWindowBase();
    RenderWindowBase(const RenderWindowBase&) = delete;
    RenderWindowBase& operator=(const RenderWindowBase&) = delete;

    // The controllers of the renderer the registry holds for the window.
    virtual SliceNavigationController* GetSliceNavigationController();
    virtual CameraRotationController* GetCameraRotationController();
    // The camera rotation controller for the 3D view (slot 2), else the slice navigation controller.
    virtual BaseController* GetController();
    virtual VtkPropRenderer* GetRenderer() { return m_Renderer; }
    virtual vtkRenderWindow* GetVtkRenderWindow() = 0;
    // Resizes the renderer; a call from inside a resize does nothing.
    virtual void resizeKovaEvent(int width, int height);

    // Makes the renderer (when there is none), registers window and renderer, adds the render prop
    // and sizes the renderer from a window larger than 10 x 10. A null manager means the singleton.
    // When a step throws, what was registered is undone before the exception passes on.
    void Initialize(RenderingManager* manager = nullptr, const char* name = "unnamed renderer",
                    BaseRenderer::RenderingMode::Type mode = BaseRenderer::RenderingMode::Standard);
    // Undoes the registrations and removes the prop, also after an initialisation that stopped half
    // way.
    void Destroy();

    // Around the window's Render() inside the framework's frame: saves the framework's GL state and
    // hands the library a freshly initialised GL state (the 2D renderer changes GL state behind the
    // library's cache); EndFrame puts the framework's state back. Need the context current.
    void BeginFrame();
    void EndFrame();

protected:
    RenderWindowBase();

private:
    struct SavedGLState;

    VtkPropRenderer::Pointer m_Renderer;
    vtkKovaRenderProp* m_RenderProp = nullptr;
    bool m_InResize = false;
    // The manager the window was entered in, for Destroy.
    itk::SmartPointer<RenderingManager> m_RenderingManager;
    std::unique_ptr<SavedGLState> m_SavedGLState;
};

} // namespace kova
