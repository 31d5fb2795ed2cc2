// qen::TextureOpenGL: a picture of the OpenGL ES back end in one GL texture per plane (one for
// packed formats, two for luma with interleaved chroma, three for planar YUV). Made only by
// qen::RendererOpenGL::createTextureInternal. Main thread, with the context current.
#pragma once

#include "core/rendering/qenTexture.h"
#include "core/types/qenWeakPointer.h"

namespace qen {

class RendererOpenGL;

class TextureOpenGL : public Texture {
    QEN_OBJECT(TextureOpenGL)
public:
    explicit TextureOpenGL(RendererOpenGL* renderer);
    // Deletes the GL textures when there are any.
    ~TextureOpenGL() override;
    TextureOpenGL(const TextureOpenGL&) = delete;
    TextureOpenGL& operator=(const TextureOpenGL&) = delete;

    // Uploads the image's planes. Formats the GL cannot take log "unsupported input format F for
    // texture upload" (one plane) or "unsupported multiplanar input format for texture", and an
    // upload the GL refuses (too large, out of memory) logs "texture upload failed, format F,
    // W×H, gl error E"; each leaves the texture invalid.
    void uploadData(const Image& image) override;
    // Binds the planes to texture units 0 onwards, applying the sampling flags when they changed
    // and making mipmaps once after an upload that needs them. Binds nothing and returns false
    // while the texture is invalid or its renderer is gone.
    bool activate();

    // The flags last applied to the GL sampling parameters; -1 after the GL textures were
    // (re)created, so the first binding always applies them.
    int m_appliedFlags = -1;
    unsigned m_planeCount = 0;
    unsigned m_textureNames[4] = {};
    bool m_mipmapsMade = false;

private:
    // Uploads the planes of a supported image into the GL textures; false, with the line that
    // says why, otherwise.
    bool uploadPlanes(const Image& image, RendererOpenGL& renderer);
    // Replaces the GL textures with `count` new ones, clamped to the edge.
    void recreate(unsigned count, RendererOpenGL& renderer);
    void deleteTextures();

    WeakPointer<RendererOpenGL> m_owner;
};

} // namespace qen
