// qen::RendererOpenGL: construction, the state caches, and the draw operations of the OpenGL ES
// back end.
#include "glue-opengl/qenRendererOpenGL.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenSprite.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenSystem.h"
#include "glue-opengl/qenGLFunctions.h"
#include "glue-opengl/qenTextureOpenGL.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace qen {

namespace {

constexpr const ShaderDeclaration* Declarations[RendererOpenGL::ProgramCount] = {
    &ShaderCode::Color,
    &ShaderCode::ColorTexture,
    &ShaderCode::ColorTextureAlpha,
    &ShaderCode::TextureAlpha,
    &ShaderCode::Texture,
    &ShaderCode::Font,
    &ShaderCode::FontFade,
    &ShaderCode::FontAlpha,
    &ShaderCode::FontAlphaFade,
    &ShaderCode::ColorTextureYCbCr,
    &ShaderCode::TextureYCbCr,
    &ShaderCode::ColorTextureYV12,
    &ShaderCode::TextureYV12};

// The quad buffer: eight textured quads of 64 bytes, then the unit quad at byte 512.
constexpr int TexturedQuadBytes = 64;
constexpr int UnitQuadOffset = 512;
constexpr int QuadBufferBytes = 544;

// Above these a tint counts as full: 254/255 for blending rectangles, 254.5/255 (half an 8-bit
// step below 1) for textures, whose untinted program then gives the same bytes.
constexpr float RectOpaqueAlpha = 254.0f / 255.0f;
constexpr float TextureFullTint = 0.9980392f;

// A line shorter than this draws nothing.
constexpr float ShortestLine = 0.001f;

// Glyph quads share one index buffer of 16-bit indices: at most 16384 quads (65536 vertices) are
// drawn from one offset into a page's vertices. It grows 256 quads beyond each request.
constexpr unsigned IndicesPerQuad = 6;
constexpr unsigned MaxQuadsPerDraw = 16384;
constexpr unsigned MaxGlyphIndices = MaxQuadsPerDraw * IndicesPerQuad;
constexpr unsigned IndexGrowth = 256 * IndicesPerQuad;
constexpr size_t GlyphVertexBytes = 4 * sizeof(float);
constexpr size_t QuadVertexBytes = 4 * GlyphVertexBytes;
constexpr size_t QuadColorBytes = 4 * sizeof(uint32_t);

// Rounds half away from zero to a whole pixel.
float roundPixel(float value) {
    return std::round(value);
}

const char* const BGRAExtension = "GL_APPLE_texture_format_BGRA8888";

// Whether the space-separated list holds the name as a whole entry.
bool hasExtension(const char* list, std::string_view name) {
    std::string_view rest = list ? list : "";
    while (!rest.empty()) {
        const size_t end = rest.find(' ');
        if (rest.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// Texture coordinates (u, v) of the four vertices of every textured quad, in strip order; the
// positions are their images under the orientation.
constexpr float QuadCorners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

void orient(int orientation, float u, float v, float& x, float& y) {
    switch (orientation) {
    case 1:
        x = 1 - v, y = u;
        break;
    case 2:
        x = 1 - u, y = 1 - v;
        break;
    case 3:
        x = v, y = 1 - u;
        break;
    case 4:
        x = 1 - u, y = v;
        break;
    case 5:
        x = v, y = u;
        break;
    case 6:
        x = u, y = 1 - v;
        break;
    case 7:
        x = 1 - v, y = 1 - u;
        break;
    default:
        x = u, y = v;
        break;
    }
}

Theme* theme() {
    return internal::g_system ? internal::g_system->getTheme() : nullptr;
}

} // namespace

RendererOpenGL::RendererOpenGL() {
    GLint range[2] = {0, 0};
    GLint precision = 0;
    gl.GetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
    m_highFloatPrecision = precision;
    m_bgraSupported = hasExtension(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)), BGRAExtension);

    for (int program = 0; program < ProgramCount; ++program)
        m_programs[program] = new ShaderOpenGL(*Declarations[program]);
    for (int attribute = 0; attribute < AttributeCount; ++attribute)
        m_attributes[attribute].index = attribute;
    createTextIndicies(6);

    float quads[QuadBufferBytes / sizeof(float)];
    float* vertex = quads;
    for (int orientation = 0; orientation < 8; ++orientation) {
        for (const auto& corner : QuadCorners) {
            orient(orientation, corner[0], corner[1], vertex[0], vertex[1]);
            vertex[2] = corner[0];
            vertex[3] = corner[1];
            vertex += 4;
        }
    }
    for (const auto& corner : QuadCorners) {
        vertex[0] = corner[0];
        vertex[1] = corner[1];
        vertex += 2;
    }
    m_quadBuffer = new BufferOpenGL(GL_ARRAY_BUFFER, QuadBufferBytes, quads);
}

RendererOpenGL::~RendererOpenGL() = default;

void RendererOpenGL::createTextIndicies(unsigned count) {
    // Beyond one draw's worth the indices would no longer fit 16 bits; longer pages are drawn
    // in pieces.
    count = std::min(count, MaxGlyphIndices);
    if (m_glyphIndices.size() >= count)
        return;
    const size_t target = std::min(count - count % IndicesPerQuad + IndexGrowth, MaxGlyphIndices);
    m_glyphIndices.reserve(target);
    while (m_glyphIndices.size() < target) {
        // The first and fourth vertices of a glyph quad are opposite corners.
        const uint16_t b = uint16_t(m_glyphIndices.size() / IndicesPerQuad * 4);
        for (uint16_t index : {b, uint16_t(b + 3), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3), b})
            m_glyphIndices.push_back(index);
    }
    m_indexBuffer = new BufferOpenGL(
        GL_ELEMENT_ARRAY_BUFFER, unsigned(m_glyphIndices.size() * sizeof(uint16_t)), m_glyphIndices.data());
    // The new buffer left the binding point empty.
    m_boundElementBuffer = 0;
}

