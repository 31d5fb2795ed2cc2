// The synthetic volumes: simple analytic anatomy (ellipses and discs whose radii and centres
// drift with the slice) plus noise from a fixed-seed generator, computed once per process.
#include "support/qenSyntheticVolumes.h"

#include <algorithm>
#include <cmath>

namespace qen::test {

// One step of the generator supplies all four uniforms: its 64 bits are cut into four 16-bit
// fields, each scaled to 0 up to just below 1. Their sum centres on 2, so results stay within
// about 3.46 either side of zero, with no longer tails. Each call advances the state by exactly
// one step, so adding or dropping a call changes all noise drawn after it.
double SplitMix::gaussian() {
    const uint64_t bits = next();
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += double((bits >> (16 * i)) & 0xFFFF) / 65536.0;
    // Four uniforms have variance 4 / 12.
    return (sum - 2.0) * std::sqrt(3.0);
}

namespace {

// The squared distance from the centre, measured in radii: 0 at the centre, 1 on the edge, below 1
// inside. With rx 60, a point 30 to the side gives 0.25. No root is taken, so thresholds on the
// result are squared radii too. Both radii must be non-zero.
double ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy;
}

// Noise is drawn only inside the body, once per voxel whichever tissue is chosen, and the air
// stays exactly 0. Changing the body's outline therefore shifts the noise of every voxel that
// follows, and with it the bytes the tests see.
GreyVolume makeCT() {
    GreyVolume volume{512, 512, 64, {}};
    volume.samples.resize(size_t(512) * 512 * 64);
    SplitMix random(0xC7C7C7C7);
    for (int z = 0; z < volume.depth; ++z) {
        const double phase = z / 64.0;
        // Phase stays below 1, so the body's half-width runs between 200 and 212 and the outline
        // keeps clear of the 512-pixel border.
        const double bodyX = 200 + 12 * std::sin(phase * 3.1), bodyY = 150 + 8 * std::cos(phase * 2.3);
        const double spineX = 256 + 4 * std::sin(phase * 5.0), spineY = 330;
        const double organX = 300 - 20 * phase, organY = 230 + 10 * std::sin(phase * 4.0);
        for (int y = 0; y < volume.height; ++y) {
            for (int x = 0; x < volume.width; ++x) {
                const double body = ellipse(x, y, 256, 256, bodyX, bodyY);
                double value = 0;
                if (body < 1.0) {
                    // An ellipse 18 pixels narrower and 16 lower than the body; what lies inside
                    // the body but outside this one is the fat layer.
                    const double inner = ellipse(x, y, 256, 256, bodyX - 18, bodyY - 16);
                    const double spine = ellipse(x, y, spineX, spineY, 22, 26);
                    const double organ = ellipse(x, y, organX, organY, 60, 45);
                    // Ribs: a ring of short bone arcs just inside the fat layer.
                    const double angle = std::atan2(y - 256.0, x - 256.0);
                    // The limits are squared, so the ring lies at about 0.85 to 0.89 of the inner
                    // radius. The sine cuts it into 14 arcs, turned a little by phase in each
                    // slice. Because 14 is whole, the pattern joins without a seam where atan2
                    // jumps from pi to -pi.
                    const bool rib = inner > 0.72 && inner < 0.80 && std::sin(angle * 14 + phase * 2) > 0.3;
                    // Noise rises towards the body's edge, as photon starvation makes it.
                    const double sigma = 8 + 12 * std::min(1.0, body);
                    if (spine < 1.0)
                        value = 2500 - 800 * spine + 30 * random.gaussian();
                    else if (rib)
                        value = 1700 + 200 * std::sin(angle * 5) + 40 * random.gaussian();
                    else if (inner >= 1.0)
                        value = 924 + sigma * random.gaussian();
                    else if (organ < 1.0)
                        value = 1090 - 20 * organ + sigma * random.gaussian();
                    else
                        value =
                            1064 + 6 * std::sin(x / 23.0) * std::cos(y / 31.0) + sigma * random.gaussian();
                }
                // The literal 512s are the volume's height and width and must change with them.
                // Slice 1, row 2, column 3 lands at (512 + 2) * 512 + 3 = 263171. The clamp's
                // bounds are longs because lround returns long and std::clamp takes a single type.
                volume.samples[(size_t(z) * 512 + size_t(y)) * 512 + size_t(x)] =
                    uint16_t(std::clamp(std::lround(value), 0L, 4095L));
            }
        }
    }
    return volume;
}

// Two noise values are drawn for every voxel, background included, so unlike in the CT volume a
// changed shape leaves the noise of the other voxels as it was.
GreyVolume makeMR() {
    GreyVolume volume{256, 256, 32, {}};
    volume.samples.resize(size_t(256) * 256 * 32);
    SplitMix random(0x4D524D52);
    for (int z = 0; z < volume.depth; ++z) {
        const double phase = z / 32.0;
        const double headX = 100 - 10 * phase, headY = 115 - 6 * phase;
        for (int y = 0; y < volume.height; ++y) {
            for (int x = 0; x < volume.width; ++x) {
                const double head = ellipse(x, y, 128, 128, headX, headY);
                double signal = 0;
                if (head < 1.0) {
                    const double white = ellipse(x, y, 128, 124, headX * 0.6, headY * 0.55);
                    const double ventricle = ellipse(x, y, 128 + 10 * std::sin(phase * 3), 120, 12, 20);
                    // Again a squared radius: the rim starts at about 0.94 of the head's radius.
                    if (head > 0.88)
                        signal = 350; // skull and scalp
                    else if (ventricle < 1.0)
                        signal = 1100; // fluid
                    else if (white < 1.0)
                        signal = 800 + 20 * std::sin(x / 9.0 + phase);
                    else
                        signal = 620 + 25 * std::cos(y / 7.0);
                }
                // The magnitude of a complex signal with Gaussian noise in both channels.
                const double re = signal + 12 * random.gaussian(), im = 12 * random.gaussian();
                // Where the signal is 0 the magnitude of the two noise channels remains, about 15
                // on average.
                volume.samples[(size_t(z) * 256 + size_t(y)) * 256 + size_t(x)] =
                    uint16_t(std::clamp(std::lround(std::sqrt(re * re + im * im)), 0L, 1200L));
            }
        }
    }
    return volume;
}

ColourVolume makePhoto() {
    ColourVolume volume{256, 256, 32, {}};
    volume.bytes.resize(size_t(256) * 256 * 32 * 3);
    SplitMix random(0x50484F54);
    for (int z = 0; z < volume.depth; ++z) {
        // Shift grows from 0 to 46.5 pixels, which carries the house's right edge to the last
        // column in the final slice.
        const double shift = z * 1.5;
        for (int y = 0; y < volume.height; ++y) {
            for (int x = 0; x < volume.width; ++x) {
                double r, g, b;
                if (y < 110) { // sky
                    r = 90 + y * 0.6;
                    g = 140 + y * 0.5;
                    b = 230 - y * 0.2;
                } else { // ground with a texture
                    const double texture = 18 * std::sin(x / 5.0 + shift) * std::sin(y / 3.0);
                    r = 110 + texture;
                    g = 100 + texture + (x - 128) * 0.1;
                    b = 60 + texture * 0.5;
                }
                // The shapes overwrite the background colour, so this and the house must come
                // after the sky and ground. The house spans row 110, where the two meet.
                if (ellipse(x, y, 70 + shift, 60, 25, 25) < 1.0) { // the sun, flat
                    r = 250;
                    g = 220;
                    b = 120;
                }
                if (x > 150 + shift && x < 210 + shift && y > 80 && y < 170) { // a flat red house
                    r = 180;
                    g = 40;
                    b = 35;
                }
                // One value is shared by the three channels, so the noise changes brightness
                // rather than hue.
                const double noise = 3 * random.gaussian();
                unsigned char* pixel = &volume.bytes[((size_t(z) * 256 + size_t(y)) * 256 + size_t(x)) * 3];
                pixel[0] = uint8_t(std::clamp(std::lround(r + noise), 0L, 255L));
                pixel[1] = uint8_t(std::clamp(std::lround(g + noise), 0L, 255L));
                pixel[2] = uint8_t(std::clamp(std::lround(b + noise), 0L, 255L));
            }
        }
    }
    return volume;
}

} // namespace

