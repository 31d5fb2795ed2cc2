// qen::RendererSoftware and qen::RenderBackendBase: the back end each target format gets and the
// formats and planes refused; rebinding (same back end and queue, the previous image released, and
// rows queued for the previous image landing there); the operations that draw nothing; a frame's
// clip and its stop, which waits for queued rows; the row bands of async in every mode; and the
// order in which a back end goes away (queued rows dropped, a running row finished, then the
// target released).
//
// Threaded cases run on a pool of eight default-priority threads of their own. They hold rows
// back on latches; where a fault would show only if a latch opened late, a helper opens it once
// the faulty path would have gone on, or after a short while: the correct path passes at any
// timing.
#include "core/rendering/qenRendererSoftware.h"

#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackendGeneric.h"
#include "core/rendering/qenTextureSoftware.h"
#include "support/qenAllocationCounter.h"
#include "support/qenGate.h"
#include "support/qenLogLines.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenThreadPoolFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qen_software_renderer_test {

using qen::FormatID;
using qen::Image;
using qen::IVec2;
using qen::IVec4;
using qen::RenderBackendBase;
using qen::SmartPointer;
using namespace std::chrono_literals;

// Lets `count` threads through together; false when they did not all arrive in time.
class SoftwareRendezvous {
public:
    explicit SoftwareRendezvous(int count)
        : m_count(count) {}
    bool arriveAndWait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        return m_changed.wait_for(lock, 20s, [this] { return m_arrived >= m_count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count;
    int m_arrived = 0;
};

SmartPointer<Image> makeSoftwareTarget(FormatID format, int width, int height, unsigned char fill = 0) {
    SmartPointer<Image> image(new Image(format, IVec2<int>(width, height)));
    if (image->m_buffer.length())
        std::memset(image->m_buffer.data(), fill, image->m_buffer.length());
    return image;
}

// Marks byte 0 of row r of the back end's target as it is when the row runs.
std::function<void(int)> markRowOfCurrentTarget(RenderBackendBase* backend) {
    return [backend](int r) {
        Image* target = backend->getTarget();
        target->m_planeData[0][r * target->m_planeRowBytes[0]] = 1;
    };
}

int markedRows(const Image& image) {
    int marked = 0;
    for (int r = 0; r < image.m_planeSize[0].y; ++r)
        marked += image.m_planeData[0][r * image.m_planeRowBytes[0]] == 1;
    return marked;
}

std::string unsupportedLine(FormatID format) {
    return "[ERROR] unsupported rendertarget format for softwarerendering, image->getImageFormat()=" +
           std::to_string(format);
}

template <class Pixel, class Semantic>
bool isSoftwareBackend(RenderBackendBase* backend) {
    return dynamic_cast<qen::RenderBackendGeneric<Pixel, Semantic>*>(backend) != nullptr;
}

class SoftwareFixture : public qen::test::ThreadPoolTest {
protected:
    void SetUp() override {
        ThreadPoolTest::SetUp();
        installPools(1, 8);
    }
};

class RendererSoftware : public SoftwareFixture {};
class RenderBackend : public SoftwareFixture {};

TEST_F(RendererSoftware, BackendByFormat) {
    using qen::IVec3;
    using qen::IVec4;
    struct Row {
        FormatID format;
        bool (*isKind)(RenderBackendBase*); // null: refused
    };
    const Row rows[] = {
        {201, &isSoftwareBackend<unsigned char, qen::SemanticL>},
        {102, &isSoftwareBackend<unsigned char, qen::SemanticL>},
        {205, &isSoftwareBackend<unsigned char, qen::SemanticA>},
        {202, &isSoftwareBackend<IVec2<unsigned char>, qen::SemanticLA>},
        {122, &isSoftwareBackend<IVec2<unsigned char>, qen::SemanticLA>},
        {203, &isSoftwareBackend<IVec3<unsigned char>, qen::SemanticRGB>},
        {206, &isSoftwareBackend<qen::RGB565, qen::SemanticRGB>},
        {204, &isSoftwareBackend<IVec4<unsigned char>, qen::SemanticRGBA>},
        {207, &isSoftwareBackend<qen::RGBA4444, qen::SemanticRGBA>},
        {209, &isSoftwareBackend<IVec4<unsigned char>, qen::SemanticBGRA>},
        {210, &isSoftwareBackend<IVec3<unsigned char>, qen::SemanticBGR>},
        {208, nullptr},
        {0, nullptr},
        {101, nullptr},
        {500, nullptr},
        {501, nullptr},
        {502, nullptr},
        {503, nullptr},
        {999, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        SmartPointer<Image> previous = makeSoftwareTarget(201, 3, 2);
        // Made before the log is watched: formats without a pixel size log their own line.
        SmartPointer<Image> image(row.format == 0 ? new Image : new Image(row.format, IVec2<int>(5, 3)));
        qen::RendererSoftware renderer;
        renderer.setRenderTarget(previous.get());
        ASSERT_NE(renderer.getBackend(), nullptr);
        ASSERT_EQ(previous->getReferenceCount(), 2);

        qen::test::LogLines log;
        renderer.setRenderTarget(image.get());
        if (row.isKind) {
            EXPECT_TRUE(row.isKind(renderer.getBackend()));
            EXPECT_EQ(renderer.getBackend()->getTarget(), image.get());
            EXPECT_EQ(renderer.getBackend()->getRenderer(), &renderer);
            EXPECT_EQ(renderer.getBackend()->getTaskQueue().getFlags(), qen::TaskQueue::Concurrent | 0x2);
            EXPECT_EQ(renderer.getRenderTargetSize(), IVec2<int>(5, 3));
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_EQ(renderer.getBackend(), nullptr);
            EXPECT_EQ(renderer.getRenderTargetSize(), IVec2<int>(0, 0));
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].text, unsupportedLine(row.format));
            EXPECT_EQ(log.lines()[0].level, qen::logging::Error);
        }
        // Whichever way the binding went, the previous image is no longer held.
        EXPECT_EQ(previous->getReferenceCount(), 1);
    }

    // Format 0 while unbound equals the "no back end" format, and is still refused.
    qen::RendererSoftware unbound;
    SmartPointer<Image> empty(new Image);
    qen::test::LogLines log;
    unbound.setRenderTarget(empty.get());
    EXPECT_EQ(unbound.getBackend(), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, unsupportedLine(0));
    EXPECT_EQ(empty->getReferenceCount(), 1);
}

TEST_F(RendererSoftware, RefusesTargetsItCannotDrawInto) {
    qen::RendererSoftware renderer;
    SmartPointer<Image> bound = makeSoftwareTarget(204, 4, 4);
    renderer.setRenderTarget(bound.get());
    RenderBackendBase* backend = renderer.getBackend();
    ASSERT_NE(backend, nullptr);

    {
        // A null image changes nothing.
        qen::test::LogLines log;
        renderer.setRenderTarget(nullptr);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].text, "[ERROR] setRenderTarget without an image");
        EXPECT_EQ(renderer.getBackend(), backend);
        EXPECT_EQ(backend->getTarget(), bound.get());
    }

    unsigned char outside[64] = {};
    struct Row {
        const char* what;
        std::function<void(Image&)> spoil;
    };
    const Row rows[] = {
        {"rows shorter than the width", [](Image& image) { image.m_planeRowBytes[0] = 4 * 4 - 1; }},
        {"pixels freed", [](Image& image) { image.free(); }},
        {"planes over nothing", [](Image& image) { image.update(204, IVec2<int>(4, 4), nullptr); }},
        {"negative width", [&](Image& image) { image.update(204, IVec2<int>(-4, 4), outside); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        renderer.setRenderTarget(bound.get());
        ASSERT_NE(renderer.getBackend(), nullptr);
        SmartPointer<Image> spoiled = makeSoftwareTarget(204, 4, 4);
        row.spoil(*spoiled);
        qen::test::LogLines log;
        renderer.setRenderTarget(spoiled.get());
        EXPECT_EQ(renderer.getBackend(), nullptr);
        EXPECT_EQ(spoiled->getReferenceCount(), 1);
        EXPECT_EQ(bound->getReferenceCount(), 1);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].text,
                  "[ERROR] render target plane too small for softwarerendering, image->getImageFormat()=204");
    }

    // Images without area bind and draw nothing.
    for (IVec2<int> size : {IVec2<int>(0, 0), IVec2<int>(6, 0), IVec2<int>(0, 6)}) {
        SmartPointer<Image> empty = makeSoftwareTarget(201, size.x, size.y);
        qen::test::LogLines log;
        renderer.setRenderTarget(empty.get());
        ASSERT_NE(renderer.getBackend(), nullptr);
        EXPECT_EQ(renderer.getRenderTargetSize(), size);
        renderer.start();
        EXPECT_TRUE(renderer.isClipEmpty());
        renderer.stop();
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(RendererSoftware, UnboundDrawsAndStopsDoNothing) {
    qen::RendererSoftware renderer;
    qen::test::LogLines log;
    EXPECT_EQ(renderer.getRenderTargetSize(), IVec2<int>(0, 0));
    renderer.start();
    EXPECT_TRUE(renderer.isClipEmpty());
    const qen::Rect rect{{0, 0}, {4, 4}};
    const qen::Float2 points[3] = {{0, 0}, {4, 0}, {0, 4}};
    SmartPointer<qen::Texture> texture(renderer.createTextureInternal());
    renderer.clearInternal(qen::Float4(1, 0, 0, 1));
    renderer.drawRectInternal(rect);
    renderer.drawTextureInternal(texture.get(), rect, rect, 0);
    renderer.drawFilledPolygonInternal(3, points);
    renderer.stop();
    renderer.pause();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(RendererSoftware, Rebind) {
    system().logicalProcessorCount = 3;
    qen::RendererSoftware renderer;
    SmartPointer<Image> first = makeSoftwareTarget(201, 4, 4);
    SmartPointer<Image> second = makeSoftwareTarget(201, 6, 2);
    renderer.setRenderTarget(first.get());
    RenderBackendBase* backend = renderer.getBackend();
    ASSERT_NE(backend, nullptr);
    qen::TaskQueue* queue = &backend->getTaskQueue();
    EXPECT_EQ(first->getReferenceCount(), 2);

    // Back ends made from now on get five workers; the kept one stays at three.
    system().logicalProcessorCount = 5;
    renderer.setRenderTarget(second.get());
    EXPECT_EQ(renderer.getBackend(), backend);
    EXPECT_EQ(&renderer.getBackend()->getTaskQueue(), queue);
    EXPECT_EQ(backend->getWorkerCount(), 3);
    EXPECT_EQ(backend->getTarget(), second.get());
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(second->getReferenceCount(), 2);
    EXPECT_EQ(renderer.getRenderTargetSize(), IVec2<int>(6, 2));

    // The same kind of back end for another format id is still a new back end.
    const FormatID pairs[][2] = {{201, 102}, {202, 122}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[1]);
        system().logicalProcessorCount = 3;
        SmartPointer<Image> before = makeSoftwareTarget(pair[0], 2, 2);
        SmartPointer<Image> after = makeSoftwareTarget(pair[1], 2, 2);
        renderer.setRenderTarget(before.get());
        ASSERT_EQ(renderer.getBackend()->getWorkerCount(), 3);
        system().logicalProcessorCount = 5;
        renderer.setRenderTarget(after.get());
        ASSERT_NE(renderer.getBackend(), nullptr);
        EXPECT_EQ(renderer.getBackend()->getWorkerCount(), 5);
        EXPECT_EQ(renderer.getBackend()->getTarget(), after.get());
        EXPECT_EQ(before->getReferenceCount(), 1);
    }
}

// Rows queued for the first image run there even when the renderer is rebound before they start,
// to an image of the same format (same back end) or of another one (new back end).
TEST_F(RendererSoftware, RebindWaitsForQueuedRows) {
    for (FormatID secondFormat : {201, 204}) {
        SCOPED_TRACE(secondFormat);
        qen::RendererSoftware renderer;
        SmartPointer<Image> first = makeSoftwareTarget(201, 8, 8);
        SmartPointer<Image> second = makeSoftwareTarget(secondFormat, 8, 8);
        renderer.setRenderTarget(first.get());
        RenderBackendBase* backend = renderer.getBackend();

        qen::test::Gate blockerStarted;
        qen::test::Gate release;
        backend->async(1, [&](int) {
            blockerStarted.open();
            release.wait();
        });
        backend->getTaskQueue().pushBarrier();
        backend->async(8, markRowOfCurrentTarget(backend));
        blockerStarted.wait();

        // A rebinding that does not wait returns at once and opens the latch itself.
        qen::test::Gate rebound;
        std::thread opener([&] {
            rebound.waitFor(50ms);
            release.open();
        });
        renderer.setRenderTarget(second.get());
        rebound.open();
        release.open();
        renderer.stop();
        opener.join();

        EXPECT_EQ(markedRows(*first), 8);
        EXPECT_EQ(markedRows(*second), 0);
        EXPECT_EQ(first->getReferenceCount(), 1);
    }
}

// A barrier after a drawn texture: rows queued later wait for the rows before it. Answers whether
// a row queued after the draw ran while an earlier row was still held back.
bool laterRowRanAlongside(qen::RendererSoftware& renderer, qen::Texture* texture,
                          std::chrono::milliseconds limit) {
    RenderBackendBase* backend = renderer.getBackend();
    qen::test::Gate blockerStarted;
    qen::test::Gate release;
    qen::test::Gate laterRan;
    backend->async(1, [&](int) {
        blockerStarted.open();
        release.wait();
    });
    blockerStarted.wait();
    const qen::Rect rect{{0, 0}, {2, 2}};
    renderer.drawTextureInternal(texture, rect, rect, 0);
    backend->async(1, [&](int) { laterRan.open(); });
    const bool alongside = laterRan.waitFor(limit);
    release.open();
    renderer.stop();
    return alongside;
}

TEST_F(RendererSoftware, NoOps) {
    qen::RendererSoftware renderer;
    EXPECT_STREQ(renderer.getDynamicClassName(), "RendererSoftware");
    EXPECT_TRUE(renderer.isHighPrecisionInternal());

    // Textures come without a target.
    SmartPointer<qen::Texture> texture(renderer.createTextureInternal());
    ASSERT_NE(texture.get(), nullptr);
    EXPECT_STREQ(texture->getDynamicClassName(), "TextureSoftware");
    EXPECT_EQ(texture->m_renderer, &renderer);
    EXPECT_EQ(static_cast<qen::TextureSoftware*>(texture.get())->m_copy.getImageFormat(), 0);

    SmartPointer<Image> target = makeSoftwareTarget(203, 6, 4, 0x5A);
    renderer.setRenderTarget(target.get());
    renderer.start();
    const qen::Float4 corners[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    renderer.setViewportInternal(IVec4<int>(1, 1, 3, 3));
    renderer.resetViewportInternal();
    renderer.setDepthTestInternal(true);
    renderer.drawRectInternal(qen::Rect{{0, 0}, {6, 4}}, corners);
    renderer.drawAALineInternal({0, 0}, {6, 4});
    renderer.drawTriangleInternal({0, 0}, {6, 0}, {0, 4});
    renderer.flushInternal();
    renderer.stop();
    const std::vector<unsigned char> untouched(6 * 4 * 3, 0x5A);
    EXPECT_EQ(std::memcmp(target->m_planeData[0], untouched.data(), untouched.size()), 0);

    // Null and foreign textures reach no back end (no barrier follows them); a software one does.
    qen::test::RecordingRenderer other;
    SmartPointer<qen::Texture> foreign(other.createTextureInternal());
    EXPECT_TRUE(laterRowRanAlongside(renderer, nullptr, 20s));
    EXPECT_TRUE(laterRowRanAlongside(renderer, foreign.get(), 20s));
    EXPECT_FALSE(laterRowRanAlongside(renderer, texture.get(), 100ms));
}

TEST_F(RendererSoftware, Frame) {
    qen::RendererSoftware renderer;
    SmartPointer<Image> target = makeSoftwareTarget(201, 7, 5);
    renderer.setRenderTarget(target.get());
    renderer.start();
    EXPECT_EQ(renderer.getClip(), IVec4<int>(0, 0, 7, 5));
    EXPECT_FALSE(renderer.isClipEmpty());

    RenderBackendBase* backend = renderer.getBackend();
    qen::test::Gate rowStarted;
    qen::test::Gate release;
    std::atomic<bool> rowDone{false};
    backend->async(1, [&](int) {
        rowStarted.open();
        release.wait();
        rowDone.store(true);
    });
    rowStarted.wait();
    // A stop that does not wait returns at once, before the latch opens.
    qen::test::Gate stopped;
    std::thread opener([&] {
        stopped.waitFor(50ms);
        release.open();
    });
    renderer.stop();
    const bool doneAtStop = rowDone.load();
    stopped.open();
    release.open();
    opener.join();
    renderer.stop();
    EXPECT_TRUE(doneAtStop);
}

// Rows of one execution, gathered per thread: every execution of a case is held until all have
// started, so each runs on a thread of its own.
class BandRecorder {
public:
    explicit BandRecorder(int bands)
        : m_rendezvous(bands) {}

    void row(int r) {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::vector<int>& rows = m_rowsByThread[std::this_thread::get_id()];
            first = rows.empty();
            rows.push_back(r);
        }
        if (first && !m_rendezvous.arriveAndWait())
            m_missed.store(true);
    }
    // The bands, ordered by their first row.
    std::vector<std::vector<int>> bands() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::vector<int>> all;
        for (const auto& entry : m_rowsByThread)
            all.push_back(entry.second);
        std::sort(all.begin(), all.end());
        return all;
    }
    bool missed() const { return m_missed.load(); }

private:
    SoftwareRendezvous m_rendezvous;
    std::mutex m_mutex;
    std::map<std::thread::id, std::vector<int>> m_rowsByThread;
    std::atomic<bool> m_missed{false};
};