void RendererOpenGL::initTransform(const Float2& offset, const Float2& scale) {
    const float* p = m_pixelTransform;
    setConstant(AttributeTransform,
                Float4(scale.x * p[0], scale.y * p[1], p[0] * offset.x + p[2], p[1] * offset.y + p[3]));
}

// --- state caches ---

void RendererOpenGL::useProgram(Program program) {
    ShaderOpenGL* shader = m_programs[program].get();
    if (shader == m_programInUse && m_stateCaching)
        return;
    m_programInUse = shader;
    shader->activate();
}

void RendererOpenGL::setConstant(Attribute attribute, const Float4& value) {
    AttributeRecord& record = m_attributes[attribute];
    if (!record.constantValid || !m_stateCaching) {
        record.arrayEnabled = false;
        gl.DisableVertexAttribArray(GLuint(attribute));
    } else if (record.constant == value) {
        return;
    }
    record.constantValid = true;
    record.constant = value;
    gl.VertexAttrib4fv(GLuint(attribute), &value.x);
}

void RendererOpenGL::useArray(Attribute attribute) {
    AttributeRecord& record = m_attributes[attribute];
    if (record.arrayEnabled && m_stateCaching)
        return;
    record.arrayEnabled = true;
    record.constantValid = false;
    gl.EnableVertexAttribArray(GLuint(attribute));
}

void RendererOpenGL::setQuadPosition(int offset, int components) {
    useArray(AttributePosition);
    if (offset == m_positionOffset && m_stateCaching)
        return;
    m_positionOffset = offset;
    // The buffer is bound only while the pointer is set: client arrays need target 0.
    gl.BindBuffer(GL_ARRAY_BUFFER, m_quadBuffer->m_buffer);
    gl.VertexAttribPointer(AttributePosition, components, GL_FLOAT, GL_FALSE,
                           GLsizei(components * sizeof(float)),
                           reinterpret_cast<const void*>(intptr_t(offset)));
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    m_pageBufferBound = false;
}

void RendererOpenGL::setClientArray(Attribute attribute, int components, const float* data) {
    useArray(attribute);
    // Client memory is read only while no array buffer is bound. A page buffer deleted since
    // was unbound by the GL, and the unbinding here is then merely redundant.
    unbindPageBuffer();
    if (attribute == AttributePosition)
        m_positionOffset = -1;
    gl.VertexAttribPointer(GLuint(attribute), components, GL_FLOAT, GL_FALSE,
                           GLsizei(components * sizeof(float)), data);
}

void RendererOpenGL::unbindPageBuffer() {
    if (!m_pageBufferBound)
        return;
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    m_pageBufferBound = false;
}

void RendererOpenGL::setBlending(bool on) {
    if (on == m_blending && m_stateCaching)
        return;
    m_blending = on;
    if (on)
        gl.Enable(GL_BLEND);
    else
        gl.Disable(GL_BLEND);
}

