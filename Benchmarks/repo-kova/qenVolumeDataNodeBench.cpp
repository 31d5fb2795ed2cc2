// The volume node of a 128 x 128 x 48 CT item: retrieveDataNode against the same image and node
// built by hand as the tests' slice view builds one (with the null mappers, so the nodes are the
// same); and picking among 1000 measurements (getDistanceFromPoint of each) on a 0.5 mm display.
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaImage.h"
#include "core-kova/kovaLevelWindow.h"
#include "core-kova/kovaNullMapper.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenScratchFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct CTItem {
    CTItem() {
        qen::bench::ensureSystem();
        datum = new qen::Datum();
        datum->ext->image = qen::test::imageExtension(128, 128, 48, 104);
        qen::DatumExtImage& image = *datum->ext->image;
        image.spacing[0] = image.spacing[1] = 1;
        image.spacing[2] = 2;
        image.origin[0] = -60, image.origin[1] = 30, image.origin[2] = 100;
        datum->ext->cube = new qen::DatumExtCube(datum.get());
    }
    qen::SmartPointer<qen::Datum> datum;
};

void BM_RetrieveDataNode(benchmark::State& state) {
    CTItem item;
    for (auto _ : state) {
        kova::DataNode::Pointer node = qen::retrieveDataNode(item.datum->ext->cube.get());
        benchmark::DoNotOptimize(node.GetPointer());
    }
}
BENCHMARK(BM_RetrieveDataNode);

// The peer: the steps of the tests' VolumeNode over the same record, plus the two null mappers.
void BM_DataNodeByHand(benchmark::State& state) {
    CTItem item;
    alignas(64) static unsigned char marker[64];
    const qen::DatumExtImage& source = *item.datum->ext->image;
    for (auto _ : state) {
        const unsigned sizes[3] = {unsigned(source.extents[0]), unsigned(source.extents[1]),
                                   unsigned(source.extents[2])};
        kova::Vector3D spacing;
        kova::Point3D origin;
        for (int i = 0; i < 3; ++i)
            spacing[i] = float(source.spacing[i]), origin[i] = float(source.origin[i]);
        kova::Image::Pointer image = kova::Image::New();
        image->Initialize(kova::MakeScalarPixelType(kova::ComponentType::UnsignedShort), 3, sizes, 1);
        image->GetGeometry(0)->SetSpacing(spacing, false);
        image->SetImportChannel(marker, 0, kova::Image::ReferenceImportedMemory);
        image->GetGeometry(0)->SetOrigin(origin);
        kova::DataNode::Pointer node = kova::DataNode::New();
        node->SetBoolProperty("binary", false);
        kova::LevelWindow levelWindow(127.5f, 255.0f);
        levelWindow.SetRangeMinMax(float(source.minScalar), float(source.maxScalar));
        levelWindow.SetToMaxWindowSize();
        node->SetLevelWindow(levelWindow, nullptr, "levelwindow");
        node->SetData(image);
        node->SetMapper(1, kova::NullMapper::New());
        node->SetMapper(2, kova::NullMapper::New());
        benchmark::DoNotOptimize(node.GetPointer());
    }
}
BENCHMARK(BM_DataNodeByHand);

// One touch against 1000 measurements spread over a 200 x 100 display at 0.5 mm per unit, as the
// annotation controller picks: the smallest distance.
void BM_AnnoDistance(benchmark::State& state) {
    kova::DisplayGeometry::Pointer geometry = kova::DisplayGeometry::New();
    geometry->SetConstrainZoomingAndPanning(false);
    geometry->SetSizeInDisplayUnits(200, 100, false);
    geometry->SetScaleFactor(0.5f);
    std::vector<qen::SmartPointer<qen::DatumExtAnno>> measurements;
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 1000; ++i) {
        qen::SmartPointer<qen::DatumExtAnno> anno(new qen::DatumExtAnno(qen::DatumExtAnno::Measurement));
        for (auto& handle : anno->handles)
            handle->position = {next() * 100, next() * 50};
        measurements.push_back(anno);
    }
    const qen::Float2 touch(97, 41);
    for (auto _ : state) {
        float best = qen::DatumExtAnno::PickLimit;
        for (const auto& anno : measurements)
            best = std::min(best, anno->getDistanceFromPoint(geometry, touch));
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(measurements.size()));
}
BENCHMARK(BM_AnnoDistance);

} // namespace
