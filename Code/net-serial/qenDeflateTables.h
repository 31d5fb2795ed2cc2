// The code tables that Deflate (RFC 1951) and the link's variant of it share: length and
// distance bases with their extra bits, the fixed code lengths and the order of the code-length
// code lengths in a dynamic block header. Used by qenCodecMMZDeflate and qenCodecMMZInflate.
#pragma once

#include <cstdint>

namespace qen::deflate {

inline constexpr unsigned LiteralCodes = 286; // 0-255 literals, 256 end of block, 257-285 lengths
inline constexpr unsigned FixedLiteralCodes = 288;
inline constexpr unsigned DistanceCodes = 30;
inline constexpr unsigned FixedDistanceCodes = 32;
inline constexpr unsigned CodeLengthCodes = 19;
inline constexpr unsigned EndOfBlock = 256;
inline constexpr unsigned MaxCodeLength = 15;
inline constexpr unsigned MaxCodeLengthCodeLength = 7;
inline constexpr unsigned MinMatch = 3;
inline constexpr unsigned MaxMatch = 258;
inline constexpr unsigned WindowSize = 32768;

// Block types of the link's variant: two bits, no final-block bit.
enum BlockType : unsigned { BlockAlign = 0, BlockFixed = 1, BlockDynamic = 2, BlockRaw = 3 };

inline constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                              33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

// Fixed literal/length code lengths: 8 for 0-143, 9 for 144-255, 7 for 256-279, 8 for 280-287.
inline constexpr uint8_t fixedLiteralLength(unsigned symbol) {
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
inline constexpr uint8_t FixedDistanceLength = 5;

} // namespace qen::deflate
