// What the cube JPEG tests share: stored forms and their expansion, a reader of the frame
// header that does not use the code under test, guarded destinations, and the system's
// libjpeg-turbo as an independent 8-bit encoder and decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qen::test::cubejpeg {

using Bytes = std::vector<unsigned char>;

// A stored form of kind 0: the whole image behind a reference that refers to no template.
Bytes storeWhole(const Bytes& image);
// The image behind a stored form (kinds 0-2), expanded with the templates.
Bytes expand(const Bytes& stored);

// The first frame header (SOF0-SOF15) of an image, found by walking its marker segments.
struct Frame {
    size_t offset = 0; // of the marker's FF byte
    int marker = 0;    // 0xC0 baseline, 0xC1 extended sequential, 0xC2 progressive, ...
    int precision = 0;
    int height = 0;
    int width = 0;
    int components = 0;
    std::vector<int> sampling; // per component, horizontal << 4 | vertical
};
bool readFrame(const Bytes& image, Frame& frame);
// The image with its frame header's precision, height and width rewritten.
Bytes withFrame(Bytes image, int precision, int height, int width);

// A destination of size bytes with guard bytes behind it.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size, unsigned char fill = 0xA5);
    unsigned char* data() { return m_bytes.data(); }
    size_t size() const { return m_size; }
    Bytes contents() const { return Bytes(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(m_size)); }
    bool guardsIntact() const;
    bool allZero() const;

private:
    size_t m_size;
    Bytes m_bytes;
};

// Little-endian 16-bit samples and back.
std::vector<uint16_t> samplesOf(const Bytes& bytes);

// Mean and largest absolute difference between two sample or byte sequences.
struct Difference {
    double mean = 0;
    int largest = 0;
};
Difference difference(const std::vector<int>& a, const std::vector<int>& b);
std::vector<int> valuesOf(const Bytes& bytes);
std::vector<int> valuesOf(const std::vector<uint16_t>& samples);

// The system's libjpeg-turbo: an 8-bit image of components 1 or 3.
struct TurboOptions {
    int quality = 75;
    bool progressive = false;
    bool arithmetic = false;
    bool fullChroma = false; // 4:4:4 instead of the library's 4:2:0
};
Bytes turboCompress(const Bytes& pixels, int width, int height, int components, const TurboOptions& options);
// False when libjpeg-turbo refuses the image.
bool turboDecompress(const Bytes& image, Bytes& pixels, int& width, int& height, int& components);

// Counts the lines of a captured log text.
int lineCount(const std::string& text);

} // namespace qen::test::cubejpeg
