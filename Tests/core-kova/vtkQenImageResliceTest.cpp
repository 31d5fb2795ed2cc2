// vtkQenImageReslice: the piece count and split, sampling of planes and slabs through the brick
// table (against the sampling rule and against the library's own nearest-neighbour reslicer on
// the contiguous volume), every pixel size, loads, slots, the texts of bad matrices, transforms
// and types, the output geometry with its sentinels, and bad volume records.
#include "core-kova/vtkQenImageReslice.h"

#include "core-kova/qenResliceReference.h"
#include "core-kova/vtkQenResliceTestImages.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenThreadPool.h"
#include "core/thread/qenWorkerPool.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"
#include "support/qenTestCubeVolume.h"

#include <vtkInformation.h>
#include <vtkInformationVector.h>
#include <vtkObjectFactory.h>
#include <vtkSphericalTransform.h>
#include <vtkStreamingDemandDrivenPipeline.h>
#include <vtkTransform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qen::test::LogCapture;
using qen::test::Plane;
using qen::test::TestCubeVolume;
using qen::test::VolumeGeometry;

// Volumes reach the reslicer through one process-wide table, g_vtkQenResliceIndirectImage, not
// through the filter's input. The fixture therefore keeps the volumes and input descriptions of a
// test alive until it is destroyed, and takes the table apart afterwards. A test makes its volume
// first, then the filter, and checks the lock slots while that volume is still linked.
class ImageResliceTest : public qen::test::SystemTest {
protected:
    void TearDown() override {
        // Some tests have unlinked their volume already, and loops leave several volumes behind,
        // so unlink has to bear being called again and on a volume that another link has replaced.
        for (auto& volume : m_volumes)
            volume->unlink();
        // The table outlives the fixture while the volumes do not. Pointers left here would dangle
        // as soon as the fixture is destroyed, and the next test would start with them.
        g_vtkQenResliceIndirectImage.cubes = nullptr;
        g_vtkQenResliceIndirectImage.owner = nullptr;
        SystemTest::TearDown();
    }

    // A patterned volume linked into the reslicer's table.
    TestCubeVolume& linkedVolume(int x, int y, int z, int bytes) {
        // Held by pointer so that growth of the vector moves the pointers and not the volumes.
        // References returned by earlier calls stay valid when a test links one volume after
        // another.
        m_volumes.push_back(std::make_unique<TestCubeVolume>(x, y, z, bytes));
        TestCubeVolume& volume = *m_volumes.back();
        volume.fillPattern();
        // This replaces whatever was linked before, so the reslicer reads the volume of the latest
        // call. Settings that change how cubes load, such as failing or throwing, can still be
        // made afterwards, because cubes are loaded lazily during an execution.
        volume.link(g_vtkQenResliceIndirectImage);
        return volume;
    }

    // A reslicer over the description of a volume of 2-byte voxels.
    vtkSmartPointer<vtkQenImageReslice> reslicer(TestCubeVolume& volume, const VolumeGeometry& geometry = {},
                                                 int scalarType = VTK_SHORT, int components = 1) {
        auto filter = vtkSmartPointer<vtkQenImageReslice>::New();
        // With false as the last argument the image just describes the extent, geometry and scalar
        // type; the voxels come from the linked table. The volume described here and the volume
        // linked may thus differ, which the test of bad records uses.
        m_inputs.push_back(qen::test::volumeImage(volume, scalarType, components, geometry, false));
        filter->SetInputData(m_inputs.back());
        return filter;
    }

    // The axial test plane, run once in eight pieces.
    vtkSmartPointer<vtkQenImageReslice> axialInEightPieces(TestCubeVolume& volume) {
        // The execution happens inside this helper. A slot limit, a throwing cube or a log capture
        // has to be in place before the call, or it comes too late to matter.
        auto filter = reslicer(volume);
        filter->SetNumberOfThreads(8);
        qen::test::testPlanes()[0].configure(filter.GetPointer());
        filter->Update();
        return filter;
    }

    // A slot reads -1 when no piece holds a cube through it. The slots belong to the current link,
    // so this has to run before the volume is unlinked or another one is linked; otherwise it
    // would look at slots of a different run. Slots that were not handed out are not looked at.
    static void expectSlotsReleased(TestCubeVolume& volume) {
        for (int slot = 0; slot < volume.slotsHandedOut(); ++slot)
            EXPECT_EQ(g_vtkQenResliceIndirectImage.lockSlots[slot].load(), -1) << slot;
    }

    // An empty vector counts as all zero. Where a test needs a real picture it asserts the
    // opposite, which fails for an empty image as well as for a black one.
    static bool isAllZero(const std::vector<unsigned char>& bytes) {
        for (unsigned char byte : bytes)
            if (byte)
                return false;
        return true;
    }

    // Owned here until the fixture is destroyed, which is after TearDown has unlinked them.
    std::vector<std::unique_ptr<TestCubeVolume>> m_volumes;
    // Declared after the volumes, so the descriptions are destroyed before them.
    std::vector<vtkSmartPointer<vtkImageData>> m_inputs;
};

TEST_F(ImageResliceTest, RunsTwiceThePiecesOfTheLogicalProcessorCountUpTo64) {
    // The rule is twice the processor count with a ceiling of 64: 1 gives 2, 32 gives exactly 64,
    // and 33 would give 66 but is cut to 64.
    const struct {
        uint32_t processors;
        int pieces;
    } cases[] = {{2, 4}, {1, 2}, {32, 64}, {33, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processors);
        // Set before the filter is made, because what is checked is the piece count a new filter
        // has without any call to SetNumberOfThreads.
        system().logicalProcessorCount = c.processors;
        vtkNew<vtkQenImageReslice> filter;
        EXPECT_EQ(filter->GetNumberOfThreads(), c.pieces);
    }
}

