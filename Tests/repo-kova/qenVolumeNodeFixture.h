// qen::test::VolumeItems: image items of a repository whose volume node builder is installed, on a
// System with an injected frame clock (the fixture's base), and the marker page test.
#pragma once

#include "core/types/qenSmartPointer.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenDatumUser.h"
#include "repo/qenRepository.h"
#include "support/qenTemporaryDirectory.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace qen::test {

// What a view is to an item: a user that shows a slice.
class FakeVolumeView : public DatumUserView {
public:
    int DatumUserView_getSlice() override { return 0; }
    int DatumUserView_getAxis() override { return 2; }
};

// The geometry and value range of an image extension.
struct VolumeShape {
    std::array<int32_t, 3> extents;
    std::array<double, 3> spacing = {1, 1, 2};
    std::array<double, 3> origin = {-60, 30, 100};
    FormatID format = 104;
    double minScalar = -1024;
    double maxScalar = 3071;
};

// Builds image items in a repository of its own; the fixture (a System test) calls setUp and
// tearDown around each test. The node builder is installed as every layer's tests above do.
class VolumeItems {
public:
    void setUp() {
        installVolumeDataNodes();
        const std::string cache = temp / "cache";
        ::mkdir(cache.c_str(), 0700);
        repository = new Repository(Repository::Usage::Main);
        repository->cacheDirectory = cache;
    }
    // Items and their nodes go before the System does.
    void tearDown() { repository = nullptr; }

    // An item of the repository with an image extension of that shape and no cube extension.
    Datum* imageItem(const VolumeShape& shape, uint64_t n = 1) {
        Datum* datum = repository->acquireDatum(guidOf(0x1AE, n));
        datum->ext->image = imageExtension(1, 1, 1, shape.format);
        DatumExtImage& image = *datum->ext->image;
        for (size_t i = 0; i < 3; ++i) {
            image.extents[i] = shape.extents[i];
            image.spacing[i] = shape.spacing[i];
            image.origin[i] = shape.origin[i];
        }
        image.minScalar = shape.minScalar;
        image.maxScalar = shape.maxScalar;
        return datum;
    }

    TemporaryDirectory temp;
    SmartPointer<Repository> repository;
};

// The permissions of the mapping that holds address, as /proc/self/maps lists them ("---p" for a
// page nobody may touch); empty when no mapping holds it.
inline std::string mappingPermissions(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t begin = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) == 3 && begin <= at &&
            at < end)
            return permissions;
    }
    return {};
}

} // namespace qen::test
