// The repository's housekeeping and suggestion figures over 10 000 items: clientDeleteLeastUsedBySize
// sorting the list in the access order (goal: at most 5 ms) and findSuggestions with two typed
// words (goal: at most 10 ms), with std::stable_sort of the same items by the same order as the
// sort's peer.
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepository.h"
#include "repo/qenScratchFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using qen::Datum;
using qen::GUID;
using qen::Repository;
using qen::SmartPointer;

constexpr uint64_t Items = 10000;
const GUID User = qen::test::guidOf(0x05E4, 1);

// 10 000 items in a shuffled order: every tenth never accessed, the others at distinct times;
// each with a DICOM patient of 500 (names, IDs, birth years repeat) and an import time.
SmartPointer<Repository> makeRepository() {
    qen::bench::ensureSystem();
    static const char* const families[] = {"Doe",   "Roe",    "Smith", "Meier",
                                           "Rossi", "Tanaka", "Novak", "Silva"};
    static const char* const givens[] = {"Jane", "John", "Anna", "Luca", "Mia", "Ken", "Eva", "Rui"};
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
    std::mt19937 random(7);
    std::vector<uint64_t> order(Items);
    for (uint64_t n = 0; n < Items; ++n)
        order[n] = n;
    std::shuffle(order.begin(), order.end(), random);
    for (uint64_t n : order) {
        SmartPointer<Datum> datum(new Datum);
        datum->datumGUID = qen::test::guidOf(0xB0, n + 1);
        datum->ext->access = new qen::DatumExtAccess;
        datum->ext->access->users = {User};
        datum->ext->access->lastAccess = n % 10 == 0 ? 0 : 133000000000000000LL + int64_t(n) * 600000000;
        datum->ext->meta = new qen::DatumExtMeta;
        datum->ext->meta->importTime = 133000000000000000LL + int64_t(random() % 1000000);
        const uint64_t patient = n % 500;
        datum->ext->dicom = new qen::DatumExtDICOM;
        datum->ext->dicom->patientName = qen::String(families[patient % 8]) + "^" + givens[patient / 8 % 8] +
                                         qen::String::format("%u", unsigned(patient));
        datum->ext->dicom->patientID = qen::String::format("PID%05u", unsigned(patient));
        datum->ext->dicom->patientBirth = qen::String::format("19%02u0101", unsigned(patient % 90));
        repository->addDatum(datum.get());
    }
    return repository;
}

void BM_DeleteLeastUsedBySizeSorts10k(benchmark::State& state) {
    SmartPointer<Repository> repository = makeRepository();
    const std::vector<SmartPointer<Datum>> shuffled(repository->datums.begin(), repository->datums.end());
    for (auto _ : state) {
        state.PauseTiming();
        repository->datums.assign(shuffled.begin(), shuffled.end());
        state.ResumeTiming();
        // Nothing to free: the call sorts and returns.
        benchmark::DoNotOptimize(repository->clientDeleteLeastUsedBySize(0, false));
    }
    state.SetItemsProcessed(state.iterations() * Items);
}
BENCHMARK(BM_DeleteLeastUsedBySizeSorts10k)->Unit(benchmark::kMicrosecond);

// The peer: the same items in a vector, sorted stably by the same comparison.
void BM_StableSortOfAVector10k(benchmark::State& state) {
    SmartPointer<Repository> repository = makeRepository();
    const std::vector<SmartPointer<Datum>> shuffled(repository->datums.begin(), repository->datums.end());
    std::vector<SmartPointer<Datum>> items;
    for (auto _ : state) {
        state.PauseTiming();
        items = shuffled;
        state.ResumeTiming();
        std::stable_sort(items.begin(), items.end(),
                         [](const SmartPointer<Datum>& a, const SmartPointer<Datum>& b) {
                             return Datum::compareByAccessTime(a.get(), b.get()) > 0;
                         });
    }
    state.SetItemsProcessed(state.iterations() * Items);
}
BENCHMARK(BM_StableSortOfAVector10k)->Unit(benchmark::kMicrosecond);

void BM_FindSuggestionsTwoWords10k(benchmark::State& state) {
    SmartPointer<Repository> repository = makeRepository();
    qen::Vector<Repository::Suggestion> out;
    const qen::String text = "doe 19";
    for (auto _ : state)
        repository->findSuggestions(out, User, text);
    state.counters["suggestions"] = double(out.size());
    state.SetItemsProcessed(state.iterations() * Items);
}
BENCHMARK(BM_FindSuggestionsTwoWords10k)->Unit(benchmark::kMicrosecond);

} // namespace
