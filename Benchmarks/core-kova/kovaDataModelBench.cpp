// Cost of the data model's hot paths: setting a property to the value it holds (through a list with a
// ready property, and through a node that builds the property first), a node's property read that
// misses the renderer and finds the global value, a property list's time over 20 properties, adding
// and removing 1000 nodes with one parent each, the bounding geometry of 100 image-like nodes, and
// building a level window.
#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaLevelWindow.h"
#include "core-kova/kovaPropertyList.h"
#include "core-kova/kovaStandaloneDataStorage.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kova;

class BenchData : public BaseData {
public:
    KOVA_CLASS(BenchData, BaseData);
    KOVA_NEW(Self);
    void SetRequestedRegionToLargestPossibleRegion() override {}
    bool RequestedRegionIsOutsideOfTheBufferedRegion() override { return false; }
    bool VerifyRequestedRegion() override { return true; }
    void SetRequestedRegion(const itk::DataObject*) override {}

protected:
    BenchData() = default;
};

class BenchRenderer : public BaseRenderer {
public:
    KOVA_CLASS(BenchRenderer, BaseRenderer);
    static Pointer New(const char* name) { return AdoptNew(new Self(name)); }
    void Update() override {}

protected:
    explicit BenchRenderer(const char* name)
        : BaseRenderer(name) {}
};

void SetEqualPropertyOnList(benchmark::State& state) {
    PropertyList::Pointer list = PropertyList::New();
    list->SetProperty("layer", IntProperty::New(5));
    IntProperty::Pointer same = IntProperty::New(5);
    const std::string key = "layer";
    for (auto _ : state)
        list->SetProperty(key, same);
}
BENCHMARK(SetEqualPropertyOnList);

void SetEqualIntPropertyOnNode(benchmark::State& state) {
    DataNode::Pointer node = DataNode::New();
    node->SetIntProperty("layer", 5);
    for (auto _ : state)
        node->SetIntProperty("layer", 5);
}
BENCHMARK(SetEqualIntPropertyOnNode);

// The renderer has a list of its own (holding another key) or none at all.
void ReadNodePropertyRendererMissGlobalHit(benchmark::State& state) {
    DataNode::Pointer node = DataNode::New();
    BenchRenderer::Pointer renderer = BenchRenderer::New("name");
    node->SetVisibility(true);
    node->SetIntProperty("layer", 1000);
    if (state.range(0))
        node->SetIntProperty("xresolution", 1, renderer);
    bool visible = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(node->GetBoolProperty("visible", visible, renderer));
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(ReadNodePropertyRendererMissGlobalHit)->ArgName("rendererList")->Arg(0)->Arg(1);

void PropertyListMTimeOf20(benchmark::State& state) {
    PropertyList::Pointer list = PropertyList::New();
    for (int i = 0; i < 20; ++i)
        list->SetProperty("property " + std::to_string(i), IntProperty::New(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(list->GetMTime());
}
BENCHMARK(PropertyListMTimeOf20);

// A chain: every node names the one added before it as its parent.
void StorageAddAndRemove1000WithOneParentEach(benchmark::State& state) {
    constexpr int count = 1000;
    std::vector<DataNode::Pointer> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(DataNode::New());
    DataNode::Pointer root = DataNode::New();
    for (auto _ : state) {
        state.PauseTiming();
        StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
        storage->Add(root);
        std::vector<DataStorage::NodeSet::Pointer> parents;
        for (int i = 0; i < count; ++i) {
            DataStorage::NodeSet::Pointer set = DataStorage::NodeSet::New();
            set->push_back(i == 0 ? root : nodes[i - 1]);
            parents.push_back(set);
        }
        state.ResumeTiming();
        for (int i = 0; i < count; ++i)
            storage->Add(nodes[i], parents[i]);
        for (int i = 0; i < count; ++i)
            storage->Remove(nodes[i].GetPointer());
    }
}
BENCHMARK(StorageAddAndRemove1000WithOneParentEach)->Unit(benchmark::kMicrosecond);

void BoundingGeometryOf100ImageLikeNodes(benchmark::State& state) {
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    for (int i = 0; i < 100; ++i) {
        Geometry3D::Pointer geometry = Geometry3D::New();
        const float bounds[6] = {0, 512, 0, 512, 0, float(50 + i)};
        geometry->SetBounds(BaseGeometry::BoundsArrayType(bounds));
        Vector3D spacing;
        spacing.Fill(0.5f + 0.01f * float(i));
        geometry->SetSpacing(spacing);
        geometry->ImageGeometryOn();
        BenchData::Pointer data = BenchData::New();
        data->SetGeometry(geometry);
        DataNode::Pointer node = DataNode::New();
        node->SetData(data);
        storage->Add(node);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(storage->ComputeVisibleBoundingGeometry3D(nullptr, "includeInBoundingBox"));
}
BENCHMARK(BoundingGeometryOf100ImageLikeNodes)->Unit(benchmark::kMicrosecond);

void LevelWindowConstruction(benchmark::State& state) {
    float level = 127.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(level);
        LevelWindow levelWindow(level, 255);
        benchmark::DoNotOptimize(levelWindow);
    }
}
BENCHMARK(LevelWindowConstruction);

} // namespace
