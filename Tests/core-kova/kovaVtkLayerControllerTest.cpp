// kova::VtkLayerController: the renderers of a window in background, scene and foreground lists,
// numbered upwards from 0 without gaps, and the one controller per window that the first base
// renderer makes.
#include "core-kova/kovaVtkLayerController.h"
#include "kovaNavigationTesting.h"

#include <gtest/gtest.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <vector>

namespace {

using kova::VtkLayerController;

// The window's renderers in collection order with their layers.
std::vector<std::pair<vtkRenderer*, int>> windowLayers(vtkRenderWindow* window) {
    std::vector<std::pair<vtkRenderer*, int>> layers;
    vtkRendererCollection* renderers = window->GetRenderers();
    // The traversal position is kept in the collection itself, so it has to be rewound first;
    // GetNextItem() returns null past the last renderer, which ends the loop.
    renderers->InitTraversal();
    while (vtkRenderer* renderer = renderers->GetNextItem())
        layers.emplace_back(renderer, renderer->GetLayer());
    return layers;
}

TEST(VtkLayerController, ForegroundRenderersGoOnTopAndLayersStayContiguous) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    vtkNew<vtkRenderer> scene1, scene2, foreground, below;
    VtkLayerController::AddInstance(window, scene1);
    VtkLayerController* controller = VtkLayerController::GetInstance(window);
    ASSERT_NE(controller, nullptr);
    controller->InsertSceneRenderer(scene2);
    controller->InsertForegroundRenderer(foreground, false);
    // With `true` the renderer goes beneath the foreground renderers already there, so `below`
    // takes layer 2 and pushes `foreground` from 2 to 3.
    controller->InsertForegroundRenderer(below, true);
    using Layers = std::vector<std::pair<vtkRenderer*, int>>;
    EXPECT_EQ(windowLayers(window), (Layers{{scene1, 0}, {scene2, 1}, {below, 2}, {foreground, 3}}));
    EXPECT_EQ(window->GetNumberOfLayers(), 4);

    // A foreground renderer inserted as a scene renderer leaves the foreground for the end of the
    // scene list.
    controller->InsertSceneRenderer(foreground);
    // `foreground` drops from layer 3 to 2 as the last scene renderer, and `below`, now alone in
    // the foreground list, moves from 2 to 3.
    EXPECT_EQ(windowLayers(window), (Layers{{scene1, 0}, {scene2, 1}, {foreground, 2}, {below, 3}}));
    EXPECT_EQ(controller->GetForegroundRenderers().size(), 1u);

    controller->RemoveRenderer(scene1);
    // Removing a renderer that is already gone and inserting null must both leave the lists as
    // they are. The one real removal shifts the rest down by one, so `scene2` goes from layer 1 to
    // 0.
    controller->RemoveRenderer(scene1);
    controller->InsertSceneRenderer(nullptr);
    EXPECT_EQ(windowLayers(window), (Layers{{scene2, 0}, {foreground, 1}, {below, 2}}));
    EXPECT_EQ(scene2->GetRenderWindow(), window.GetPointer());
    VtkLayerController::RemoveInstance(window);
    EXPECT_EQ(VtkLayerController::GetInstance(window), nullptr);
}

TEST(VtkLayerController, AddInstanceReplacesTheWindowsController) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    vtkNew<vtkRenderer> first, second;
    // Taken before a controller exists, so that the comparison at the end shows whether the
    // replaced controller and its successor gave back their references to the window.
    const int references = window->GetReferenceCount();
    VtkLayerController::AddInstance(window, first);
    VtkLayerController::GetInstance(window)->InsertForegroundRenderer(second, false);
    // `second` is in the old controller's foreground list at this point. The new controller takes
    // over neither list: it starts with `second` as its single scene renderer.
    VtkLayerController::AddInstance(window, second);
    // Looked up again because AddInstance() has replaced the controller; a pointer fetched before
    // that call must not be used any more.
    VtkLayerController* controller = VtkLayerController::GetInstance(window);
    ASSERT_EQ(controller->GetSceneRenderers().size(), 1u);
    EXPECT_EQ(controller->GetSceneRenderers()[0].GetPointer(), second.GetPointer());
    EXPECT_TRUE(controller->GetForegroundRenderers().empty());
    VtkLayerController::RemoveInstance(window);
    EXPECT_EQ(window->GetReferenceCount(), references);
    // Nothing to order without a window.
    VtkLayerController::AddInstance(nullptr, first);
    EXPECT_EQ(VtkLayerController::GetInstance(nullptr), nullptr);
}

TEST(VtkLayerController, BaseRenderersShareTheirWindowsController) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    kova::test::TestRenderer::Pointer first = kova::test::TestRenderer::New("first", window);
    VtkLayerController* controller = VtkLayerController::GetInstance(window);
    ASSERT_NE(controller, nullptr);
    kova::test::TestRenderer::Pointer second = kova::test::TestRenderer::New("second", window);
    EXPECT_EQ(VtkLayerController::GetInstance(window), controller);
    using Layers = std::vector<std::pair<vtkRenderer*, int>>;
    EXPECT_EQ(windowLayers(window), (Layers{{first->GetVtkRenderer(), 0}, {second->GetVtkRenderer(), 1}}));
    // Releasing the second renderer takes the window's controller away although `first` is still
    // alive, so `controller` must not be used after this line.
    second = nullptr;
    EXPECT_EQ(VtkLayerController::GetInstance(window), nullptr);
}

} // namespace
