// The render windows without a display: the VTK window's answers without window-system work, and the
// toolkit window's registration, sizing, controllers and teardown.
#include "core-kova/kovaQenRenderWindow.h"

#include "core-kova/kovaCameraRotationController.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/vtkQenRenderWindow.h"
#include "kovaDataTesting.h"

#include <gtest/gtest.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <functional>
#include <stdexcept>

namespace {

using kova::BaseRenderer;
using kova::QenRenderWindow;
using kova::RenderingManager;

// A window made with New and nothing else, with no size, no renderer and no wrapper, so each
// answer below comes from the window's own defaults rather than from a context or a display.
TEST(RenderWindows, AFreshVtkWindowIsCurrentUnsizedAndSaysNothing) {
    vtkSmartPointer<vtkQenRenderWindow> window = vtkSmartPointer<vtkQenRenderWindow>::New();
    EXPECT_TRUE(window->IsCurrent());
    EXPECT_EQ(window->SupportsOpenGL(), 1);
    EXPECT_EQ(window->IsDirect(), 1);
    EXPECT_EQ(window->GetEventPending(), 0);
    EXPECT_EQ(window->GetSize()[0], 0);
    EXPECT_EQ(window->GetSize()[1], 0);
    EXPECT_STREQ(window->ReportCapabilities(), "");
    EXPECT_EQ(window->GetGenericContext(), nullptr);
    EXPECT_EQ(window->GetGenericParentId(), nullptr);
    EXPECT_FALSE(window->IsInitialized());
    EXPECT_STREQ(window->GetClassName(), "vtkQenRenderWindow");
    // The names climb the ancestry from the class itself to vtkObject. A wrong parent in the
    // class's type macro would break a link, and the streamed name tells which one.
    for (const char* name :
         {"vtkQenRenderWindow", "vtkOpenGLRenderWindow", "vtkRenderWindow", "vtkWindow", "vtkObject"})
        EXPECT_TRUE(window->IsA(name)) << name;
    EXPECT_EQ(window->GetFrameBlitMode(), vtkOpenGLRenderWindow::NoBlit);
    window->SetWindowName("ignored");
    // No window-system call may reach a display that is not there.
    window->MakeCurrent();
    // Frame and Finalize run although nothing was ever drawn, and the window must still report
    // itself as unmapped afterwards.
    window->Frame();
    window->Finalize();
    EXPECT_FALSE(window->GetMapped());
}

// A toolkit window over a window of the given size, entered in a manager of the test's own.
struct Window {
    explicit Window(int width = 0, int height = 0)
        : manager(kova::TestingRenderingManager::New()) {
        vtkWindow->SetSize(width, height);
    }
    vtkSmartPointer<vtkQenRenderWindow> vtkWindow = vtkSmartPointer<vtkQenRenderWindow>::New();
    RenderingManager::Pointer manager;
};

TEST(RenderWindows, AWrapperRegistersItsRendererAndTakesItAllBack) {
    vtkSmartPointer<vtkQenRenderWindow> window = vtkSmartPointer<vtkQenRenderWindow>::New();
    RenderingManager* manager = RenderingManager::GetInstance();
    // Taken before the wrapper exists, so an equal count after the block shows that the references
    // taken in between were all given back.
    const int references = window->GetReferenceCount();
    {
        // Leaving this inner block lets go of the wrapper, while the outer smart pointer keeps the
        // window alive to be asked about it.
        QenRenderWindow::Pointer wrapper = QenRenderWindow::New(window);
        BaseRenderer* renderer = wrapper->GetRenderer();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(BaseRenderer::GetInstance(window), renderer);
        EXPECT_EQ(renderer->GetName(), "name");
        EXPECT_EQ(manager->GetRenderWindowState(window), RenderingManager::RenderingInactive);
        // The render prop is the renderer's only prop.
        EXPECT_EQ(renderer->GetVtkRenderer()->GetViewProps()->GetNumberOfItems(), 1);
        EXPECT_TRUE(window->GetSwapBuffers());
        // The cast brings both sides to the same base pointer type for the comparison.
        EXPECT_EQ(wrapper->GetController(),
                  static_cast<kova::BaseController*>(wrapper->GetSliceNavigationController()));
        // Slot 2 makes the same wrapper answer with its camera rotation controller, so the choice
        // follows the renderer's current mapper slot and is not fixed at construction.
        renderer->SetMapperID(2);
        EXPECT_EQ(wrapper->GetController(),
                  static_cast<kova::BaseController*>(wrapper->GetCameraRotationController()));
        EXPECT_STREQ(wrapper->GetNameOfClass(), "QenRenderWindow");
    }
    // For a window that is no longer registered the renderer lookup answers null and the manager
    // answers -1, which is distinct from RenderingInactive.
    EXPECT_EQ(BaseRenderer::GetInstance(window), nullptr);
    EXPECT_EQ(manager->GetRenderWindowState(window), -1);
    EXPECT_EQ(window->GetReferenceCount(), references);
}

TEST(RenderWindows, OnlyAWindowLargerThanTenByTenSizesTheRendererAtOnce) {
    struct Row {
        int width, height;
        int rendererWidth, rendererHeight;
    };
    // Both sides have to exceed 10. A side of exactly 10 leaves the renderer at 0 by 0 even when
    // the other is 600, and 11 by 11 is the smallest size accepted.
    for (const Row& row :
         {Row{800, 600, 800, 600}, Row{10, 600, 0, 0}, Row{600, 10, 0, 0}, Row{11, 11, 11, 11}}) {
        SCOPED_TRACE(row.width);
        vtkSmartPointer<vtkQenRenderWindow> window = vtkSmartPointer<vtkQenRenderWindow>::New();
        // The size is set before the wrapper is made, because the test sends no resize event and
        // the renderer can only learn the size during construction.
        window->SetSize(row.width, row.height);
        QenRenderWindow::Pointer wrapper = QenRenderWindow::New(window);
        EXPECT_EQ(wrapper->GetRenderer()->GetSize()[0], row.rendererWidth);
        EXPECT_EQ(wrapper->GetRenderer()->GetSize()[1], row.rendererHeight);
    }
}

// A toolkit window over a window it holds, entered in the manager it is given.
class TestRenderWindow : public kova::RenderWindowBase {
public:
    // Members are built before this body runs, so `window` exists if Initialize asks for it, and a
    // virtual call made from here reaches this class's GetVtkRenderWindow. From the base
    // constructor it would not.
    explicit TestRenderWindow(RenderingManager* manager) { Initialize(manager, "test"); }
    // Called here because `window` and the override are still in place. By the time the base
    // destructor runs, both are gone.
    ~TestRenderWindow() override { Destroy(); }
    vtkRenderWindow* GetVtkRenderWindow() override { return window; }
    using kova::RenderWindowBase::Initialize;

