// vtkQenMultiThreader: the piece count and its clamping, every piece once per execution on a
// worker thread (never the caller's), and the error of an execution without a method.
#include "minivtk/vtkQenMultiThreader.h"

#include "minivtk/vtkQenOutputWindow.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkNew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qen::test::LogCapture;

class MultiThreaderTest : public qen::test::SystemTest {};

// What the pieces of one execution saw.
struct Record {
    // Guards the three vectors, which worker threads append to concurrently.
    std::mutex mutex;
    std::vector<int> ids;
    std::vector<int> counts;
    std::vector<std::thread::id> threads;

    // Runs as the threader's single method: the argument is the ThreadInfo of one piece, and its
    // UserData is the Record handed to SetSingleMethod. The three appends happen under one lock,
    // so entries at the same index belong to the same piece, while the order of the pieces is left
    // to the scheduler.
    static void piece(void* argument) {
        auto* info = static_cast<vtkQenMultiThreader::ThreadInfo*>(argument);
        auto* record = static_cast<Record*>(info->UserData);
        std::lock_guard<std::mutex> lock(record->mutex);
        record->ids.push_back(info->ThreadID);
        record->counts.push_back(info->NumberOfThreads);
        record->threads.push_back(std::this_thread::get_id());
    }
};

TEST_F(MultiThreaderTest, StartsWithTheRecordedLogicalProcessorCount) {
    // 33 shows that the count is not rounded to a power of two, and 100 that it is capped at 64.
    const struct {
        uint32_t processors;
        int expected;
    } cases[] = {{2, 2}, {1, 1}, {33, 33}, {64, 64}, {100, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processors);
        // Must come before the threader is created, because the test reads the starting count
        // without setting one.
        system().logicalProcessorCount = c.processors;
        vtkNew<vtkQenMultiThreader> threader;
        EXPECT_EQ(threader->GetNumberOfThreads(), c.expected);
    }
}

TEST_F(MultiThreaderTest, ClampsTheCountAndKeepsTheTimeForTheCurrentValue) {
    vtkNew<vtkQenMultiThreader> threader;
    EXPECT_EQ(threader->GetNumberOfThreadsMinValue(), 1);
    EXPECT_EQ(threader->GetNumberOfThreadsMaxValue(), 64);
    const struct {
        int requested;
        int stored;
    } cases[] = {{0, 1}, {100, 64}, {-7, 1}, {64, 64}, {1, 1}, {5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        // Starts from a value other than the expected one, so that the next call is a real change:
        // a request of 64 starts from 63, 5 from 6, and 100, stored as 64, from 3.
        threader->SetNumberOfThreads(c.requested == c.stored ? c.stored + (c.stored < 64 ? 1 : -1) : 3);
        const vtkMTimeType before = threader->GetMTime();
        threader->SetNumberOfThreads(c.requested);
        EXPECT_EQ(threader->GetNumberOfThreads(), c.stored);
        EXPECT_GT(threader->GetMTime(), before);
        const vtkMTimeType after = threader->GetMTime();
        // Neither call may advance the time. A repeated request of 100 clamps to the 64 already
        // held, so the comparison has to be made after clamping.
        threader->SetNumberOfThreads(c.requested);
        threader->SetNumberOfThreads(c.stored);
        EXPECT_EQ(threader->GetMTime(), after);
    }
}

TEST_F(MultiThreaderTest, RunsEveryPieceOnceOnWorkerThreads) {
    vtkNew<vtkQenMultiThreader> threader;
    for (int count : {1, 3, 8, 64}) {
        SCOPED_TRACE(count);
        threader->SetNumberOfThreads(count);
        // Two executions per threader: the queue is reused between them.
        for (int execution = 0; execution < 2; ++execution) {
            Record record;
            threader->SetSingleMethod(&Record::piece, &record);
            // The record lives on the stack and is read below without its mutex, so this call has
            // to return after the last piece has finished.
            threader->SingleMethodExecute();
            std::vector<int> ids = record.ids;
            // Pieces arrive in any order. Sorted, they must equal 0 to count - 1, which exposes a
            // missing piece as well as one that ran twice.
            std::sort(ids.begin(), ids.end());
            std::vector<int> expected(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                expected[size_t(i)] = i;
            EXPECT_EQ(ids, expected);
            // Each piece is told the full count, so a run of 3 records {3, 3, 3}.
            EXPECT_EQ(record.counts, std::vector<int>(size_t(count), count));
            EXPECT_EQ(std::count(record.threads.begin(), record.threads.end(), std::this_thread::get_id()),
                      0);
        }
    }
}

TEST_F(MultiThreaderTest, ExecutionWithoutMethodLogsOneErrorAndRunsNothing) {
    // Routes the library's error text into the framework log, where the capture can see it.
    vtkQenOutputWindow::Install();
    vtkNew<vtkQenMultiThreader> threader;
    LogCapture log;
    threader->SingleMethodExecute();
    const std::string& text = log.text();
    EXPECT_EQ(LogCapture::countOccurrences(text, "[ERROR] [VTK] "), 1) << text;
    EXPECT_EQ(LogCapture::countOccurrences(text, "No single method set!"), 1) << text;
    // The library's error macro puts the class name and the object's address before the message.
    EXPECT_NE(text.find("vtkQenMultiThreader ("), std::string::npos) << text;
}

TEST_F(MultiThreaderTest, ErrorObserverReceivesTheErrorInsteadOfTheLog) {
    vtkQenOutputWindow::Install();
    vtkNew<vtkQenMultiThreader> threader;
    std::string received;
    vtkNew<vtkCallbackCommand> observer;
    observer->SetClientData(&received);
    // For an ErrorEvent the call data is the message as a C string. It is copied into the string
    // because the pointer need not outlive the callback.
    observer->SetCallback([](vtkObject*, unsigned long, void* clientData, void* callData) {
        *static_cast<std::string*>(clientData) = static_cast<const char*>(callData);
    });
    threader->AddObserver(vtkCommand::ErrorEvent, observer);
    LogCapture log;
    threader->SingleMethodExecute();
    // An error event with an observer goes to that observer in place of the output window, so the
    // installed bridge has nothing to log.
    EXPECT_EQ(log.text(), "");
    EXPECT_NE(received.find("No single method set!"), std::string::npos);
}

TEST_F(MultiThreaderTest, PrintsItsCount) {
    vtkNew<vtkQenMultiThreader> threader;
    // An explicit count keeps the expected text independent of the recorded processor count.
    threader->SetNumberOfThreads(7);
    std::ostringstream printed;
    threader->Print(printed);
    EXPECT_NE(printed.str().find("Thread Count: 7\n"), std::string::npos) << printed.str();
}

} // namespace
