// kova::CameraController: the six standard views put a 3D renderer's camera on one side of the data
// storage's box, looking at its centre; a 2D renderer's camera stays; both ask for a render of all
// views.
#include "core-kova/kovaCameraController.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "kovaNavigationTesting.h"

#include <gtest/gtest.h>
#include <vtkCamera.h>
#include <vtkRenderer.h>

#include <array>
#include <vector>

namespace {

using kova::CameraController;
using kova::RenderingManager;
using kova::test::Box;

// Sets up a prop renderer over a storage whose one node spans 100 x 200 x 300, together with a
// rendering manager that knows two windows. The second window has no renderer of its own; it shows
// whether a request reached all views or just the renderer's own. Members are destroyed in reverse
// order, so the renderer goes before the storage, the manager and the windows it uses.
class CameraControllerTest : public ::testing::Test {
protected:
    CameraControllerTest() {
        storage = kova::StandaloneDataStorage::New();
        kova::DataNode::Pointer node = kova::DataNode::New();
        kova::test::TestData::Pointer data = kova::test::TestData::New();
        data->SetTimeGeometry(Box({0, 100, 0, 200, 0, 300}));
        node->SetData(data);
        storage->Add(node);
        // The renderer is given this fixture's manager, so its render requests can be read from
        // `manager` without state shared between tests.
        renderer = kova::VtkPropRenderer::New("3d", window, manager);
        manager->AddRenderWindow(window);
        manager->AddRenderWindow(otherWindow);
        renderer->SetDataStorage(storage);
        renderer->InitRenderer(window);
    }

    // The camera is fetched anew on each call. VTK creates one if the renderer has none yet, so
    // the result can be used at once.
    vtkCamera* camera() { return renderer->GetVtkRenderer()->GetActiveCamera(); }

    vtkNew<vtkGenericOpenGLRenderWindow> window;
    vtkNew<vtkGenericOpenGLRenderWindow> otherWindow;
    RenderingManager::Pointer manager = kova::TestingRenderingManager::New().GetPointer();
    kova::StandaloneDataStorage::Pointer storage;
    kova::VtkPropRenderer::Pointer renderer;
};

TEST_F(CameraControllerTest, StandardViewsLookAtTheCentreOfTheStorageFromTheirSide) {
    struct Row {
        void (CameraController::*view)();
        const char* what;
        std::array<double, 3> side; // the unit direction from the centre to the camera
        // Cranial and caudal look along z, so z cannot be their up direction; they use -y.
        std::array<double, 3> up;
    };
    const std::vector<Row> rows = {
        {&CameraController::SetViewToAnterior, "anterior", {0, -1, 0}, {0, 0, 1}},
        {&CameraController::SetViewToPosterior, "posterior", {0, 1, 0}, {0, 0, 1}},
        {&CameraController::SetViewToSinister, "sinister", {1, 0, 0}, {0, 0, 1}},
        {&CameraController::SetViewToDexter, "dexter", {-1, 0, 0}, {0, 0, 1}},
        {&CameraController::SetViewToCranial, "cranial", {0, 0, 1}, {0, -1, 0}},
        {&CameraController::SetViewToCaudal, "caudal", {0, 0, -1}, {0, -1, 0}},
    };
    // A new renderer has mapper id 1, which counts as 2D and would keep its camera. Id 2 makes it
    // a 3D renderer that the views may move.
    renderer->SetMapperID(2);
    // Half of each extent of the storage's box: 100 / 2, 200 / 2 and 300 / 2.
    const double centre[3] = {50, 100, 150};
    // All rows turn the same camera, so each view has to set focal point, position and up
    // direction itself; a value left by the previous row would show.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        (renderer->GetCameraController()->*row.view)();
        double focal[3], position[3], up[3];
        camera()->GetFocalPoint(focal);
        camera()->GetPosition(position);
        camera()->GetViewUp(up);
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(focal[i], centre[i]);
            EXPECT_NEAR(up[i], row.up[i], 1e-12);
            // The renderer has no props, so the reset leaves the camera where it was put: 100000 mm
            // out along the view's axis, on the box's centre in the other two.
            EXPECT_DOUBLE_EQ(position[i], row.side[i] != 0 ? 100000 * row.side[i] : centre[i]);
        }
    }
}

