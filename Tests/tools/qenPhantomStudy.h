// qen::test::PhantomStudy: a CT series whose every voxel and thumbnail pixel follows a formula, so
// the test server can serve it and a test can recompute what the viewer must show. A disc of water
// in air, with a square of soft tissue and a square of bone beside its centre; the bone only in
// the lower half of the slices, so scrolling shows it come and go. Stored as HU + 1024 in unsigned
// 16-bit voxels (internal format 104), coded DeltaRice (401) in cubes of 32 voxels a side.
// Header-only, so the test server and the tests share it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qen::test {

struct PhantomStudy {
    static constexpr int32_t Width = 256;
    static constexpr int32_t Height = 256;
    static constexpr int32_t Depth = 64;
    static constexpr double SpacingX = 0.7;
    static constexpr double SpacingY = 0.7;
    static constexpr double SpacingZ = 2.5;
    static constexpr uint32_t InternalFormat = 104;
    // The source's HU are signed 16-bit.
    static constexpr uint32_t ExternalFormat = 103;
    static constexpr uint32_t Coding = 401;
    static constexpr int32_t CubeEdge = 32;
    static constexpr int32_t CubesX = Width / CubeEdge;
    static constexpr int32_t CubesY = Height / CubeEdge;
    static constexpr int32_t CubesZ = Depth / CubeEdge;
    static constexpr uint32_t CubeBytes = CubeEdge * CubeEdge * CubeEdge * 2;
    static constexpr double Scale = 1;
    static constexpr double Bias = -1024;
    static constexpr double Minimum = -1000;
    static constexpr double Maximum = 700;

    // The tissues' HU.
    static constexpr int Air = -1000;
    static constexpr int Water = 0;
    static constexpr int SoftTissue = 40;
    static constexpr int Bone = 700;
    // The disc's centre and radius, in voxels.
    static constexpr double Centre = 127.5;
    static constexpr double Radius = 112;
    // The squares: x from the first to before the second, y likewise; the bone only in slices
    // before BoneSlices.
    static constexpr int SoftTissueX0 = 48, SoftTissueX1 = 96;
    static constexpr int BoneX0 = 160, BoneX1 = 208;
    static constexpr int SquareY0 = 104, SquareY1 = 152;
    static constexpr int BoneSlices = 32;

    // DICOM: what a CT series carries, consistent with the voxels above.
    static constexpr const char* PatientName = "Phantom^Test";
    // The hostile variant's names: markup codes that must show as they are.
    static constexpr const char* HostilePatientName = "Evil{color:red}^{tr:patient-noid}";
    static constexpr const char* HostileStudyDescription = "Scan{font:large}{eol}{tr:report}";
    static constexpr const char* HostileSeriesDescription = "Axial{color:green}{tab}2.5 mm";
    static constexpr const char* PatientID = "PH-0001";
    static constexpr const char* StudyDescription = "Phantom study";
    static constexpr const char* SeriesDescription = "Axial 2.5 mm";
    static constexpr const char* Modality = "CT";
    static constexpr const char* StudyInstanceUID = "2.25.302402497364385312818430190873846451201";
    static constexpr const char* SeriesInstanceUID = "2.25.302402497364385312818430190873846451202";
    static constexpr double WindowCenter = 40;
    static constexpr double WindowWidth = 400;
    static constexpr const char* PatientBirthDate = "19700101";
    static constexpr const char* StudyID = "PH1";
    static constexpr const char* SeriesNumber = "1";
    // Study and series date: 2024-05-01, the series acquired at 10:30.
    static constexpr int StudyYear = 2024, StudyMonth = 5, StudyDay = 1;
    static constexpr int SeriesHour = 10, SeriesMinute = 30;
    // Stored values of 0 to 1724 (HU -1024 to 700) need 11 bits; CT stores 12.
    static constexpr int32_t BitsStored = 12;
    static constexpr const char* SOPClassUID = "1.2.840.10008.5.1.4.1.1.2"; // CT Image Storage
    // The SOP Instance UID of slice z (the viewer's slice index, from 0).
    static std::string instanceUID(int z) {
        return std::string(SeriesInstanceUID) + "." + std::to_string(z + 1);
    }
    // Further attributes, tag (group << 16 | element) and value: the geometry of the slices
    // (slice z lies at z * SpacingZ from the first, whose position is the volume's origin) and
    // the rescale from stored values to HU.
    static const std::vector<std::pair<uint32_t, std::string>>& extraTags() {
        static const std::vector<std::pair<uint32_t, std::string>> tags = {
            {0x00180050, "2.5"},              // Slice Thickness
            {0x00180088, "2.5"},              // Spacing Between Slices
            {0x00200032, "0\\0\\0"},          // Image Position (Patient) of the first slice
            {0x00200037, "1\\0\\0\\0\\1\\0"}, // Image Orientation (Patient)
            {0x00280010, "256"},              // Rows
            {0x00280011, "256"},              // Columns
            {0x00280030, "0.7\\0.7"},         // Pixel Spacing
            {0x00281052, "-1024"},            // Rescale Intercept
            {0x00281053, "1"},                // Rescale Slope
        };
        return tags;
    }

