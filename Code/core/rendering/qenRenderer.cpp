// qen::Renderer: the clip stack and how its top reaches the back end's viewport.
#include "core/rendering/qenRenderer.h"

#include <algorithm>

namespace qen {

Renderer::Renderer() {
    m_tintStack.push_back(Float4(1, 1, 1, 1));
}

void Renderer::start() {
    startInternal();
    const IVec2<int> size = getRenderTargetSize();
    m_clipStack.clear();
    m_clipStack.push_back(IVec4<int>(0, 0, size.x, size.y));
    applyClip();
}

void Renderer::pushClip(const IVec4<int>& rect) {
    if (m_clipStack.empty()) {
        // Before the first start there is no target to intersect with: the rectangle stands alone.
        m_clipStack.push_back(rect);
    } else {
        const IVec4<int>& top = m_clipStack.back();
        m_clipStack.push_back(IVec4<int>(std::max(top.x, rect.x), std::max(top.y, rect.y),
                                         std::min(top.z, rect.z), std::min(top.w, rect.w)));
    }
    applyClip();
}

void Renderer::popClip() {
    if (m_clipStack.size() < 2)
        return;
    m_clipStack.pop_back();
    applyClip();
}

IVec4<int> Renderer::getClip() {
    if (!m_clipStack.empty())
        return m_clipStack.back();
    const IVec2<int> size = getRenderTargetSize();
    return IVec4<int>(0, 0, size.x, size.y);
}

void Renderer::pause() {
    stopInternal();
}

void Renderer::stop() {
    stopInternal();
}

void Renderer::resume() {
    startInternal();
    if (!m_clipStack.empty())
        applyClip();
}

void Renderer::applyClip() {
    const IVec4<int>& top = m_clipStack.back();
    m_clipEmpty = !(top.x < top.z && top.y < top.w);
    setViewportInternal(m_clipEmpty ? IVec4<int>(0, 0, 0, 0) : top);
}

} // namespace qen