TEST_F(CameraControllerTest, TheZoomFactorDividesTheWholeCoordinate) {
    renderer->SetMapperID(2);
    CameraController* controller = renderer->GetCameraController();
    controller->SetZoomFactor(4);
    controller->SetViewToCranial();
    double position[3];
    camera()->GetPosition(position);
    // The coordinate itself is divided: 100000 / 4 = 25000. Dividing the distance from the centre
    // at z = 150 would give 150 + 99850 / 4 = 25112.5. The coordinates across the axis are not
    // divided, so x stays 50 and does not become 12.5.
    EXPECT_DOUBLE_EQ(position[2], 25000);
    EXPECT_DOUBLE_EQ(position[0], 50);
}

TEST_F(CameraControllerTest, A2DRendererKeepsItsCameraButAllViewsAreRequested) {
    // The mapper id is left at 1. Setting a position first also makes sure that the camera exists
    // before its modification time is read.
    camera()->SetPosition(1, 2, 3);
    const vtkMTimeType before = camera()->GetMTime();
    renderer->GetCameraController()->SetViewToCranial();
    // An unchanged modification time is a stricter check than an unchanged position, as it covers
    // the focal point and the up direction too.
    EXPECT_EQ(camera()->GetMTime(), before);
    EXPECT_EQ(manager->GetRenderWindowState(window), RenderingManager::RenderingRequested);
    EXPECT_EQ(manager->GetRenderWindowState(otherWindow), RenderingManager::RenderingRequested);
}

TEST_F(CameraControllerTest, WithoutRendererOrStorageNothingHappens) {
    CameraController::Pointer loose = CameraController::New();
    loose->SetViewToCaudal();
    // This renderer gets mapper id 2 and InitRenderer but no data storage, so the storage is the
    // one thing that keeps the view from being set.
    kova::test::TestRenderer::Pointer bare = kova::test::TestRenderer::New("bare", nullptr, manager);
    bare->SetMapperID(2);
    bare->InitRenderer(bare->GetRenderWindow());
    bare->GetCameraController()->SetViewToCaudal();
    EXPECT_EQ(manager->GetRenderWindowState(window), RenderingManager::RenderingInactive);
    // The controller does know its renderer, so the missing request above is not due to a missing
    // link.
    EXPECT_EQ(bare->GetCameraController()->GetRenderer(), bare.GetPointer());
}

TEST_F(CameraControllerTest, ARendererThatIsNotAPropRendererIsLeftAlone) {
    vtkNew<vtkGenericOpenGLRenderWindow> plainWindow;
    kova::test::TestRenderer::Pointer plain = kova::test::TestRenderer::New("plain", plainWindow, manager);
    manager->AddRenderWindow(plainWindow);
    // Storage, 3D mapper and initialisation are all in place, which leaves the renderer's type as
    // the reason why nothing happens.
    plain->SetDataStorage(storage);
    plain->SetMapperID(2);
    plain->InitRenderer(plainWindow);
    vtkCamera* plainCamera = plain->GetVtkRenderer()->GetActiveCamera();
    const vtkMTimeType before = plainCamera->GetMTime();
    plain->GetCameraController()->SetViewToCaudal();
    EXPECT_EQ(plainCamera->GetMTime(), before);
    EXPECT_EQ(manager->GetRenderWindowState(plainWindow), RenderingManager::RenderingInactive);
    // The window is local while the manager belongs to the fixture and outlives it, so the window
    // is taken out before it is destroyed.
    manager->RemoveRenderWindow(plainWindow);
}

} // namespace
