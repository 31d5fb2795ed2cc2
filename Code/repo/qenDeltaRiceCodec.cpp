// DeltaRice coding of cubes: the bit streams, the 3D predictor and the plane coders that the
// grey (one 16-bit plane) and colour (Y, Co, Cg planes of 8 bits after a reversible colour
// transform) codings share. The decoder trusts nothing in the stream: every count it reads is
// bounded by the plane before it is used.
#include "repo/qenDeltaRiceCodec.h"
#include "core/system/qenLogging.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace qen::internal_deltaricecodec {

namespace {

constexpr uint32_t RingSize = 4096;
constexpr uint32_t RingMask = RingSize - 1;
constexpr FormatID Grey16 = 104;
constexpr FormatID PackedRGB = 203;

uint32_t loadWord(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void storeWord(unsigned char* p, uint32_t word) {
    p[0] = uint8_t(word);
    p[1] = uint8_t(word >> 8);
    p[2] = uint8_t(word >> 16);
    p[3] = uint8_t(word >> 24);
}

int bitLength(uint32_t x) {
    return std::bit_width(x);
}

uint32_t zigzag(int32_t x) {
    return (uint32_t(x) << 1) ^ uint32_t(x >> 31);
}

int32_t unzigzag(uint32_t q) {
    return int32_t(q >> 1) ^ -int32_t(q & 1);
}

uint32_t lowBits(int count) {
    return count >= 32 ? ~0u : (1u << count) - 1;
}

} // namespace

// Appends bits least significant first. Words past the capacity are counted but never stored,
// so the caller learns the full length and the destination is never overrun.
class BitOutStream {
public:
    BitOutStream(unsigned char* start, uint32_t capacityWords)
        : m_start(start)
        , m_capacity(capacityWords) {}

    // count is 0..32 and bits holds nothing above it.
    void put(uint32_t bits, int count) {
        m_current |= uint64_t(bits) << m_held;
        m_held += count;
        if (m_held >= 32) {
            storeNext(uint32_t(m_current));
            m_current >>= 32;
            m_held -= 32;
        }
    }

    void putZeros(int count) {
        for (; count > 32; count -= 32)
            put(0, 32);
        put(0, count);
    }

    // Code(x): as many zeros as x has bits, a one, then the bits of x below its highest one.
    void putCode(uint32_t x) {
        const int length = bitLength(x);
        if (length <= 16) {
            const uint32_t below = length >= 2 ? x & lowBits(length - 1) : 0;
            put((below << 1 | 1) << length, 2 * length + (length == 0));
            return;
        }
        putZeros(length);
        put(1, 1);
        put(x & lowBits(length - 1), length - 1);
    }

    // Closes the stream with the current word (written even when it holds no bits) and one zero
    // word, so a reader may always load two words ahead. The length in bytes, or -1 when the
    // stream did not fit.
    int finish() {
        storeNext(uint32_t(m_current));
        storeNext(0);
        return m_written <= m_capacity ? int(m_written * 4) : -1;
    }

private:
    void storeNext(uint32_t word) {
        if (m_written < m_capacity)
            storeWord(m_start + 4 * size_t(m_written), word);
        ++m_written;
    }

    unsigned char* m_start;
    uint32_t m_capacity;
    uint32_t m_written = 0;
    uint64_t m_current = 0;
    int m_held = 0;
};

// Reads bits least significant first from a stream of whole words. Reads beyond the stream
// yield zeros and are remembered: the caller checks exhausted() before trusting a result.
class BitInStream {
public:
    BitInStream(const unsigned char* src, uint32_t words)
        : m_src(src)
        , m_words(words) {}

    // At least 32 unread bits in the buffer afterwards.
    void refill() {
        if (m_available < 32) {
            uint32_t word = 0;
            if (m_next < m_words)
                word = loadWord(m_src + 4 * size_t(m_next++));
            m_buffer |= uint64_t(word) << m_available;
            m_available += 32;
        }
    }

    // The next 32 bits without consuming them.
    uint32_t peek() {
        refill();
        return uint32_t(m_buffer);
    }

