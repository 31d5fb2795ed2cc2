// qen::Sprite: loading resource and glyph pixels on demand, dropping them again, and keeping one
// resized, optimised texture per requested size with its own expiry.
#include "core/rendering/qenSprite.h"

#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cstring>

namespace qen {

namespace {
// Pixels of resource and glyph sprites stay this long after the last load, in milliseconds.
constexpr int UnloadAfterMin = 5000;
constexpr int UnloadAfterMax = 6000;
// A texture stays this long after its last use.
constexpr int TextureExpiryMin = 25000;
constexpr int TextureExpiryMax = 30000;
} // namespace

// A sprite created while no System exists is never connected, so signalFreeCaches does not reach
// it and its caches go through its alarms or direct calls.
Sprite::Sprite() {
    if (internal::g_system)
        internal::g_system->signalFreeCaches.connect(this, &Sprite::slotFreeCaches);
}

Sprite::~Sprite() {
    // Null unless a resource or glyph sprite has been through load, which creates the alarm on
    // first use.
    if (m_unloadAlarm)
        m_unloadAlarm->cancel();
    m_textures.clear();
    m_image.free();
}

// Because the kind becomes KindPixels, load and unload both return at once from here on, so these
// pixels stay for the sprite's life. An image without planes gives size (0, 0) and still counts as
// loaded; getData checks the plane count and returns null for it.
void Sprite::takeImage() {
    m_kind = KindPixels;
    m_size = m_image.m_planeCount ? m_image.m_planeSize[0] : IVec2<int>();
    m_format = m_image.getImageFormat();
    m_hasMetaData = true;
    m_hasImageData = true;
}

SmartPointer<Sprite> Sprite::createFromImage(Image& image) {
    SmartPointer<Sprite> sprite(new Sprite());
    sprite->m_image = image;
    sprite->takeImage();
    return sprite;
}

SmartPointer<Sprite> Sprite::createFromImageSwap(Image& image) {
    SmartPointer<Sprite> sprite(new Sprite());
    sprite->m_image.swap(image);
    sprite->takeImage();
    return sprite;
}

SmartPointer<Sprite> Sprite::createFromExternal(int width, int height, FormatID format,
                                                const unsigned char* data) {
    SmartPointer<Sprite> sprite(new Sprite());
    Image& image = sprite->m_image;
    image.initialize(format, IVec2<int>(width, height));
    // The copy length is the sum over all planes, so the caller's buffer must hold at least that
    // many bytes. With null data nothing is copied.
    size_t bytes = 0;
    for (uint32_t plane = 0; plane < image.m_planeCount; ++plane)
        bytes += size_t(image.m_planeBytes[plane]);
    // The planes lie one after another in the image's buffer, as in the caller's.
    if (data && bytes)
        std::memcpy(image.m_planeData[0], data, bytes);
    sprite->takeImage();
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

// Pixels already in memory are returned without calling load, so this does not postpone the unload
// alarm. The pointer must not be kept: unload frees the image behind it.
const unsigned char* Sprite::getData() {
    if (!m_hasImageData)
        load();
    return m_hasImageData && m_image.m_planeCount ? m_image.m_planeData[0] : nullptr;
}

void Sprite::preloadData() {
    load();
}

// The two flags are set only at the very end, so a failed load leaves m_hasImageData false.
// Nothing resets m_loadFailed, which makes the first failure final.
void Sprite::load() {
    if ((m_kind != KindResource && m_kind != KindGlyph) || m_loadFailed)
        return;
    // One alarm serves every later load, so unload is connected to it just once.
    if (!m_unloadAlarm) {
        m_unloadAlarm = new Alarm();
        m_unloadAlarm->signalAlarm.connect(this, &Sprite::unload);
    }
    // Every load call moves the moment the pixels go further out.
    m_unloadAlarm->scheduleIn(UnloadAfterMin, UnloadAfterMax);
    if (m_hasImageData)
        return;

    System* system = internal::g_system;
    if (m_kind == KindResource) {
        const String path = system && system->resourceLocator
                                ? system->resourceLocator->locateResource(m_resourceName)
                                : String();
        if (!m_image.loadFrom(path.c_str())) {
            QEN_LOG_ERROR << "can not load image file: " << m_resourceName;
            // The alarm armed above may still fire; unload then finds no pixels and returns.
            m_loadFailed = true;
            return;
        }
    } else if (!system || !system->delegateGenerateGlyph.send(m_glyphSize, m_glyphCodePoint, m_image)) {
        QEN_LOG_INFO << "no glyph available for codepoint: " << m_glyphCodePoint;
        m_loadFailed = true;
        return;
    }

    // The smallest exact format first, then the owner's conversions.
    Image converted;
    // Each swap leaves the previous pixels in converted, which the next step reuses as its
    // destination. The steps therefore chain: the alpha conversion reads the already optimised
    // image.
    if (converted.optimizeLosslessForTextureFrom(m_image) == 1)
        m_image.swap(converted);
    if (m_intensityToAlpha && converted.convertIntensityToAlphaFrom(m_image) == 1)
        m_image.swap(converted);
    if (m_gammaCorrectAlpha)
        m_image.approxGammaCorrectAlpha();
    converted.free();

    // Read after the conversions, since they can change the format, and sourceFor creates resized
    // copies in m_format.
    m_size = m_image.m_planeCount ? m_image.m_planeSize[0] : IVec2<int>();
    m_format = m_image.getImageFormat();
    m_hasMetaData = true;
    m_hasImageData = true;
}

// The result refers either to m_image or to the caller's resized, so resized has to outlive it.
// For a 64x64 sprite, a request for 64x64 returns m_image itself, while 32x32 goes through the
// resizer.
const Image& Sprite::sourceFor(const IVec2<int>& size, Image& resized) const {
    if (size == m_size)
        return m_image;
    resized.initialize(m_format, size);
    // A picture the resizer cannot take (a format without a kernel, a size without pixels) is
    // handed over at its own size, for the renderer to scale, rather than as unwritten pixels.
    if (resized.m_planeCount == 0 || !resized.resizeFrom(m_image))
        return m_image;
    return resized;
}

// A hit needs neither pixels nor renderer, so a texture is still served after unload has dropped
// the pixels. The map holds the reference; the raw pointer returned does not keep the texture
// alive.
Texture* Sprite::getTexture(Renderer* renderer, const IVec2<int>& size) {
    Texture* texture = nullptr;
    auto found = m_textures.find(size);
    if (found != m_textures.end()) {
        texture = found->second.get();
    } else {
        load();
        if (!m_hasImageData || !renderer)
            return nullptr;
        SmartPointer<Texture> created(renderer->createTextureInternal());
        if (!created)
            return nullptr;
        m_textures[size] = created;
        // The size travels with the connection, so the expiry removes just this entry from the
        // map.
        created->m_expiryAlarm->signalAlarm.connectUserData(this, &Sprite::unloadTexture, size);

        Image resized;
        const Image& source = sourceFor(size, resized);
        Image optimized;
        if (m_lossyTextureOptimization && optimized.optimizeLossyForTextureFrom(source) != 0)
            created->uploadData(optimized);
        else
            created->uploadData(source);
        texture = created.get();
    }
    texture->m_expiryAlarm->scheduleIn(TextureExpiryMin, TextureExpiryMax);
    return texture;
}

// Asking counts as a use: the expiry starts again, which gives the caller time to follow up with
// getTexture.
bool Sprite::hasTexture(const IVec2<int>& size) {
    auto found = m_textures.find(size);
    if (found == m_textures.end())
        return false;
    found->second->m_expiryAlarm->scheduleIn(TextureExpiryMin, TextureExpiryMax);
    return true;
}

void Sprite::unloadTexture(IVec2<int>& size) {
    m_textures.erase(size);
}

void Sprite::unload() {
    if ((m_kind != KindResource && m_kind != KindGlyph) || !m_hasImageData)
        return;
    // Size and format stay known, so getSize and getFormat do not load again; getData and a
    // texture miss do.
    m_image.free();
    m_hasImageData = false;
    if (m_unloadAlarm)
        m_unloadAlarm->cancel();
}

// Sprites made from given pixels lose only their textures here, and getTexture rebuilds those from
// m_image.
void Sprite::slotFreeCaches() {
    unload();
    m_textures.clear();
}

} // namespace qen
