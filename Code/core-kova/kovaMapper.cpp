// kova::Mapper: the link to the node it draws, the property getters and the per-renderer update.
#include "core-kova/kovaMapper.h"

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaOverlayManager.h"

namespace kova {

// Connects a data node to its drawing: property reads are forwarded to the node, and Update
// prepares the mapper for one renderer. Update first finds the time step, then either regenerates
// or resets. The step is a single member shared by all renderers, so GetTimestep tells the one
// calculated last.
Mapper::Mapper() = default;

Mapper::~Mapper() = default;

void Mapper::SetDataNode(DataNode* node) {
    if (node != m_DataNode) {
        m_DataNode = node;
        Modified();
    }
}

bool Mapper::GetColor(float rgb[3], BaseRenderer* renderer, const char* name) const {
    return m_DataNode && m_DataNode->GetColor(rgb, renderer, name);
}

bool Mapper::GetVisibility(bool& visible, BaseRenderer* renderer, const char* name) const {
    return m_DataNode && m_DataNode->GetBoolProperty(name, visible, renderer);
}

bool Mapper::GetOpacity(float& opacity, BaseRenderer* renderer, const char* name) const {
    return m_DataNode && m_DataNode->GetOpacity(opacity, renderer, name);
}

bool Mapper::GetLevelWindow(LevelWindow& levelWindow, BaseRenderer* renderer, const char* name) const {
    return m_DataNode && m_DataNode->GetLevelWindow(levelWindow, renderer, name);
}

bool Mapper::IsVisible(BaseRenderer* renderer, const char* name) const {
    // Preset because GetVisibility leaves the value untouched without a node or property; its
    // result can therefore be ignored.
    bool visible = true;
    GetVisibility(visible, renderer, name);
    return visible;
}

void Mapper::CalculateTimeStep(BaseRenderer* renderer) {
    // An invalid step (-1) wraps to a step no time geometry holds, so the update resets the mapper.
    if (renderer && m_DataNode)
        m_TimeStep = static_cast<unsigned int>(renderer->GetTimeStep(m_DataNode->GetData()));
    else
        m_TimeStep = 0;
}

void Mapper::Update(BaseRenderer* renderer) {
    // Done before the data check, so a mapper without data still announces the renderer if a
    // subclass supplies an overlay manager.
    if (OverlayManager* overlays = GetOverlayManager())
        overlays->AddBaseRenderer(renderer);
    const BaseData* data = m_DataNode ? m_DataNode->GetData() : nullptr;
    if (!data)
        return;
    // Must precede the validity test, which reads the step stored here.
    CalculateTimeStep(renderer);
    const TimeGeometry* timeGeometry = data->GetTimeGeometry();
    if (!timeGeometry || timeGeometry->CountTimeSteps() == 0 || !timeGeometry->IsValidTimeStep(m_TimeStep)) {
        // Returning after the reset skips both generation and the overlay update.
        ResetMapper(renderer);
        return;
    }
    GenerateDataForRenderer(renderer);
    if (OverlayManager* overlays = GetOverlayManager())
        overlays->UpdateOverlays(renderer);
}

} // namespace kova
