// CRC-32C routines: slicing-by-8 tables built at compile time, the SSE4.2 crc32-instruction
// routines (one stream, and three interleaved streams joined by carry-less multiplication or by
// shift tables), and the load-time choice of the routine behind qen::util::crc32c.
#include "core/types/qenCRC32C.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qen::util {

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78u;

using Table = std::array<uint32_t, 256>;

// Register polynomials are reflected: bit 31 holds the coefficient of x^0, bit 0 that of x^31,
// so a right shift multiplies by x.
constexpr uint32_t multiplyByX(uint32_t value) {
    return (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
}

constexpr std::array<Table, 8> makeSlicingTables() {
    std::array<Table, 8> tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t entry = i;
        for (int bit = 0; bit < 8; ++bit)
            entry = multiplyByX(entry);
        tables[0][i] = entry;
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (size_t i = 0; i < 256; ++i) {
            const uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr std::array<Table, 8> kSlicingTables = makeSlicingTables();

inline uint32_t loadLittleEndian32(const unsigned char* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap32(word);
    return word;
}

} // namespace

constinit const Table crc_tableil8_o32 = kSlicingTables[0];
constinit const Table crc_tableil8_o40 = kSlicingTables[1];
constinit const Table crc_tableil8_o48 = kSlicingTables[2];
constinit const Table crc_tableil8_o56 = kSlicingTables[3];
constinit const Table crc_tableil8_o64 = kSlicingTables[4];
constinit const Table crc_tableil8_o72 = kSlicingTables[5];
constinit const Table crc_tableil8_o80 = kSlicingTables[6];
constinit const Table crc_tableil8_o88 = kSlicingTables[7];

uint32_t crc32cSlicingBy8(uint32_t crc, const void* data, size_t length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (length > 0 && (reinterpret_cast<uintptr_t>(bytes) & 3u) != 0) {
        crc = crc_tableil8_o32[(crc ^ *bytes++) & 0xFFu] ^ (crc >> 8);
        --length;
    }
    for (; length >= 8; bytes += 8, length -= 8) {
        crc ^= loadLittleEndian32(bytes);
        const uint32_t next = loadLittleEndian32(bytes + 4);
        crc = crc_tableil8_o88[crc & 0xFFu] ^ crc_tableil8_o80[(crc >> 8) & 0xFFu] ^
              crc_tableil8_o72[(crc >> 16) & 0xFFu] ^ crc_tableil8_o64[crc >> 24] ^
              crc_tableil8_o56[next & 0xFFu] ^ crc_tableil8_o48[(next >> 8) & 0xFFu] ^
              crc_tableil8_o40[(next >> 16) & 0xFFu] ^ crc_tableil8_o32[next >> 24];
    }
    for (; length > 0; --length)
        crc = crc_tableil8_o32[(crc ^ *bytes++) & 0xFFu] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)

#define QEN_TARGET_SSE42 __attribute__((target("sse4.2")))
#define QEN_TARGET_SSE42_PCLMUL __attribute__((target("sse4.2,pclmul")))

namespace {

// a * b mod P on reflected polynomials.
constexpr uint32_t multiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (int degree = 0; degree < 32; ++degree) {
        if (a & (0x80000000u >> degree))
            product ^= b;
        b = multiplyByX(b);
    }
    return product;
}

// x^exponent mod P, reflected.
constexpr uint32_t xPowerModP(uint64_t exponent) {
    uint32_t result = 0x80000000u; // x^0
    uint32_t square = 0x40000000u; // x^1
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1u)
            result = multiplyModP(result, square);
        square = multiplyModP(square, square);
    }
    return result;
}

// Buffers are cut into blocks of three equal stripes, one crc32 stream per stripe, all three
// starting at zero. A block's register is joined into the running one beside the streams of the
// next block rather than in front of them, so the processor overlaps consecutive blocks as well
// as the three streams. Short stripes keep several blocks in flight: 128 bytes measured fastest;
// a second, smaller stripe catches most of the remainder, and the rest runs as one stream.
constexpr size_t kLongStripe = 128;
constexpr size_t kShortStripe = 32;

