// qen::Sprite: a picture that the user interface draws at one or more pixel sizes (pixels given
// at creation, an image resource, a glyph drawn by the platform), loaded when first needed, with
// one renderer texture per requested size. The System caches sprites by resource name and glyph.
#pragma once

#include "core/media/qenImage.h"
#include "core/rendering/qenTexture.h"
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
    // A sprite that takes the image's pixels over by swapping: `image` is left with the sprite's
    // former empty image. The pixels stay in memory for the sprite's life.
    static SmartPointer<Sprite> createFromImageSwap(Image& image);
    // A sprite whose image of that format and size is filled by copying, from `data`, as many
    // bytes as all its planes hold together (planes one after another); the caller vouches that
    // `data` holds them. A null `data` leaves the pixels undefined.
    static SmartPointer<Sprite> createFromExternal(int width, int height, FormatID format,
                                                   const unsigned char* data);
    // A sprite of the named image resource (a null name gives an empty name); nothing is loaded yet.
    static SmartPointer<Sprite> createFromResource(const char* name);
    // A sprite of one code point drawn by the System's glyph generator into a cell of that
    // size; nothing is drawn yet.
    static SmartPointer<Sprite> createFromGlyph(const IVec2<unsigned>& cellSize, unsigned codePoint);

    ~Sprite() override;

    // Whether the pixels are in memory; loads nothing.
    bool hasImageData() const { return m_hasImageData; }
    // Whether width, height and format are known; loads nothing.
    bool hasMetaData() const { return m_hasMetaData; }
    // Whether a load failed; a failed sprite never tries again.
    bool hasLoadFailed() const { return m_loadFailed; }
    // Loads the pixels now.
    void preloadData();
    // Width and height of the sprite's own image, loading it first when they are not known;
    // (0, 0) after a failed load.
    const IVec2<int>& getSize();
    // The format of the sprite's own image, loading it first when it is not known.
    FormatID getFormat();
    // The pixels of plane 0, loading them first when they are not in memory; null when there
    // are none (a failed load).
    const unsigned char* getData();
    // The texture of that pixel size, created through the renderer and uploaded on a miss;
    // null when the pixels cannot be loaded.
    Texture* getTexture(Renderer* renderer, const IVec2<int>& size);

    // Drops the pixels of a resource or glyph sprite; its meta data stays.
    void unload();
    // Drops the pixels (as unload) and every texture.
    void slotFreeCaches();

private:
    // What the pixels come from.
    enum Kind : int { KindNone = 0, KindPixels = 1, KindResource = 2, KindGlyph = 3 };

    struct SizeOrder {
        bool operator()(const IVec2<int>& a, const IVec2<int>& b) const {
            return a.x != b.x ? a.x < b.x : a.y < b.y;
        }
    };

    Sprite();
    void load();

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
};

} // namespace qen