TEST_F(ImageResliceTest, SplitsSlabsBySlicesAndSlicesByRows) {
    vtkNew<vtkQenImageReslice> filter;
    // The split takes the outermost axis with more than one sample, and a part is ceil(length /
    // total) long. Ten rows for 4 pieces give parts of 3, 3, 3 and 1; five rows for 8 pieces give
    // parts of 1, so 5 pieces are used. A single row is split by columns, 20 into four fives. One
    // sample, or an empty extent such as slices 2 to 1, stays whole as one piece.
    const struct {
        int whole[6];
        int total;
        int used;
        std::vector<std::vector<int>> parts; // per piece index, up to `total`
    } cases[] = {
        {{0, 99, 0, 9, 0, 0},
         4,
         4,
         {{0, 99, 0, 2, 0, 0}, {0, 99, 3, 5, 0, 0}, {0, 99, 6, 8, 0, 0}, {0, 99, 9, 9, 0, 0}}},
        {{0, 99, 0, 4, 0, 0},
         8,
         5,
         {{0, 99, 0, 0, 0, 0},
          {0, 99, 1, 1, 0, 0},
          {0, 99, 2, 2, 0, 0},
          {0, 99, 3, 3, 0, 0},
          {0, 99, 4, 4, 0, 0}}},
        {{0, 63, 0, 63, 0, 2}, 16, 3, {{0, 63, 0, 63, 0, 0}, {0, 63, 0, 63, 1, 1}, {0, 63, 0, 63, 2, 2}}},
        {{0, 19, 5, 5, -1, -1},
         4,
         4,
         {{0, 4, 5, 5, -1, -1}, {5, 9, 5, 5, -1, -1}, {10, 14, 5, 5, -1, -1}, {15, 19, 5, 5, -1, -1}}},
        {{-10, 9, 3, 12, 0, 0}, 3, 3, {{-10, 9, 3, 6, 0, 0}, {-10, 9, 7, 10, 0, 0}, {-10, 9, 11, 12, 0, 0}}},
        {{7, 7, 3, 3, 1, 1}, 8, 1, {{7, 7, 3, 3, 1, 1}}},
        {{0, 9, 0, 9, 2, 1}, 8, 1, {{0, 9, 0, 9, 2, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.whole[0] << ".." << c.whole[1] << " " << c.whole[2] << ".." << c.whole[3] << " "
                     << c.whole[4] << ".." << c.whole[5] << " / " << c.total);
        // Indices at or past the used count are asked for too: the call must return the same count
        // for them, but what it leaves in part is not checked, as no piece runs there.
        for (int piece = 0; piece < c.total; ++piece) {
            int whole[6], part[6];
            std::copy(c.whole, c.whole + 6, whole);
            EXPECT_EQ(filter->SplitExtent(part, whole, piece, c.total), c.used);
            if (piece < c.used) {
                EXPECT_EQ(std::vector<int>(part, part + 6), c.parts[size_t(piece)]) << piece;
            }
        }
    }
}

// Two independent oracles judge the image. The reference applies the sampling rule and must match
// in every byte; VTK's own reslicer sees the dense volume and is compared where rounding leaves no
// doubt. The first also yields the set of cubes touched, which fixes how often each cube may be
// loaded.
TEST_F(ImageResliceTest, SamplesPlanesAsTheRuleSaysAndAsTheLibraryReslicerDoes) {
    struct Volume {
        int x;
        VolumeGeometry geometry;
    };
    // An input extent that does not start at zero, with one negative bound. Indices have to be
    // taken relative to these lower bounds before they address a cube, and with bounds of zero a
    // missing subtraction would go unnoticed.
    VolumeGeometry shifted;
    shifted.lower[0] = 3;
    shifted.lower[1] = -2;
    shifted.lower[2] = 5;
    // 96 is a multiple of 32 and 100 is not, so the second size also covers a volume whose x size
    // is no whole number of 32-voxel steps.
    const Volume volumes[] = {{96, {}}, {100, shifted}};
    for (const Volume& v : volumes) {
        for (const Plane& plane : qen::test::testPlanes()) {
            SCOPED_TRACE(testing::Message() << plane.name << " x size " << v.x);
            // A new volume for each plane, so that its load counters and handed-out slots start
            // from nothing. The exact counts checked below would otherwise include the planes
            // before.
            TestCubeVolume& volume = linkedVolume(v.x, 70, 40, 2);
            auto filter = reslicer(volume, v.geometry);
            plane.configure(filter.GetPointer());
            filter->Update();
            vtkImageData* output = filter->GetOutput();
            ASSERT_EQ(std::vector<int>(output->GetExtent(), output->GetExtent() + 6),
                      std::vector<int>(plane.extent, plane.extent + 6));

            double m[4][4];
            // The matrix takes output indices to input indices. It is used below to find where
            // each sample falls in the volume.
            qen::test::indexMatrixOf(filter, m);
            const qen::test::ReferenceResult reference =
                qen::test::referenceOf(filter, volume, v.geometry.lower, plane.extent);
            const std::vector<unsigned char> bytes = qen::test::imageBytes(output);
            ASSERT_EQ(bytes, reference.bytes);
            // Without this, a plane that missed the volume would give zeros in both images and the
            // equality above would prove nothing.
            ASSERT_FALSE(isAllZero(bytes)); // the plane meets the volume

            // Loaded lazily: exactly the cubes that inside samples lie in, each once.
            for (int cube = 0; cube < volume.cubeCount(); ++cube)
                EXPECT_EQ(volume.loads(cube), reference.cubes.count(cube) ? 1 : 0) << cube;
            // A slot is taken per piece that really runs, not per piece asked for: an extent with
            // fewer rows than the thread count uses fewer pieces and so fewer slots.
            EXPECT_EQ(volume.slotsHandedOut(),
                      int(qen::test::referencePieces(plane.extent, filter->GetNumberOfThreads()).size()));
            expectSlotsReleased(volume);

            // The library's reslicer on the contiguous volume, nearest neighbour.
            vtkNew<vtkImageReslice> library;
            // The same volume and geometry with true as the last argument, which fills in the
            // voxels contiguously. The library's reslicer knows nothing of the cube table and
            // needs them there.
            auto dense = qen::test::volumeImage(volume, VTK_SHORT, 1, v.geometry, true);
            library->SetInputData(dense);
            library->SetInterpolationModeToNearestNeighbor();
            plane.configure(library.GetPointer());
            library->Update();
            const std::vector<unsigned char> expected = qen::test::imageBytes(library->GetOutput());
            ASSERT_EQ(expected.size(), bytes.size());
            int compared = 0;
            const int width = plane.extent[1] - plane.extent[0] + 1;
            const int height = plane.extent[3] - plane.extent[2] + 1;
            for (int k = plane.extent[4]; k <= plane.extent[5]; ++k)
                for (int j = plane.extent[2]; j <= plane.extent[3]; ++j)
                    for (int i = plane.extent[0]; i <= plane.extent[1]; ++i) {
                        // A sample is compared if its nearest voxel exists on all three axes and,
                        // on oblique planes, is not close to a tie between two voxels. There the
                        // two reslicers may round to different sides without either being wrong.
                        bool comparable = true;
                        for (int r = 0; r < 3; ++r) {
                            // Zero-based position along input axis r. Voxel n covers n - 0.5 up to
                            // but not including n + 0.5, so the volume covers -0.5 up to size -
                            // 0.5.
                            const double u =
                                m[r][0] * i + m[r][1] * j + m[r][2] * k + m[r][3] - v.geometry.lower[r];
                            comparable = comparable && u >= -0.5 && u < volume.size()[r] - 0.5;
                            // The distance past the last rounding boundary. For u = 12.495, u +
                            // 0.5 is 12.995 and the fraction 0.995, so on an oblique plane the
                            // sample is skipped: a tiny error could turn voxel 12 into 13. For u =
                            // 12.3 the fraction is 0.8 and it is compared.
                            const double fraction = u + 0.5 - std::floor(u + 0.5);
                            comparable =
                                comparable && !(plane.oblique && (fraction < 0.01 || fraction > 0.99));
                        }
                        if (!comparable)
                            continue;
                        ++compared;
                        // Byte offset of the sample in a packed image of 2-byte voxels, x fastest,
                        // then rows, then slices. With a width of 128, the third sample of the
                        // second row in the first slice lies at 2 * (1 * 128 + 2) = 260.
                        const size_t at =
                            2 *
                            ((size_t(k - plane.extent[4]) * size_t(height) + size_t(j - plane.extent[2])) *
                                 size_t(width) +
                             size_t(i - plane.extent[0]));
                        ASSERT_TRUE(bytes[at] == expected[at] && bytes[at + 1] == expected[at + 1])
                            << "sample " << i << "," << j << "," << k;
                    }
            // Guards the filter above: if the conditions skipped nearly every sample, the
            // comparison would pass without having compared much.
            EXPECT_GT(compared, 100);
        }
    }
}

// The reslicer with its piece runners fixed (0: the filter's own choice, -1: every piece on the
// threader's workers), recording the threads its pieces ran on.
class RunnersReslice : public vtkQenImageReslice {
public:
    // Written out instead of using the standard macro. InitializeObjectBase does the bookkeeping
    // VTK expects of a New method, and the object is returned with the one reference that vtkNew
    // takes over.
    static RunnersReslice* New() {
        auto* filter = new RunnersReslice;
        filter->InitializeObjectBase();
        return filter;
    }
    // Set before Update; ChoosePieceRunners reads it on each execution.
    int Runners = 0;
    // The last value ChoosePieceRunners returned. 1 means that the calling thread runs all the
    // pieces, 0 that the workers run them all, and a negative value that just workers already
    // awake may help.
    int Chosen = 0;
    std::mutex Mutex;
    // One entry per piece run, in no fixed order. It is not cleared between executions, so the
    // tests take a new filter for each run they count.
    std::vector<std::thread::id> Threads;

    void ThreadedRequestData(vtkInformation* request, vtkInformationVector** inputVector,
                             vtkInformationVector* outputVector, vtkImageData*** inData,
                             vtkImageData** outData, int extent[6], int threadId) override {
        {
            // Pieces run at the same time and append to one vector. The inner block ends the lock
            // before the sampling starts; held for longer, it would make the pieces wait for each
            // other.
            std::lock_guard<std::mutex> lock(this->Mutex);
            this->Threads.push_back(std::this_thread::get_id());
        }
        vtkQenImageReslice::ThreadedRequestData(request, inputVector, outputVector, inData, outData, extent,
                                                threadId);
    }

protected:
    // The class-qualified calls bypass the virtual dispatch, so each branch picks one particular
    // policy: that of the threaded base class, a fixed number, or the reslicer's own. The result
    // is recorded because the tests check where the pieces ran against it.
    int ChoosePieceRunners(const int extent[6]) override {
        if (this->Runners < 0)
            this->Chosen = vtkQenThreadedImageAlgorithm::ChoosePieceRunners(extent);
        else if (this->Runners > 0)
            this->Chosen = this->Runners;
        else
            this->Chosen = vtkQenImageReslice::ChoosePieceRunners(extent);
        return this->Chosen;
    }
};

// However the pieces are run (inline, shared with workers, all on the threader's workers), the
// slice, the pieces and their slots are the same; a small slice stays on the calling thread.
TEST_F(ImageResliceTest, SamplesTheSameInlineSharedAndOnWorkers) {
    Plane large = qen::test::testPlanes()[3];
    ASSERT_TRUE(large.oblique);
    // Large enough to be worth sharing: 240 x 240 oblique samples.
    large.extent[1] = large.extent[0] + 239;
    large.extent[3] = large.extent[2] + 239;
    const Plane planes[] = {qen::test::testPlanes()[0], qen::test::testPlanes()[3], large};
    for (const Plane& plane : planes) {
        // Told apart by address, since the enlarged plane has the same name as the one it was
        // copied from. This works because the loop variable is a reference into the array.
        const bool isLarge = &plane == &planes[2];
        SCOPED_TRACE(plane.name + " " + std::to_string(plane.extent[1] - plane.extent[0] + 1));
        std::vector<unsigned char> first;
        // The inline run comes first and its image becomes the yardstick; the shared run, the run
        // on workers and the filter's own choice are then held against it.
        for (int runners : {1, 3, -1, 0}) {
            SCOPED_TRACE(runners);
            // Linked anew for each way of running, so that the handed-out slots count the pieces
            // of this run alone.
            TestCubeVolume& volume = linkedVolume(96, 70, 40, 2);
            vtkNew<RunnersReslice> filter;
            filter->Runners = runners;
            m_inputs.push_back(qen::test::volumeImage(volume, VTK_SHORT, 1, {}, false));
            filter->SetInputData(m_inputs.back());
            plane.configure(filter.GetPointer());
            filter->Update();
            const std::vector<unsigned char> bytes = qen::test::imageBytes(filter->GetOutput());
            if (first.empty())
                first = bytes;
            EXPECT_EQ(bytes, first);
            const int pieces =
                int(qen::test::referencePieces(plane.extent, filter->GetNumberOfThreads()).size());
            EXPECT_EQ(int(filter->Threads.size()), pieces);
            EXPECT_EQ(volume.slotsHandedOut(), pieces);
            expectSlotsReleased(volume);
            const auto onCaller =
                std::count(filter->Threads.begin(), filter->Threads.end(), std::this_thread::get_id());
            // Just the two extremes fix where the pieces run. With a shared count it depends on
            // timing how many of them the calling thread draws, so nothing is claimed for it.
            if (filter->Chosen == 1) {
                EXPECT_EQ(onCaller, pieces);
            }
            if (filter->Chosen == 0) {
                EXPECT_EQ(onCaller, 0);
            }
            if (runners == 0) {
                if (isLarge) {
                    // The large slice has to be judged worth waking workers for, or at least run
                    // inline if no worker is to be had. A negative choice, sharing with awake
                    // workers alone, would be wrong for it.
                    EXPECT_GE(filter->Chosen, 1);
                } else {
                    EXPECT_TRUE(filter->Chosen == 1 || filter->Chosen < 0)
                        << "a small slice samples inline or with workers awake already";
                }
            }
            volume.unlink();
        }
    }
}

// A slice too small to pay for a wakeup shares its pieces only with workers that are awake: a
// scroll of such slices, with every worker asleep, wakes none of them and samples as before.
TEST_F(ImageResliceTest, SmallSlicesWakeNoSleepingWorker) {
    const qen::System* system = qen::internal::g_system;
    // The pool to watch is the one of the running system if it has one, otherwise the global pool
    // of the same priority. The counter read below says something about the filter only if both
    // mean the same pool.
    const qen::WorkerPool& pool = system && system->threadPool
                                      ? system->threadPool->getWorkerPool(qen::WorkerPool::DefaultPriority)
                                      : qen::WorkerPool::global(qen::WorkerPool::DefaultPriority);
    const Plane plane = qen::test::testPlanes()[3];
    TestCubeVolume& volume = linkedVolume(96, 70, 40, 2);
    // All cubes are loaded before the counter is read, so that loading has no part in the frames
    // and cannot add wakeups to the count.
    volume.loadAll();
    const uint64_t woken = pool.getActivity().woken;
    const int lower[3] = {0, 0, 0};
    std::vector<unsigned char> first;
    for (int frame = 0; frame < 20; ++frame) {
        // Linked anew per frame, as a view does: each piece takes a lock slot of the link.
        volume.link(g_vtkQenResliceIndirectImage);
        vtkNew<RunnersReslice> filter;
        m_inputs.push_back(qen::test::volumeImage(volume, VTK_SHORT, 1, {}, false));
        filter->SetInputData(m_inputs.back());
        plane.configure(filter.GetPointer());
        filter->Update();
        ASSERT_LT(filter->Chosen, 0) << "worth sharing with awake workers, not worth a wakeup";
        const std::vector<unsigned char> bytes = qen::test::imageBytes(filter->GetOutput());
        // The first frame is held against the sampling rule and becomes the yardstick for the
        // other nineteen, so the slow reference is computed once.
        if (first.empty()) {
            first = bytes;
            EXPECT_EQ(bytes, qen::test::referenceOf(filter, volume, lower, plane.extent).bytes);
        }
        EXPECT_EQ(bytes, first);
    }
    // The pool's counter must not have moved at all over the twenty frames, so a single wakeup in
    // any of them fails the test.
    EXPECT_EQ(pool.getActivity().woken, woken);
}

// Runners draw whole pieces, so the slice takes ceil(pieces / runners) rounds; more runners than the
// fewest that need as many rounds only wait through the last one. A 240 x 240 oblique slice is
// worth five runners at most: its 12 pieces go to 4 runners in 3 rounds, 7 pieces to 4 in 2.
TEST_F(ImageResliceTest, SharesThePiecesAmongTheFewestRunnersOfAsManyRounds) {
    Plane large = qen::test::testPlanes()[3];
    large.extent[1] = large.extent[0] + 239;
    large.extent[3] = large.extent[2] + 239;
    // With at most five runners, 12 pieces need ceil(12 / 5) = 3 rounds. Four runners also need 3
    // but three need 4, so four is the fewest. For 7 pieces, five and four runners need 2 rounds
    // and three need 3, so again four.
    const struct {
        int pieces;
        int runners;
    } cases[] = {{12, 4}, {7, 4}};
    const qen::System* system = qen::internal::g_system;
    const qen::WorkerPool& pool = system && system->threadPool
                                      ? system->threadPool->getWorkerPool(qen::WorkerPool::DefaultPriority)
                                      : qen::WorkerPool::global(qen::WorkerPool::DefaultPriority);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pieces);
        TestCubeVolume& volume = linkedVolume(96, 70, 40, 2);
        vtkNew<RunnersReslice> filter;
        // This sets the number of pieces, not the number of threads that run them; how many
        // runners share the pieces is chosen separately and checked below.
        filter->SetNumberOfThreads(c.pieces);
        m_inputs.push_back(qen::test::volumeImage(volume, VTK_SHORT, 1, {}, false));
        filter->SetInputData(m_inputs.back());
        large.configure(filter.GetPointer());
        // The choice counts the idle workers: those of the last slice, or of loading, may not be
        // back yet on a loaded machine.
        for (int i = 0; i < 30000 && pool.getIdleThreadCount() < pool.getThreadCount(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The wait above gives up after 30000 sleeps of a millisecond, at least half a minute.
        // Stopping here tells a machine that is too busy from a wrong choice of runners.
        ASSERT_EQ(pool.getIdleThreadCount(), pool.getThreadCount()) << "the workers stay busy";
        filter->Update();
        // Makes sure that the split uses every piece asked for, or the expected runner counts
        // would rest on a wrong number. 240 rows give 12 parts of 20, and for 7 pieces six parts
        // of 35 and one of 30.
        ASSERT_EQ(int(qen::test::referencePieces(large.extent, c.pieces).size()), c.pieces);
        EXPECT_EQ(filter->Chosen, c.runners);
        EXPECT_EQ(int(filter->Threads.size()), c.pieces);
        volume.unlink();
    }
}

// The matrix is checked against the chain of mappings computed by hand, one step after the other.
// The other tests take it from the filter, so a mistake in it has to show here.
TEST_F(ImageResliceTest, IndexMatrixMapsOutputIndicesToInputIndices) {
    TestCubeVolume& volume = linkedVolume(96, 70, 40, 2);
    const VolumeGeometry geometry;
    for (const Plane& plane : qen::test::testPlanes()) {
        SCOPED_TRACE(plane.name);
        auto filter = reslicer(volume, geometry);
        plane.configure(filter.GetPointer());
        filter->Update();
        double m[4][4];
        qen::test::indexMatrixOf(filter, m);
        // Output index -> output coordinates -> world through the axes -> input index.
        const double samples[3][3] = {{0, 0, 0}, {7, -3, 2}, {-20, 50, 1}};
        for (const auto& s : samples) {
            double world[3];
            for (int r = 0; r < 3; ++r) {
                world[r] = plane.axesOrigin[r];
                // The axes are a row-major 3 x 3 rotation whose columns are the output axes in
                // world coordinates. The output point is origin plus index times spacing; the
                // rotation turns it and the axes' origin shifts it.
                for (int c = 0; c < 3; ++c)
                    world[r] += plane.rotation[3 * r + c] * (plane.origin[c] + s[c] * plane.spacing[c]);
            }
            for (int r = 0; r < 3; ++r) {
                // World to input index. With a y spacing of 0.25 and a y origin of 4, world y 7
                // becomes (7 - 4) / 0.25 = 12.
                const double expected = (world[r] - geometry.origin[r]) / geometry.spacing[r];
                const double actual = m[r][0] * s[0] + m[r][1] * s[1] + m[r][2] * s[2] + m[r][3];
                EXPECT_NEAR(actual, expected, 1e-9) << r;
            }
        }
        // Compared exactly, not within a tolerance: an affine mapping has precisely this last row,
        // and a sample then needs no division by a fourth coordinate.
        EXPECT_EQ(m[3][0], 0.0);
        EXPECT_EQ(m[3][1], 0.0);
        EXPECT_EQ(m[3][2], 0.0);
        EXPECT_EQ(m[3][3], 1.0);
    }
}

TEST_F(ImageResliceTest, EveryPixelSizeThroughThePipeline) {
    const struct {
        int type;
        int components;
        // The size of the scalar type times the components, as three shorts make 6 and two doubles
        // 16. It is also the voxel size of the linked volume, so the two have to agree or the
        // description would not fit the cubes.
        int bytes;
    } cases[] = {{VTK_UNSIGNED_CHAR, 1, 1}, {VTK_SHORT, 1, 2},  {VTK_UNSIGNED_CHAR, 3, 3},
                 {VTK_FLOAT, 1, 4},         {VTK_SHORT, 3, 6},  {VTK_DOUBLE, 1, 8},
                 {VTK_FLOAT, 3, 12},        {VTK_DOUBLE, 2, 16}};
    const std::vector<Plane> planes = qen::test::testPlanes();
    for (const auto& c : cases) {
        // An axial and an oblique plane for each size.
        for (const Plane& plane : {planes[0], planes[3]}) {
            SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << plane.name);
            TestCubeVolume& volume = linkedVolume(100, 70, 40, c.bytes);
            auto filter = reslicer(volume, {}, c.type, c.components);
            plane.configure(filter.GetPointer());
            filter->Update();
            const int lower[3] = {0, 0, 0};
            EXPECT_EQ(qen::test::imageBytes(filter->GetOutput()),
                      qen::test::referenceOf(filter, volume, lower, plane.extent).bytes);
            expectSlotsReleased(volume);
        }
    }
}

TEST_F(ImageResliceTest, SecondExecutionFindsTheCubesLoaded) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    auto filter = reslicer(volume);
    qen::test::testPlanes()[3].configure(filter.GetPointer());
    filter->Update();
    const std::vector<unsigned char> first = qen::test::imageBytes(filter->GetOutput());
    // Taken after the first execution and required to be above zero, so that the equality at the
    // end means that nothing was loaded again, not that nothing was ever loaded.
    const int loads = volume.totalLoads();
    ASSERT_GT(loads, 0);
    volume.link(g_vtkQenResliceIndirectImage); // the next frame links again
    // Nothing about the filter has changed, so without this the pipeline would take its output as
    // up to date and the second Update would not sample at all.
    filter->Modified();
    filter->Update();
    EXPECT_EQ(qen::test::imageBytes(filter->GetOutput()), first);
    EXPECT_EQ(volume.totalLoads(), loads);
    expectSlotsReleased(volume);
}