const GreyVolume& ctLikeVolume() {
    // A local static is built by the first caller while concurrent callers wait; the 32 MiB then
    // stay until the process ends.
    static const GreyVolume volume = makeCT();
    return volume;
}

const GreyVolume& mrLikeVolume() {
    static const GreyVolume volume = makeMR();
    return volume;
}

const ColourVolume& photoLikeVolume() {
    static const ColourVolume volume = makePhoto();
    return volume;
}

namespace {

// The cube's voxels in coding order, each as the bytes put() appends.
template <class Volume, class Put>
std::vector<unsigned char> cut(const Volume& volume, int cubeX, int cubeY, int cubeZ, int slices,
                               size_t voxelBytes, Put put) {
    std::vector<unsigned char> cube;
    cube.reserve(size_t(slices) * 1024 * voxelBytes);
    // A cube position steps by 32 voxels on each axis, even when fewer slices are cut. In the CT
    // volume, cube (1, 2, 0) starts at 64 * 512 + 32 = 32800. The cube must fit within the width
    // and height: an x past the row's end would index into the next row.
    for (int z = 0; z < slices; ++z)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                put(cube, (size_t(cubeZ * 32 + z) * size_t(volume.height) + size_t(cubeY * 32 + y)) *
                                  size_t(volume.width) +
                              size_t(cubeX * 32 + x));
    return cube;
}

} // namespace

