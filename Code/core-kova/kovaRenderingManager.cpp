// kova::RenderingManager: the singleton and its factory, the register of render windows with their
// states and observers, and the requests for new renders.
#include "core-kova/kovaRenderingManager.h"

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaPropertyList.h"
#include "core-kova/kovaSliceNavigationController.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkRenderWindow.h>

#include <algorithm>

namespace kova {

namespace {

RenderingManager::Pointer s_Instance;
const RenderingManagerFactory* s_RenderingManagerFactory = nullptr;
const TestingRenderingManagerFactory renderingManagerFactory;

// The default factory goes in before main unless another one is in already.
const bool factoryInstalled = [] {
    if (!s_RenderingManagerFactory)
        s_RenderingManagerFactory = &renderingManagerFactory;
    return true;
}();

} // namespace

itk::SmartPointer<RenderingManager> TestingRenderingManagerFactory::CreateRenderingManager() const {
    return TestingRenderingManager::New().GetPointer();
}

RenderingManager* RenderingManager::GetInstance() {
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
    if (!m_PropertyList)
        m_PropertyList = PropertyList::New();
    for (const char* key : {"coupled-zoom", "coupled-plane-rotation", "MIP-slice-rendering"})
        m_PropertyList->SetProperty(key, BoolProperty::New(false));
}

void RenderingManager::AddRenderWindow(vtkRenderWindow* window) {
    if (!window || m_RenderWindowList.count(window))
        return;
    m_RenderWindowList[window] = RenderingInactive;
    m_AllRenderWindows.push_back(window);
    window->Register(nullptr);

    using Callback = void (*)(vtkObject*, unsigned long, void*, void*);
    const Callback callbacks[3] = {RenderingStartCallback, RenderingProgressCallback, RenderingEndCallback};
    const unsigned long events[3] = {vtkCommand::StartEvent, vtkCommand::AbortCheckEvent,
                                     vtkCommand::EndEvent};
    RenderWindowCallbacks entry;
    for (int i = 0; i < 3; ++i) {
        vtkCallbackCommand* command = vtkCallbackCommand::New();
        command->SetCallback(callbacks[i]);
        entry.commands[i] = command;
        entry.tags[i] = window->AddObserver(events[i], command, 0.0f);
        // The window's observer list keeps the command alive from here on.
        command->Delete();
    }
    m_RenderWindowCallbacksList[window] = entry;
}

void RenderingManager::RemoveObservers(vtkRenderWindow* window, const RenderWindowCallbacks& callbacks) {
    for (unsigned long tag : callbacks.tags)
        window->RemoveObserver(tag);
}

void RenderingManager::RemoveRenderWindow(vtkRenderWindow* window) {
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
        window->UnRegister(nullptr);
    }
}

void RenderingManager::RequestUpdate(vtkRenderWindow* window) {
    const auto entry = m_RenderWindowList.find(window);
    if (entry == m_RenderWindowList.end())
        return;
    entry->second = RenderingRequested;
    if (!m_UpdatePending) {
        m_UpdatePending = true;
        GenerateRenderingRequestEvent();
    }
}

void RenderingManager::RequestUpdateAll(RequestType type) {
    // RequestUpdate does not change the list, so walking it while requesting is safe.
    for (const auto& [window, state] : m_RenderWindowList) {
        (void)state;
        bool selected = type == AllWindows;
        if (type == Windows2D || type == Windows3D) {
            const BaseRenderer* renderer = BaseRenderer::GetInstance(window);
            selected = renderer && renderer->GetMapperID() == static_cast<int>(type);
        }
        if (selected)
            RequestUpdate(window);
    }
}

int RenderingManager::GetRenderWindowState(vtkRenderWindow* window) const {
    const auto entry = m_RenderWindowList.find(window);
    return entry == m_RenderWindowList.end() ? -1 : entry->second;
}

RenderingManager* RenderingManager::ManagerOf(vtkObject* caller) {
    BaseRenderer* renderer = BaseRenderer::GetInstance(vtkRenderWindow::SafeDownCast(caller));
    return renderer ? renderer->GetRenderingManager() : nullptr;
}

void RenderingManager::RenderingStartCallback(vtkObject* caller, unsigned long, void*, void*) {
    if (RenderingManager* manager = ManagerOf(caller)) {
        manager->m_RenderWindowList[vtkRenderWindow::SafeDownCast(caller)] = RenderingInProgress;
        manager->m_UpdatePending = false;
    }
}

// Renders are never aborted for a finer level of detail: there is nothing to watch while one runs.
void RenderingManager::RenderingProgressCallback(vtkObject*, unsigned long, void*, void*) {}

void RenderingManager::RenderingEndCallback(vtkObject* caller, unsigned long, void*, void*) {
    if (RenderingManager* manager = ManagerOf(caller))
        manager->m_RenderWindowList[vtkRenderWindow::SafeDownCast(caller)] = RenderingInactive;
}

} // namespace kova
