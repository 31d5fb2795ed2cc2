// kova::CameraController: the six standard views of a 3D renderer's camera.
#include "core-kova/kovaCameraController.h"

#include "core-kova/kovaVtkPropRenderer.h"

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaDataStorage.h"
#include "core-kova/kovaRenderingManager.h"

#include <vtkCamera.h>
#include <vtkRenderer.h>

namespace kova {

CameraController::CameraController(const char* type)
    : BaseController(type) {}

CameraController::~CameraController() = default;

void CameraController::SetRenderer(const BaseRenderer* renderer) {
    if (renderer == m_Renderer)
        return;
    m_Renderer = renderer;
    Modified();
}

void CameraController::SetStandardView(StandardView view) {
    // Only the prop renderer's camera is the one its frames are drawn with.
    if (!dynamic_cast<const VtkPropRenderer*>(m_Renderer) || !m_Renderer->GetVtkRenderer())
        return;
    const DataStorage::Pointer storage = m_Renderer->GetDataStorage();
    if (!storage)
        return;

    if (m_Renderer->GetMapperID() == 2) {
        const DataStorage::BoundingBoxType::BoundsArrayType bounds =
            storage->ComputeBoundingBox()->GetBounds();
        float centre[3];
        for (unsigned int i = 0; i < 3; ++i)
            centre[i] = (bounds[2 * i] + bounds[2 * i + 1]) * 0.5f;
        vtkRenderer* renderer = m_Renderer->GetVtkRenderer();
        vtkCamera* camera = renderer->GetActiveCamera();
        camera->SetFocalPoint(centre[0], centre[1], centre[2]);

        // Per view: the axis the camera is placed along and on which side. A value that names no
        // view keeps the camera's direction and only fits it.
        static constexpr int axis[6] = {1, 1, 0, 0, 2, 2};
        static constexpr double side[6] = {-100000, 100000, 100000, -100000, 100000, -100000};
        const bool known = view >= ANTERIOR && view <= CAUDAL;
        if (known) {
            if (view <= DEXTER)
                camera->SetViewUp(0, 0, 1);
            else
                camera->SetViewUp(0, -1, 0);
            double position[3] = {centre[0], centre[1], centre[2]};
            position[axis[view]] = side[view];
            camera->SetPosition(position);
        }
        renderer->ResetCamera();
        if (known) {
            // The whole coordinate is divided, not its distance to the focal point.
            double position[3];
            camera->GetPosition(position);
            position[axis[view]] /= m_ZoomFactor;
            camera->SetPosition(position);
        }
        renderer->ResetCameraClippingRange();
    }
    if (RenderingManager* manager = m_Renderer->GetRenderingManager())
        manager->RequestUpdateAll(RenderingManager::AllWindows);
}

} // namespace kova
