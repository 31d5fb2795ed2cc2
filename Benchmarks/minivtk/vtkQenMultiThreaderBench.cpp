// Cost of one execution of 16 empty pieces: the task-queue threader against the library's own
// threader, which starts and joins a thread per piece.
#include "minivtk/vtkQenMultiThreader.h"

#include "core/system/qenSystem.h"

#include <vtkMultiThreader.h>
#include <vtkNew.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int Pieces = 16;

void BM_QenMultiThreaderEmptyPieces(benchmark::State& state) {
    // Another benchmark of this program may have started the System already.
    const bool ownSystem = !qen::internal::g_system;
    if (ownSystem)
        qen::System::initialize();
    {
        vtkNew<vtkQenMultiThreader> threader;
        threader->SetNumberOfThreads(Pieces);
        threader->SetSingleMethod([](void*) {}, nullptr);
        for (auto _ : state)
            threader->SingleMethodExecute();
        state.SetItemsProcessed(int64_t(state.iterations()) * Pieces);
    }
    if (ownSystem)
        qen::System::deinitialize();
}
BENCHMARK(BM_QenMultiThreaderEmptyPieces)->UseRealTime();

void BM_VtkMultiThreaderEmptyPieces(benchmark::State& state) {
    vtkNew<vtkMultiThreader> threader;
    threader->SetNumberOfThreads(Pieces);
    threader->SetSingleMethod([](void*) -> VTK_THREAD_RETURN_TYPE { return VTK_THREAD_RETURN_VALUE; },
                              nullptr);
    for (auto _ : state)
        threader->SingleMethodExecute();
    state.SetItemsProcessed(int64_t(state.iterations()) * Pieces);
}
BENCHMARK(BM_VtkMultiThreaderEmptyPieces)->UseRealTime();

} // namespace
