// kova::CameraRotationController: the lazily acquired camera and its turns.
#include "core-kova/kovaCameraRotationController.h"

#include "core-kova/kovaVtkPropRenderer.h"

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaRenderingManager.h"

#include <itkCommand.h>
#include <vtkCamera.h>
#include <vtkRenderer.h>

namespace kova {

CameraRotationController::CameraRotationController(const char* type)
    : BaseController(type) {
    GetSlice()->AutoRepeatOn();
    GetSlice()->SetSteps(360);
    GetSlice()->SetPos(180);
    using Command = itk::SimpleMemberCommand<CameraRotationController>;
    Command::Pointer command = Command::New();
    command->SetCallbackFunction(this, &CameraRotationController::RotateCamera);
    m_SliceObserverTag = GetSlice()->AddObserver(itk::ModifiedEvent(), command);
}

CameraRotationController::~CameraRotationController() {
    // A stepper kept by someone else must not turn a camera for a dead controller.
    GetSlice()->RemoveObserver(m_SliceObserverTag);
    if (m_Camera)
        m_Camera->UnRegister(nullptr);
}

void CameraRotationController::AcquireCamera() {
    // Only the prop renderer's camera is the one its frames are drawn with.
    auto* renderer = dynamic_cast<VtkPropRenderer*>(BaseRenderer::GetInstance(m_RenderWindow));
    if (!renderer || !renderer->GetVtkRenderer())
        return;
    vtkCamera* camera = renderer->GetVtkRenderer()->GetActiveCamera();
    if (!camera || camera == m_Camera)
        return;
    camera->Register(nullptr);
    if (m_Camera)
        m_Camera->UnRegister(nullptr);
    m_Camera = camera;
}

void CameraRotationController::RotateCamera() {
    if (!m_Camera)
        AcquireCamera();
    if (!m_Camera)
        return;
    const int pos = static_cast<int>(GetSlice()->GetPos());
    // Across the wrap (359 to 0) the turn is 359 degrees, the same as -1.
    m_Camera->Azimuth(static_cast<double>(m_LastStepperValue - pos));
    m_LastStepperValue = pos;
    if (RenderingManager* manager = RenderingManager::GetInstance())
        manager->RequestUpdate(m_RenderWindow);
}

} // namespace kova
