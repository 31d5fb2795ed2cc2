// qen::test::addPhantomDatum: a data item of a repository that holds the CT phantom of the
// toolkit's tests (kova::test::Phantom: air, fat, water, soft tissue and bone at known HU, stored
// as HU + 1024) as a viewer receives a series: image extension, a real cube cache file, DICOM
// (window 40/400, CT, patient "Phantom^Test", ID "PH-0001"), policy and access. Variants change
// the size and spacing, the policy words, the stacking, the modality, the grey scale direction,
// add a Frame Time, replace the regions by voxels of the caller's, or make a 97 x 61 colour picture
// (format 203).
#pragma once

#include "core-kova/kovaSliceViewTesting.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenTaskQueue.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepository.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qen::test {

struct PhantomDatumOptions {
    std::array<int32_t, 3> size = {128, 128, 48};
    std::array<double, 3> spacing = {1, 1, 2};
    // Words of the policy extension (text elements), e.g. "disableMPR".
    std::vector<std::string> policyWords;
    // 1 or 2: a stack of 2D images rather than a volume.
    int32_t dimensionInterpretation = 0;
    std::string modality = "CT";
    // The DICOM grey scale runs the other way.
    bool inverted = false;
    // DICOM Frame Time (0018,1063) as text; empty: no such tag.
    std::string frameTime;
    // A 97 x 61 RGB picture (format 203) in place of the CT volume.
    bool colour = false;
    // Without a cube extension and its cache file.
    bool withCubes = true;
    // The HU of voxel (x, y, z) in place of the phantom's regions; null for those.
    int (*content)(int x, int y, int z) = nullptr;

    // Chained setters, so a test names only what it changes.
    PhantomDatumOptions& withSpacing(std::array<double, 3> value) {
        spacing = value;
        return *this;
    }
    PhantomDatumOptions& withPolicyWords(std::vector<std::string> value) {
        policyWords = std::move(value);
        return *this;
    }
    PhantomDatumOptions& withDimensionInterpretation(int32_t value) {
        dimensionInterpretation = value;
        return *this;
    }
    PhantomDatumOptions& withModality(std::string value) {
        modality = std::move(value);
        return *this;
    }
    PhantomDatumOptions& withFrameTime(std::string value) {
        frameTime = std::move(value);
        return *this;
    }
    PhantomDatumOptions& asColourPicture() {
        colour = true;
        return *this;
    }
    PhantomDatumOptions& withoutCubes() {
        withCubes = false;
        return *this;
    }
    PhantomDatumOptions& withContent(int (*value)(int, int, int)) {
        content = value;
        return *this;
    }
};

// The DICOM tag Frame Time.
constexpr uint32_t PhantomTagFrameTime = 0x00181063;

// Runs the cube save pipeline until no job is left (or a bound is hit).
inline void drainCubeSaves(DatumExtCube& cube) {
    for (int round = 0; round < 100000 && !cube.m_saveJobs.empty(); ++round) {
        for (int queue = 0; queue < 2; ++queue)
            if (cube.m_saveQueues[queue])
                cube.m_saveQueues[queue]->wait();
        internal::g_system->processEvents(0);
    }
    ASSERT_TRUE(cube.m_saveJobs.empty()) << "the cube save pipeline did not finish";
}

// The phantom's HU at voxel (x, y, z) of a volume of that size and spacing, centred as the
// toolkit's phantom is.
inline int phantomHU(const PhantomDatumOptions& o, int x, int y, int z) {
    if (o.content)
        return o.content(x, y, z);
    static const kova::Point3D centre = kova::test::Phantom::centre();
    float p[3];
    const int index[3] = {x, y, z};
    for (size_t i = 0; i < 3; ++i)
        p[i] = centre[int(i)] + float((double(index[i]) - (double(o.size[i]) - 1) / 2) * o.spacing[i]);
    return kova::test::Phantom::hu(kova::test::P(p[0], p[1], p[2]));
}

