// kova::RenderingManager: the process-wide register of the views' render windows. It records per
// window whether a render is requested, in progress or not needed, and gives controllers one place
// to ask for a new render of one view or of all views. It never renders itself: each view renders its
// window during the framework's frame, so the request hook of the one manager in use
// (kova::TestingRenderingManager) is empty.
//
// The single instance is made on first use by the installed factory; a factory installed before the
// first GetInstance() replaces the default one.
#pragma once

#include "core-kova/kovaCommon.h"

#include <itkObject.h>

#include <map>
#include <vector>

class vtkCallbackCommand;
class vtkObject;
class vtkRenderWindow;

namespace kova {

class PropertyList;
class RenderingManager;
class SliceNavigationController;

class RenderingManagerFactory {
public:
    virtual ~RenderingManagerFactory() = default;
    virtual itk::SmartPointer<RenderingManager> CreateRenderingManager() const = 0;
};

class RenderingManager : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(RenderingManager, itk::Object, "Object");

    // Which registered windows a request reaches, by their renderer's mapper slot; any other value
    // reaches none.
    enum RequestType : int { AllWindows = 0, Windows2D = 1, Windows3D = 2 };
    // The state of a registered window.
    enum RenderingState { RenderingInactive = 0, RenderingRequested = 1, RenderingInProgress = 2 };

    // The instance, made by the factory on the first call; null only when no factory is installed.
    static RenderingManager* GetInstance();
    // Installs the factory the next instance is made by (null removes it); the instance already made
    // stays.
    static void SetFactory(const RenderingManagerFactory* factory);
    static const RenderingManagerFactory* GetFactory();
    static bool IsInstantiated();

    // Enters a window once (null is ignored): state inactive, one reference of the manager's own, and
    // observers of the window's render start, abort check and end.
    void AddRenderWindow(vtkRenderWindow* window);
    // Takes a registered window out again with its observers and the manager's reference.
    void RemoveRenderWindow(vtkRenderWindow* window);
    // Marks a registered window requested; the hook runs when no request was pending.
    void RequestUpdate(vtkRenderWindow* window);
    // Requests every registered window the type selects, in address order.
    void RequestUpdateAll(RequestType type = AllWindows);

    // The state of a registered window, or -1 for one that is not registered.
    int GetRenderWindowState(vtkRenderWindow* window) const;
    bool IsUpdatePending() const { return m_UpdatePending; }
    // The registered windows in the order they were added.
    const std::vector<vtkRenderWindow*>& GetAllRegisteredRenderWindows() const { return m_AllRenderWindows; }

    // The controller that steps through time for all views (named "dummy").
    SliceNavigationController* GetTimeNavigationController() const;
    PropertyList* GetPropertyList() const;
    // The property list with "coupled-zoom", "coupled-plane-rotation" and "MIP-slice-rendering" off,
    // each as a new property; the constructor calls it.
    virtual void InitializePropertyList();

protected:
    RenderingManager();
    ~RenderingManager() override;

    // Called when a first request becomes pending.
    virtual void GenerateRenderingRequestEvent() = 0;

private:
    struct RenderWindowCallbacks {
        vtkCallbackCommand* commands[3] = {};
        unsigned long tags[3] = {};
    };

    // The window's registry entry: the manager of the renderer drawing into it, or null.
    static RenderingManager* ManagerOf(vtkObject* caller);
    static void RenderingStartCallback(vtkObject* caller, unsigned long eventId, void* clientData,
                                       void* callData);
    static void RenderingProgressCallback(vtkObject* caller, unsigned long eventId, void* clientData,
                                          void* callData);
    static void RenderingEndCallback(vtkObject* caller, unsigned long eventId, void* clientData,
                                     void* callData);
    void RemoveObservers(vtkRenderWindow* window, const RenderWindowCallbacks& callbacks);

    bool m_UpdatePending = false;
    std::map<vtkRenderWindow*, int> m_RenderWindowList;
    std::vector<vtkRenderWindow*> m_AllRenderWindows;
    std::map<vtkRenderWindow*, RenderWindowCallbacks> m_RenderWindowCallbacksList;
    itk::SmartPointer<SliceNavigationController> m_TimeNavigationController;
    itk::SmartPointer<PropertyList> m_PropertyList;
};

// The manager in use: requests are recorded and the views render in the framework's frame.
class TestingRenderingManager : public RenderingManager {
public:
    KOVA_CLASS(TestingRenderingManager, RenderingManager);
    itkFactorylessNewMacro(Self);

protected:
    TestingRenderingManager() = default;
    void GenerateRenderingRequestEvent() override {}
};

class TestingRenderingManagerFactory : public RenderingManagerFactory {
public:
    itk::SmartPointer<RenderingManager> CreateRenderingManager() const override;
};

} // namespace kova
