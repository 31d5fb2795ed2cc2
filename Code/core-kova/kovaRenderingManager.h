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

#include <itkEventObject.h>
#include <itkObject.h>

#include <map>
#include <vector>

class vtkCallbackCommand;
class vtkObject;
class vtkRenderWindow;

namespace kova {

class BaseRenderer;

class BaseGeometry;
class DataStorage;
class PropertyList;
class RenderingManager;
class SliceNavigationController;
class TimeGeometry;

// Sent by the manager after InitializeViews.
class RenderingManagerEvent : public itk::AnyEvent {
public:
    RenderingManagerEvent() = default;
    RenderingManagerEvent(const RenderingManagerEvent&) = default;
    const char* GetEventName() const override { return "RenderingManagerEvent"; }
    bool CheckEvent(const itk::EventObject* e) const override {
        return dynamic_cast<const RenderingManagerEvent*>(e) != nullptr;
    }
    itk::EventObject* MakeObject() const override { return new RenderingManagerEvent; }
};

class RenderingManagerViewsInitializedEvent : public RenderingManagerEvent {
public:
    RenderingManagerViewsInitializedEvent() = default;
    RenderingManagerViewsInitializedEvent(const RenderingManagerViewsInitializedEvent&) = default;
    const char* GetEventName() const override { return "RenderingManagerViewsInitializedEvent"; }
    bool CheckEvent(const itk::EventObject* e) const override {
        return dynamic_cast<const RenderingManagerViewsInitializedEvent*>(e) != nullptr;
    }
    itk::EventObject* MakeObject() const override { return new RenderingManagerViewsInitializedEvent; }
};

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

    // Marks a registered window inactive and, when it has a size, prepares its renderer's camera and
    // renders it now.
    void ForceImmediateUpdate(vtkRenderWindow* window);
    // Renders every requested window now.
    virtual void ExecutePendingRequests();

    // Slices the geometry for the window's renderer: default view direction, middle slice of a 2D view,
    // display fitted, camera to anterior. A null geometry, or one without extent, only re-applies the
    // default direction to the previous input. With `resetCamera` the time navigation follows the
    // geometry too. Requests the window; true when the geometry was usable.
    virtual bool InitializeView(vtkRenderWindow* window, const BaseGeometry* geometry,
                                bool resetCamera = true);
    virtual bool InitializeView(vtkRenderWindow* window, const TimeGeometry* geometry,
                                bool resetCamera = true);
    // The default view direction again, on the renderer's current input.
    virtual bool InitializeView(vtkRenderWindow* window);
    // The same for every window the type selects, on a copy of the geometry made at least 1 thick along
    // every axis; sends RenderingManagerViewsInitializedEvent.
    virtual bool InitializeViews(const BaseGeometry* geometry, RequestType type = AllWindows,
                                 bool preserveRoughOrientationInWorldSpace = false);
    virtual bool InitializeViews(const TimeGeometry* geometry, RequestType type = AllWindows,
                                 bool preserveRoughOrientationInWorldSpace = false);
    virtual bool InitializeViews(RequestType type = AllWindows);
    // Every view on the bounds of the storage's visible nodes not kept out by "includeInBoundingBox";
    // nothing for a null storage.
    virtual void InitializeViewsByBoundingObjects(const DataStorage* storage);

    // The level of detail never changes in this program: the flags are kept, the hooks do nothing.
    itkSetMacro(LODIncreaseBlocked, bool);
    itkGetConstMacro(LODIncreaseBlocked, bool);
    itkBooleanMacro(LODIncreaseBlocked);
    itkSetMacro(LODAbortMechanismEnabled, bool);
    itkGetConstMacro(LODAbortMechanismEnabled, bool);
    itkBooleanMacro(LODAbortMechanismEnabled);
    virtual void StartOrResetTimer() {}
    virtual void DoStartRendering() {}
    virtual void DoMonitorRendering() {}
    virtual void DoFinishAbortRendering() {}
    // Whether InitializeViews switches the display geometries' zoom and pan limits on.
    virtual void SetConstrainedPaddingZooming(bool constrain);
    bool GetConstrainedPaddingZooming() const { return m_ConstrainedPaddingZooming; }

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
    // Slices one renderer's geometry (or re-applies the default direction without a usable one).
    void InternalViewInitialization(BaseRenderer* renderer, const TimeGeometry* geometry, bool usable,
                                    int mapperSlot);
    // Whether the request type selects the renderer by its mapper slot.
    static bool Selects(RequestType type, const BaseRenderer* renderer);

    bool m_UpdatePending = false;
    std::map<BaseRenderer*, unsigned int> m_NextLODMap;
    bool m_LODIncreaseBlocked = false;
    bool m_LODAbortMechanismEnabled = false;
    std::map<vtkRenderWindow*, int> m_RenderWindowList;
    std::vector<vtkRenderWindow*> m_AllRenderWindows;
    std::map<vtkRenderWindow*, RenderWindowCallbacks> m_RenderWindowCallbacksList;
    itk::SmartPointer<SliceNavigationController> m_TimeNavigationController;
    itk::SmartPointer<PropertyList> m_PropertyList;
    bool m_ConstrainedPaddingZooming = true;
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