TEST_F(RenderBackend, Async) {
    struct Row {
        int rows;
        int workers;
        std::vector<std::vector<int>> bands;
    };
    const Row rows[] = {
        {0, 4, {}},
        {2, 4, {{0}, {1}}},
        {7, 3, {{0, 1}, {2, 3}, {4, 5, 6}}},
        {10, 4, {{0, 1}, {2, 3, 4}, {5, 6}, {7, 8, 9}}},
        {5, 1, {{0, 1, 2, 3, 4}}},
        {3, 8, {{0}, {1}, {2}}},
        {16, 8, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.rows << " rows on " << row.workers << " workers");
        system().logicalProcessorCount = unsigned(row.workers);
        qen::RendererSoftware renderer;
        SmartPointer<Image> target = makeSoftwareTarget(201, 4, 4);
        renderer.setRenderTarget(target.get());
        RenderBackendBase* backend = renderer.getBackend();
        ASSERT_EQ(backend->getWorkerCount(), row.workers);
        system().logicalProcessorCount = 2;
        EXPECT_EQ(backend->getWorkerCount(), row.workers);

        // Banded on the pool.
        BandRecorder recorder(int(row.bands.size()));
        backend->async(row.rows, [&recorder](int r) { recorder.row(r); });
        renderer.stop();
        EXPECT_EQ(recorder.bands(), row.bands);
        EXPECT_FALSE(recorder.missed());

        // The band task alone, each execution index once, in the order a queue hands them out.
        if (row.rows > 0) {
            const int bandCount = std::min(row.rows, row.workers);
            std::vector<std::vector<int>> byIndex(static_cast<size_t>(bandCount));
            unsigned index = 0;
            SmartPointer<qen::Task> task(RenderBackendBase::makeBandTask(
                row.rows, bandCount, [&](int r) { byIndex[index].push_back(r); }));
            EXPECT_STREQ(task->getDynamicClassName(), "LambdaTask");
            for (index = unsigned(bandCount); index-- > 0;) {
                qen::TaskContext context{&backend->getTaskQueue(), index, 0};
                task->kernel(context);
            }
            EXPECT_EQ(byIndex, row.bands);
        }
    }
}