// Joining with carry-less multiplication: a register r followed by n zero bytes is
// r * x^(8n) mod P. The product of two reflected 32-bit values comes out one degree low, and
// crc32 of a 64-bit word from a zero register multiplies it by x^32 mod P, so multiplying r by
// x^(8n - 33) and reducing the 64-bit product with crc32 yields exactly r * x^(8n) mod P. The
// products are XORed before the one reduction, as it is linear.
struct StripeConstants {
    uint64_t threeStripes;
    uint64_t twoStripes;
    uint64_t oneStripe;
};
constexpr StripeConstants stripeConstants(size_t stripe) {
    return {xPowerModP(8 * 3 * stripe - 33), xPowerModP(8 * 2 * stripe - 33), xPowerModP(8 * stripe - 33)};
}
constexpr StripeConstants kLongConstants = stripeConstants(kLongStripe);
constexpr StripeConstants kShortConstants = stripeConstants(kShortStripe);

// Joining with tables: r * x^(8n) mod P is linear in r, so it is the XOR of the shifted values
// of r's four bytes, each looked up in a table of 256 entries.
using ShiftTables = std::array<Table, 4>;
constexpr ShiftTables makeShiftTables(size_t bytes) {
    const uint32_t shift = xPowerModP(8 * uint64_t(bytes));
    ShiftTables tables{};
    for (uint32_t k = 0; k < 4; ++k) {
        for (uint32_t i = 0; i < 256; ++i)
            tables[k][i] = multiplyModP(i << (8 * k), shift);
    }
    return tables;
}
struct StripeShiftTables {
    ShiftTables oneStripe;
    ShiftTables threeStripes;
};
constexpr StripeShiftTables kLongShiftTables = {makeShiftTables(kLongStripe),
                                                makeShiftTables(3 * kLongStripe)};
constexpr StripeShiftTables kShortShiftTables = {makeShiftTables(kShortStripe),
                                                 makeShiftTables(3 * kShortStripe)};

inline uint32_t shiftByTables(const ShiftTables& tables, uint32_t crc) {
    return tables[0][crc & 0xFFu] ^ tables[1][(crc >> 8) & 0xFFu] ^ tables[2][(crc >> 16) & 0xFFu] ^
           tables[3][crc >> 24];
}

inline uint64_t load64(const unsigned char* bytes) {
    uint64_t word; // x86 is little-endian, as the checksum reads its words
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

QEN_TARGET_SSE42 inline uint32_t hardwareOneStream(uint32_t crc, const unsigned char* bytes, size_t length) {
    // Aligned words never straddle a cache line.
    while (length > 0 && (reinterpret_cast<uintptr_t>(bytes) & 7u) != 0) {
        crc = _mm_crc32_u8(crc, *bytes++);
        --length;
    }
    uint64_t wide = crc;
    for (; length >= 8; bytes += 8, length -= 8)
        wide = _mm_crc32_u64(wide, load64(bytes));
    crc = uint32_t(wide);
    if (length >= 4) {
        uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
        crc = _mm_crc32_u32(crc, word);
        bytes += 4;
        length -= 4;
    }
    for (; length > 0; --length)
        crc = _mm_crc32_u8(crc, *bytes++);
    return crc;
}

// Runs the three streams over the three stripes of one block, each from a zero register.
template <size_t Stripe>
QEN_TARGET_SSE42 inline void threeStreams(uint64_t& a, uint64_t& b, uint64_t& c, const unsigned char* bytes) {
    a = b = c = 0;
    for (size_t i = 0; i < Stripe; i += 8) {
        a = _mm_crc32_u64(a, load64(bytes + i));
        b = _mm_crc32_u64(b, load64(bytes + Stripe + i));
        c = _mm_crc32_u64(c, load64(bytes + 2 * Stripe + i));
    }
}

// The register after a block: the register before it followed by the block's length of zero
// bytes, XOR each stripe's register followed by the stripes after it.
QEN_TARGET_SSE42_PCLMUL inline uint32_t joinByMultiplication(uint32_t crc, uint64_t a, uint64_t b, uint64_t c,
                                                             const StripeConstants& constants) {
    const __m128i shiftedCrc = _mm_clmulepi64_si128(_mm_cvtsi32_si128(int(crc)),
                                                    _mm_cvtsi64_si128(int64_t(constants.threeStripes)), 0x00);
    const __m128i shiftedA = _mm_clmulepi64_si128(_mm_cvtsi64_si128(int64_t(a)),
                                                  _mm_cvtsi64_si128(int64_t(constants.twoStripes)), 0x00);
    const __m128i shiftedB = _mm_clmulepi64_si128(_mm_cvtsi64_si128(int64_t(b)),
                                                  _mm_cvtsi64_si128(int64_t(constants.oneStripe)), 0x00);
    const __m128i product = _mm_xor_si128(shiftedCrc, _mm_xor_si128(shiftedA, shiftedB));
    return uint32_t(_mm_crc32_u64(0, uint64_t(_mm_cvtsi128_si64(product)))) ^ uint32_t(c);
}

// The same join by table lookups; the block's own register needs no running register.
inline uint32_t joinByTables(uint32_t crc, uint64_t a, uint64_t b, uint64_t c,
                             const StripeShiftTables& tables) {
    const uint32_t block =
        shiftByTables(tables.oneStripe, shiftByTables(tables.oneStripe, uint32_t(a)) ^ uint32_t(b)) ^
        uint32_t(c);
    return shiftByTables(tables.threeStripes, crc) ^ block;
}

} // namespace

