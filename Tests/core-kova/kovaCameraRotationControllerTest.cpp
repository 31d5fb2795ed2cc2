// kova::CameraRotationController: a renderer's rotation controller starts at 180 of 360 wrapping
// steps, takes its camera on the first turn, turns it about the view-up axis by the stepper's move and
// asks for a render of its window.
#include "core-kova/kovaCameraRotationController.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "kovaNavigationTesting.h"

#include <gtest/gtest.h>
#include <vtkCamera.h>
#include <vtkRenderer.h>

#include <cmath>

namespace {

using kova::RenderingManager;

// A prop renderer over its own window, found through the registry until the end of its scope.
struct RegisteredRenderer {
    explicit RegisteredRenderer(const char* name)
        : renderer(kova::VtkPropRenderer::New(name, window)) {
        kova::BaseRenderer::AddInstance(window, renderer);
    }
    ~RegisteredRenderer() { kova::BaseRenderer::RemoveInstance(window); }
    RegisteredRenderer(const RegisteredRenderer&) = delete;
    RegisteredRenderer& operator=(const RegisteredRenderer&) = delete;

    vtkNew<vtkGenericOpenGLRenderWindow> window;
    kova::VtkPropRenderer::Pointer renderer;
};

// The camera position after turning the default camera (at (0, 0, 1), looking at the origin, y up)
// by `degrees` about y, right-handed.
std::array<double, 3> turnedDefaultPosition(double degrees) {
    const double radians = degrees * M_PI / 180.0;
    return {std::sin(radians), 0.0, std::cos(radians)};
}

::testing::AssertionResult cameraAt(vtkCamera* camera, std::array<double, 3> expected) {
    double position[3];
    camera->GetPosition(position);
    for (int i = 0; i < 3; ++i)
        if (std::abs(position[i] - expected[i]) > 1e-9)
            return ::testing::AssertionFailure()
                   << "camera at (" << position[0] << ", " << position[1] << ", " << position[2]
                   << "), expected (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

TEST(CameraRotationController, TurnsTheCameraOfItsWindowByTheStepperMove) {
    RegisteredRenderer view("rotated");
    RenderingManager* manager = RenderingManager::GetInstance();
    manager->AddRenderWindow(view.window);
    kova::CameraRotationController* controller = view.renderer->GetCameraRotationController();
    kova::Stepper* angle = controller->GetSlice();
    EXPECT_EQ(angle->GetSteps(), 360u);
    EXPECT_EQ(angle->GetPos(), 180u);
    EXPECT_TRUE(angle->GetAutoRepeat());
    EXPECT_EQ(controller->GetRenderWindow(), view.window.GetPointer());
    // The renderer entered the registry after it made the controller: no camera yet.
    EXPECT_EQ(controller->GetCamera(), nullptr);

    angle->SetPos(190);
    vtkCamera* camera = view.renderer->GetVtkRenderer()->GetActiveCamera();
    ASSERT_EQ(controller->GetCamera(), camera);
    EXPECT_TRUE(cameraAt(camera, turnedDefaultPosition(-10)));
    EXPECT_EQ(manager->GetRenderWindowState(view.window), RenderingManager::RenderingRequested);

    // 190 -> 359 turns by -169; the wrap 359 -> 0 turns by 359, the same as -1: 180 in all.
    angle->SetPos(359);
    angle->Next();
    EXPECT_EQ(angle->GetPos(), 0u);
    EXPECT_TRUE(cameraAt(camera, turnedDefaultPosition(-10 - 169 - 1)));
    manager->RemoveRenderWindow(view.window);
}

TEST(CameraRotationController, WithoutARegisteredRendererNothingTurns) {
    kova::CameraRotationController::Pointer controller = kova::CameraRotationController::New();
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    controller->SetRenderWindow(window);
    controller->GetSlice()->SetPos(100);
    EXPECT_EQ(controller->GetCamera(), nullptr);
    // A registered renderer that is not a prop renderer lends no camera either.
    kova::test::RegisteredRenderer plain("plain");
    plain.renderer->GetCameraRotationController()->GetSlice()->SetPos(100);
    EXPECT_EQ(plain.renderer->GetCameraRotationController()->GetCamera(), nullptr);
}

} // namespace