    vtkSmartPointer<vtkQenRenderWindow> window = vtkSmartPointer<vtkQenRenderWindow>::New();
};

// Runs a hook whenever a first request becomes pending.
class HookedRenderingManager : public RenderingManager {
public:
    KOVA_CLASS(HookedRenderingManager, RenderingManager);
    itkFactorylessNewMacro(Self);
    std::function<void()> hook;

protected:
    // The hook is checked first because calling an empty std::function throws, and requests can
    // arrive before a test has set one.
    void GenerateRenderingRequestEvent() override {
        if (hook)
            hook();
    }
};

TEST(RenderWindows, AResizeFromInsideAResizeDoesNothing) {
    HookedRenderingManager::Pointer manager = HookedRenderingManager::New();
    // Built while the hook is still empty, so requests made during initialisation are not counted.
    TestRenderWindow window(manager);
    int hooks = 0;
    // Runs inside the outer resize, when that resize asks the manager for an update, so the 5 by 5
    // call arrives before the 300 by 200 call has returned.
    manager->hook = [&] {
        ++hooks;
        window.resizeKovaEvent(5, 5);
    };
    window.resizeKovaEvent(300, 200);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(window.GetRenderer()->GetSize()[0], 300);
    EXPECT_EQ(window.GetRenderer()->GetSize()[1], 200);
}

TEST(RenderWindows, AnInitialisationThatStopsHalfWayLeavesNoRegistration) {
    HookedRenderingManager::Pointer manager = HookedRenderingManager::New();
    // Held on the heap so that the test can choose the moment of teardown, after the failing
    // observer has been removed.
    auto window = std::make_unique<TestRenderWindow>(manager);
    vtkRenderWindow* vtkWindow = window->GetVtkRenderWindow();
    ASSERT_EQ(BaseRenderer::GetInstance(vtkWindow), window->GetRenderer());
    // The renderer's reset is the step after which the registrations happen; make it fail.
    window->GetRenderer()->AddObserver(BaseRenderer::RendererResetEvent(), [](const itk::EventObject&) {
        throw std::runtime_error("reset failed");
    });
    // The window was already initialised by its constructor. The exception passes out of the
    // observer and through this second call, which must withdraw the registrations on its way out.
    EXPECT_THROW(window->Initialize(manager, "test"), std::runtime_error);
    EXPECT_EQ(BaseRenderer::GetInstance(vtkWindow), nullptr);
    EXPECT_EQ(manager->GetRenderWindowState(vtkWindow), -1);
    EXPECT_EQ(window->GetRenderer()->GetVtkRenderer()->GetViewProps()->GetNumberOfItems(), 0);
    // The observer that throws goes before the teardown. A reset event raised there would
    // otherwise throw out of a destructor and end the program.
    window->GetRenderer()->RemoveAllObservers();
    window.reset();
}

} // namespace
