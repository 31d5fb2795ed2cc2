// qen::RendererOpenGL: the OpenGL ES 2.0 back end of qen::Renderer. It draws with thirteen small
// programs (qenShaderCode.h), one static buffer of quads, and vertex attributes held constant
// wherever a value is the same for a whole draw; it caches the program, the viewport, the
// constant attributes, the position source, the bound textures and the blending so that
// repeated draws issue few state changes. Created once, on the main thread, with the context current.
#pragma once

#include "core/rendering/qenRenderer.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenContainers.h"
#include "core/types/qenSmartPointer.h"
#include "glue-opengl/qenBufferOpenGL.h"
#include "glue-opengl/qenShaderOpenGL.h"

#include <cstdint>

namespace qen {

class TextureOpenGL;

class RendererOpenGL : public Renderer {
    QEN_OBJECT(RendererOpenGL)
public:
    // The programs, in the order of their declarations.
    enum Program {
        ProgramColor,
        ProgramColorTexture,
        ProgramColorTextureAlpha,
        ProgramTextureAlpha,
        ProgramTexture,
        ProgramFont,
        ProgramFontFade,
        ProgramFontAlpha,
        ProgramFontAlphaFade,
        ProgramColorTextureYCbCr,
        ProgramTextureYCbCr,
        ProgramColorTextureYV12,
        ProgramTextureYV12,
        ProgramCount
    };
    // The fixed locations of the vertex attributes in every program.
    enum Attribute {
        AttributePosition,
        AttributeColor,
        AttributeSecondColor,
        AttributeTransform,
        AttributeSourceTransform,
        AttributeCount
    };

    // Needs a current context: reads the fragment stage's high float precision and the
    // extensions, builds the programs and uploads the quad buffer.
    RendererOpenGL();
    ~RendererOpenGL() override;
    RendererOpenGL(const RendererOpenGL&) = delete;
    RendererOpenGL& operator=(const RendererOpenGL&) = delete;

    // Makes the glyph index buffer hold at least `count` indices (at most 16384 quads' worth),
    // growing it 256 quads beyond the request.
    void createTextIndicies(unsigned count);
    // Sets a_transform so that a_position.xy * scale + offset lands in framebuffer pixels.
    void initTransform(const Float2& offset, const Float2& scale);

    // The operations of qen::Renderer.
    void startInternal() override;
    void stopInternal() override;
    void flushInternal() override;
    bool isHighPrecisionInternal() override;
    void clearInternal(const Float4& color) override;
    void setViewportInternal(const IVec4<int>& rect) override;
    void drawTextureInternal(Texture* texture, const Rect& dst, const Rect& src, int orientation) override;
    // Draws the glyph quads of the actor's drawn, visible lines: one indexed draw per page of a
    // line (per 16384 quads), from a vertex buffer built once per page and kept in the page.
    // A page whose sprite yields no texture is left out.
    void drawTextActorInternal(TextActor* actor) override;
    void drawRectInternal(const Rect& rect) override;
    void drawRectInternal(const Rect& rect, const Float4* cornerColors) override;
    void drawAALineInternal(const Float2& from, const Float2& to) override;
    void drawTriangleInternal(const Float2& a, const Float2& b, const Float2& c) override;
    Texture* createTextureInternal() override;
    void setDepthTestInternal(bool enable) override;
    // The OpenGL ES back end fills no polygons.
    void drawFilledPolygonInternal(int count, const Float2* points) override;
    IVec2<int> getRenderTargetSize() override;

    // For the textures of this renderer: binds a texture name to a unit, skipping what the GL
    // already has; with leaveActive the unit is also the active one afterwards, for parameter
    // changes. forgetTextures drops deleted names, so a reused name is bound again.
    void bindTexture(unsigned unit, unsigned name, bool leaveActive = false);
    void forgetTextures(const unsigned* names, unsigned count);
    bool isBGRASupported() const { return m_bgraSupported; }

    struct AttributeRecord {
        int index = 0;
        bool constantValid = false;
        Float4 constant;
        bool arrayEnabled = false;
    };

    // The clip rectangle last handed to setViewportInternal; (-1, -1, -1, -1) after a start.
    IVec4<int> m_viewportCache{-1, -1, -1, -1};
    SmartPointer<ShaderOpenGL> m_programs[ProgramCount];
    ShaderOpenGL* m_programInUse = nullptr;
    AttributeRecord m_attributes[AttributeCount];
    Vector<uint16_t> m_glyphIndices;
    SmartPointer<BufferOpenGL> m_indexBuffer;
    // Eight textured quads (x, y, u, v per vertex), one per orientation, then the unit quad (x, y).
    SmartPointer<BufferOpenGL> m_quadBuffer;
    // Maps framebuffer pixels to clip space for the current viewport: scale x, y, offset x, y.
    float m_pixelTransform[4] = {1, 1, 0, 0};
    bool m_bgraSupported = false;
    // Precision bits of high-precision floats in the fragment stage.
    int m_highFloatPrecision = 0;
    // False sends every state change whether or not the GL already has it (for measuring what
    // the caches save); true in normal use.
    bool m_stateCaching = true;

private:
    void useProgram(Program program);
    void setConstant(Attribute attribute, const Float4& value);
    void useArray(Attribute attribute);
    // Points a_position at the quad buffer: `components` floats per vertex from byte `offset`.
    void setQuadPosition(int offset, int components);
    // Points an attribute at client memory of `components` floats per vertex.
    void setClientArray(Attribute attribute, int components, const float* data);
    // The page's vertex buffer, built into its renderer cache on first use.
    BufferOpenGL* pageBuffer(TextActor::Page& page);
    // Points the attributes at the page's buffer and draws its quads.
    void drawPage(const TextActor::Page& page, const BufferOpenGL& buffer);
    // Empties the array-buffer binding when a page buffer may still hold it.
    void unbindPageBuffer();
    // Blending as a draw needs it; restoreBlending after the draw.
    void setBlending(bool on);
    void restoreBlending();

    // Where a_position reads from: a byte offset into the quad buffer, or -1 for client memory
    // or unknown.
    int m_positionOffset = -1;
    // Whether the GL blends; on after every start.
    bool m_blending = true;
    // The active texture unit and the names bound to units 0 to 3; ~0 for unknown.
    unsigned m_activeUnit = ~0u;
    unsigned m_boundTextures[4] = {~0u, ~0u, ~0u, ~0u};
    // The element-array buffer bound; ~0u for unknown.
    unsigned m_boundElementBuffer = ~0u;
    // Whether the last text draw left a page buffer bound to the array binding.
    bool m_pageBufferBound = false;
};

} // namespace qen