uint32_t crc32cHardware(uint32_t crc, const void* data, size_t length) QEN_TARGET_SSE42;
uint32_t crc32cHardware(uint32_t crc, const void* data, size_t length) {
    return hardwareOneStream(crc, static_cast<const unsigned char*>(data), length);
}

uint32_t crc32cHardware3Way(uint32_t crc, const void* data, size_t length) QEN_TARGET_SSE42_PCLMUL;
uint32_t crc32cHardware3Way(uint32_t crc, const void* data, size_t length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (length > 0 && (reinterpret_cast<uintptr_t>(bytes) & 7u) != 0) {
        crc = _mm_crc32_u8(crc, *bytes++);
        --length;
    }
    uint64_t a, b, c;
    for (; length >= 3 * kLongStripe; bytes += 3 * kLongStripe, length -= 3 * kLongStripe) {
        threeStreams<kLongStripe>(a, b, c, bytes);
        crc = joinByMultiplication(crc, a, b, c, kLongConstants);
    }
    for (; length >= 3 * kShortStripe; bytes += 3 * kShortStripe, length -= 3 * kShortStripe) {
        threeStreams<kShortStripe>(a, b, c, bytes);
        crc = joinByMultiplication(crc, a, b, c, kShortConstants);
    }
    return hardwareOneStream(crc, bytes, length);
}

uint32_t crc32cHardware3WayTables(uint32_t crc, const void* data, size_t length) QEN_TARGET_SSE42;
uint32_t crc32cHardware3WayTables(uint32_t crc, const void* data, size_t length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (length > 0 && (reinterpret_cast<uintptr_t>(bytes) & 7u) != 0) {
        crc = _mm_crc32_u8(crc, *bytes++);
        --length;
    }
    uint64_t a, b, c;
    for (; length >= 3 * kLongStripe; bytes += 3 * kLongStripe, length -= 3 * kLongStripe) {
        threeStreams<kLongStripe>(a, b, c, bytes);
        crc = joinByTables(crc, a, b, c, kLongShiftTables);
    }
    for (; length >= 3 * kShortStripe; bytes += 3 * kShortStripe, length -= 3 * kShortStripe) {
        threeStreams<kShortStripe>(a, b, c, bytes);
        crc = joinByTables(crc, a, b, c, kShortShiftTables);
    }
    return hardwareOneStream(crc, bytes, length);
}

#endif // __x86_64__

CRC32CFunction crc32cSelect([[maybe_unused]] bool hasSSE42, [[maybe_unused]] bool hasPCLMUL) {
#if defined(__x86_64__)
    if (hasSSE42 && hasPCLMUL)
        return crc32cHardware3Way;
    if (hasSSE42)
        return crc32cHardware3WayTables;
#endif
    return crc32cSlicingBy8;
}

const char* crc32cName(CRC32CFunction routine) {
    if (routine == crc32cSlicingBy8)
        return "slicing-by-8";
#if defined(__x86_64__)
    if (routine == crc32cHardware)
        return "sse4.2";
    if (routine == crc32cHardware3Way)
        return "sse4.2 3-way pclmul";
    if (routine == crc32cHardware3WayTables)
        return "sse4.2 3-way tables";
#endif
    return "unknown";
}

// Constant-initialised, so a static initialiser elsewhere that runs before the choice below
// still computes correct checksums.
constinit CRC32CFunction crc32c = crc32cSlicingBy8;

namespace {

CRC32CFunction chooseAtLoad() {
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run before the runtime's own feature detection
    crc32c = crc32cSelect(__builtin_cpu_supports("sse4.2"), __builtin_cpu_supports("pclmul"));
#endif
    return crc32c;
}

[[maybe_unused]] const CRC32CFunction g_chosenAtLoad = chooseAtLoad();

} // namespace

} // namespace qen::util