void RendererOpenGL::restoreBlending() {
    // With the caches on, blending stays as the last draw left it and the next draw that blends
    // turns it on again; without them every opaque draw turns it back on at once.
    if (!m_stateCaching)
        setBlending(true);
}

void RendererOpenGL::bindTexture(unsigned unit, unsigned name, bool leaveActive) {
    const bool bound = unit < 4 && m_boundTextures[unit] == name && m_stateCaching;
    if (bound && (!leaveActive || unit == m_activeUnit))
        return;
    if (unit != m_activeUnit || !m_stateCaching) {
        m_activeUnit = unit;
        gl.ActiveTexture(GL_TEXTURE0 + unit);
    }
    if (bound)
        return;
    gl.BindTexture(GL_TEXTURE_2D, name);
    if (unit < 4)
        m_boundTextures[unit] = name;
}

void RendererOpenGL::forgetTextures(const unsigned* names, unsigned count) {
    // The GL unbinds a deleted name from every unit; a later texture may get the same name.
    for (unsigned& bound : m_boundTextures)
        for (unsigned i = 0; i < count; ++i)
            if (bound == names[i])
                bound = ~0u;
}

// --- frame operations ---

void RendererOpenGL::startInternal() {
    setDepthTestInternal(false);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_CULL_FACE);
    m_programInUse = nullptr;
    for (AttributeRecord& record : m_attributes) {
        record.constantValid = false;
        record.arrayEnabled = false;
    }
    m_viewportCache = IVec4<int>(-1, -1, -1, -1);
    m_positionOffset = -1;
    m_activeUnit = ~0u;
    for (unsigned& bound : m_boundTextures)
        bound = ~0u;
    m_blending = true;
    m_boundElementBuffer = ~0u;
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void RendererOpenGL::stopInternal() {
    // Other code drawing through the context finds blending as every draw of the frame left it
    // without the cache.
    setBlending(true);
    // The glyph buffers stay bound between text draws; other code gets the bindings empty.
    unbindPageBuffer();
    if (m_boundElementBuffer != 0 && m_boundElementBuffer != ~0u) {
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        m_boundElementBuffer = 0;
    }
    gl.UseProgram(0);
    for (GLuint attribute = 0; attribute < 8; ++attribute)
        gl.DisableVertexAttribArray(attribute);
}

void RendererOpenGL::flushInternal() {
    gl.Flush();
}

bool RendererOpenGL::isHighPrecisionInternal() {
    return m_highFloatPrecision > 19;
}