TEST_F(ImageResliceTest, FailingOwnerGivesZerosAndNoFilterError) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    // Set before the execution, as the cubes are asked for while the pieces sample.
    volume.setFailingAll(true);
    auto filter = reslicer(volume);
    qen::test::testPlanes()[3].configure(filter.GetPointer());
    LogCapture log;
    filter->Update();
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(isAllZero(qen::test::imageBytes(filter->GetOutput())));
    // Failed loads are counted too. This shows that the pieces did ask for cubes and got none, and
    // that the zeros do not come from a plane that was not sampled.
    EXPECT_GT(volume.totalLoads(), 0);
    expectSlotsReleased(volume);
}

TEST_F(ImageResliceTest, PerspectiveRowWarnsOncePerPieceAndSamplesAsAffine) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    std::vector<unsigned char> images[2];
    for (int perspective = 0; perspective < 2; ++perspective) {
        auto filter = reslicer(volume);
        auto axes = qen::test::testPlanes()[3].axes();
        // The element lies in the last row and the z column. The output z spacing of 1 and z
        // origin of 0 carry it into the index matrix unchanged, which is why the check below can
        // be exact.
        axes->SetElement(3, 2, perspective ? 0.001 : 0.0);
        filter->SetResliceAxes(axes);
        filter->SetOutputSpacing(0.5, 0.5, 1);
        filter->SetOutputOrigin(-32.1, -31.7, 0);
        filter->SetOutputExtent(0, 127, 0, 99, 0, 0);
        filter->SetOutputDimensionality(2);
        LogCapture log;
        filter->Update();
        double m[4][4];
        qen::test::indexMatrixOf(filter, m);
        EXPECT_EQ(m[3][2], perspective ? 0.001 : 0.0);
        // The warning comes from the pieces, so the expected number follows from the split of the
        // real output extent and not from the thread count.
        const int pieces =
            int(qen::test::referencePieces(filter->GetOutput()->GetExtent(), filter->GetNumberOfThreads())
                    .size());
        EXPECT_EQ(LogCapture::countOccurrences(log.text(), "[WARNING] perspective transform not supported\n"),
                  perspective ? pieces : 0)
            << log.text();
        images[perspective] = qen::test::imageBytes(filter->GetOutput());
    }
    // The single slice has index 0, so the matrix's third column is multiplied by zero for all
    // samples and the two images agree byte for byte.
    EXPECT_EQ(images[0], images[1]);
    EXPECT_FALSE(isAllZero(images[0]));
}

