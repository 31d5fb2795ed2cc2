// The Bayer matrix and the offset tables derived from it for the dithered 16-bit packings.
#include "core/media/qenBayerDither.h"

namespace qen {

// Each value from 0 to 63 occurs exactly once, so the shifts in buildTables spread their results
// evenly: M >> 2 gives each of 0 to 15 four times.
const unsigned char g_bayer8x8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// Zero-filled until buildTables has run, so an earlier read gives offsets of 0.
unsigned char g_bayer8x8_RGBA4[8][8][4];
unsigned char g_bayer8x8_RGB565[8][8][4];
unsigned char g_bayer8x8_RGBA5551[8][8][4];
std::once_flag g_bayer8x8_init;

namespace {

// Writes the shared tables without a lock, so it must run only through the once flag.
void buildTables() {
    const auto& m = g_bayer8x8;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Each channel reads the matrix mirrored differently, so their thresholds differ.
            const int plain = m[y][x];
            // At y = 0, x = 1 the four readings are 32, 31, 10 and 53, which the RGBA4 shifts turn
            // into 8, 7, 2 and 13.
            const int flippedRows = m[7 - y][x];
            const int flippedColumns = m[y][7 - x];
            const int flippedBoth = m[7 - y][7 - x];
            unsigned char* rgba4 = g_bayer8x8_RGBA4[y][x];
            rgba4[0] = plain >> 2;
            rgba4[1] = flippedRows >> 2;
            rgba4[2] = flippedColumns >> 2;
            rgba4[3] = flippedBoth >> 2;
            unsigned char* rgb565 = g_bayer8x8_RGB565[y][x];
            rgb565[0] = plain >> 3;
            // Six-bit green has steps of 4, so its offsets stop at 3; five-bit red and blue have
            // steps of 8 and go up to 7.
            rgb565[1] = flippedRows >> 4;
            rgb565[2] = flippedColumns >> 3;
            rgb565[3] = 0;
            unsigned char* rgba5551 = g_bayer8x8_RGBA5551[y][x];
            rgba5551[0] = plain >> 3;
            rgba5551[1] = flippedRows >> 3;
            rgba5551[2] = flippedColumns >> 3;
            rgba5551[3] = flippedBoth << 2;
        }
    }
}

} // namespace

void initializeBayer() {
    // Threads that arrive during the build wait here until it ends, so none returns to half-filled
    // tables.
    std::call_once(g_bayer8x8_init, buildTables);
}

} // namespace qen
