// kova::RenderingManager: the singleton made by the installed factory, the register of windows with
// one reference and one set of observers each, the states a request and a render move a window
// through, and which windows a request of each type reaches.
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaPropertyList.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "kovaNavigationTesting.h"

#include <gtest/gtest.h>
#include <vtkCommand.h>

#include <vector>

namespace {

using kova::RenderingManager;
using kova::TestingRenderingManager;

// Counts the request hook.
class CountingRenderingManager : public RenderingManager {
public:
    KOVA_CLASS(CountingRenderingManager, RenderingManager);
    itkFactorylessNewMacro(Self);
    int requests = 0;

protected:
    void GenerateRenderingRequestEvent() override { ++requests; }
};

TEST(RenderingManager, TheSingletonIsATestingManagerWithItsTimeController) {
    RenderingManager* first = RenderingManager::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RenderingManager::GetInstance(), first);
    EXPECT_STREQ(first->GetNameOfClass(), "TestingRenderingManager");
    EXPECT_TRUE(RenderingManager::IsInstantiated());
    EXPECT_NE(first->GetTimeNavigationController(), nullptr);
    for (const char* key : {"coupled-zoom", "coupled-plane-rotation", "MIP-slice-rendering"}) {
        const auto* flag = dynamic_cast<kova::BoolProperty*>(first->GetPropertyList()->GetProperty(key));
        ASSERT_NE(flag, nullptr) << key;
        EXPECT_FALSE(flag->GetValue()) << key;
    }
}

TEST(RenderingManager, AWindowIsRegisteredOnceAndLeavesWithItsObserversAndReference) {
    vtkNew<vtkGenericOpenGLRenderWindow> window;
    const int references = window->GetReferenceCount();
    {
        TestingRenderingManager::Pointer manager = TestingRenderingManager::New();
        manager->AddRenderWindow(window);
        manager->AddRenderWindow(window);
        manager->AddRenderWindow(nullptr);
        EXPECT_EQ(manager->GetAllRegisteredRenderWindows().size(), 1u);
        EXPECT_EQ(window->GetReferenceCount(), references + 1);
        for (unsigned long event :
             {vtkCommand::StartEvent, vtkCommand::AbortCheckEvent, vtkCommand::EndEvent})
            EXPECT_TRUE(window->HasObserver(event)) << event;
        EXPECT_EQ(manager->GetRenderWindowState(window), RenderingManager::RenderingInactive);

        manager->RemoveRenderWindow(window);
        manager->RemoveRenderWindow(window);
        EXPECT_EQ(window->GetReferenceCount(), references);
        EXPECT_FALSE(window->HasObserver(vtkCommand::StartEvent));
        EXPECT_EQ(manager->GetRenderWindowState(window), -1);

        // A manager that dies with windows registered lets them go too.
        manager->AddRenderWindow(window);
    }
    EXPECT_EQ(window->GetReferenceCount(), references);
    EXPECT_FALSE(window->HasObserver(vtkCommand::EndEvent));
}

TEST(RenderingManager, RequestsMoveTheStateAndRunTheHookOncePerPendingUpdate) {
    CountingRenderingManager::Pointer manager = CountingRenderingManager::New();
    kova::test::RegisteredRenderer view("view", manager);
    vtkNew<vtkGenericOpenGLRenderWindow> stranger;
    manager->RequestUpdate(stranger);
    EXPECT_EQ(manager->requests, 0);
    EXPECT_EQ(manager->GetRenderWindowState(stranger), -1);

    manager->AddRenderWindow(view.window);
    manager->RequestUpdate(view.window);
    manager->RequestUpdate(view.window);
    EXPECT_EQ(manager->GetRenderWindowState(view.window), RenderingManager::RenderingRequested);
    EXPECT_TRUE(manager->IsUpdatePending());
    EXPECT_EQ(manager->requests, 1);

    // A render of the window, as VTK reports it.
    view.window->InvokeEvent(vtkCommand::StartEvent);
    EXPECT_EQ(manager->GetRenderWindowState(view.window), RenderingManager::RenderingInProgress);
    EXPECT_FALSE(manager->IsUpdatePending());
    view.window->InvokeEvent(vtkCommand::EndEvent);
    EXPECT_EQ(manager->GetRenderWindowState(view.window), RenderingManager::RenderingInactive);

    manager->RequestUpdate(view.window);
    EXPECT_EQ(manager->requests, 2);
    manager->RemoveRenderWindow(view.window);
}

TEST(RenderingManager, RequestTypesSelectWindowsByTheirRenderersSlot) {
    struct Row {
        int type;
        int state2D;
        int state3D;
    };
    const int requested = RenderingManager::RenderingRequested;
    const int inactive = RenderingManager::RenderingInactive;
    const std::vector<Row> rows = {{0, requested, requested},
                                   {1, requested, inactive},
                                   {2, inactive, requested},
                                   {5, inactive, inactive}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        TestingRenderingManager::Pointer manager = TestingRenderingManager::New();
        kova::test::RegisteredRenderer view2D("2d", manager);
        kova::test::RegisteredRenderer view3D("3d", manager);
        view3D.renderer->SetMapperID(2);
        manager->AddRenderWindow(view2D.window);
        manager->AddRenderWindow(view3D.window);
        manager->RequestUpdateAll(static_cast<RenderingManager::RequestType>(row.type));
        EXPECT_EQ(manager->GetRenderWindowState(view2D.window), row.state2D);
        EXPECT_EQ(manager->GetRenderWindowState(view3D.window), row.state3D);
    }
}

TEST(RenderingManager, AFactoryInstalledLaterMakesNoSecondInstance) {
    RenderingManager* instance = RenderingManager::GetInstance();
    const kova::RenderingManagerFactory* installed = RenderingManager::GetFactory();
    ASSERT_NE(installed, nullptr);
    RenderingManager::SetFactory(nullptr);
    EXPECT_EQ(RenderingManager::GetInstance(), instance);
    RenderingManager::SetFactory(installed);
}

} // namespace
