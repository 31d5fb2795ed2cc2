// kova::OverlayManager with counting overlays and layouters: each renderer gets one foreground
// renderer and each overlay one attachment, removal detaches whatever was registered, updates reach
// the overlays and then the layouters in name order, and the base renderer's two calls.
#include "core-kova/kovaOverlayManager.h"

#include "core-kova/kovaVtkLayerController.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "kovaRenderTesting.h"

#include <gtest/gtest.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkRenderer.h>

namespace {

using kova::OverlayManager;
using kova::VtkLayerController;
using kova::VtkPropRenderer;
using kova::test::CallLog;
using kova::test::CountingLayouter;
using kova::test::CountingOverlay;

// Both overlays are added before any renderer is known, so the counters start at zero and each
// test decides when attachment happens. One overlay is forced into the foreground and the other is
// not, which covers both targets.
struct OverlayScene {
    OverlayScene() {
        scene->log = &log;
        foreground->SetForceInForeground(true);
        foreground->log = &log;
        manager->AddOverlay(scene);
        manager->AddOverlay(foreground);
    }
    // Must stay declared before the renderer, whose initialiser uses the window; members are
    // initialised in declaration order.
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window =
        vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    VtkPropRenderer::Pointer renderer = VtkPropRenderer::New("view", window);
    OverlayManager::Pointer manager = OverlayManager::New();
    CountingOverlay::Pointer scene = CountingOverlay::New();
    CountingOverlay::Pointer foreground = CountingOverlay::New();
    CallLog log;
};

TEST(Overlays, AddingARendererTwiceMakesOneForegroundAndAttachesOnce) {
    OverlayScene s;
    s.manager->AddBaseRenderer(s.renderer);
    // Adding the same renderer again must neither attach the overlays a second time nor create
    // another foreground layer, and the null renderer is ignored. Hence every counter below is 1
    // or 0.
    s.manager->AddBaseRenderer(s.renderer);
    s.manager->AddBaseRenderer(nullptr);
    EXPECT_EQ(s.scene->attached, 1);
    EXPECT_EQ(s.scene->attachedToForeground, 0);
    EXPECT_EQ(s.foreground->attachedToForeground, 1);
    EXPECT_EQ(s.foreground->attached, 0);
    vtkRenderer* layer = s.manager->GetForegroundRenderer(s.renderer);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(s.foreground->lastForeground, layer);
    // The foreground layer shares the scene renderer's camera, so both are viewed alike, and it is
    // not interactive, so VTK does not pick it to receive mouse events.
    EXPECT_EQ(layer->GetActiveCamera(), s.renderer->GetVtkRenderer()->GetActiveCamera());
    EXPECT_EQ(layer->GetInteractive(), 0);
    const auto& foregrounds = VtkLayerController::GetInstance(s.window)->GetForegroundRenderers();
    ASSERT_EQ(foregrounds.size(), 1u);
    EXPECT_EQ(foregrounds[0].Get(), layer);
    // On top of the scene.
    EXPECT_GT(layer->GetLayer(), s.renderer->GetVtkRenderer()->GetLayer());
}

TEST(Overlays, RemovingAStrangerDetachesEveryOverlayAndChangesNothing) {
    OverlayScene s;
    // This renderer was never added, yet each overlay is still told to detach. The counts stay at
    // 1 after the null call, so null detaches nothing.
    s.manager->RemoveBaseRenderer(s.renderer);
    s.manager->RemoveBaseRenderer(nullptr);
    EXPECT_EQ(s.scene->detached, 1);
    EXPECT_EQ(s.foreground->detached, 1);
    // Without a foreground renderer there is none to detach from.
    EXPECT_EQ(s.foreground->detachedFromForeground, 0);
    EXPECT_FALSE(s.manager->HasBaseRenderer(s.renderer));
    EXPECT_EQ(s.manager->GetForegroundRenderer(s.renderer), nullptr);
}

TEST(Overlays, UpdatesReachTheOverlaysThenTheLayoutersInNameOrder) {
    OverlayScene s;
    EXPECT_FALSE(s.manager->HasLayouterMap(s.renderer));
    // Asking for an update creates the renderer's layouter map as a side effect; the log stays
    // empty because the map has no layouters yet.
    s.manager->UpdateLayouts(s.renderer);
    EXPECT_TRUE(s.log.empty());
    EXPECT_TRUE(s.manager->HasLayouterMap(s.renderer));
    // Registered as b then a on purpose: the log below shows a before b, so the order comes from
    // the names and not from insertion.
    for (const char* name : {"b", "a"}) {
        CountingLayouter::Pointer layouter = CountingLayouter::New();
        layouter->name = name;
        layouter->log = &s.log;
        s.manager->SetLayouter(s.renderer, name, layouter);
    }
    // The renderer was not added to the manager in this test, and the overlays are updated for it
    // all the same, both of them before the first layouter runs.
    s.manager->UpdateOverlays(s.renderer);
    EXPECT_EQ(s.log, (CallLog{"overlay", "overlay", "layout a", "layout b"}));
}

TEST(Overlays, ARendererAddedAgainGetsANewForegroundRenderer) {
    OverlayScene s;
    s.manager->AddBaseRenderer(s.renderer);
    // Held by a smart pointer so that the first renderer stays alive; if it were freed, the second
    // could be given the same address and the inequality check below would mean nothing.
    vtkSmartPointer<vtkRenderer> first = s.manager->GetForegroundRenderer(s.renderer);
    s.manager->RemoveBaseRenderer(s.renderer);
    EXPECT_EQ(s.scene->detached, 1);
    EXPECT_EQ(s.foreground->detachedFromForeground, 1);
    EXPECT_EQ(s.manager->GetForegroundRenderer(s.renderer), nullptr);
    s.manager->AddBaseRenderer(s.renderer);
    vtkRenderer* second = s.manager->GetForegroundRenderer(s.renderer);
    EXPECT_NE(second, first.Get());
    EXPECT_EQ(s.scene->attached, 2);
    // The first one stays in the layers; the second is laid on top of it.
    const auto& foregrounds = VtkLayerController::GetInstance(s.window)->GetForegroundRenderers();
    // Removing the base renderer does not take its foreground renderer out of the layer
    // controller, so two are listed after the second add, in the order they were made.
    ASSERT_EQ(foregrounds.size(), 2u);
    EXPECT_EQ(foregrounds[1].Get(), second);
}

TEST(Overlays, TheRendererUpdatesItsManagerEveryPassAndLeavesItWhenItDies) {
    OverlayScene s;
    // Two separate links are needed: this one lets the renderer reach its manager during a pass,
    // and AddBaseRenderer makes the manager know the renderer.
    s.renderer->SetOverlayManager(s.manager);
    s.manager->AddBaseRenderer(s.renderer);
    // Without storage the pass draws nothing but updates the overlays once.
    s.renderer->Render(VtkPropRenderer::Opaque);
    EXPECT_EQ(s.scene->updates, 1);
    // A raw pointer holds no reference, so clearing the smart pointer next destroys the renderer.
    // From then on the address serves only as a key for the lookup and must not be dereferenced.
    kova::BaseRenderer* dying = s.renderer;
    s.renderer = nullptr;
    EXPECT_FALSE(s.manager->HasBaseRenderer(dying));
    // The dying renderer goes through the same removal as an explicit call, so the overlay is
    // detached exactly once.
    EXPECT_EQ(s.scene->detached, 1);
}

} // namespace