TEST_F(ImageResliceTest, NonHomogeneousTransformIsReportedAndLeftOut) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    const Plane plane = qen::test::testPlanes()[3];
    // The yardstick is the same plane without a transform. It is executed before the log capture
    // starts, so its messages cannot enter the count.
    auto plain = reslicer(volume);
    plane.configure(plain.GetPointer());
    plain->Update();

    auto filter = reslicer(volume);
    plane.configure(filter.GetPointer());
    vtkNew<vtkSphericalTransform> spherical;
    filter->SetResliceTransform(spherical);
    LogCapture log;
    filter->Update();
    EXPECT_EQ(LogCapture::countOccurrences(
                  log.text(), "[ERROR] vtkQenImageReslice doesnt support nonhomogenous transforms\n"),
              1)
        << log.text();
    // Leaving the transform out means sampling with the axes alone, so the image equals the plain
    // one and is not blank.
    EXPECT_EQ(qen::test::imageBytes(filter->GetOutput()), qen::test::imageBytes(plain->GetOutput()));
    // The input request falls back to the whole input.
    int requested[6];
    filter->GetInputInformation()->Get(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT(), requested);
    EXPECT_EQ(std::vector<int>(requested, requested + 6), (std::vector<int>{0, 99, 0, 69, 0, 39}));
}

