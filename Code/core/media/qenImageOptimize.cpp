// qen::Image texture optimisation: the smallest texture format that holds a picture exactly
// (lossless) or nearly (lossy, with tolerances), intensity to alpha for mask sprites, and the
// in-place gamma correction of alpha.
#include "core/media/qenImage.h"

#include "core/system/qenLogging.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace qen {

namespace {

constexpr FormatID L8 = 201;
constexpr FormatID LA8 = 202;
constexpr FormatID RGB8 = 203;
constexpr FormatID RGBA8 = 204;
constexpr FormatID A8 = 205;
constexpr FormatID RGB565 = 206;
constexpr FormatID RGBA4444 = 207;
constexpr FormatID BGRA8 = 209;
constexpr FormatID BGR8 = 210;

// The source's plane 0 as w × h pixels of a fixed size, walked in memory order.
struct Pixels {
    const Image& image;
    int bytes;

    int width() const { return image.m_planeSize[0].x; }
    int height() const { return image.m_planeSize[0].y; }
    bool empty() const { return width() <= 0 || height() <= 0; }

    // True when the test holds for every pixel; stops at the first that fails.
    template <class Test>
    bool all(Test test) const {
        for (int y = 0; y < height(); ++y) {
            const unsigned char* pixel = image.m_planeData[0] + ptrdiff_t(y) * image.m_planeRowBytes[0];
            for (int x = 0; x < width(); ++x, pixel += bytes) {
                if (!test(pixel))
                    return false;
            }
        }
        return true;
    }
};

// Fills `destination`, given the format, at the source's size: `write` turns one source pixel
// into the destination pixel's bytes.
template <class Write>
void fill(Image& destination, FormatID format, const Pixels& source, Write write) {
    destination.initialize(format, source.image.m_planeSize[0]);
    const int outBytes = util::getFormatSizeBits(format) / 8;
    for (int y = 0; y < source.height(); ++y) {
        const unsigned char* in =
            source.image.m_planeData[0] + ptrdiff_t(y) * source.image.m_planeRowBytes[0];
        unsigned char* out = destination.m_planeData[0] + ptrdiff_t(y) * destination.m_planeRowBytes[0];
        for (int x = 0; x < source.width(); ++x, in += source.bytes, out += outBytes)
            write(in, out);
    }
}

unsigned char meanOfThree(const unsigned char* pixel) {
    return static_cast<unsigned char>((pixel[0] + pixel[1] + pixel[2] + 1) / 3);
}

bool isGrey(const unsigned char* pixel) {
    return pixel[0] == pixel[1] && pixel[1] == pixel[2];
}

bool isNearGrey(const unsigned char* pixel) {
    return std::abs(pixel[0] - pixel[1]) <= 8 && std::abs(pixel[1] - pixel[2]) <= 8 &&
           std::abs(pixel[0] - pixel[2]) <= 8;
}

int pixelBytesOfHandled(FormatID format) {
    switch (format) {
    case RGB8:
    case BGR8:
        return 3;
    case RGBA8:
    case BGRA8:
        return 4;
    default:
        return 0;
    }
}

// sRGB alpha correction: partial alpha is lowered, 0 and 255 stay.
unsigned char gammaCorrection[256];
std::once_flag gammaCorrectionInitialized;

void buildGammaCorrection() {
    // The constants are single-precision values widened to double, as the table has always had.
    const double threshold = double(0.04045f);
    const double exponent = double(2.4f);
    const double inverseExponent = double(1.0f / 2.4f);
    const double scale = double(1.055f);
    const double offset = double(0.055f);
    const double slope = double(12.92f);
    const double linearThreshold = double(0.0031308f);
    for (int a = 0; a < 256; ++a) {
        const double x = a / 255.0;
        const double linear = x < threshold ? x / slope : std::pow((x + offset) / scale, exponent);
        const double y = 1.0 - linear;
        const double s = y < linearThreshold ? slope * y : scale * std::pow(y, inverseExponent) - offset;
        const double t = std::round((x + 1.0 - s) * 127.5);
        gammaCorrection[a] = static_cast<unsigned char>(t < 0 ? 0 : t > 255 ? 255 : t);
    }
}

// The lossless choice over a handled, non-empty source; 0 when no smaller exact format exists.
int chooseLossless(Image& destination, const Pixels& pixels) {
    const bool grey = pixels.all(isGrey);
    const auto copyFirst = [](const unsigned char* in, unsigned char* out) { out[0] = in[0]; };
    if (pixels.bytes == 3) {
        if (!grey)
            return 0;
        fill(destination, L8, pixels, copyFirst);
        return 1;
    }
    const bool opaque = pixels.all([](const unsigned char* pixel) { return pixel[3] == 255; });
    if (grey && opaque) {
        fill(destination, L8, pixels, copyFirst);
    } else if (grey && pixels.all([](const unsigned char* pixel) { return pixel[0] == 255; })) {
        fill(destination, A8, pixels, [](const unsigned char* in, unsigned char* out) { out[0] = in[3]; });
    } else if (grey) {
        fill(destination, LA8, pixels, [](const unsigned char* in, unsigned char* out) {
            out[0] = in[2];
            out[1] = in[3];
        });
    } else if (opaque && pixels.image.m_format == RGBA8) {
        fill(destination, RGB8, pixels, [](const unsigned char* in, unsigned char* out) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        });
    } else if (opaque) {
        fill(destination, RGB8, pixels, [](const unsigned char* in, unsigned char* out) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        });
    } else {
        return 0;
    }
    return 1;
}