void RendererOpenGL::clearInternal(const Float4& color) {
    gl.ClearColor(color.x, color.y, color.z, color.w);
    if (internal::g_system && internal::g_system->depthBufferEnabled) {
        gl.ClearDepth(1.0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
}

void RendererOpenGL::setViewportInternal(const IVec4<int>& rect) {
    if (rect == m_viewportCache && m_stateCaching)
        return;
    m_viewportCache = rect;
    const int width = rect.z - rect.x;
    const int height = rect.w - rect.y;
    gl.Viewport(rect.x, getRenderTargetSize().y - rect.w, width, height);
    // The empty clip has no area to map onto; nothing draws through a zero viewport anyway.
    const float scaleX = width > 0 ? 2.0f / float(width) : 0.0f;
    const float scaleY = height > 0 ? -2.0f / float(height) : 0.0f;
    m_pixelTransform[0] = scaleX;
    m_pixelTransform[1] = scaleY;
    m_pixelTransform[2] = -float(rect.x) * scaleX - 1.0f;
    m_pixelTransform[3] = -float(rect.y) * scaleY + 1.0f;
}

void RendererOpenGL::setDepthTestInternal(bool enable) {
    if (enable && internal::g_system && internal::g_system->depthBufferEnabled) {
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthMask(GL_TRUE);
    } else {
        gl.Disable(GL_DEPTH_TEST);
        gl.DepthMask(GL_FALSE);
    }
}

IVec2<int> RendererOpenGL::getRenderTargetSize() {
    if (!internal::g_system)
        return IVec2<int>();
    return IVec2<int>(internal::g_system->getFramebufferWidth(), internal::g_system->getFramebufferHeight());
}

Texture* RendererOpenGL::createTextureInternal() {
    return new TextureOpenGL(this);
}

// --- drawing ---

void RendererOpenGL::drawRectInternal(const Rect& rect) {
    const Float4& tint = getColor();
    const bool opaque = tint.w > RectOpaqueAlpha;
    useProgram(ProgramColor);
    initTransform(rect.leftTop, rect.rightBottom - rect.leftTop);
    setConstant(AttributeColor, tint);
    setQuadPosition(UnitQuadOffset, 2);
    setBlending(!opaque);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    restoreBlending();
}

void RendererOpenGL::drawRectInternal(const Rect& rect, const Float4* cornerColors) {
    const Float4& tint = getColor();
    // The unit quad's vertices run left-top, left-bottom, right-top, right-bottom.
    const Float4 colors[4] = {cornerColors[0] * tint, cornerColors[2] * tint, cornerColors[1] * tint,
                              cornerColors[3] * tint};
    useProgram(ProgramColor);
    initTransform(rect.leftTop, rect.rightBottom - rect.leftTop);
    setClientArray(AttributeColor, 4, &colors[0].x);
    setQuadPosition(UnitQuadOffset, 2);
    setBlending(true);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void RendererOpenGL::drawTriangleInternal(const Float2& a, const Float2& b, const Float2& c) {
    const Float2 points[3] = {a, b, c};
    useProgram(ProgramColor);
    initTransform(Float2(0, 0), Float2(1, 1));
    setConstant(AttributeColor, getColor());
    setClientArray(AttributePosition, 2, &points[0].x);
    setBlending(true);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
}

void RendererOpenGL::drawAALineInternal(const Float2& p, const Float2& q) {
    const Float2 d = p - q;
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length < ShortestLine)
        return;
    const Theme* metrics = theme();
    const float width = 1.0f + float(metrics ? metrics->m_sizeA : 0) * 0.083333336f;
    const Float2 n(-d.y * 0.5f / length * width, d.x * 0.5f / length * width);

    // Coverage falls linearly from the centre line (the tint) to both edges (alpha 0).
    const Float4 centre = getColor();
    const Float4 edge(centre.x, centre.y, centre.z, 0.0f);
    const Float2 positions[12] = {p - n, p, q, p - n, q, q - n, p + n, p, q, p + n, q, q + n};
    const Float4 colors[12] = {edge, centre, centre, edge, centre, edge,
                               edge, centre, centre, edge, centre, edge};
    useProgram(ProgramColor);
    initTransform(Float2(0, 0), Float2(1, 1));
    setClientArray(AttributePosition, 2, &positions[0].x);
    setClientArray(AttributeColor, 4, &colors[0].x);
    setBlending(true);
    gl.DrawArrays(GL_TRIANGLES, 0, 12);
}

void RendererOpenGL::drawTextureInternal(Texture* texture, const Rect& dst, const Rect& src,
                                         int orientation) {
    // Only this renderer's textures are ours to bind; one whose renderer is gone, or that holds
    // no picture, would draw whatever the units hold.
    if (!texture || texture->m_renderer != this)
        return;
    TextureOpenGL* glTexture = static_cast<TextureOpenGL*>(texture);
    const Float4& tint = getColor();
    const bool full = tint.w > TextureFullTint;
    const bool opaque = full && texture->m_opaque;
    const bool white =
        full && tint.x > TextureFullTint && tint.y > TextureFullTint && tint.z > TextureFullTint;
    if (!glTexture->activate())
        return;

    switch (texture->m_format) {
    case 501:
    case 502:
        useProgram(white ? ProgramTextureYV12 : ProgramColorTextureYV12);
        break;
    case 205:
        useProgram(white ? ProgramTextureAlpha : ProgramColorTextureAlpha);
        break;
    case 500:
        useProgram(white ? ProgramTextureYCbCr : ProgramColorTextureYCbCr);
        break;
    default:
        useProgram(white ? ProgramTexture : ProgramColorTexture);
        break;
    }
    initTransform(dst.leftTop, dst.rightBottom - dst.leftTop);
    if (!white)
        setConstant(AttributeColor, tint);
    const Float2 srcSize = src.rightBottom - src.leftTop;
    setConstant(AttributeSourceTransform, Float4(srcSize.x, srcSize.y, src.leftTop.x, src.leftTop.y));
    setQuadPosition(TexturedQuadBytes * (orientation & 7), 4);
    setBlending(!opaque);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    restoreBlending();
}

BufferOpenGL* RendererOpenGL::pageBuffer(TextActor::Page& page) {
    if (BufferOpenGL* cached = dynamic_cast<BufferOpenGL*>(page.rendererCache.get()))
        return cached;
    // The vertices (x, y, u, v), then one packed colour per vertex when the page has colours.
    const size_t vertexBytes = page.vertices.size() * GlyphVertexBytes;
    const size_t colorBytes = page.colors.size() * sizeof(uint32_t);
    Vector<unsigned char> bytes(vertexBytes + colorBytes);
    std::copy_n(reinterpret_cast<const unsigned char*>(page.vertices.data()), vertexBytes, bytes.data());
    if (colorBytes)
        std::copy_n(reinterpret_cast<const unsigned char*>(page.colors.data()), colorBytes,
                    bytes.data() + vertexBytes);
    BufferOpenGL* buffer = new BufferOpenGL(GL_ARRAY_BUFFER, unsigned(bytes.size()), bytes.data());
    page.rendererCache = buffer;
    return buffer;
}

void RendererOpenGL::drawTextActorInternal(TextActor* actor) {
    if (!actor || actor->getText().empty())
        return;
    actor->update();
    const bool fading = actor->m_fading;
    float fadingValues[4] = {0, 0, 0, 0};
    if (fading) {
        const float f = actor->m_fadeWidth;
        fadingValues[0] = 1 - actor->m_clipLeft / f;
        fadingValues[1] = 1 + actor->m_clipRight / f;
        fadingValues[2] = 1 / f;
        fadingValues[3] = -1 / f;
    }
    setConstant(AttributeColor, getColor());
    // Glyph coverage is alpha: an opaque rectangle before may have left blending off.
    setBlending(true);

    for (TextActor::Line& line : actor->m_lines) {
        if (!line.drawn || !line.visible)
            continue;
        const Float2 origin(roundPixel(actor->m_offset.x + line.x), roundPixel(actor->m_offset.y + line.y));
        if (!std::isfinite(origin.x) || !std::isfinite(origin.y))
            continue;
        for (auto& [sprite, page] : line.pages) {
            if (page.vertices.empty() || !sprite)
                continue;
            // A page whose picture did not load is left out; the rest of the line draws.
            Texture* texture = sprite->getTexture(this, sprite->getSize());
            if (!texture || texture->m_renderer != this)
                continue;
            const bool alpha = texture->m_format == 205;
            const Program program = fading ? (alpha ? ProgramFontAlphaFade : ProgramFontFade)
                                           : (alpha ? ProgramFontAlpha : ProgramFont);
            useProgram(program);
            if (fading)
                m_programInUse->uniform4fv("uFading", 1, fadingValues);
            if (!static_cast<TextureOpenGL*>(texture)->activate())
                continue;
            initTransform(origin, Float2(1, 1));
            if (fading)
                m_programInUse->uniform1f("uOffset", origin.x);
            drawPage(page, *pageBuffer(page));
        }
    }
}

void RendererOpenGL::drawPage(const TextActor::Page& page, const BufferOpenGL& buffer) {
    const size_t quads = page.vertices.size() / 4;
    const bool colored = !page.colors.empty();
    const size_t colorStart = page.vertices.size() * GlyphVertexBytes;
    if (!colored)
        setConstant(AttributeSecondColor, Float4(1, 1, 1, 1));
    useArray(AttributePosition);
    if (colored)
        useArray(AttributeSecondColor);
    m_positionOffset = -1;
    // It stays bound until a draw from client memory needs the binding empty.
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer.m_buffer);
    m_pageBufferBound = true;
    // Pages of more than 16384 quads go in pieces, each from its own offset into the vertices.
    for (size_t first = 0; first < quads; first += MaxQuadsPerDraw) {
        const size_t count = std::min<size_t>(quads - first, MaxQuadsPerDraw);
        const unsigned indices = unsigned(count * IndicesPerQuad);
        createTextIndicies(indices);
        // The index buffer stays bound for the draws that follow; a grown one is bound anew.
        if (m_boundElementBuffer != m_indexBuffer->m_buffer || !m_stateCaching) {
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer->m_buffer);
            m_boundElementBuffer = m_indexBuffer->m_buffer;
        }
        gl.VertexAttribPointer(AttributePosition, 4, GL_FLOAT, GL_FALSE, GLsizei(GlyphVertexBytes),
                               reinterpret_cast<const void*>(uintptr_t(first * QuadVertexBytes)));
        if (colored)
            gl.VertexAttribPointer(
                AttributeSecondColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4,
                reinterpret_cast<const void*>(uintptr_t(colorStart + first * QuadColorBytes)));
        gl.DrawElements(GL_TRIANGLES, GLsizei(indices), GL_UNSIGNED_SHORT, nullptr);
    }
}

void RendererOpenGL::drawFilledPolygonInternal(int, const Float2*) {}

} // namespace qen