TEST_F(ImageResliceTest, HomogeneousTransformAppliesAfterTheAxes) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    const Plane plane = qen::test::testPlanes()[0];
    // A shift of 3 world units along y (12 voxels) by the transform equals the same shift of the axes.
    auto viaTransform = reslicer(volume);
    plane.configure(viaTransform.GetPointer());
    vtkNew<vtkTransform> shift;
    shift->Translate(0, 3, 0);
    viaTransform->SetResliceTransform(shift);
    viaTransform->Update();

    auto viaAxes = reslicer(volume);
    Plane moved = plane;
    moved.axesOrigin[1] += 3;
    moved.configure(viaAxes.GetPointer());
    viaAxes->Update();
    EXPECT_EQ(qen::test::imageBytes(viaTransform->GetOutput()), qen::test::imageBytes(viaAxes->GetOutput()));
    // The filter's time takes in that of its transform, so a change made to the transform alone
    // makes the next Update execute again.
    EXPECT_GE(viaTransform->GetMTime(), shift->GetMTime());
}

// Declares another scalar type for its output than its input has.
class MismatchedReslice : public vtkQenImageReslice {
public:
    static MismatchedReslice* New();
    vtkTypeMacro(MismatchedReslice, vtkQenImageReslice);

protected:
    int RequestInformation(vtkInformation* request, vtkInformationVector** inputVector,
                           vtkInformationVector* outputVector) override {
        Superclass::RequestInformation(request, inputVector, outputVector);
        // Done after the superclass call, so that this type is the one left in the output
        // information. Earlier, the superclass could write its own over it.
        vtkDataObject::SetPointDataActiveScalarInfo(outputVector->GetInformationObject(0), VTK_UNSIGNED_SHORT,
                                                    1);
        return 1;
    }
};
vtkStandardNewMacro(MismatchedReslice);

TEST_F(ImageResliceTest, ScalarTypeMismatchIsAnErrorAndZeros) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    vtkNew<MismatchedReslice> filter;
    auto input = qen::test::volumeImage(volume, VTK_SHORT, 1, {}, false);
    filter->SetInputData(input);
    qen::test::testPlanes()[0].configure(filter.GetPointer());
    // Started after the setup so that the count below covers the execution alone.
    LogCapture log;
    filter->Update();
    const std::string text = log.text();
    EXPECT_EQ(LogCapture::countOccurrences(text, "[ERROR] [VTK] "), 1) << text;
    std::ostringstream message;
    // The message carries the numeric values of VTK's type constants, so the expected text is
    // built from the constants and not written out.
    message << "Execute: input ScalarType, " << VTK_SHORT << ", must match out ScalarType "
            << VTK_UNSIGNED_SHORT;
    EXPECT_NE(text.find(message.str()), std::string::npos) << text;
    EXPECT_EQ(filter->GetOutput()->GetScalarType(), VTK_UNSIGNED_SHORT);
    EXPECT_TRUE(isAllZero(qen::test::imageBytes(filter->GetOutput())));
    // The types are checked before a piece takes its slot, so a refused execution leaves the
    // volume untouched.
    EXPECT_EQ(volume.slotsHandedOut(), 0);
}

TEST_F(ImageResliceTest, DimensionalityTwoForcesOneSliceAtOriginZero) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    auto filter = reslicer(volume);
    filter->SetOutputExtent(0, 9, 0, 9, 4, 8);
    filter->SetOutputOrigin(1, 2, 3);
    filter->SetOutputDimensionality(2);
    // The information pass settles extent and origin; no sampling is needed. The z range 4 to 8
    // becomes 0 to 0 and the z origin 3 becomes 0, while x and y stay as given.
    filter->UpdateInformation();
    vtkInformation* outInfo = filter->GetOutputInformation(0);
    int extent[6];
    double origin[3];
    outInfo->Get(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), extent);
    outInfo->Get(vtkDataObject::ORIGIN(), origin);
    EXPECT_EQ(std::vector<int>(extent, extent + 6), (std::vector<int>{0, 9, 0, 9, 0, 0}));
    EXPECT_EQ(std::vector<double>(origin, origin + 3), (std::vector<double>{1, 2, 0}));
}