TEST_F(RenderBackend, AsyncModes) {
    system().logicalProcessorCount = 4;
    qen::RendererSoftware renderer;
    SmartPointer<Image> target = makeSoftwareTarget(201, 4, 4);
    renderer.setRenderTarget(target.get());
    RenderBackendBase* backend = renderer.getBackend();

    struct Call {
        int row;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Call> calls;
    const auto record = [&](int r) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({r, std::this_thread::get_id()});
    };
    const auto rowsOf = [&] {
        std::vector<int> rows;
        for (const Call& call : calls)
            rows.push_back(call.row);
        return rows;
    };

    // No rows: nothing runs, nothing is made or queued, in every mode.
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        backend->setSerial(mode == 1);
        backend->setSingleTask(mode == 2);
        qen::test::LogLines log;
        {
            qen::test::AllocationCounter allocations;
            backend->async(0, record);
            backend->async(-3, record);
            EXPECT_EQ(allocations.allocations(), 0u);
        }
        renderer.stop();
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(log.lines().empty());
    }

    // Serial: in order, on this thread, before async returns, without a task.
    backend->setSerial(true);
    backend->setSingleTask(false);
    calls.reserve(16);
    {
        qen::test::AllocationCounter allocations;
        backend->async(6, record);
        EXPECT_EQ(allocations.allocations(), 0u);
    }
    EXPECT_EQ(rowsOf(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (const Call& call : calls)
        EXPECT_EQ(call.thread, std::this_thread::get_id());
    calls.clear();

    // Serial wins over the single task.
    backend->setSingleTask(true);
    backend->async(3, record);
    EXPECT_EQ(rowsOf(), (std::vector<int>{0, 1, 2}));
    calls.clear();

    // Single task: one execution, rows in order, on a pool thread.
    backend->setSerial(false);
    backend->async(9, record);
    renderer.stop();
    ASSERT_EQ(rowsOf(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    for (const Call& call : calls) {
        EXPECT_EQ(call.thread, calls.front().thread);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
    calls.clear();
    SmartPointer<qen::Task> task(RenderBackendBase::makeWholeRangeTask(4, record));
    EXPECT_STREQ(task->getDynamicClassName(), "LambdaTask");
    qen::TaskContext context{&backend->getTaskQueue(), 0, 0};
    task->kernel(context);
    EXPECT_EQ(rowsOf(), (std::vector<int>{0, 1, 2, 3}));

    // With no processor count the back end still has one worker.
    system().logicalProcessorCount = 0;
    qen::RendererSoftware fresh;
    fresh.setRenderTarget(target.get());
    EXPECT_EQ(fresh.getBackend()->getWorkerCount(), 1);
}

// Without a System the queue refuses every draw's rows and says so once per draw; the back end
// then runs the bands itself, after what was queued before, so every row is written once and the
// picture is whole when the draw returns.
TEST(RenderBackendWithoutSystem, RefusedBandsRunHereAndEachRefusalIsLogged) {
    ASSERT_EQ(qen::internal::g_system, nullptr);
    qen::test::LogLines log;
    qen::RendererSoftware renderer;
    SmartPointer<Image> target = makeSoftwareTarget(201, 6, 10);
    renderer.setRenderTarget(target.get());
    RenderBackendBase* backend = renderer.getBackend();
    ASSERT_NE(backend, nullptr);

    std::vector<int> rows;
    std::vector<std::thread::id> threads;
    backend->async(10, [&](int r) {
        rows.push_back(r);
        threads.push_back(std::this_thread::get_id());
    });
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}))
        << "every row once, before async returned";
    EXPECT_EQ(std::count(threads.begin(), threads.end(), std::this_thread::get_id()), 10);

    backend->setSingleTask(true);
    rows.clear();
    backend->async(3, [&](int r) { rows.push_back(r); });
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2}));
    backend->setSingleTask(false);

    // Whole draws: the clear and a rectangle over it land in the target.
    renderer.start();
    renderer.clearInternal(qen::Float4(0, 0, 0, 1));
    renderer.drawRectInternal(qen::Rect{qen::Float2(1, 2), qen::Float2(4, 7)});
    renderer.stop();
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 7;
            EXPECT_EQ(target->m_planeData[0][y * target->m_planeRowBytes[0] + x], inside ? 255 : 0)
                << "pixel " << x << ", " << y;
        }
    }
    EXPECT_EQ(log.count(qen::logging::Error, "TaskQueue::pushN: no qen::System"), 4);
}