    // count is 0..32 and no more than the bits refill() guaranteed.
    void skip(int count) {
        m_buffer = count >= 64 ? 0 : m_buffer >> count;
        m_available -= count;
        m_consumed += uint64_t(count);
    }

    uint32_t read(int count) {
        const uint32_t bits = peek() & lowBits(count);
        skip(count);
        return bits;
    }

    // Reads Code(x); false when its length exceeds maxLength bits.
    bool readCode(uint32_t& x, int maxLength) {
        const uint32_t bits = peek();
        const int length = bits ? std::countr_zero(bits) : 32;
        if (length > maxLength || length >= 32)
            return false;
        skip(length + 1);
        x = length >= 2 ? (1u << (length - 1)) | read(length - 1) : uint32_t(length);
        return true;
    }

    // True once a reader that keeps the word after the current one loaded, as the coder's
    // closing words allow, would have read past the stream.
    bool exhausted() const { return m_consumed / 32 + 2 > m_words; }

    // Whether the rest of the current word and the word after it are zero, as the coder closes
    // every stream. Consumes them; only for a stream that is not exhausted(), which holds them.
    bool endsWithClosingWords() {
        const int rest = 32 - int(m_consumed % 32);
        return read(rest) == 0 && read(32) == 0;
    }

private:
    const unsigned char* m_src;
    uint32_t m_words;
    uint32_t m_next = 0;
    uint64_t m_buffer = 0;
    int m_available = 0;
    uint64_t m_consumed = 0;
};

namespace {

// How a plane's samples sit in memory: 16-bit little-endian one after another, or one byte of
// every three (the interleaved Y, Co, Cg of the colour coding).
template <class Sample, int Stride>
struct PlaneAccess {
    static constexpr size_t Step = sizeof(Sample) * Stride;
    static constexpr bool Signed = std::is_signed_v<Sample>;
    static constexpr int MaxDepth = 8 * sizeof(Sample);
    static constexpr int32_t Lowest = Signed ? -128 : 0;
    static constexpr int32_t Highest = Signed ? 127 : (1 << MaxDepth) - 1;

    static int32_t load(const unsigned char* plane, uint32_t i) {
        const unsigned char* p = plane + Step * i;
        if constexpr (sizeof(Sample) == 2)
            return int32_t(p[0] | p[1] << 8);
        else
            return int32_t(Sample(p[0]));
    }

    static void store(unsigned char* plane, uint32_t i, int32_t value) {
        unsigned char* p = plane + Step * i;
        p[0] = uint8_t(value);
        if constexpr (sizeof(Sample) == 2)
            p[1] = uint8_t(value >> 8);
    }

