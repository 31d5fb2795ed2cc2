// kova::RenderingManager: the singleton and its factory, the register of render windows with their
// states and observers, and the requests for new renders.
#include "core-kova/kovaRenderingManager.h"

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaCameraController.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaNodePredicateNot.h"
#include "core-kova/kovaNodePredicateProperty.h"
#include "core-kova/kovaPropertyList.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaStepper.h"
#include "core-kova/kovaVtkPropRenderer.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkRenderWindow.h>

#include <algorithm>

namespace kova {

namespace {

// Switches VTK's warnings off while it lives.
class VtkWarningsOff {
public:
    VtkWarningsOff()
        : m_Previous(vtkObject::GetGlobalWarningDisplay()) {
        // The initialiser list has already read the old setting, so it is saved before the switch
        // goes off. A guard made while another one lives saves 0 and restores 0, and the outer one
        // then brings back the original value.
        vtkObject::GlobalWarningDisplayOff();
    }
    ~VtkWarningsOff() { vtkObject::SetGlobalWarningDisplay(m_Previous); }
    VtkWarningsOff(const VtkWarningsOff&) = delete;
    VtkWarningsOff& operator=(const VtkWarningsOff&) = delete;

private:
    int m_Previous;
};

// A geometry to slice: not null and with a world box of some extent.
bool IsUsable(const TimeGeometry* geometry) {
    // The tests run left to right, so a null geometry or box is never dereferenced. The squared
    // diagonal is compared, so one flat axis is no obstacle: 10 x 10 x 0 gives 200 and passes,
    // while a single point gives 0 and fails.
    return geometry && geometry->GetBoundingBox() &&
           double(geometry->GetBoundingBox()->GetDiagonalLength2()) > double(eps);
}

TimeGeometry::Pointer OneStepOf(const BaseGeometry* geometry) {
    if (!geometry)
        return nullptr;
    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    // The time geometry gets a clone, so later changes to the caller's geometry don't reach the
    // views. A null input stays null and ends up as "not usable" in the overloads that take a
    // TimeGeometry.
    timeGeometry->Initialize(geometry->Clone(), 1);
    return timeGeometry.GetPointer();
}

RenderingManager::Pointer s_Instance;
const RenderingManagerFactory* s_RenderingManagerFactory = nullptr;
const TestingRenderingManagerFactory renderingManagerFactory;

// The default factory goes in before main unless another one is in already.
const bool factoryInstalled = [] {
    // The pointer's null is a constant initialiser, set before dynamic initialisation begins. A
    // factory installed by another file's static initialiser is therefore still seen here and
    // kept.
    if (!s_RenderingManagerFactory)
        s_RenderingManagerFactory = &renderingManagerFactory;
    return true;
}();

} // namespace

itk::SmartPointer<RenderingManager> TestingRenderingManagerFactory::CreateRenderingManager() const {
    // The temporary from New() holds the object until the returned smart pointer has taken its own
    // reference.
    return TestingRenderingManager::New().GetPointer();
}

RenderingManager* RenderingManager::GetInstance() {
    // The factory is consulted only while there is no instance. If it was removed before the first
    // call, the result is null, and a later call tries again.
    if (!s_Instance && s_RenderingManagerFactory)
        s_Instance = s_RenderingManagerFactory->CreateRenderingManager();
    return s_Instance;
}

void RenderingManager::SetFactory(const RenderingManagerFactory* factory) {
    s_RenderingManagerFactory = factory;
}

const RenderingManagerFactory* RenderingManager::GetFactory() {
    return s_RenderingManagerFactory;
}

bool RenderingManager::IsInstantiated() {
    return s_Instance.IsNotNull();
}

RenderingManager::RenderingManager() {
    (void)factoryInstalled;
    m_TimeNavigationController = SliceNavigationController::New();
    InitializePropertyList();
}

RenderingManager::~RenderingManager() {
    // Observers go before the reference, because UnRegister may destroy the window and the pointer
    // must not be used after that.
    for (vtkRenderWindow* window : m_AllRenderWindows) {
        const auto callbacks = m_RenderWindowCallbacksList.find(window);
        if (callbacks != m_RenderWindowCallbacksList.end())
            RemoveObservers(window, callbacks->second);
        window->UnRegister(nullptr);
    }
}

SliceNavigationController* RenderingManager::GetTimeNavigationController() const {
    return m_TimeNavigationController;
}

PropertyList* RenderingManager::GetPropertyList() const {
    return m_PropertyList;
}

void RenderingManager::InitializePropertyList() {
    // A repeated call keeps the list object and only sets the three switches to false again, so
    // pointers obtained from GetPropertyList stay valid.
    if (!m_PropertyList)
        m_PropertyList = PropertyList::New();
    for (const char* key : {"coupled-zoom", "coupled-plane-rotation", "MIP-slice-rendering"})
        m_PropertyList->SetProperty(key, BoolProperty::New(false));
}

void RenderingManager::AddRenderWindow(vtkRenderWindow* window) {
    // Adding a window twice would attach a second set of observers and take a second reference,
    // while RemoveRenderWindow undoes just one of each.
    if (!window || m_RenderWindowList.count(window))
        return;
    m_RenderWindowList[window] = RenderingInactive;
    m_AllRenderWindows.push_back(window);
    // This reference is balanced by UnRegister in RemoveRenderWindow or in the destructor, so a
    // registered window can't vanish while the maps hold its raw pointer.
    window->Register(nullptr);

    using Callback = void (*)(vtkObject*, unsigned long, void*, void*);
    // Both arrays are read with the same index, so their order must match: start, abort check,
    // end.
    const Callback callbacks[3] = {RenderingStartCallback, RenderingProgressCallback, RenderingEndCallback};
    const unsigned long events[3] = {vtkCommand::StartEvent, vtkCommand::AbortCheckEvent,
                                     vtkCommand::EndEvent};
    RenderWindowCallbacks entry;
    for (int i = 0; i < 3; ++i) {
        vtkCallbackCommand* command = vtkCallbackCommand::New();
        // No client data is set. The callbacks receive only the window and find the manager
        // through the window's renderer.
        command->SetCallback(callbacks[i]);
        entry.commands[i] = command;
        // The tag is what RemoveObservers needs later. The stored command pointer is a borrowed
        // one, without a reference of its own.
        entry.tags[i] = window->AddObserver(events[i], command, 0.0f);
        // The window's observer list keeps the command alive from here on.
        command->Delete();
    }
    m_RenderWindowCallbacksList[window] = entry;
}

void RenderingManager::RemoveObservers(vtkRenderWindow* window, const RenderWindowCallbacks& callbacks) {
    // Removal by tag takes off only the manager's observers and leaves those that others put on
    // the window.
    for (unsigned long tag : callbacks.tags)
        window->RemoveObserver(tag);
}

void RenderingManager::RemoveRenderWindow(vtkRenderWindow* window) {
    // erase returns 0 for a window that isn't registered, null included, which makes a second
    // removal harmless to the reference count.
    if (!m_RenderWindowList.erase(window))
        return;
    const auto callbacks = m_RenderWindowCallbacksList.find(window);
    if (callbacks != m_RenderWindowCallbacksList.end()) {
        RemoveObservers(window, callbacks->second);
        m_RenderWindowCallbacksList.erase(callbacks);
    }
    const auto registered = std::find(m_AllRenderWindows.begin(), m_AllRenderWindows.end(), window);
    if (registered != m_AllRenderWindows.end()) {
        m_AllRenderWindows.erase(registered);
        // This comes last, since it may release the final reference and the steps above still need
        // the window.
        window->UnRegister(nullptr);
    }
}

void RenderingManager::RequestUpdate(vtkRenderWindow* window) {
    const auto entry = m_RenderWindowList.find(window);
    if (entry == m_RenderWindowList.end())
        return;
    entry->second = RenderingRequested;
    // The flag merges requests: three windows requested in a row are all marked, but the hook runs
    // once. The start of a render, ForceImmediateUpdate and ExecutePendingRequests clear the flag
    // and so arm the hook again.
    if (!m_UpdatePending) {
        m_UpdatePending = true;
        GenerateRenderingRequestEvent();
    }
}

void RenderingManager::RequestUpdateAll(RequestType type) {
    // RequestUpdate does not change the list, so walking it while requesting is safe.
    for (const auto& [window, state] : m_RenderWindowList) {
        (void)state;
        // With AllWindows a window without a renderer is requested too; the 2D and 3D types need a
        // renderer to compare.
        if (Selects(type, BaseRenderer::GetInstance(window)))
            RequestUpdate(window);
    }
}

int RenderingManager::GetRenderWindowState(vtkRenderWindow* window) const {
    const auto entry = m_RenderWindowList.find(window);
    return entry == m_RenderWindowList.end() ? -1 : entry->second;
}

void RenderingManager::ForceImmediateUpdate(vtkRenderWindow* window) {
    const auto entry = m_RenderWindowList.find(window);
    if (entry == m_RenderWindowList.end())
        return;
    // State and flag are cleared before the size check, so a window of zero width or height loses
    // its request without being rendered.
    entry->second = RenderingInactive;
    m_UpdatePending = false;
    const int* size = window->GetSize();
    if (size[0] == 0 || size[1] == 0)
        return;
    if (auto* renderer = dynamic_cast<VtkPropRenderer*>(BaseRenderer::GetInstance(window)))
        renderer->PrepareRender();
    // Render() fires the observed events synchronously, so the state goes to in progress and back
    // to inactive before this call returns.
    window->Render();
}

void RenderingManager::ExecutePendingRequests() {
    m_UpdatePending = false;
    // A render may add or remove windows: collect the requested ones first.
    std::vector<vtkRenderWindow*> requested;
    for (const auto& [window, state] : m_RenderWindowList)
        if (state == RenderingRequested)
            requested.push_back(window);
    // ForceImmediateUpdate looks each pointer up again before using it, so a window that an
    // earlier render in this loop removed is skipped.
    for (vtkRenderWindow* window : requested)
        ForceImmediateUpdate(window);
}

void RenderingManager::SetConstrainedPaddingZooming(bool constrain) {
    // Only a real change counts as a modification. The new value reaches the display geometries at
    // the next InitializeViews that takes a geometry.
    if (constrain != m_ConstrainedPaddingZooming) {
        m_ConstrainedPaddingZooming = constrain;
        Modified();
    }
}

bool RenderingManager::Selects(RequestType type, const BaseRenderer* renderer) {
    if (type == AllWindows)
        return true;
    // The enum values double as mapper slots, 1 for 2D and 2 for 3D, so they can be compared
    // directly. The check on the type keeps a cast value such as 3 from matching a renderer in
    // slot 3.
    return (type == Windows2D || type == Windows3D) && renderer &&
           renderer->GetMapperID() == static_cast<int>(type);
}

void RenderingManager::InternalViewInitialization(BaseRenderer* renderer, const TimeGeometry* geometry,
                                                  bool usable, int mapperSlot) {
    SliceNavigationController* navigation = renderer->GetSliceNavigationController();
    navigation->SetViewDirectionToDefault();
    // The geometry may be null here, so it isn't handed on. The controller updates with the input
    // it already has, and slice position, display and camera are left alone.
    if (!usable) {
        navigation->Update();
        return;
    }
    navigation->SetInputWorldTimeGeometry(geometry);
    navigation->Update();
    // The position depends on the step count, which belongs to the new input only after Update().
    // With 10 steps, numbered 0 to 9, a 2D view starts at 5.
    if (mapperSlot == 1)
        navigation->GetSlice()->SetPos(navigation->GetSlice()->GetSteps() / 2);
    renderer->GetDisplayGeometry()->Fit();
    if (CameraController* camera = renderer->GetCameraController())
        camera->SetViewToAnterior();
}

bool RenderingManager::InitializeView(vtkRenderWindow* window, const BaseGeometry* geometry,
                                      bool resetCamera) {
    const TimeGeometry::Pointer timeGeometry = OneStepOf(geometry);
    return InitializeView(window, timeGeometry.GetPointer(), resetCamera);
}

bool RenderingManager::InitializeView(vtkRenderWindow* window, const TimeGeometry* geometry,
                                      bool resetCamera) {
    const VtkWarningsOff warningsOff;
    const bool usable = IsUsable(geometry);
    if (BaseRenderer* renderer = BaseRenderer::GetInstance(window))
        InternalViewInitialization(renderer, geometry, usable, renderer->GetMapperID());
    // An unusable geometry must not replace the time navigation's input; the update and the
    // request below happen in either case.
    if (usable && resetCamera)
        m_TimeNavigationController->SetInputWorldTimeGeometry(geometry);
    m_TimeNavigationController->Update();
    RequestUpdate(window);
    return usable;
}

bool RenderingManager::InitializeView(vtkRenderWindow* window) {
    if (BaseRenderer* renderer = BaseRenderer::GetInstance(window)) {
        renderer->GetSliceNavigationController()->SetViewDirectionToDefault();
        renderer->GetSliceNavigationController()->Update();
    }
    RequestUpdate(window);
    return true;
}

bool RenderingManager::InitializeViews(const BaseGeometry* geometry, RequestType type,
                                       bool preserveRoughOrientationInWorldSpace) {
    const TimeGeometry::Pointer timeGeometry = OneStepOf(geometry);
    return InitializeViews(timeGeometry.GetPointer(), type, preserveRoughOrientationInWorldSpace);
}

bool RenderingManager::InitializeViews(const TimeGeometry* geometry, RequestType type, bool) {
    const VtkWarningsOff warningsOff;
    // This is judged on the caller's geometry, before thickening. A single point would otherwise
    // grow to 1 x 1 x 1 and count as usable.
    const bool usable = IsUsable(geometry);
    // The views slice a copy made at least one unit thick along every axis; the caller's stays as it is.
    TimeGeometry::Pointer thick;
    if (geometry) {
        thick = geometry->Clone();
        for (TimeGeometry::TimeStepType t = 0; t < thick->CountTimeSteps(); ++t) {
            const BaseGeometry::Pointer step = thick->GetGeometryForTimeStep(t);
            if (!step)
                continue;
            BaseGeometry::BoundsArrayType bounds = step->GetBounds();
            // Bounds are stored as minimum and maximum per axis, so axis 2 uses entries 4 and 5.
            // Only an extent below eps is widened: 3 to 3 becomes 3 to 4, while 0 to 5 stays.
            for (unsigned int axis = 0; axis < 3; ++axis)
                if (std::abs(bounds[2 * axis] - bounds[2 * axis + 1]) < eps)
                    bounds[2 * axis + 1] += 1;
            step->SetBounds(bounds);
        }
        // The overall box is derived from the steps, so it has to be recomputed once their bounds
        // have changed.
        thick->UpdateBoundingBox();
    }
    for (const auto& [window, state] : m_RenderWindowList) {
        (void)state;
        BaseRenderer* renderer = BaseRenderer::GetInstance(window);
        if (!renderer)
            continue;
        // The limit goes to every registered renderer, also those the type leaves out, and is set
        // before the initialisation below fits the display.
        renderer->GetDisplayGeometry()->SetConstrainZoomingAndPanning(m_ConstrainedPaddingZooming);
        if (Selects(type, renderer))
            InternalViewInitialization(renderer, thick, usable, renderer->GetMapperID());
    }
    if (usable)
        m_TimeNavigationController->SetInputWorldTimeGeometry(thick);
    m_TimeNavigationController->Update();
    RequestUpdateAll(type);
    // Sent after the requests, so observers find the selected windows already marked.
    InvokeEvent(RenderingManagerViewsInitializedEvent());
    return usable;
}

bool RenderingManager::InitializeViews(RequestType type) {
    for (const auto& [window, state] : m_RenderWindowList) {
        (void)state;
        BaseRenderer* renderer = BaseRenderer::GetInstance(window);
        if (renderer && Selects(type, renderer)) {
            // Only the direction is reset: there is no new input, no display fit, no time
            // navigation update and no event.
            renderer->GetSliceNavigationController()->SetViewDirectionToDefault();
            renderer->GetSliceNavigationController()->Update();
        }
    }
    RequestUpdateAll(type);
    return true;
}

void RenderingManager::InitializeViewsByBoundingObjects(const DataStorage* storage) {
    if (!storage)
        return;
    const NodePredicateNot::Pointer included =
        NodePredicateNot::New(NodePredicateProperty::New("includeInBoundingBox", BoolProperty::New(false)));
    const DataStorage::NodeSetConstPointer nodes = storage->GetSubset(included);
    const TimeGeometry::Pointer bounds = storage->ComputeBoundingGeometry3D(nodes, "visible");
    // Null or empty bounds take the unusable path, so the views keep their previous input.
    InitializeViews(bounds.GetPointer(), AllWindows, false);
}

RenderingManager* RenderingManager::ManagerOf(vtkObject* caller) {
    BaseRenderer* renderer = BaseRenderer::GetInstance(vtkRenderWindow::SafeDownCast(caller));
    return renderer ? renderer->GetRenderingManager() : nullptr;
}

void RenderingManager::RenderingStartCallback(vtkObject* caller, unsigned long, void*, void*) {
    if (RenderingManager* manager = ManagerOf(caller)) {
        manager->m_RenderWindowList[vtkRenderWindow::SafeDownCast(caller)] = RenderingInProgress;
        // Cleared as rendering starts, so a request made during the render runs the hook again.
        manager->m_UpdatePending = false;
    }
}

void RenderingManager::RenderingProgressCallback(vtkObject* caller, unsigned long, void*, void*) {
    BaseRenderer* renderer = BaseRenderer::GetInstance(vtkRenderWindow::SafeDownCast(caller));
    RenderingManager* manager = renderer ? renderer->GetRenderingManager() : nullptr;
    if (manager && manager->m_LODAbortMechanismEnabled && renderer->GetNumberOfVisibleLODEnabledMappers() > 0)
        manager->DoMonitorRendering();
}

void RenderingManager::RenderingEndCallback(vtkObject* caller, unsigned long, void*, void*) {
    BaseRenderer* renderer = BaseRenderer::GetInstance(vtkRenderWindow::SafeDownCast(caller));
    RenderingManager* manager = renderer ? renderer->GetRenderingManager() : nullptr;
    if (!manager)
        return;
    manager->m_RenderWindowList[renderer->GetRenderWindow()] = RenderingInactive;
    if (renderer->GetNumberOfVisibleLODEnabledMappers() > 0) {
        // The lookup creates a 0 for a renderer not met before, so its first finished render calls
        // the timer hook. Any other value is put back to 0 instead.
        unsigned int& nextLOD = manager->m_NextLODMap[renderer];
        if (nextLOD == 0)
            manager->StartOrResetTimer();
        else
            nextLOD = 0;
    }
}

} // namespace kova