// The output geometry the information pass gives for an input of 100 x 70 x 40 voxels at
// spacing (0.5, 0.25, 2) and origin (-10, 4, 2.5).
struct Geometry {
    int extent[6];
    double spacing[3];
    double origin[3];
};

// Runs the information pass alone and reads the result from the pipeline's information object. The
// output image itself still has its old geometry at this point.
Geometry geometryOf(vtkQenImageReslice* filter) {
    filter->UpdateInformation();
    vtkInformation* outInfo = filter->GetOutputInformation(0);
    Geometry geometry;
    outInfo->Get(vtkStreamingDemandDrivenPipeline::WHOLE_EXTENT(), geometry.extent);
    outInfo->Get(vtkDataObject::SPACING(), geometry.spacing);
    outInfo->Get(vtkDataObject::ORIGIN(), geometry.origin);
    return geometry;
}

TEST_F(ImageResliceTest, ComputedGeometryWithoutAxesIsTheInputs) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    for (int sampling = 0; sampling < 2; ++sampling) {
        SCOPED_TRACE(sampling);
        auto filter = reslicer(volume);
        filter->SetTransformInputSampling(sampling);
        const Geometry g = geometryOf(filter);
        EXPECT_EQ(std::vector<int>(g.extent, g.extent + 6), (std::vector<int>{0, 99, 0, 69, 0, 39}));
        EXPECT_EQ(std::vector<double>(g.spacing, g.spacing + 3), (std::vector<double>{0.5, 0.25, 2}));
        // With the input sampling the output box is centred on the input's box, so it has the
        // input's origin; without it the box is centred on the axes' origin.
        for (int axis = 0; axis < 3; ++axis) {
            // For x this is -0.5 * 0.5 * (0 + 99) = -24.75, against an input origin of -10, so the
            // two sampling modes cannot be mistaken for each other.
            const double centred = -0.5 * g.spacing[axis] * (g.extent[2 * axis] + g.extent[2 * axis + 1]);
            EXPECT_NEAR(g.origin[axis], sampling ? VolumeGeometry().origin[axis] : centred, 1e-12) << axis;
        }
    }
}

TEST_F(ImageResliceTest, ComputedGeometryFollowsRotatedAxes) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    // Output x along input y, output y along -x, output z along z, through the world origin.
    auto filter = reslicer(volume);
    // Three triples, one for each output axis in input coordinates. Each output axis takes the
    // spacing and length of the input axis it runs along: output x gets 0.25 and 70 samples,
    // output y gets 0.5 and 100.
    filter->SetResliceAxesDirectionCosines(0, 1, 0, -1, 0, 0, 0, 0, 1);
    filter->SetResliceAxesOrigin(0, 0, 0);
    const Geometry g = geometryOf(filter);
    EXPECT_EQ(std::vector<double>(g.spacing, g.spacing + 3), (std::vector<double>{0.25, 0.5, 2}));
    EXPECT_EQ(g.extent[1] - g.extent[0], 69);
    EXPECT_EQ(g.extent[3] - g.extent[2], 99);
    EXPECT_EQ(g.extent[5] - g.extent[4], 39);
    // The centre of the output box is the input's centre, seen in output coordinates.
    const double inputCentre[3] = {-10 + 49.5 * 0.5, 4 + 34.5 * 0.25, 2.5 + 19.5 * 2};
    const double outputCentre[3] = {inputCentre[1], -inputCentre[0], inputCentre[2]};
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(g.origin[axis] + 0.5 * (g.extent[2 * axis] + g.extent[2 * axis + 1]) * g.spacing[axis],
                    outputCentre[axis], 1e-9)
            << axis;
}

TEST_F(ImageResliceTest, AutoCropCoversTheRotatedInput) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    auto filter = reslicer(volume);
    // The cosine and sine of 45 degrees: the axes are turned about z, so the box around the input
    // is larger than the input in x and y.
    const double c = std::sqrt(0.5);
    filter->SetResliceAxesDirectionCosines(c, c, 0, -c, c, 0, 0, 0, 1);
    filter->SetResliceAxesOrigin(1, 2, 3);
    filter->SetOutputSpacing(0.5, 0.5, 2);
    filter->AutoCropOutputOn();
    const Geometry g = geometryOf(filter);
    // The input's corners in output coordinates, computed here: rotate back by the axes.
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the corner number choose the near or far voxel centre on x, y and z.
        // Corner 5 has x and z far: (39.5, 4, 80.5).
        const double world[3] = {-10 + ((corner & 1) ? 99 : 0) * 0.5, 4 + ((corner & 2) ? 69 : 0) * 0.25,
                                 2.5 + ((corner & 4) ? 39 : 0) * 2.0};
        const double d[3] = {world[0] - 1, world[1] - 2, world[2] - 3};
        // Relative to the axes' origin and projected on each output axis, which undoes the
        // rotation. Corner 5 is off by (38.5, 2, 77.5), so its output x is about 0.7071 * 40.5 =
        // 28.64.
        const double out[3] = {c * d[0] + c * d[1], -c * d[0] + c * d[1], d[2]};
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], out[axis]);
            high[axis] = std::max(high[axis], out[axis]);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_NEAR(g.origin[axis] + g.extent[2 * axis] * g.spacing[axis], low[axis], 1e-9);
        // The lower face is met exactly, but the length is rounded to a whole number of samples
        // and may be off by half a spacing.
        EXPECT_NEAR((g.extent[2 * axis + 1] - g.extent[2 * axis]) * g.spacing[axis], high[axis] - low[axis],
                    0.5 * g.spacing[axis] + 1e-9);
    }
    double bounds[6];
    // These are the bounds before they are rounded to samples, so both faces have to match
    // closely.
    filter->GetAutoCroppedOutputBounds(filter->GetInputInformation(), bounds);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(bounds[2 * axis], low[axis], 1e-9);
        EXPECT_NEAR(bounds[2 * axis + 1], high[axis], 1e-9);
    }
}

TEST_F(ImageResliceTest, GivenGeometryIsKept) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    auto filter = reslicer(volume);
    filter->SetOutputSpacing(2, 3, 4);
    filter->SetOutputOrigin(-1, -2, -3);
    filter->SetOutputExtent(-5, 5, 0, 7, 2, 3);
    const Geometry g = geometryOf(filter);
    EXPECT_EQ(std::vector<int>(g.extent, g.extent + 6), (std::vector<int>{-5, 5, 0, 7, 2, 3}));
    EXPECT_EQ(std::vector<double>(g.spacing, g.spacing + 3), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(std::vector<double>(g.origin, g.origin + 3), (std::vector<double>{-1, -2, -3}));
}