    static uint32_t minimumCode(int32_t minimum) { return Signed ? zigzag(minimum) : uint32_t(minimum); }
    static int32_t minimumFromCode(uint32_t code) { return Signed ? unzigzag(code) : int32_t(code); }
};

int med(int a, int b, int c) {
    const int low = std::min(a, b);
    const int high = std::max(a, b);
    if (c >= high)
        return low;
    if (c <= low)
        return high;
    return a + b - c;
}

int median(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The prediction of sample i from the ring of already coded values (value - minimum): its left,
// upper and previous-slice neighbours, as far as they exist.
[[gnu::always_inline]] inline int predict(const uint16_t* ring, uint32_t i) {
    const auto h = [&](uint32_t back) -> int { return ring[(i - back) & RingMask]; };
    const bool x = (i & 31) != 0;
    const bool y = ((i >> 5) & 31) != 0;
    const bool z = (i & 0x3FC00) != 0;
    if (z) {
        if (x && y)
            return median(med(h(1), h(32), h(33)), med(h(1), h(1024), h(1025)), med(h(32), h(1024), h(1056)));
        if (y)
            return med(h(32), h(1024), h(1056));
        if (x)
            return med(h(1), h(1024), h(1025));
        return h(1024);
    }
    if (x && y)
        return med(h(1), h(32), h(33));
    if (y)
        return h(32);
    if (x)
        return h(1);
    return 0;
}

template <class Sample, int Stride>
void encodePlane(BitOutStream& out, const unsigned char* plane, uint32_t count) {
    using Access = PlaneAccess<Sample, Stride>;
    int32_t minimum = Access::Highest;
    int32_t maximum = Access::Lowest;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t v = Access::load(plane, i);
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
    }
    if (count == 0)
        minimum = maximum = 0;
    const int depth = bitLength(uint32_t(maximum - minimum));
    out.putCode(uint32_t(depth));
    out.putCode(Access::minimumCode(minimum));
    if (depth == 0)
        return;

    uint16_t ring[RingSize] = {};
    const int32_t mask = int32_t(lowBits(depth));
    const int32_t half = 1 << (depth - 1);
    int k = 0;
    uint32_t run = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t w = Access::load(plane, i) - minimum;
        const int32_t prediction = predict(ring, i);
        ring[i & RingMask] = uint16_t(w);
        int32_t r = (w - prediction) & mask;
        if (r >= half)
            r -= mask + 1;
        const uint32_t q = zigzag(r);
        const int n = bitLength(q);
        if (k > 0 && n <= k) {
            out.put(q << 1 | 1, k + 1);
            --k;
        } else if (n == 0) {
            ++run;
        } else {
            if (run > 0) {
                out.put(1, 1);
                out.putCode(run - 1);
                run = 0;
                ++k;
            }
            out.putZeros(n - k);
            if (n < depth)
                out.put(1, 1);
            if (n >= 2)
                out.put(q & lowBits(n - 1), n - 1);
            k = n - 1;
        }
    }
    if (run > 0) {
        out.put(1, 1);
        out.putCode(run - 1);
    }
}

// The long code of a residual: zeros up to a one or up to depth - k of them (the selector zero,
// when one was read, counts), then the bits below the highest one. False for a code the coder
// cannot have written.
[[gnu::always_inline]] inline bool readLongCode(BitInStream& in, int depth, int& k, int selectorZeros,
                                                uint32_t& q) {
    const int limit = depth - k;
    if (selectorZeros > limit)
        return false;
    const uint32_t bits = in.peek();
    const int zeros = bits ? std::countr_zero(bits) : 32;
    int count;
    if (zeros >= limit - selectorZeros) {
        in.skip(limit - selectorZeros);
        count = limit;
    } else {
        in.skip(zeros + 1);
        count = selectorZeros + zeros;
    }
    const int n = k + count;
    if (n < 1)
        return false;
    q = (1u << (n - 1)) | in.read(n - 1);
    k = n - 1;
    return true;
}

template <class Sample, int Stride>
bool decodePlane(BitInStream& in, unsigned char* plane, uint32_t count) {
    using Access = PlaneAccess<Sample, Stride>;
    uint32_t depthCode = 0;
    uint32_t minimumCode = 0;
    if (!in.readCode(depthCode, 5) || depthCode > uint32_t(Access::MaxDepth) ||
        !in.readCode(minimumCode, Access::MaxDepth + 1))
        return false;
    const int depth = int(depthCode);
    const int32_t minimum = Access::minimumFromCode(minimumCode);
    if (minimumCode > uint32_t(Access::Highest - Access::Lowest) || minimum < Access::Lowest ||
        minimum > Access::Highest)
        return false;
    if (depth == 0) {
        for (uint32_t i = 0; i < count; ++i)
            Access::store(plane, i, minimum);
        return !in.exhausted();
    }

    uint16_t ring[RingSize] = {};
    const int32_t mask = int32_t(lowBits(depth));
    int k = 0;
    uint32_t i = 0;
    while (i < count) {
        uint32_t q = 0;
        if (k == 0) {
            const bool one = in.read(1) != 0;
            if (one) {
                uint32_t run = 0;
                if (!in.readCode(run, 31) || run >= count - i)
                    return false;
                for (const uint32_t end = i + run + 1; i < end; ++i) {
                    const int32_t w = predict(ring, i) & mask;
                    ring[i & RingMask] = uint16_t(w);
                    Access::store(plane, i, w + minimum);
                }
                if (i == count)
                    break;
                k = 1;
                if (!readLongCode(in, depth, k, 0, q))
                    return false;
            } else if (!readLongCode(in, depth, k, 1, q)) {
                return false;
            }
        } else {
            const uint32_t bits = in.peek();
            if (bits & 1) {
                q = (bits >> 1) & lowBits(k);
                in.skip(k + 1);
                --k;
            } else {
                in.skip(1);
                if (!readLongCode(in, depth, k, 1, q))
                    return false;
            }
        }
        const int32_t w = (predict(ring, i) + unzigzag(q)) & mask;
        ring[i & RingMask] = uint16_t(w);
        Access::store(plane, i, w + minimum);
        ++i;
    }
    return !in.exhausted();
}

} // namespace

} // namespace qen::internal_deltaricecodec