    // The thumbnail: RGB, ThumbnailSize a side, pixel (i, j) the grey of voxel
    // (4i + 1, 4j + 1, ThumbnailSlice).
    static constexpr int32_t ThumbnailSize = 64;
    static constexpr int32_t ThumbnailSlice = 32;

    // The HU of voxel (x, y, z), z the slice in the series' own order.
    static int hu(int x, int y, int z) {
        const double dx = x - Centre, dy = y - Centre;
        if (dx * dx + dy * dy > Radius * Radius)
            return Air;
        if (y >= SquareY0 && y < SquareY1) {
            if (x >= SoftTissueX0 && x < SoftTissueX1)
                return SoftTissue;
            if (x >= BoneX0 && x < BoneX1 && z < BoneSlices)
                return Bone;
        }
        return Water;
    }
    static uint16_t stored(int x, int y, int z) { return static_cast<uint16_t>(hu(x, y, z) - int(Bias)); }

    // The thumbnail's grey of a HU: level 40, window 400, rounded half away from zero.
    static int grey(int hu) {
        const double value = std::round((hu + 160) * 255.0 / 400.0);
        return int(std::clamp(value, 0.0, 255.0));
    }

    // The decoded voxels of cube `index` (x fastest, then y, then z, over 8 x 8 x 2 cubes),
    // little-endian; empty outside the volume. The cubes hold the slices the other way round, as
    // the repository stores every series: slice z of the phantom (the viewer's slice index z)
    // lies in the cubes' plane Depth - 1 - z.
    static std::vector<unsigned char> cubeVoxels(uint32_t index) {
        if (index >= uint32_t(CubesX * CubesY * CubesZ))
            return {};
        const int x0 = int(index % CubesX) * CubeEdge;
        const int y0 = int(index / CubesX % CubesY) * CubeEdge;
        const int z0 = int(index / (CubesX * CubesY)) * CubeEdge;
        std::vector<unsigned char> voxels(CubeBytes);
        for (int z = 0; z < CubeEdge; ++z)
            for (int y = 0; y < CubeEdge; ++y)
                for (int x = 0; x < CubeEdge; ++x) {
                    const uint16_t value = stored(x0 + x, y0 + y, Depth - 1 - (z0 + z));
                    const size_t at =
                        (size_t(z) * CubeEdge * CubeEdge + size_t(y) * CubeEdge + size_t(x)) * 2;
                    voxels[at] = static_cast<unsigned char>(value);
                    voxels[at + 1] = static_cast<unsigned char>(value >> 8);
                }
        return voxels;
    }

    // The thumbnail's RGB pixels, rows from the first (j = 0).
    static std::vector<unsigned char> thumbnail() {
        std::vector<unsigned char> pixels(size_t(ThumbnailSize) * ThumbnailSize * 3);
        for (int j = 0; j < ThumbnailSize; ++j)
            for (int i = 0; i < ThumbnailSize; ++i) {
                const auto g = static_cast<unsigned char>(grey(hu(4 * i + 1, 4 * j + 1, ThumbnailSlice)));
                unsigned char* p = pixels.data() + (size_t(j) * ThumbnailSize + size_t(i)) * 3;
                p[0] = p[1] = p[2] = g;
            }
        return pixels;
    }
};

} // namespace qen::test