// Each case spoils one thing and leaves the rest plausible. Where the input's spacing or the axes
// are at fault, the output spacing is left at its sentinel 1e299, so that it has to be derived
// from the bad value.
TEST_F(ImageResliceTest, BadOutputGeometryIsAnErrorAndAnEmptyOutput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double inputSpacing[3];
        double outputSpacing[3];
        double axes[9];
    } cases[] = {
        {"zero output spacing", {0.5, 0.25, 2}, {0, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"negative output spacing", {0.5, 0.25, 2}, {1, -1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"NaN output spacing", {0.5, 0.25, 2}, {1, 1, nan}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"zero input spacing", {0, 0.25, 2}, {1e299, 1e299, 1e299}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"NaN input spacing", {0.5, nan, 2}, {1e299, 1e299, 1e299}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"infinite input spacing", {0.5, 0.25, inf}, {1e299, 1e299, 1e299}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"extent beyond int", {0.5, 0.25, 2}, {1e-30, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"points beyond the index type", {0.5, 0.25, 2}, {1e-7, 1e-7, 1e-7}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"singular axes", {0.5, 0.25, 2}, {1e299, 1e299, 1e299}, {1, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
        VolumeGeometry geometry;
        std::copy(c.inputSpacing, c.inputSpacing + 3, geometry.spacing);
        auto filter = reslicer(volume, geometry);
        // A good execution first: the bad one must not leave its image behind.
        filter->SetOutputExtent(0, 9, 0, 9, 0, 0);
        filter->SetOutputSpacing(0.5, 0.25, 2);
        filter->SetOutputOrigin(0, 0, 0);
        filter->Update();
        ASSERT_EQ(filter->GetOutput()->GetNumberOfPoints(), 100);

        // INT_MIN to INT_MAX and 1e299 are the filter's defaults for values not given. The good
        // execution set them explicitly, so they have to be put back for the geometry to be
        // computed again.
        filter->SetOutputExtent(INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX);
        filter->SetOutputOrigin(1e299, 1e299, 1e299);
        filter->SetOutputSpacing(c.outputSpacing[0], c.outputSpacing[1], c.outputSpacing[2]);
        filter->SetResliceAxesDirectionCosines(c.axes[0], c.axes[1], c.axes[2], c.axes[3], c.axes[4],
                                               c.axes[5], c.axes[6], c.axes[7], c.axes[8]);
        LogCapture log;
        filter->Update();
        EXPECT_EQ(LogCapture::countOccurrences(log.text(), "[ERROR] vtkQenImageReslice: "), 1) << log.text();
        EXPECT_EQ(filter->GetOutput()->GetNumberOfPoints(), 0);
        expectSlotsReleased(volume);
    }
}

TEST_F(ImageResliceTest, BadVolumeRecordsNeverReadOutsideTheCubes) {
    // The record's extent and spacing reach the input description; the cube table comes from the
    // same record. None of these may read outside `cubes` or outside a cube (AddressSanitizer).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        int size[3];      // the described input
        int tableSize[3]; // the cube table actually linked
        double spacing[3];
        double origin[3];
        const char* line; // expected log line start, empty for none
    } cases[] = {
        {"tiny spacing", {100, 70, 40}, {100, 70, 40}, {1e-30, 1e-30, 1e-30}, {-10, 4, 2.5}, ""},
        {"huge spacing", {100, 70, 40}, {100, 70, 40}, {1e300, 1e300, 1e300}, {-10, 4, 2.5}, ""},
        {"negative spacing", {100, 70, 40}, {100, 70, 40}, {-0.5, -0.25, -2}, {-10, 4, 2.5}, ""},
        {"NaN origin",
         {100, 70, 40},
         {100, 70, 40},
         {0.5, 0.25, 2},
         {nan, 4, 2.5},
         "[WARNING] vtkQenImageReslice: "},
        {"table smaller than the extent",
         {100, 70, 40},
         {64, 70, 40},
         {0.5, 0.25, 2},
         {-10, 4, 2.5},
         "[ERROR] vtkQenImageReslice: "},
        {"table larger than the extent",
         {100, 70, 40},
         {100, 70, 80},
         {0.5, 0.25, 2},
         {-10, 4, 2.5},
         "[ERROR] vtkQenImageReslice: "},
        {"one row per cube row", {100, 1, 1}, {100, 1, 1}, {0.5, 0.25, 2}, {-10, 4, 2.5}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This volume supplies the description but is never linked, so what the filter believes
        // about the input and what the table holds can disagree.
        TestCubeVolume described(c.size[0], c.size[1], c.size[2], 2);
        TestCubeVolume& linked = linkedVolume(c.tableSize[0], c.tableSize[1], c.tableSize[2], 2);
        VolumeGeometry geometry;
        std::copy(c.spacing, c.spacing + 3, geometry.spacing);
        std::copy(c.origin, c.origin + 3, geometry.origin);
        auto filter = reslicer(described, geometry);
        // The view's plane: explicit sampling, an oblique and an axial one.
        for (const Plane& plane : {qen::test::testPlanes()[3], qen::test::testPlanes()[0]}) {
            plane.configure(filter.GetPointer());
            // A new capture for each plane, as both run on the same filter and each execution has
            // to report for itself.
            LogCapture log;
            filter->Update();
            const std::vector<unsigned char> bytes = qen::test::imageBytes(filter->GetOutput());
            if (*c.line) {
                EXPECT_EQ(LogCapture::countOccurrences(log.text(), c.line), 1) << log.text();
                EXPECT_TRUE(isAllZero(bytes));
            } else {
                // Whatever such a matrix reads, it reads by the rule: inside voxels or zeros.
                EXPECT_EQ(log.text(), "");
                const int lower[3] = {0, 0, 0};
                // The reference reads the linked volume, since its cubes are what the reslicer
                // samples. In the cases that come here it has the described size.
                EXPECT_EQ(bytes, qen::test::referenceOf(filter, linked, lower, plane.extent).bytes);
            }
            expectSlotsReleased(linked);
        }
    }
}

TEST_F(ImageResliceTest, NoLinkedVolumeGivesZerosAndOneWarning) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    // Linked by the helper and then taken away, so the filter meets a table that was in use
    // before.
    volume.unlink();
    auto filter = reslicer(volume);
    qen::test::testPlanes()[3].configure(filter.GetPointer());
    LogCapture log;
    filter->Update();
    // All the pieces find the table empty, yet the execution reports it once.
    EXPECT_EQ(LogCapture::countOccurrences(log.text(), "[WARNING] "), 1) << log.text();
    EXPECT_NE(log.text().find("no volume linked"), std::string::npos) << log.text();
    EXPECT_TRUE(isAllZero(qen::test::imageBytes(filter->GetOutput())));
    EXPECT_EQ(volume.totalLoads(), 0);
}

// Every sample is what the rule reads or zero; pieces that wrote something wrote their whole part.
void expectReferenceOrZeroByPiece(const std::vector<unsigned char>& bytes,
                                  const std::vector<unsigned char>& reference, const int whole[6], int pieces,
                                  int* zeroPieces) {
    // In a void function a failed assertion returns from here alone; the caller goes on with its
    // own value of zeroPieces.
    ASSERT_EQ(bytes.size(), reference.size());
    const size_t rowBytes = size_t(whole[1] - whole[0] + 1) * 2;
    *zeroPieces = 0;
    // Walks through the image as the parts follow one another in memory. This holds for splits by
    // slices or rows, where a part is a run of whole rows, and not for a split by columns.
    size_t at = 0;
    for (const std::vector<int>& part : qen::test::referencePieces(whole, pieces)) {
        const size_t size = size_t(part[3] - part[2] + 1) * size_t(part[5] - part[4] + 1) * rowBytes;
        const std::vector<unsigned char> got(bytes.begin() + long(at), bytes.begin() + long(at + size));
        const std::vector<unsigned char> expected(reference.begin() + long(at),
                                                  reference.begin() + long(at + size));
        // A piece that differs from the reference has to be zero throughout; one that is partly
        // written fails. A piece whose reference is itself all zero is equal and does not count,
        // so an exact count needs planes that meet the volume in every piece.
        if (got != expected) {
            EXPECT_EQ(got, std::vector<unsigned char>(size, 0));
            ++*zeroPieces;
        }
        at += size;
    }
}

TEST_F(ImageResliceTest, NoSlotLeftZerosThosePiecesAndWarnsOnce) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    volume.setSlotLimit(3);
    const Plane plane = qen::test::testPlanes()[0];
    LogCapture log;
    auto filter = axialInEightPieces(volume);
    EXPECT_EQ(LogCapture::countOccurrences(log.text(), "[WARNING] "), 1) << log.text();
    EXPECT_NE(log.text().find("no lock slot left"), std::string::npos) << log.text();
    const int lower[3] = {0, 0, 0};
    const std::vector<unsigned char> reference =
        qen::test::referenceOf(filter, volume, lower, plane.extent).bytes;
    int zeroPieces = 0;
    expectReferenceOrZeroByPiece(qen::test::imageBytes(filter->GetOutput()), reference, plane.extent, 8,
                                 &zeroPieces);
    // Eight pieces ask and three slots are granted, so five pieces stay zero. Which five depends
    // on timing, hence the check by piece.
    EXPECT_EQ(zeroPieces, 5);
    expectSlotsReleased(volume);
}

TEST_F(ImageResliceTest, OwnerExceptionIsCaughtInThePieceAndReportedOnce) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    // Set before the helper runs the filter. Both throwing cubes lie on the sampled plane, and the
    // log still carries a single error, naming cube 0.
    volume.setThrowing(0);
    volume.setThrowing(1);
    const Plane plane = qen::test::testPlanes()[0];
    LogCapture log;
    auto filter = axialInEightPieces(volume);
    EXPECT_EQ(LogCapture::countOccurrences(log.text(), "[ERROR] "), 1) << log.text();
    EXPECT_NE(log.text().find("cube 0 unreadable"), std::string::npos);
    const int lower[3] = {0, 0, 0};
    const std::vector<unsigned char> reference =
        qen::test::referenceOf(filter, volume, lower, plane.extent).bytes;
    const std::vector<unsigned char> bytes = qen::test::imageBytes(filter->GetOutput());
    // Rows 3-35 read y 0-31, the throwing cube row: pieces of 10 rows from row 0 to row 39 fail at
    // their first such row and zero the rest; later pieces never touch it.
    const size_t rowBytes = size_t(plane.extent[1] - plane.extent[0] + 1) * 2;
    // Eight pieces of ten rows: the fourth ends at row 39, so the fifth and later pieces start
    // past the throwing cubes and have to match the reference completely.
    const size_t firstUntouched = 40 * rowBytes; // row 40 reads y 36
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + long(firstUntouched), bytes.end()),
              std::vector<unsigned char>(reference.begin() + long(firstUntouched), reference.end()));
    // A failing piece keeps what it had written before the exception and leaves zeros after it, so
    // above that limit both are accepted, byte by byte.
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_TRUE(bytes[i] == reference[i] || bytes[i] == 0) << i;
    EXPECT_TRUE(isAllZero(std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(4 * rowBytes))));
    expectSlotsReleased(volume);
}

