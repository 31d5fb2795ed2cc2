// The inbox rows' costs on the recording renderer: a render pass of 30 visible series rows with
// thumbnails and progress; updateLatestPost on a new second and within one; and sortChildrenOf
// over 10 000 patients of 3 levels against std::stable_sort of each level's row pointers with the
// same comparator (the peer, which moves plain pointers instead of the rows' references).
#include "core/gui/qenTheme.h"
#include "core/system/qenSystem.h"
#include "core/types/qenObject.h"
#include "core/types/qenPacket.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "repo/qenDatum.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

using qen::Datum;
using qen::Float2;
using qen::GadgetTreeListNode;
using qen::PatientNode;
using qen::Rect;
using qen::SmartPointer;

// A fixed point in time from which the rows' times are counted back, so that they are the same on
// every run.
constexpr int64_t Now = 133000000000000000;
constexpr int64_t Minute = 600000000;

// Owns the rows without a parent and the items, so that row() and series() can hand out plain
// pointers. These stay valid until the fixture is destroyed.
struct RowsFixture {
    RowsFixture() {
        qen::System::initialize();
        qen::Theme* t = qen::internal::g_system->getTheme();
        t->m_sizeA = 40;
        t->m_sizeB = 8;
        t->m_sizeC = 24;
        t->m_sizeD = 8;
        t->m_pixelScale = 1;
        font = qen::test::makeTestTextFont();
        t->m_fontSmall = font;
        t->m_fontMedium = font;
        t->m_fontMediumLarge = font;
        // No resource packages are loaded in this fixture, so the texts for the time labels are
        // set by hand.
        qen::Object::setTr("minutes", "%d min");
        qen::Object::setTr("hours-minutes", "%d h %d min");
        qen::Object::setTr("days-hours", "%d d %d h");
        qen::Object::setTr("lastminute", "now");
        qen::internal::g_system->getUTCDateTime();
    }
    // Rows go before the items they show, and both before the system is shut down.
    ~RowsFixture() {
        rows.clear();
        items.clear();
        qen::System::deinitialize();
    }

    // An image series with a 64 x 64 thumbnail, its volume not downloaded.
    Datum* series() {
        SmartPointer<Datum> datum(new Datum());
        SmartPointer<qen::Packet> image(new qen::Packet(qen::RepositoryProtocol::DatumExtImage, -1));
        image->setInteger("externalFormat", 104);
        image->setInteger("internalFormat", 104);
        // Three values each, matching the count of 3 given to set(), and of the element type named
        // there.
        const int32_t extents[] = {512, 512, 100};
        const double spacing[] = {0.5, 0.5, 1.0};
        image->set("extents", extents, 3, typeid(int32_t));
        image->set("spacing", spacing, 3, typeid(double));
        datum->ext->image = qen::DatumExtImage::createFromPacket(image.get());
        SmartPointer<qen::Packet> thumb(new qen::Packet(qen::RepositoryProtocol::DatumExtThumb, -1));
        // RGB8 takes three bytes per pixel, so the buffer has 64 * 64 * 3 = 12288 bytes, all of
        // one grey.
        std::vector<unsigned char> pixels(64 * 64 * 3, 128);
        thumb->setInteger("format", qen::DatumExtImage::FormatRGB8);
        thumb->setInteger("width", 64);
        thumb->setInteger("height", 64);
        thumb->setBuffer("data", pixels.data(), unsigned(pixels.size()), false);
        datum->ext->thumb = qen::DatumExtThumb::createFromPacket(thumb.get());
        // Without this reference the item would be freed on return and the returned pointer would
        // dangle.
        items.push_back(datum);
        return datum.get();
    }
    // The new row must be held by someone before the local reference ends: its parent if there is
    // one, otherwise the fixture's rows.
    PatientNode* row(PatientNode::Type type, GadgetTreeListNode* parent) {
        SmartPointer<PatientNode> node(new PatientNode(nullptr, type));
        // Ends the colour animation at once, so that a row is drawn in its final state from the
        // first pass.
        node->m_animColor.skipAnimation();
        if (parent)
            parent->insertNode(node.get());
        else
            rows.push_back(node);
        return node.get();
    }

    SmartPointer<qen::BitmapFont> font;
    std::vector<SmartPointer<PatientNode>> rows;
    std::vector<SmartPointer<Datum>> items;
};

void BM_RenderPassOf30SeriesRows(benchmark::State& state) {
    RowsFixture f;
    std::vector<PatientNode*> visible;
    for (int i = 0; i < 30; ++i) {
        PatientNode* node = f.row(PatientNode::Series, nullptr);
        node->m_private->m_datum = f.series();
        node->m_private->m_titleText.setText("MR T2 axial");
        node->m_private->m_info = "MR, 12 bit";
        // Each row is one minute older than the one before it, down to 29 minutes before Now.
        node->m_private->m_lastEventTime = Now - i * Minute;
        node->updateRemainingInfo();
        // Rows start 120 apart, the last at 3480. Each gets 1000 of height for its layout, more
        // than the distance to the next row.
        node->setBounds(Rect{Float2(0, float(i) * 120), Float2(480, float(i) * 120 + 1000)});
        node->validateLayout();
        visible.push_back(node);
    }
    qen::test::RecordingRenderer renderer;
    // As wide as the rows, and high enough for all 30 of them to start inside the target.
    renderer.targetSize = qen::IVec2<int>(480, 4000);
    renderer.start();
    for (auto _ : state) {
        // Cleared before the pass and not after it, so the draws of the last pass are still there
        // for the counter below the loop.
        renderer.draws.clear();
        for (PatientNode* node : visible)
            node->onRender(&renderer);
        benchmark::DoNotOptimize(renderer.draws.data());
    }
    state.counters["draws"] = double(renderer.draws.size());
}
BENCHMARK(BM_RenderPassOf30SeriesRows)->Unit(benchmark::kMicrosecond);

