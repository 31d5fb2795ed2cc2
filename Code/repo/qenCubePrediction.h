// qen::CubePrediction: the kernel of the repository's predictive cube loading. The repository
// keeps the views that show a volume in turn (active, then parked once a view finished the slab
// of the current cycle) and hands one batch of missing cubes at a time to this kernel, whose
// workers load them as predicted loads: a load that finds no room without evicting cubes
// predicted in the same step fails the batch instead of evicting them.
#pragma once

#include "core/thread/qenParallel.h"
#include "core/types/qenContainers.h"

#include <atomic>
#include <cstdint>

namespace qen {

class Datum;
class DatumExtCube;
class DatumUserView;

class CubePrediction : public Parallel::Kernel {
public:
    // One view in the rotation: its item, the view, and the next position of its slab order.
    struct PredictionEntry {
        Datum* datum = nullptr;
        DatumUserView* view = nullptr;
        uint32_t position = 0;
    };

    // Never more workers than cubes in the batch.
    void prolog(unsigned& workers) override;
    // Worker index loads every workerCount-th cube of the batch from index on; stops at its
    // first refused load, setting failed.
    void kernel(unsigned index) override;

    // Workers of the current batch.
    uint32_t workerCount = 0;
    // Cycles completed since the last restart: every view finished one more slab.
    int32_t cycle = 0;
    List<PredictionEntry> active;
    List<PredictionEntry> parked;
    // The volume of the batch, and the batch's cube indices.
    DatumExtCube* cube = nullptr;
    Vector<unsigned> indices;
    // Any worker may set it: a load of the batch was refused.
    std::atomic<bool> failed{false};
};

} // namespace qen
