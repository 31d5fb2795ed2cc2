// The peers the cube codec benchmarks measure against, each behind a plain function so their
// headers stay in their own translation units: CharLS (JPEG-LS, lossless), GDCM's 16-bit IJG
// build in lossless mode (predictor 1), and the system's libjpeg-turbo (8-bit baseline).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qen::bench {

using Bytes = std::vector<unsigned char>;

// A cube of little-endian 16-bit samples as a 32-pixel-wide image of bitsPerSample bits; the
// coded size, or 0 on failure (dst is large enough for any cube).
size_t charlsEncode(Bytes& dst, const Bytes& cube, int bitsPerSample);
bool charlsDecode(Bytes& cube, const Bytes& coded);

size_t losslessJPEGEncode(Bytes& dst, const Bytes& cube, int bitsPerSample);
bool losslessJPEGDecode(Bytes& cube, const Bytes& coded);

// An RGB cube as a 32-pixel-wide 4:4:4 baseline image at quality; reused objects.
class TurboCodec {
public:
    TurboCodec();
    ~TurboCodec();
    TurboCodec(const TurboCodec&) = delete;
    TurboCodec& operator=(const TurboCodec&) = delete;
    size_t encode(Bytes& dst, const Bytes& cube, int quality);
    bool decode(Bytes& cube, const Bytes& coded, size_t size);

private:
    struct Objects;
    Objects* m_objects;
};

} // namespace qen::bench