// The argument 1 moves the frame time on before every call; with 0 it stays at 1000 and the call
// repeats within the same second.
void BM_UpdateLatestPost(benchmark::State& state) {
    const bool newSecond = state.range(0) != 0;
    RowsFixture f;
    PatientNode* node = f.row(PatientNode::Series, nullptr);
    node->m_private->m_lastEventTime = Now - 75 * Minute;
    qen::System* system = qen::internal::g_system;
    uint32_t now = 1000;
    system->frameTime = now;
    // One call before the loop, so that the case without a new second measures only repeated calls
    // and not the first one.
    node->updateLatestPost();
    for (auto _ : state) {
        // The 32-bit value wraps after about 4.29 million steps. That is defined for unsigned
        // numbers, and each value still differs from the one before.
        if (newSecond)
            system->frameTime.store(now += 1000, std::memory_order_relaxed);
        node->updateLatestPost();
    }
    benchmark::DoNotOptimize(node->m_private->m_latestPostText.getText().size());
}
BENCHMARK(BM_UpdateLatestPost)->ArgName("newSecond")->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

// 10 000 patients, each with 2 studies of 2 rows below, times drawn at random (a tenth without);
// the rows of the third level are study rows, whose time is their own as a series row's would be.
struct Tree {
    // The root holds 10000 patients, 20000 studies and 40000 rows below them. The fixed seed gives
    // both sorting benchmarks the same tree.
    explicit Tree(RowsFixture& f) {
        root = f.row(PatientNode::Patient, nullptr);
        std::mt19937 random(7);
        auto time = [&] {
            // A time is 0 in about one of ten cases, which makes many equal keys for the sort. The
            // others lie up to 99999 minutes before Now.
            return random() % 10 == 0 ? int64_t(0) : Now - int64_t(random() % 100000) * Minute;
        };
        for (int p = 0; p < 10000; ++p) {
            PatientNode* patient = f.row(PatientNode::Patient, root);
            patient->m_private->m_lastEventTime = time();
            for (int s = 0; s < 2; ++s) {
                PatientNode* study = f.row(PatientNode::Study, patient);
                study->m_private->m_lastEventTime = time();
                for (int r = 0; r < 2; ++r)
                    f.row(PatientNode::Study, study)->m_private->m_lastEventTime = time();
            }
        }
        collect(root);
    }
    // Lists each node that has children, parents first: the root, 10000 patients and 20000
    // studies, 30001 in all. Leaves have nothing to sort and are left out.
    void collect(GadgetTreeListNode* node) {
        if (node->m_nodes.empty())
            return;
        levels.push_back(node);
        for (const SmartPointer<GadgetTreeListNode>& child : node->m_nodes)
            collect(child.get());
    }
    // Every level in a new random order.
    void shuffle(std::mt19937& random) {
        for (GadgetTreeListNode* level : levels)
            std::shuffle(level->m_nodes.begin(), level->m_nodes.end(), random);
    }

    PatientNode* root = nullptr;
    // Plain pointers are enough, since shuffling and sorting only reorder the children and the
    // tree keeps holding them.
    std::vector<GadgetTreeListNode*> levels;
};

void BM_SortChildrenOf(benchmark::State& state) {
    RowsFixture f;
    Tree tree(f);
    // The peer uses the same seed, so the first shuffle gives both the same order.
    std::mt19937 random(11);
    for (auto _ : state) {
        state.PauseTiming();
        // Without a new shuffle every pass after the first would sort rows that are already in
        // order.
        tree.shuffle(random);
        state.ResumeTiming();
        qen::sortChildrenOf(tree.root);
    }
}
BENCHMARK(BM_SortChildrenOf)->Unit(benchmark::kMillisecond);

void BM_SortChildrenOfPeerStableSort(benchmark::State& state) {
    RowsFixture f;
    Tree tree(f);
    std::mt19937 random(11);
    // One vector per level, kept over the iterations: clear() leaves the capacity, so refilling
    // does not allocate again.
    std::vector<std::vector<GadgetTreeListNode*>> pointers(tree.levels.size());
    for (auto _ : state) {
        state.PauseTiming();
        tree.shuffle(random);
        // The pointers are copied after the shuffle with the clock stopped. Only these copies are
        // sorted; the tree itself stays in its shuffled order.
        for (size_t i = 0; i < tree.levels.size(); ++i) {
            pointers[i].clear();
            for (const SmartPointer<GadgetTreeListNode>& child : tree.levels[i]->m_nodes)
                pointers[i].push_back(child.get());
        }
        state.ResumeTiming();
        for (std::vector<GadgetTreeListNode*>& level : pointers)
            std::stable_sort(level.begin(), level.end(), qen::EventNode::sorter);
        // Nothing reads the sorted pointers, so this makes the compiler treat the writes as
        // needed.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SortChildrenOfPeerStableSort)->Unit(benchmark::kMillisecond);

} // namespace
