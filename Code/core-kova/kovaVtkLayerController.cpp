// kova::VtkLayerController: the per-window map, the three renderer lists and their layer numbers.
#include "core-kova/kovaVtkLayerController.h"

#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <algorithm>
#include <map>
#include <memory>

namespace kova {

namespace {

std::map<vtkRenderWindow*, std::unique_ptr<VtkLayerController>>& layerControllerMap() {
    // Never destroyed: renderers of a program that ends without tearing its views down leave this
    // map in their destructors, which may run after the statics' teardown has begun.
    static auto* map = new std::map<vtkRenderWindow*, std::unique_ptr<VtkLayerController>>;
    return *map;
}

} // namespace

VtkLayerController* VtkLayerController::GetInstance(vtkRenderWindow* window) {
    const auto entry = layerControllerMap().find(window);
    return entry == layerControllerMap().end() ? nullptr : entry->second.get();
}

void VtkLayerController::AddInstance(vtkRenderWindow* window, vtkRenderer* sceneRenderer) {
    RemoveInstance(window);
    // Layers are handed to a window: without one there is nothing to order.
    if (!window)
        return;
    auto controller = std::make_unique<VtkLayerController>(window);
    controller->InsertSceneRenderer(sceneRenderer);
    layerControllerMap()[window] = std::move(controller);
}

void VtkLayerController::RemoveInstance(vtkRenderWindow* window) {
    layerControllerMap().erase(window);
}

VtkLayerController::VtkLayerController(vtkRenderWindow* window)
    : m_RenderWindow(window) {
    // A reference of the controller's own besides the counted member: the window stays while the
    // controller lives even when the member is reassigned.
    m_RenderWindow->Register(nullptr);
}

VtkLayerController::~VtkLayerController() {
    m_RenderWindow->UnRegister(nullptr);
}

void VtkLayerController::InsertSceneRenderer(vtkRenderer* renderer) {
    if (!renderer)
        return;
    RemoveRenderer(renderer);
    m_SceneRenderers.push_back(renderer);
    UpdateLayers();
}

void VtkLayerController::InsertForegroundRenderer(vtkRenderer* renderer, bool atFront) {
    if (!renderer)
        return;
    RemoveRenderer(renderer);
    if (atFront)
        m_ForegroundRenderers.insert(m_ForegroundRenderers.begin(), renderer);
    else
        m_ForegroundRenderers.push_back(renderer);
    UpdateLayers();
}

void VtkLayerController::RemoveRenderer(vtkRenderer* renderer) {
    for (RendererList* list : {&m_BackgroundRenderers, &m_SceneRenderers, &m_ForegroundRenderers}) {
        const auto found = std::find(list->begin(), list->end(), renderer);
        if (found != list->end()) {
            list->erase(found);
            UpdateLayers();
            return;
        }
    }
}

void VtkLayerController::UpdateLayers() {
    m_RenderWindow->GetRenderers()->RemoveAllItems();
    const size_t layers =
        m_BackgroundRenderers.size() + m_SceneRenderers.size() + m_ForegroundRenderers.size();
    m_RenderWindow->SetNumberOfLayers(static_cast<int>(layers));
    int layer = 0;
    for (const RendererList* list : {&m_BackgroundRenderers, &m_SceneRenderers, &m_ForegroundRenderers})
        for (const vtkSmartPointer<vtkRenderer>& renderer : *list) {
            renderer->SetRenderWindow(m_RenderWindow);
            renderer->SetLayer(layer++);
            m_RenderWindow->AddRenderer(renderer);
        }
}

} // namespace kova
