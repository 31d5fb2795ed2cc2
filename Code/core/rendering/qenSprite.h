// qen::Sprite: a picture that the user interface draws at one or more pixel sizes (an image
// resource, a glyph drawn by the platform, pixels given by the caller). Resource and glyph pixels
// are loaded when first needed and dropped 5 to 6 s after the last load; each requested size gets
// its own renderer texture, resized and optimised for it, which goes 25 to 30 s after its last
// use. The System caches sprites by resource name and by glyph.
#pragma once

#include "core/media/qenImage.h"
#include "core/rendering/qenTexture.h"
#include "core/system/qenAlarm.h"
#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

namespace qen {

class Renderer;

class Sprite : public Object {
    QEN_OBJECT(Sprite)
public:
    // A sprite of a copy of the image's pixels, kept for the sprite's life.
    static SmartPointer<Sprite> createFromImage(Image& image);
    // The same, taking the pixels over: `image` is left with the sprite's former empty image.
    static SmartPointer<Sprite> createFromImageSwap(Image& image);
    // A sprite of that format and size whose planes are copied, one after another, from `data`.
    static SmartPointer<Sprite> createFromExternal(int width, int height, FormatID format,
                                                   const unsigned char* data);
    // A sprite of the named image resource (a null name gives an empty name); nothing is loaded yet.
    static SmartPointer<Sprite> createFromResource(const char* name);
    // A sprite of one code point drawn by the System's glyph generator into a cell of that
    // size; nothing is drawn yet.
    static SmartPointer<Sprite> createFromGlyph(const IVec2<unsigned>& cellSize, unsigned codePoint);

    // Cancels the unload alarm; the textures and pixels go with the sprite.
    ~Sprite() override;

    // The size of the sprite's own image, loading when it is not known; (0, 0) when loading failed.
    const IVec2<int>& getSize();
    // The format of the sprite's own image, loading when it is not known.
    FormatID getFormat();
    // The pixels of plane 0, loading when they are not in memory; null when loading failed.
    const unsigned char* getData();
    // Whether the pixels are in memory; loads nothing.
    bool hasImageData() const { return m_hasImageData; }
    // Whether width, height and format are known; loads nothing.
    bool hasMetaData() const { return m_hasMetaData; }
    // Whether a load failed; a failed sprite never tries again.
    bool hasLoadFailed() const { return m_loadFailed; }
    // Loads the pixels now.
    void preloadData();

    // The texture of that pixel size, created through the renderer and uploaded on a miss: the
    // sprite's own image at its own size, else a resized copy, in the smallest nearly exact
    // format while lossy optimisation is on. Null when the pixels cannot be loaded. Every call
    // re-arms the texture's expiry (25 to 30 s).
    Texture* getTexture(Renderer* renderer, const IVec2<int>& size);
    // Whether a texture of that size exists; re-arms its expiry when it does. Creates nothing.
    bool hasTexture(const IVec2<int>& size);
    // Forgets the texture of that size (it dies unless held elsewhere); its expiry alarm calls it.
    void unloadTexture(IVec2<int>& size);

    // Drops the pixels of a resource or glyph sprite; its meta data stays.
    void unload();
    // Drops the pixels (as unload) and every texture.
    void slotFreeCaches();

    // Set by the owner right after creation; they act when the pixels are loaded (the last two)
    // or when a texture is made (the first).
    bool m_lossyTextureOptimization = true;
    bool m_intensityToAlpha = false;
    bool m_gammaCorrectAlpha = false;

private:
    // What the pixels come from.
    enum Kind : int { KindNone = 0, KindPixels = 1, KindResource = 2, KindGlyph = 3 };

    struct SizeOrder {
        bool operator()(const IVec2<int>& a, const IVec2<int>& b) const {
            return a.x != b.x ? a.x < b.x : a.y < b.y;
        }
    };

    Sprite();
    // A kind 1 sprite around the image now in m_image.
    void takeImage();
    void load();
    // The picture uploaded for a size: the own image, or a resized copy in `resized`.
    const Image& sourceFor(const IVec2<int>& size, Image& resized) const;

    int m_kind = KindNone;
    unsigned m_glyphCodePoint = 0;
    IVec2<unsigned> m_glyphSize;
    String m_resourceName;
    bool m_hasMetaData = false;
    IVec2<int> m_size; // width, height of the sprite's own image
    FormatID m_format = 0;
    bool m_hasImageData = false;
    Image m_image;
    bool m_loadFailed = false;
    Map<IVec2<int>, SmartPointer<Texture>, SizeOrder> m_textures;
    // Created by the first load of a resource or glyph sprite.
    SmartPointer<Alarm> m_unloadAlarm;
};

} // namespace qen