// The CT source of a volume of that size, spacing and content: each voxel's HU as signed 16 bits, little
// endian, slices from the last to the first. Made once per size and spacing in a process: tests add
// the same phantom many times, and evaluating it voxel by voxel costs more than the rest of an
// item's set-up.
inline const std::vector<unsigned char>& phantomSource(const PhantomDatumOptions& o) {
    static std::mutex lock;
    using Key = std::tuple<std::array<int32_t, 3>, std::array<double, 3>, uintptr_t>;
    static std::map<Key, std::vector<unsigned char>> made;
    const std::lock_guard<std::mutex> hold(lock);
    std::vector<unsigned char>& source = made[Key{o.size, o.spacing, reinterpret_cast<uintptr_t>(o.content)}];
    if (!source.empty())
        return source;
    const int32_t w = o.size[0], h = o.size[1], d = o.size[2];
    source.resize(size_t(w) * size_t(h) * size_t(d) * 2);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto hu = static_cast<uint16_t>(int16_t(phantomHU(o, x, y, z)));
                const size_t at = (size_t(x) + size_t(w) * (size_t(y) + size_t(h) * size_t(d - 1 - z))) * 2;
                source[at] = static_cast<unsigned char>(hu);
                source[at + 1] = static_cast<unsigned char>(hu >> 8);
            }
    return source;
}

// A new item (GUID from serial) of the repository that user may access. The repository's
// cache directory must exist; the cube file is written through the repository's own save path.
inline Datum* addPhantomDatum(Repository& repository, const GUID& user, const PhantomDatumOptions& o = {},
                              uint64_t serial = 1) {
    Datum* datum = repository.acquireDatum(guidOf(0xFA47, serial));
    const int32_t w = o.colour ? 97 : o.size[0], h = o.colour ? 61 : o.size[1], d = o.colour ? 1 : o.size[2];
    // The CT source is signed HU (format 103), held as HU + 1024 (format 104).
    datum->ext->image = imageExtension(w, h, d, o.colour ? DatumExtImage::FormatRGB8 : FormatID(104));
    DatumExtImage& image = *datum->ext->image;
    if (!o.colour)
        image.externalFormat = 103;
    for (size_t i = 0; i < 3; ++i) {
        image.spacing[i] = o.colour ? 1 : o.spacing[i];
        image.origin[i] = kova::test::Phantom::Origin[i];
    }
    image.scaleScalar = 1;
    image.biasScalar = o.colour ? 0 : -1024;
    image.minScalar = o.colour ? 0 : -1024;
    image.maxScalar = o.colour ? 255 : 3071;
    image.dimensionInterpretation = o.dimensionInterpretation;

    SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM);
    dicom->patientName = "Phantom^Test";
    dicom->patientID = "PH-0001";
    dicom->modality = o.modality.c_str();
    dicom->seriesDescription = "Phantom";
    dicom->windowAvailable = 1;
    dicom->windowCenter = 40;
    dicom->windowWidth = 400;
    dicom->windowInverted = o.inverted ? 1 : 0;
    if (!o.frameTime.empty()) {
        Item value;
        value.addString(o.frameTime.c_str());
        dicom->extraTags[PhantomTagFrameTime] = value;
    }
    datum->ext->dicom = dicom;

    SmartPointer<DatumExtPolicy> policy(new DatumExtPolicy);
    for (const std::string& word : o.policyWords)
        policy->policies.addString(word.c_str());
    datum->ext->policy = policy;
    datum->grantAccess(user);

    if (o.withCubes) {
        datum->ext->cube = new DatumExtCube(datum);
        // The source stays alive until the saves are done.
        std::vector<unsigned char> colourSource;
        if (o.colour) {
            colourSource.resize(size_t(w) * size_t(h) * 3);
            for (size_t i = 0; i < colourSource.size(); ++i)
                colourSource[i] = static_cast<unsigned char>(i * 7 % 251);
        }
        datum->ext->cube->fillCompressedEncrypted(o.colour ? colourSource.data() : phantomSource(o).data());
        drainCubeSaves(*datum->ext->cube);
    }
    return datum;
}

} // namespace qen::test
