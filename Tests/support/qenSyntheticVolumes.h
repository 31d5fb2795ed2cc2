// Deterministic synthetic volumes for the cube codecs' tests and benchmarks (a fixed seed, the
// same bytes on every run): a CT-like, an MR-like and a photo-like colour volume, the cubes cut
// from them, and edge cubes. Kept free of GoogleTest so the benchmarks can use it.
#pragma once

#include <cstdint>
#include <vector>

namespace qen::test {

// Samples x fastest, then y, then z.
struct GreyVolume {
    int width = 0;
    int height = 0;
    int depth = 0;
    std::vector<uint16_t> samples;
};

// Packed RGB bytes, x fastest, then y, then z.
struct ColourVolume {
    int width = 0;
    int height = 0;
    int depth = 0;
    std::vector<uint8_t> bytes;
};

// 512 x 512 x 64, 12 bits in 16-bit samples: air 0, a body of soft tissue about 1064 with noise
// of sigma 8 to 20, a fat layer at 924, spine and ribs of bone 1700 to 2500; the anatomy changes
// smoothly from slice to slice. Made on first use, then shared (read-only).
const GreyVolume& ctLikeVolume();
// 256 x 256 x 32, values 0 to 1200: a head-like shape of grey and white matter and fluid, with
// Rician-like noise that keeps the background above zero.
const GreyVolume& mrLikeVolume();
// 256 x 256 x 32 RGB: a sky gradient, flat-coloured shapes with hard edges, textured ground,
// sensor noise, drifting from slice to slice.
const ColourVolume& photoLikeVolume();

// The cube of 32 x 32 x slices at cube position (cubeX, cubeY, cubeZ), as the codecs take it:
// little-endian 16-bit samples, or packed RGB bytes.
std::vector<unsigned char> cutCube(const GreyVolume& volume, int cubeX, int cubeY, int cubeZ,
                                   int slices = 32);
std::vector<unsigned char> cutCube(const ColourVolume& volume, int cubeX, int cubeY, int cubeZ,
                                   int slices = 32);

enum class EdgeCube { Constant, Random, Checkerboard, AllMaximum };
// Full 32-slice cubes: one value (1234, or the colour 60, 70, 80), uniformly random bytes,
// a 3D checkerboard of 0 and 4095 (black and white), and 65535 (white) everywhere.
std::vector<unsigned char> greyEdgeCube(EdgeCube kind);
std::vector<unsigned char> colourEdgeCube(EdgeCube kind);

// A small deterministic generator (SplitMix64) for tests that need their own random bytes.
class SplitMix {
public:
    explicit SplitMix(uint64_t seed)
        : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // About normally distributed with mean 0 and deviation 1 (a sum of four uniforms).
    double gaussian();

private:
    uint64_t m_state;
};

} // namespace qen::test