std::vector<unsigned char> cutCube(const GreyVolume& volume, int cubeX, int cubeY, int cubeZ, int slices) {
    return cut(volume, cubeX, cubeY, cubeZ, slices, 2, [&](std::vector<unsigned char>& cube, size_t index) {
        // An index past the end of the samples throws std::out_of_range. The shifts put the low
        // byte first on any host: 1064 becomes 0x28, 0x04.
        const uint16_t sample = volume.samples.at(index);
        cube.push_back(uint8_t(sample));
        cube.push_back(uint8_t(sample >> 8));
    });
}

std::vector<unsigned char> cutCube(const ColourVolume& volume, int cubeX, int cubeY, int cubeZ, int slices) {
    return cut(volume, cubeX, cubeY, cubeZ, slices, 3, [&](std::vector<unsigned char>& cube, size_t index) {
        for (size_t c = 0; c < 3; ++c)
            cube.push_back(volume.bytes.at(index * 3 + c));
    });
}

// The generator is seeded afresh in each call, so the random cube is the same every time.
std::vector<unsigned char> greyEdgeCube(EdgeCube kind) {
    std::vector<unsigned char> cube(32768 * 2);
    SplitMix random(0xED6E);
    for (size_t i = 0; i < 32768; ++i) {
        // Splits the index into coordinates, x fastest: 1057 = 1024 + 32 + 1 gives x, y and z all
        // 1.
        const size_t x = i & 31, y = (i >> 5) & 31, z = i >> 10;
        uint16_t sample = 0;
        switch (kind) {
        case EdgeCube::Constant:
            sample = 1234;
            break;
        case EdgeCube::Random:
            sample = uint16_t(random.next());
            break;
        case EdgeCube::Checkerboard:
            // A step along any one axis flips the parity, so direct neighbours always differ.
            sample = (x + y + z) % 2 ? 4095 : 0;
            break;
        case EdgeCube::AllMaximum:
            sample = 65535;
            break;
        }
        cube[2 * i] = uint8_t(sample);
        cube[2 * i + 1] = uint8_t(sample >> 8);
    }
    return cube;
}

std::vector<unsigned char> colourEdgeCube(EdgeCube kind) {
    std::vector<unsigned char> cube(32768 * 3);
    SplitMix random(0xC0106);
    for (size_t i = 0; i < 32768; ++i) {
        const size_t x = i & 31, y = (i >> 5) & 31, z = i >> 10;
        // The kind is chosen per byte, so a random voxel takes three draws, one for each channel,
        // while the checkerboard looks only at the voxel's position and stays pure black and
        // white.
        for (int c = 0; c < 3; ++c) {
            uint8_t byte = 0;
            switch (kind) {
            case EdgeCube::Constant:
                byte = uint8_t(60 + 10 * c);
                break;
            case EdgeCube::Random:
                byte = uint8_t(random.next());
                break;
            case EdgeCube::Checkerboard:
                byte = (x + y + z) % 2 ? 255 : 0;
                break;
            case EdgeCube::AllMaximum:
                byte = 255;
                break;
            }
            cube[3 * i + size_t(c)] = byte;
        }
    }
    return cube;
}

} // namespace qen::test
