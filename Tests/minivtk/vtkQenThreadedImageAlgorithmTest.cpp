// vtkQenThreadedImageAlgorithm: a filter that keeps the default count runs one piece per logical
// processor on the framework's workers, covers its output with the pieces' parts, and survives
// a piece that throws.
#include "minivtk/vtkQenThreadedImageAlgorithm.h"

#include "minivtk/vtkQenMultiThreader.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes its piece number into every sample of its part; may throw in one piece.
class PieceRecorder : public vtkQenThreadedImageAlgorithm {
public:
    static PieceRecorder* New();
    vtkTypeMacro(PieceRecorder, vtkQenThreadedImageAlgorithm);

    // Called once per piece, concurrently. Notes the piece and its thread under the lock, then
    // fills its part of the output without it, which relies on the parts not overlapping.
    void ThreadedRequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*, vtkImageData***,
                             vtkImageData** outData, int extent[6], int threadId) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pieces.push_back(threadId);
            threads.push_back(std::this_thread::get_id());
        }
        // Comes after the recording, so a piece that fails is still counted in pieces.
        if (threadId == throwingPiece)
            throw std::runtime_error("piece broke");
        // The extent bounds are inclusive. Writing threadId + 1 gives piece 0 the value 1, which
        // leaves 0 free to mean a sample nobody wrote.
        for (int z = extent[4]; z <= extent[5]; ++z)
            for (int y = extent[2]; y <= extent[3]; ++y)
                for (int x = extent[0]; x <= extent[1]; ++x)
                    *static_cast<unsigned char*>(outData[0]->GetScalarPointer(x, y, z)) =
                        static_cast<unsigned char>(threadId + 1);
    }

    std::mutex mutex;
    std::vector<int> pieces;
    std::vector<std::thread::id> threads;
    // -1 matches no piece number, so by default nothing throws.
    int throwingPiece = -1;

protected:
    PieceRecorder() = default;
};
vtkStandardNewMacro(PieceRecorder);

class ThreadedImageAlgorithmTest : public qen::test::SystemTest {
protected:
    vtkNew<vtkImageData> input;
    void SetUp() override {
        SystemTest::SetUp();
        // 16 by 8 by 1, or 128 samples. With a single slice the work can be divided along x or y
        // but not z.
        input->SetExtent(0, 15, 0, 7, 0, 0);
        input->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
    }
};

TEST_F(ThreadedImageAlgorithmTest, DefaultCountRunsOnePiecePerLogicalProcessorOnWorkers) {
    // Set before the filter is created, since its default thread count is checked right after.
    system().logicalProcessorCount = 2;
    vtkNew<PieceRecorder> filter;
    EXPECT_EQ(filter->GetNumberOfThreads(), 2);
    // With SMP enabled the base algorithm would divide the extent by its own piece sizes rather
    // than one piece per thread.
    EXPECT_FALSE(filter->GetEnableSMP());
    filter->SetInputData(input);
    // Returns when the pieces are done, so the vectors can be read below without the mutex.
    filter->Update();
    std::vector<int> pieces = filter->pieces;
    std::sort(pieces.begin(), pieces.end());
    EXPECT_EQ(pieces, (std::vector<int>{0, 1}));
    EXPECT_EQ(std::count(filter->threads.begin(), filter->threads.end(), std::this_thread::get_id()), 0);
    EXPECT_EQ(filter->GetQenThreader()->GetNumberOfThreads(), 2);

    // Every output sample was written by exactly one piece.
    vtkImageData* output = filter->GetOutput();
    // The output has the input's scalar type, one unsigned char per point, so a flat index reaches
    // every sample.
    const auto* samples = static_cast<const unsigned char*>(output->GetScalarPointer());
    for (vtkIdType i = 0; i < output->GetNumberOfPoints(); ++i)
        ASSERT_NE(samples[i], 0) << i;
}

TEST_F(ThreadedImageAlgorithmTest, ThrowingPieceIsLoggedAndTheOthersFinish) {
    system().logicalProcessorCount = 4;
    vtkNew<PieceRecorder> filter;
    filter->throwingPiece = 1;
    filter->SetInputData(input);
    qen::test::LogCapture log;
    // The exception must stay inside the worker's piece: if it left Update, the test would fail
    // here.
    filter->Update();
    EXPECT_NE(log.text().find("[ERROR] [VTK] PieceRecorder: piece 1 failed: piece broke"), std::string::npos)
        << log.text();
    // Four processors give four pieces, and piece 1 is among them because it was recorded before
    // it threw.
    EXPECT_EQ(filter->pieces.size(), 4u);
}

} // namespace
