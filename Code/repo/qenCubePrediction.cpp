// qen::CubePrediction: the parallel loading of one batch of predicted cubes. The repository's
// performPredictionLoads (qenRepositoryScheduling.cpp) chooses the batch and runs the kernel
// through the System while the main thread waits.
#include "repo/qenCubePrediction.h"
#include "repo/qenDatumExtCube.h"

#include <algorithm>

namespace qen {

void CubePrediction::prolog(unsigned& workers) {
    workers = unsigned(std::min<size_t>(workers, indices.size()));
    workerCount = workers;
}

void CubePrediction::kernel(unsigned index) {
    if (!cube || workerCount == 0)
        return;
    for (size_t j = index; j < indices.size(); j += workerCount) {
        if (!cube->loadCube(indices[j], true, true)) {
            failed = true;
            return;
        }
    }
}

} // namespace qen
