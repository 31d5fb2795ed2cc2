// qen::Renderer: the immediate-mode 2D drawing interface. It keeps the tint and clip stacks
// and forwards every draw call to a back end (OpenGL ES, software rasteriser), which
// implements the sixteen operations below in this slot order.
#pragma once

#include "core/rendering/qenRect.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"

namespace qen {

class TextActor;
class Texture;

class Renderer : public Object {
    QEN_OBJECT(Renderer)
public:
    // The tint stack starts with white, which stays at its bottom for the renderer's life.
    Renderer();
    ~Renderer() override = default;

    // Begins a frame: the clip stack becomes the whole render target and is applied.
    void start();
    // Pushes the intersection of the top clip and `rect` (x1, y1 exclusive) and applies it.
    void pushClip(const IVec4<int>& rect);
    // Removes the top clip and applies the new top; the bottom entry always stays.
    void popClip();
    // Both release the back end's bindings; nothing else changes.
    void pause();
    void stop();
    // Makes the back end ready again and re-applies the top clip, stacks untouched.
    void resume();

    // The current tint: every draw multiplies its colours by it.
    const Float4& getColor() const { return m_tintStack.back(); }
    // Tints nest multiplicatively; callers balance their pushes and pops.
    void pushColor(const Float4& color) { m_tintStack.push_back(m_tintStack.back() * color); }
    // The constructor's white entry is never popped.
    void popColor() {
        if (m_tintStack.size() > 1)
            m_tintStack.pop_back();
    }
    // True while the top clip has no area; callers skip drawing work then.
    bool isClipEmpty() const { return m_clipEmpty; }
    // The top clip (x0, y0, x1, y1); the whole render target before the first start.
    IVec4<int> getClip();

    // The back end's operations, in slot order.
    virtual void startInternal() = 0;
    virtual void stopInternal() = 0;
    virtual void flushInternal() = 0;
    virtual bool isHighPrecisionInternal() = 0;
    virtual void clearInternal(const Float4& color) = 0;
    virtual void setViewportInternal(const IVec4<int>& rect) = 0;
    virtual void drawTextureInternal(Texture* texture, const Rect& dst, const Rect& src, int orientation) = 0;
    virtual void drawTextActorInternal(TextActor* actor) = 0;
    virtual void drawRectInternal(const Rect& rect) = 0;
    virtual void drawRectInternal(const Rect& rect, const Float4* cornerColors) = 0;
    virtual void drawAALineInternal(const Float2& from, const Float2& to) = 0;
    virtual void drawTriangleInternal(const Float2& a, const Float2& b, const Float2& c) = 0;
    // A new, empty texture of this back end; the caller takes the first reference.
    virtual Texture* createTextureInternal() = 0;
    virtual void setDepthTestInternal(bool enable) = 0;
    virtual void drawFilledPolygonInternal(int count, const Float2* points) = 0;
    virtual IVec2<int> getRenderTargetSize() = 0;

protected:
    Vector<Float4> m_tintStack;
    // Pixel rectangles (x0, y0, x1, y1); the bottom entry is the whole render target.
    Vector<IVec4<int>> m_clipStack;
    bool m_clipEmpty = false;

private:
    // Hands the top clip to the back end, or an empty viewport when it has no area.
    void applyClip();
};

} // namespace qen