// The lossy choice over a handled, non-empty source: always a result.
int chooseLossy(Image& destination, const Pixels& pixels) {
    const Image& source = pixels.image;
    const bool nearGrey = pixels.all(isNearGrey);
    const auto writeGrey = [](const unsigned char* in, unsigned char* out) { out[0] = meanOfThree(in); };
    if (!nearGrey) {
        destination.initialize(pixels.bytes == 3 ? RGB565 : RGBA4444, source.m_planeSize[0]);
        return destination.convertFrom(source);
    }
    if (pixels.bytes == 3 || pixels.all([](const unsigned char* pixel) { return pixel[3] >= 247; })) {
        fill(destination, L8, pixels, writeGrey);
    } else if (pixels.all([](const unsigned char* pixel) { return pixel[0] >= 247; })) {
        fill(destination, A8, pixels, [](const unsigned char* in, unsigned char* out) { out[0] = in[3]; });
    } else {
        fill(destination, LA8, pixels, [](const unsigned char* in, unsigned char* out) {
            out[0] = meanOfThree(in);
            out[1] = in[3];
        });
    }
    return 1;
}

// What both choices share: 0 for a source format they do not handle, an empty L8 image for a
// source without pixels, else the choice itself.
int optimize(Image& destination, const Image& source, int (*choose)(Image&, const Pixels&)) {
    if (&source == &destination) {
        // The result is laid out over the pixels the choice reads.
        const Image copy(source);
        return optimize(destination, copy, choose);
    }
    const int bytes = pixelBytesOfHandled(source.m_format);
    if (!bytes || source.m_planeCount == 0)
        return 0;
    const Pixels pixels{source, bytes};
    if (pixels.empty()) {
        destination.initialize(L8, source.m_planeSize[0]);
        return 1;
    }
    return choose(destination, pixels);
}

} // namespace

int Image::optimizeLosslessForTextureFrom(const Image& source) {
    return optimize(*this, source, chooseLossless);
}

int Image::optimizeLossyForTextureFrom(const Image& source) {
    return optimize(*this, source, chooseLossy);
}

int Image::convertIntensityToAlphaFrom(const Image& source) {
    if (&source == this) {
        const Image copy(source);
        return convertIntensityToAlphaFrom(copy);
    }
    const FormatID format = source.m_format;
    if (source.m_planeCount == 0 || (format != L8 && format != RGB8 && format != BGR8 && format != RGBA8)) {
        QEN_LOG_INFO << "UNKNOWN IMAGE FORMAT FOR CONVERSION: " << format;
        return 0;
    }
    if (format == L8) {
        fill(*this, A8, Pixels{source, 1},
             [](const unsigned char* in, unsigned char* out) { out[0] = in[0]; });
        return 1;
    }
    fill(*this, A8, Pixels{source, format == RGBA8 ? 4 : 3},
         [](const unsigned char* in, unsigned char* out) { out[0] = meanOfThree(in); });
    return 1;
}

int Image::approxGammaCorrectAlpha() {
    int bytes = 0;
    int alpha = 0;
    switch (m_format) {
    case LA8:
        bytes = 2;
        alpha = 1;
        break;
    case RGBA8:
        bytes = 4;
        alpha = 3;
        break;
    case A8:
        bytes = 1;
        break;
    default:
        return 0;
    }
    if (m_planeCount == 0)
        return 0;
    std::call_once(gammaCorrectionInitialized, buildGammaCorrection);
    for (int y = 0; y < m_planeSize[0].y; ++y) {
        unsigned char* pixel = m_planeData[0] + ptrdiff_t(y) * m_planeRowBytes[0] + alpha;
        for (int x = 0; x < m_planeSize[0].x; ++x, pixel += bytes)
            *pixel = gammaCorrection[*pixel];
    }
    return 1;
}

} // namespace qen
