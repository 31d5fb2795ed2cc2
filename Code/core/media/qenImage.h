// qen::Image: the system's one raster image, a pixel format, a size and one owned buffer that
// holds one, two or three planes (the YUV layouts split luma and chroma). Conversion, loading,
// resizing and the other pixel operations are members added by the media code beside this file.
#pragma once

#include "core/types/qenBuffer.h"
#include "core/types/qenFormat.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"

#include <cstdint>

namespace qen {

class MemoryMap;

class Image : public Object {
    QEN_OBJECT(Image)
public:
    // An empty image: format 0, no planes, no buffer.
    Image() = default;
    // Allocates the pixels (not cleared) and lays out the planes, as initialize does.
    Image(FormatID format, const IVec2<int>& size);
    // A copy owns its own pixels (see operator=).
    Image(const Image& other);
    ~Image() override = default;

    // Sizes the buffer for the format and size (keeping a larger allocation, clearing nothing)
    // and lays the planes out over it. A negative size, a format without a pixel size or a
    // buffer of 2 GiB or more (plane byte counts are 32-bit) leaves the image without planes
    // and logs an error.
    void initialize(FormatID format, const IVec2<int>& size);
    // Sets the format and lays the planes out over `data`, which must hold them; touches no buffer.
    void update(FormatID format, const IVec2<int>& size, unsigned char* data);
    // Copies the other image's pixels into this image's own buffer and derives the planes anew.
    Image& operator=(const Image& other);
    // Releases the pixels; the format and the old plane entries stay, the plane count becomes 0.
    void free();
    // Exchanges pixels and layout with the other image without copying pixels.
    void swap(Image& other);

    FormatID getImageFormat() const { return m_format; }

    // Conversion (qenImageConvert.cpp): fills this image, already given its format and size, from
    // a source of another layout; a larger source gives its centred part, a smaller one is
    // refused. 1 on success; 0 with an error line for an unsupported pair or a smaller source.
    int convertFrom(const Image& source);
    int convertFrom(int width, int height, FormatID format, const unsigned char* data, int rowBytes);
    int convertFrom(int width, int height, FormatID format, const unsigned char* plane0, int rowBytes0,
                    const unsigned char* plane1, int rowBytes1);
    int convertFrom(int width, int height, FormatID format, const unsigned char* plane0, int rowBytes0,
                    const unsigned char* plane1, int rowBytes1, const unsigned char* plane2, int rowBytes2);
    // Loading (qenImageLoad.cpp): decodes a PNG file into an RGBA8 image. False with one error
    // line when the file cannot be mapped or decoded; the image is then untouched. A path is
    // read only when it is a regular file of at most MaxFileSize bytes (pictures come from
    // resource folders, where anything else is not one of ours).
    static constexpr unsigned long long MaxFileSize = 64ull << 20;
    bool loadFrom(const char* path);
    bool loadFrom(MemoryMap* map);
    // Texture optimisation (qenImageOptimize.cpp): each fills this image from the source in a
    // smaller texture format and returns 1, or returns 0 and leaves this image untouched.
    int optimizeLosslessForTextureFrom(const Image& source);
    int optimizeLossyForTextureFrom(const Image& source);
    int convertIntensityToAlphaFrom(const Image& source);
    // Lowers partial alpha in place (formats 202, 204, 205); 0 and nothing changed for others.
    int approxGammaCorrectAlpha();

    // Resizing and rotation (qenImageResize.cpp, qenImageRotation.cpp), split over the workers.
    // resizeFrom fills this image, which already holds the wanted size and the source's format,
    // with the source scaled to that size: smooth enlargement, true area averaging when an axis
    // shrinks by more than 2, alpha-weighted for LA8, RGBA8 and BGRA8. False, with nothing
    // written and a warning, for a destination of another format or plane layout, a source
    // plane without pixels, or a format without a resize kernel.
    bool resizeFrom(const Image& source);
    // Makes this image the source turned clockwise by `rotation` quarter turns (only bits 0 and
    // 1 count), mirrored left to right before the turn when asked.
    void rotateFrom(const Image& source, bool mirror, int rotation);
    // Synthesis (qenImageSynthesis.cpp): makes this image the 384 × 216 BGRA8 test picture of the
    // System's current time (a ray-traced scene that repeats every 2^17 ms) and returns the
    // number of rays traced. Without a System: 0, an error line, the image untouched.
    unsigned synthesize();

    // The layout; callers read the plane fields directly. Entries at and beyond m_planeCount
    // carry no meaning, and plane 0's size is the image's size.
    FormatID m_format = 0;
    uint32_t m_planeCount = 0;
    unsigned char* m_planeData[4] = {};
    FormatID m_planeFormat[4] = {};
    int32_t m_planeRowBytes[4] = {};
    IVec2<int> m_planeSize[4] = {};
    int32_t m_planeBytes[4] = {};
    Buffer m_buffer;
};

} // namespace qen
