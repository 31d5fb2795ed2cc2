// The 8 × 8 Bayer ordered-dither matrix and the per-channel offset tables built from it, with
// which RGBA8, BGRA8, RGB8 and BGR8 pixels are packed into the 16-bit texture formats
// (qenImageConvert.cpp). The tables are built once, safely from any thread, and then only read.
#pragma once

#include <mutex>

namespace qen {

// The standard Bayer matrix M, values 0 to 63; g_bayer8x8[row][column].
extern const unsigned char g_bayer8x8[8][8];

// Offsets added to red, green, blue and alpha of the pixel at column x and row y, entry
// [y mod 8][x mod 8]. Valid only after initializeBayer.
// RGBA4444: four different mirrorings of M >> 2 (0 to 15), so the channels do not band together.
extern unsigned char g_bayer8x8_RGBA4[8][8][4];
// RGB565: M >> 3 for red and blue, M >> 4 for the finer green; the fourth byte is unused.
extern unsigned char g_bayer8x8_RGB565[8][8][4];
// RGBA5551: M >> 3 for the colours, M << 2 (0 to 252) against alpha's threshold of 127.
extern unsigned char g_bayer8x8_RGBA5551[8][8][4];

extern std::once_flag g_bayer8x8_init;

// Builds the three tables on its first call; later calls return at once.
void initializeBayer();

} // namespace qen
