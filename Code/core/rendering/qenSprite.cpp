// qen::Sprite: pixels given at creation, resource and glyph pixels loaded on demand, and one
// texture per requested size.
#include "core/rendering/qenSprite.h"

#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cstring>

namespace qen {

Sprite::Sprite() {
    if (internal::g_system)
        internal::g_system->signalFreeCaches.connect(this, &Sprite::slotFreeCaches);
}

Sprite::~Sprite() = default;

SmartPointer<Sprite> Sprite::createFromImageSwap(Image& image) {
    SmartPointer<Sprite> sprite(new Sprite());
    sprite->m_kind = KindPixels;
    sprite->m_image.swap(image);
    sprite->m_size = sprite->m_image.m_planeCount ? sprite->m_image.m_planeSize[0] : IVec2<int>();
    sprite->m_format = sprite->m_image.getImageFormat();
    sprite->m_hasMetaData = true;
    sprite->m_hasImageData = true;
    return sprite;
}

SmartPointer<Sprite> Sprite::createFromExternal(int width, int height, FormatID format,
                                                const unsigned char* data) {
    SmartPointer<Sprite> sprite(new Sprite());
    sprite->m_kind = KindPixels;
    Image& image = sprite->m_image;
    image.initialize(format, {width, height});
    // The planes lie back to back in the image's buffer, as they do in `data`.
    size_t bytes = 0;
    for (uint32_t plane = 0; plane < image.m_planeCount; ++plane)
        bytes += size_t(image.m_planeBytes[plane]);
    if (data && bytes)
        std::memcpy(image.m_planeData[0], data, bytes);
    sprite->m_size = {width, height};
    sprite->m_format = format;
    sprite->m_hasMetaData = true;
    sprite->m_hasImageData = true;
    return sprite;
}

SmartPointer<Sprite> Sprite::createFromResource(const char* name) {
    SmartPointer<Sprite> sprite(new Sprite());
    sprite->m_kind = KindResource;
    sprite->m_resourceName = name ? name : "";
    return sprite;
}

SmartPointer<Sprite> Sprite::createFromGlyph(const IVec2<unsigned>& cellSize, unsigned codePoint) {
    SmartPointer<Sprite> sprite(new Sprite());
    sprite->m_kind = KindGlyph;
    sprite->m_glyphSize = cellSize;
    sprite->m_glyphCodePoint = codePoint;
    return sprite;
}

void Sprite::preloadData() {
    load();
}

const IVec2<int>& Sprite::getSize() {
    if (!m_hasMetaData)
        load();
    return m_size;
}

FormatID Sprite::getFormat() {
    if (!m_hasMetaData)
        load();
    return m_format;
}

const unsigned char* Sprite::getData() {
    if (!m_hasImageData)
        load();
    return m_hasImageData && m_image.m_planeCount ? m_image.m_planeData[0] : nullptr;
}

void Sprite::load() {
    if ((m_kind != KindResource && m_kind != KindGlyph) || m_loadFailed || m_hasImageData)
        return;
    if (m_kind == KindResource) {
        // Decoding image files arrives with the PNG loader; until then every resource load fails
        // once, naming the resource.
        QEN_LOG_WARNING << "can not load image file: " << m_resourceName;
        m_loadFailed = true;
        return;
    }
    System* system = internal::g_system;
    if (!system || !system->delegateGenerateGlyph.send(m_glyphSize, m_glyphCodePoint, m_image)) {
        QEN_LOG_INFO << "no glyph available for codepoint: " << m_glyphCodePoint;
        m_loadFailed = true;
        return;
    }
    m_size = m_image.m_planeCount ? m_image.m_planeSize[0] : IVec2<int>();
    m_format = m_image.getImageFormat();
    m_hasMetaData = true;
    m_hasImageData = true;
}

Texture* Sprite::getTexture(Renderer* renderer, const IVec2<int>& size) {
    auto found = m_textures.find(size);
    if (found != m_textures.end())
        return found->second.get();
    load();
    if (!m_hasImageData || !renderer)
        return nullptr;
    SmartPointer<Texture> texture(renderer->createTextureInternal());
    if (!texture)
        return nullptr;
    m_textures[size] = texture;
    // Resizing to the requested size arrives with the image operations; until then every size
    // gets the sprite's own pixels, which the renderer scales when it draws them.
    texture->uploadData(m_image);
    return texture.get();
}

void Sprite::unload() {
    if ((m_kind != KindResource && m_kind != KindGlyph) || !m_hasImageData)
        return;
    m_image.free();
    m_hasImageData = false;
}

void Sprite::slotFreeCaches() {
    unload();
    m_textures.clear();
}

} // namespace qen
