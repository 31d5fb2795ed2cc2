// The handshake that keeps a cube in use: 8 pieces reslice an oblique plane while another thread
// keeps evicting cubes (poisoning the memory it frees); every execution gives the image of an
// execution without eviction. A piece that read a cube after its eviction would copy the poison
// (or, under AddressSanitizer, touch poisoned memory).
#include "core-kova/vtkQenImageReslice.h"

#include "core-kova/vtkQenResliceTestImages.h"
#include "support/qenSystemFixture.h"
#include "support/qenTestCubeVolume.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using qen::test::TestCubeVolume;

class ResliceEvictionTest : public qen::test::SystemTest {
protected:
    void TearDown() override {
        g_vtkQenResliceIndirectImage.owner = nullptr;
        g_vtkQenResliceIndirectImage.cubes = nullptr;
        SystemTest::TearDown();
    }
};

TEST_F(ResliceEvictionTest, PiecesNeverReadAnEvictedCube) {
    TestCubeVolume volume(100, 70, 40, 2);
    volume.fillPattern();
    const qen::test::Plane plane = qen::test::testPlanes()[3];
    auto input = qen::test::volumeImage(volume, VTK_SHORT, 1, {}, false);

    // The image without eviction.
    volume.link(g_vtkQenResliceIndirectImage);
    vtkNew<vtkQenImageReslice> filter;
    filter->SetNumberOfThreads(8);
    filter->SetInputData(input);
    plane.configure(filter.GetPointer());
    filter->Update();
    const std::vector<unsigned char> expected = qen::test::imageBytes(filter->GetOutput());

    // Executions continue until evictions have both freed cubes and been refused by a slot, or a
    // bound is reached; each one must give the same image.
    constexpr int MaxExecutions = 300;
    int executions = 0;
    for (; executions < MaxExecutions &&
           (executions < 20 || volume.evictions() == 0 || volume.evictionsRefused() == 0);
         ++executions) {
        volume.link(g_vtkQenResliceIndirectImage);
        std::atomic<bool> done{false};
        std::thread evictor([&] {
            for (int cube = 0; !done.load(); cube = (cube + 1) % volume.cubeCount())
                volume.evict(cube);
        });
        filter->Modified();
        filter->Update();
        done.store(true);
        evictor.join();
        ASSERT_EQ(qen::test::imageBytes(filter->GetOutput()), expected) << "execution " << executions;
        for (int slot = 0; slot < volume.slotsHandedOut(); ++slot)
            ASSERT_EQ(g_vtkQenResliceIndirectImage.lockSlots[slot].load(), -1);
    }
    EXPECT_GT(volume.evictions(), 0);
    RecordProperty("executions", executions);
    RecordProperty("evictions", volume.evictions());
    RecordProperty("refused", volume.evictionsRefused());
    volume.unlink();
}

} // namespace
