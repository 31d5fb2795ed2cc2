// Helpers of the slice views' tests, 2D and 3D: kova::test::Volume, a volume both as cubes behind the
// brick table and as the display node that describes it; kova::test::Phantom, a CT phantom of regions
// with known HU in such a volume; kova::test::CountingSliceMapper, a 2D slice mapper counting rebuilds.
#pragma once

#include "core-kova/kovaGeometryTesting.h"
#include "core-kova/kovaQenImageVtkMapper2D.h"
#include "support/qenTestCubeVolume.h"
#include "support/qenTestSliceView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace kova::test {

// Counts the rebuilds it is asked for.
class CountingSliceMapper : public QenImageVtkMapper2D {
public:
    KOVA_CLASS(CountingSliceMapper, QenImageVtkMapper2D);
    itkNewMacro(Self);
    int generated = 0;

protected:
    CountingSliceMapper() = default;
    void GenerateDataForRenderer(BaseRenderer* renderer) override {
        ++generated;
        QenImageVtkMapper2D::GenerateDataForRenderer(renderer);
    }
};

// A volume both as cubes behind the brick table and as the display node that describes it.
struct Volume {
    Volume(std::array<unsigned, 3> sizes, std::array<float, 3> spacing,
           std::array<float, 3> origin = {0, 0, 0}, int bytesPerPixel = 2)
        : cubes(int(sizes[0]), int(sizes[1]), int(sizes[2]), bytesPerPixel)
        , node(std::make_unique<qen::test::VolumeNode>(sizes, spacing, origin, bytesPerPixel == 3)) {}
    uint16_t value(int x, int y, int z) {
        uint16_t v;
        std::memcpy(&v, cubes.voxel(x, y, z), 2);
        return v;
    }
    void set(int x, int y, int z, uint16_t v) { std::memcpy(cubes.voxel(x, y, z), &v, 2); }

    qen::test::TestCubeVolume cubes;
    std::unique_ptr<qen::test::VolumeNode> node;
};

// Regions of known HU stored as CT is (unsigned 16-bit, intercept -1024, slope 1): air around a body
// of fat holding water, a ball of soft tissue and a rod of bone. 128 x 128 x 48 voxels of 1 x 1 x 2 mm.
struct Phantom {
    static constexpr std::array<unsigned, 3> Sizes = {128, 128, 48};
    static constexpr std::array<float, 3> Spacing = {1, 1, 2};
    static constexpr std::array<float, 3> Origin = {-60, 30, 100};

    // The centre of the volume, in mm.
    static kova::Point3D centre() {
        kova::Point3D c;
        for (int i = 0; i < 3; ++i)
            c[i] = Origin[size_t(i)] + (float(Sizes[size_t(i)]) - 1) / 2 * Spacing[size_t(i)];
        return c;
    }
    static bool inEllipsoid(const kova::Vector3D& d, float a, float b, float c) {
        return (d[0] / a) * (d[0] / a) + (d[1] / b) * (d[1] / b) + (d[2] / c) * (d[2] / c) <= 1;
    }
    // The HU at a point in mm.
    static int hu(const kova::Point3D& p) {
        // Asked for every voxel of a volume: the centre is worked out once.
        static const kova::Point3D c = centre();
        const kova::Vector3D d = p - c;
        if (std::hypot(d[0] - 18, d[1] - 6) <= 8 && std::abs(d[2]) <= 30)
            return 700;
        if (std::hypot(d[0] + 18, d[1] + 8, d[2]) <= 12)
            return 40;
        if (inEllipsoid(d, 42, 34, 32))
            return 0;
        if (inEllipsoid(d, 52, 44, 40))
            return -100;
        return -1000;
    }
    static kova::Point3D voxelCentre(int x, int y, int z) {
        return kova::test::P(Origin[0] + float(x) * Spacing[0], Origin[1] + float(y) * Spacing[1],
                             Origin[2] + float(z) * Spacing[2]);
    }

    Phantom()
        : volume(Sizes, Spacing, Origin) {
        for (int z = 0; z < int(Sizes[2]); ++z)
            for (int y = 0; y < int(Sizes[1]); ++y)
                for (int x = 0; x < int(Sizes[0]); ++x)
                    volume.set(x, y, z, uint16_t(hu(voxelCentre(x, y, z)) + 1024));
    }
    Volume volume;
};

// Grey of a stored value through the level window (40, 400 HU): lower -160 HU, upper 240 HU.
inline int expectedGrey(int stored) {
    const double lower = -160 + 1024, upper = 240 + 1024;
    return int(std::lround(std::clamp(255 * (stored - lower) / (upper - lower), 0.0, 255.0)));
}

} // namespace kova::test