// An image that tells when it goes away.
class SoftwareWatchedImage : public Image {
public:
    using Image::Image;
    ~SoftwareWatchedImage() override {
        if (onDestroy)
            onDestroy();
    }
    std::function<void()> onDestroy;
};

TEST_F(RenderBackend, Destruction) {
    SmartPointer<qen::RendererSoftware> renderer(new qen::RendererSoftware);
    auto* image = new SoftwareWatchedImage(201, IVec2<int>(4, 8));
    std::atomic<bool> runningRowDone{false};
    std::atomic<bool> rowDoneAtRelease{false};
    qen::test::Gate imageGone;
    image->onDestroy = [&] {
        rowDoneAtRelease.store(runningRowDone.load());
        imageGone.open();
    };
    // The back end holds the only reference.
    renderer->setRenderTarget(image);
    RenderBackendBase* backend = renderer->getBackend();

    qen::test::Gate rowStarted;
    qen::test::Gate release;
    std::atomic<int> laterRows{0};
    backend->async(1, [&](int) {
        rowStarted.open();
        release.wait();
        runningRowDone.store(true);
    });
    backend->getTaskQueue().pushBarrier();
    backend->async(8, [&](int) { laterRows.fetch_add(1); });
    rowStarted.wait();

    // Releasing the image before the running row finished would open the latch at once.
    std::thread opener([&] {
        imageGone.waitFor(50ms);
        release.open();
    });
    renderer = nullptr;
    opener.join();

    EXPECT_TRUE(imageGone.waitFor(0ms));
    EXPECT_TRUE(runningRowDone.load());
    EXPECT_TRUE(rowDoneAtRelease.load());
    EXPECT_EQ(laterRows.load(), 0);
}

} // namespace qen_software_renderer_test
