// kova::CameraRotationController: turns a 3D view's camera about its view-up axis as its slice stepper
// moves, one degree per step over 360 wrapping steps. The camera is taken from the renderer of the
// render window on the first turn, because the renderer enters the registry only after it made this
// controller.
#pragma once

#include "core-kova/kovaBaseController.h"

class vtkCamera;
class vtkRenderWindow;

namespace kova {

class CameraRotationController : public BaseController {
public:
    KOVA_CLASS(CameraRotationController, BaseController);
    itkFactorylessNewMacro(Self);

    // Not counted: the window's renderer owns this controller.
    void SetRenderWindow(vtkRenderWindow* renderWindow) { m_RenderWindow = renderWindow; }
    vtkRenderWindow* GetRenderWindow() const { return m_RenderWindow; }
    vtkCamera* GetCamera() const { return m_Camera; }

    // Takes (counted) the active camera of the renderer registered for the window, when there is one.
    void AcquireCamera();
    // Turns the camera by the stepper's move since the last turn and asks for a render of the window.
    void RotateCamera();

protected:
    explicit CameraRotationController(const char* type = nullptr);
    ~CameraRotationController() override;

private:
    int m_LastStepperValue = 180;
    vtkCamera* m_Camera = nullptr;
    vtkRenderWindow* m_RenderWindow = nullptr;
    unsigned long m_SliceObserverTag = 0;
};

} // namespace kova