namespace qen::util {

using namespace internal_deltaricecodec;

int compressDeltaRiceCodec(unsigned char* dst, FormatID format, const unsigned char* src, int len) {
    if (!dst || !src || len < 8 || (format != Grey16 && format != PackedRGB))
        return -1;
    BitOutStream out(dst, uint32_t(len & ~3) / 4);
    if (format == Grey16) {
        encodePlane<uint16_t, 1>(out, src, uint32_t(len) / 2);
        return out.finish();
    }
    // The reversible colour transform, modulo 256: Y keeps the luminance, Co and Cg the two
    // differences, each about half the range of a colour channel in natural images.
    const uint32_t pixels = uint32_t(len) / 3;
    std::vector<unsigned char> planes(size_t(pixels) * 3);
    for (uint32_t p = 0; p < pixels; ++p) {
        const uint8_t r = src[3 * p], g = src[3 * p + 1], b = src[3 * p + 2];
        const uint8_t co = uint8_t(b - r);
        const uint8_t t = uint8_t(r + (int8_t(co) >> 1));
        const uint8_t cg = uint8_t(t - g);
        planes[3 * p] = uint8_t(g + (int8_t(cg) >> 1));
        planes[3 * p + 1] = co;
        planes[3 * p + 2] = cg;
    }
    encodePlane<uint8_t, 3>(out, planes.data(), pixels);
    encodePlane<int8_t, 3>(out, planes.data() + 1, pixels);
    encodePlane<int8_t, 3>(out, planes.data() + 2, pixels);
    return out.finish();
}

bool uncompressDeltaRiceCodec(FormatID format, unsigned char* dst, int len, const unsigned char* src,
                              int srcLen) {
    if (format != Grey16 && format != PackedRGB) {
        QEN_LOG_WARNING << "cube decoding failed"
                        << ", "
                        << "format"
                        << "=" << format;
        return false;
    }
    if (!dst || len < 0)
        return false;
    BitInStream in(src, src && srcLen > 0 ? uint32_t(srcLen) / 4 : 0);
    bool decoded;
    if (format == Grey16) {
        decoded = decodePlane<uint16_t, 1>(in, dst, uint32_t(len) / 2);
    } else {
        const uint32_t pixels = uint32_t(len) / 3;
        decoded = decodePlane<uint8_t, 3>(in, dst, pixels) && decodePlane<int8_t, 3>(in, dst + 1, pixels) &&
                  decodePlane<int8_t, 3>(in, dst + 2, pixels);
        for (uint32_t p = 0; decoded && p < pixels; ++p) {
            unsigned char* pixel = dst + 3 * size_t(p);
            const uint8_t y = pixel[0], co = pixel[1], cg = pixel[2];
            const uint8_t g = uint8_t(y - (int8_t(cg) >> 1));
            const uint8_t t = uint8_t(g + cg);
            const uint8_t r = uint8_t(t - (int8_t(co) >> 1));
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = uint8_t(r + co);
        }
    }
    // Trailing bits that are not the closing words mean the stream is not what the coder wrote
    // (or holds more samples than dst).
    decoded = decoded && in.endsWithClosingWords();
    if (!decoded) {
        std::memset(dst, 0, size_t(len));
        QEN_LOG_WARNING << "cube decoding failed"
                        << ", "
                        << "format"
                        << "=" << format;
    }
    return decoded;
}

} // namespace qen::util
