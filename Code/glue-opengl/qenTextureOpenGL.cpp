// qen::TextureOpenGL: uploading an image's planes into GL textures and binding them for drawing.
#include "glue-opengl/qenTextureOpenGL.h"

#include "core/media/qenImage.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "glue-opengl/qenGLFunctions.h"
#include "glue-opengl/qenRendererOpenGL.h"

#include <iomanip>

namespace qen {

namespace {

constexpr FormatID RGB8 = 203;
constexpr FormatID RGBA8 = 204;
constexpr FormatID BGRA8 = 209;
constexpr FormatID BGR8 = 210;

// How one plane reaches the GL.
struct PixelTransfer {
    GLint internalFormat;
    GLenum format;
    GLenum type;
};

// The transfer of a single-plane format, or false for one the GL cannot take. BGRA8 without the
// extension and BGR8 are converted first (convertedTo names the format).
bool singlePlaneTransfer(FormatID format, bool bgraSupported, PixelTransfer& transfer,
                         FormatID& convertedTo) {
    convertedTo = 0;
    switch (format) {
    case 102: // one unsigned 8-bit channel
    case 201: // L8
    case 205: // A8: the alpha programs read its red channel as coverage
        transfer = {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE};
        return true;
    case 122: // two unsigned 8-bit channels
    case 202: // LA8
        transfer = {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
        return true;
    case 142: // three unsigned 8-bit channels
    case RGB8:
        transfer = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};
        return true;
    case 162: // four unsigned 8-bit channels
    case RGBA8:
        transfer = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE};
        return true;
    case 206: // RGB565
        transfer = {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        return true;
    case 207: // RGBA4
        transfer = {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
        return true;
    case 208: // RGBA5551
        transfer = {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
        return true;
    case BGRA8:
        if (bgraSupported) {
            transfer = {GL_RGBA, GL_BGRA_EXT, GL_UNSIGNED_BYTE};
        } else {
            transfer = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE};
            convertedTo = RGBA8;
        }
        return true;
    case BGR8:
        transfer = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};
        convertedTo = RGB8;
        return true;
    default:
        return false;
    }
}

// An error left by earlier code must not be blamed on this upload; the bound keeps a GL that
// answers every call with an error from holding the loop.
void clearPendingErrors() {
    for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace

TextureOpenGL::TextureOpenGL(RendererOpenGL* renderer)
    : Texture(renderer)
    , m_owner(renderer) {}

TextureOpenGL::~TextureOpenGL() {
    deleteTextures();
}

void TextureOpenGL::deleteTextures() {
    if (!m_planeCount)
        return;
    gl.DeleteTextures(GLsizei(m_planeCount), m_textureNames);
    if (RendererOpenGL* renderer = m_owner.get())
        renderer->forgetTextures(m_textureNames, m_planeCount);
    for (unsigned& name : m_textureNames)
        name = 0;
    m_planeCount = 0;
}

void TextureOpenGL::recreate(unsigned count, RendererOpenGL& renderer) {
    deleteTextures();
    gl.GenTextures(GLsizei(count), m_textureNames);
    m_planeCount = count;
    for (unsigned plane = 0; plane < count; ++plane) {
        renderer.bindTexture(0, m_textureNames[plane], true);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    m_appliedFlags = -1;
}

void TextureOpenGL::uploadData(const Image& image) {
    m_valid = false;
    RendererOpenGL* renderer = m_owner.get();
    if (!renderer) {
        QEN_LOG_ERROR << "texture upload without its renderer";
        return;
    }
    if (image.m_planeCount != m_planeCount)
        recreate(image.m_planeCount, *renderer);
    m_mipmapsMade = false;
    m_width = image.m_planeSize[0].x;
    m_height = image.m_planeSize[0].y;
    m_format = image.getImageFormat();
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!uploadPlanes(image, *renderer))
        return;
    if (internal::g_system)
        m_timeStamp = internal::g_system->frameTime.load();
    m_valid = true;
}

bool TextureOpenGL::uploadPlanes(const Image& image, RendererOpenGL& renderer) {
    clearPendingErrors();
    // Uploads one plane into texture `index`; false, with a line, when the GL refused it.
    const auto upload = [&](unsigned index, const PixelTransfer& transfer, const IVec2<int>& size,
                            const unsigned char* pixels) {
        renderer.bindTexture(0, m_textureNames[index], true);
        gl.TexImage2D(GL_TEXTURE_2D, 0, transfer.internalFormat, size.x, size.y, 0, transfer.format,
                      transfer.type, pixels);
        const GLenum error = gl.GetError();
        if (error == GL_NO_ERROR)
            return true;
        QEN_LOG_ERROR << "texture upload failed, format " << m_format << ", " << m_width << "×" << m_height
                      << ", gl error 0x" << std::hex << std::setw(4) << std::setfill('0') << error;
        return false;
    };

    if (image.m_planeCount <= 1) {
        PixelTransfer transfer;
        FormatID convertedTo = 0;
        if (!singlePlaneTransfer(m_format, renderer.isBGRASupported(), transfer, convertedTo)) {
            QEN_LOG_ERROR << "unsupported input format " << m_format << " for texture upload";
            return false;
        }
        if (image.m_planeCount == 0) {
            QEN_LOG_ERROR << "texture upload of an image without pixels, format " << m_format;
            return false;
        }
        if (!convertedTo)
            return upload(0, transfer, image.m_planeSize[0], image.m_planeData[0]);
        Image converted(convertedTo, image.m_planeSize[0]);
        if (!converted.convertFrom(image))
            return false; // the conversion has said why
        return upload(0, transfer, converted.m_planeSize[0], converted.m_planeData[0]);
    }

    const PixelTransfer luminance = {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE};
    const PixelTransfer luminanceAlpha = {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE};
    const IVec2<int> size(m_width, m_height);
    const IVec2<int> half(m_width >> 1, m_height >> 1);
    switch (m_format) {
    case 500: // luma, then Cb and Cr interleaved
        return image.m_planeCount == 2 && upload(0, luminance, size, image.m_planeData[0]) &&
               upload(1, luminanceAlpha, half, image.m_planeData[1]);
    case 501: // luma, Cb, Cr
    case 502: // luma, Cr, Cb: the second texture always holds Cb and the third Cr
    {
        if (image.m_planeCount != 3)
            break;
        const unsigned cb = m_format == 501 ? 1 : 2;
        return upload(0, luminance, size, image.m_planeData[0]) &&
               upload(1, luminance, half, image.m_planeData[cb]) &&
               upload(2, luminance, half, image.m_planeData[3 - cb]);
    }
    default:
        break;
    }
    QEN_LOG_ERROR << "unsupported multiplanar input format for texture";
    return false;
}

bool TextureOpenGL::activate() {
    RendererOpenGL* renderer = m_owner.get();
    if (!m_valid || !renderer)
        return false;
    const int previousFlags = m_appliedFlags;
    m_appliedFlags = m_flags;
    const bool mipmapped = (m_flags & (4 | 8)) != 0;
    const bool makeMipmaps = mipmapped && !m_mipmapsMade;
    if (makeMipmaps)
        m_mipmapsMade = true;
    const bool setSampling = m_flags != previousFlags;
    const GLint texels = (m_flags & 2) ? GL_LINEAR : GL_NEAREST;
    GLint minification = texels;
    if (m_flags & 8)
        minification = (m_flags & 2) ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    else if (m_flags & 4)
        minification = (m_flags & 2) ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;

    for (unsigned plane = 0; plane < m_planeCount; ++plane) {
        renderer->bindTexture(plane, m_textureNames[plane], setSampling || makeMipmaps);
        if (setSampling) {
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, texels);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minification);
        }
        if (makeMipmaps)
            gl.GenerateMipmap(GL_TEXTURE_2D);
    }
    return true;
}

} // namespace qen