TEST_F(ImageResliceTest, RequestsOnlyTheSampledPartOfTheInput) {
    TestCubeVolume& volume = linkedVolume(100, 70, 40, 2);
    auto filter = reslicer(volume);
    Plane plane = qen::test::testPlanes()[0];
    plane.extent[1] = 20; // x coordinates -4.3 .. 15.7
    plane.configure(filter.GetPointer());
    filter->Update();
    int requested[6];
    // The filter writes this request while Update passes through the pipeline, so it is read
    // afterwards.
    filter->GetInputInformation()->Get(vtkStreamingDemandDrivenPipeline::UPDATE_EXTENT(), requested);
    // x: round(-4.3) clamped to 0 .. round(15.7); y: -3.6 .. 75.4 clamped; z: 17.3.
    EXPECT_EQ(std::vector<int>(requested, requested + 6), (std::vector<int>{0, 16, 0, 69, 17, 17}));
}

TEST_F(ImageResliceTest, SettersModifyOnlyOnChangeAndTheTimeFollowsTheAxes) {
    vtkNew<vtkQenImageReslice> filter;
    EXPECT_EQ(filter->GetResliceAxes(), nullptr);
    EXPECT_EQ(filter->GetOutputDimensionality(), 3);
    EXPECT_EQ(filter->GetTransformInputSampling(), 1);
    EXPECT_EQ(filter->GetAutoCropOutput(), 0);
    EXPECT_EQ(filter->GetOutputSpacing()[0], 1e299);
    EXPECT_EQ(filter->GetOutputExtent()[0], INT_MIN);
    EXPECT_EQ(filter->GetOutputExtent()[5], INT_MAX);

    // The axes matrix does not exist until a setter needs it. It then starts as the identity, with
    // the origin in the last column.
    filter->SetResliceAxesOrigin(1, 2, 3);
    ASSERT_NE(filter->GetResliceAxes(), nullptr);
    EXPECT_EQ(filter->GetResliceAxes()->GetElement(2, 3), 3);
    EXPECT_EQ(filter->GetResliceAxes()->GetElement(3, 3), 1);
    // The five calls that follow set what is already there, the identity cosines included, so the
    // time must not move. A setter that touched it anyway would make the pipeline sample again for
    // nothing.
    vtkMTimeType time = filter->GetMTime();
    filter->SetResliceAxesOrigin(1, 2, 3);
    filter->SetResliceAxesDirectionCosines(1, 0, 0, 0, 1, 0, 0, 0, 1);
    filter->SetOutputSpacing(1e299, 1e299, 1e299);
    filter->SetOutputDimensionality(3);
    filter->AutoCropOutputOff();
    EXPECT_EQ(filter->GetMTime(), time);
    filter->SetResliceAxesDirectionCosines(0, 1, 0, -1, 0, 0, 0, 0, 1);
    EXPECT_GT(filter->GetMTime(), time);
    // Each triple goes into a column of the matrix: output x (0, 1, 0) puts 1 at row 1, column 0,
    // and output y (-1, 0, 0) puts -1 at row 0, column 1.
    EXPECT_EQ(filter->GetResliceAxes()->GetElement(1, 0), 1);
    EXPECT_EQ(filter->GetResliceAxes()->GetElement(0, 1), -1);
    // Read again, because the time has moved with the cosines and the old value would let the next
    // check pass by itself.
    time = filter->GetMTime();
    filter->SetOutputDimensionality(2);
    EXPECT_GT(filter->GetMTime(), time);

    std::ostringstream printed;
    filter->Print(printed);
    for (const char* line :
         {"ResliceAxes: ", "ResliceAxesDirectionCosines: 0 1 0", "ResliceAxesOrigin: 1 2 3",
          "OutputDimensionality: 2", "AutoCropOutput: Off", "BackgroundLevel: 0"})
        EXPECT_NE(printed.str().find(line), std::string::npos) << line << "\n" << printed.str();
}

} // namespace
