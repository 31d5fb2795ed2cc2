// kova::GLMapper: painting in the opaque pass, the current colour and the line collector.
#include "core-kova/kovaGLMapper.h"

namespace kova {

std::vector<GLMapper::RepLine>* GLMapper::g_currentLinePrimActor = nullptr;

GLMapper::GLMapper() = default;

GLMapper::~GLMapper() = default;

void GLMapper::KovaRender(BaseRenderer* renderer, RenderType type) {
    if (type == Opaque && IsVisible(renderer))
        Paint(renderer);
}

void GLMapper::ApplyColorAndOpacityProperties(BaseRenderer* renderer, vtkActor*) {
    // Starts from opaque white on each call, so that a colour from an earlier paint does not
    // linger when the node names none.
    m_Color[0] = m_Color[1] = m_Color[2] = m_Color[3] = 1.0f;
    GetColor(m_Color, renderer);
    GetOpacity(m_Color[3], renderer);
}

void GLMapper::ApplyProperties(BaseRenderer* renderer) {
    ApplyColorAndOpacityProperties(renderer, nullptr);
}

void GLMapper::AppendLine(float x0, float y0, float x1, float y1) {
    if (!g_currentLinePrimActor)
        return;
    RepLine& line = g_currentLinePrimActor->emplace_back(RepLine{});
    // The colour is copied into the record, so ApplyColorAndOpacityProperties has to run before
    // the line is appended; a later change of m_Color leaves collected lines as they are.
    line = {m_Color[0], m_Color[1], m_Color[2], m_Color[3], x0, y0, x1, y1};
}

} // namespace kova
