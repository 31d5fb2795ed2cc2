// The DICOM metadata form's suggestion figures over 10 000 items: one keystroke's rebuild of the
// suggestion list (goal: at most 20 ms, and at most 1.2 times findSuggestions alone in the same
// run, measured beside it here), and a typed text of 10 000 characters, which finds nothing.
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenGadgetDicomMetaInput.h"
#include "repo/qenRepository.h"
#include "repo/qenScratchFolder.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace qen::bench::dicomform {
namespace {

constexpr uint64_t Items = 10000;
const GUID FormUser = qen::test::guidOf(0xD1C0, 1);
// Two words, as a user narrows the list: 63 distinct patients match.
const char* const Typed = "doe 19";

// 10 000 items in a shuffled import order, each of one of 500 patients (names, IDs and birth
// years repeat), all visible to the user.
SmartPointer<Repository> makeFormRepository() {
    ensureSystem();
    static const char* const families[] = {"Doe",   "Roe",    "Smith", "Meier",
                                           "Rossi", "Tanaka", "Novak", "Silva"};
    static const char* const givens[] = {"Jane", "John", "Anna", "Luca", "Mia", "Ken", "Eva", "Rui"};
    static const String sexes[] = {"M", "F"};
    SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
    std::mt19937 random(11);
    for (uint64_t n = 0; n < Items; ++n) {
        SmartPointer<Datum> datum(new Datum);
        datum->datumGUID = qen::test::guidOf(0xB1, n + 1);
        datum->ext->access = new DatumExtAccess;
        datum->ext->access->users = {FormUser};
        datum->ext->meta = new DatumExtMeta;
        datum->ext->meta->importTime = 133000000000000000LL + int64_t(random() % 1000000);
        const uint64_t patient = n % 500;
        datum->ext->dicom = new DatumExtDICOM;
        datum->ext->dicom->patientName =
            String::format("%s^%s%u", families[patient % 8], givens[patient / 8 % 8], unsigned(patient));
        datum->ext->dicom->patientID = String::format("PID%05u", unsigned(patient));
        datum->ext->dicom->patientBirth =
            String::format("19%02u0%u01", unsigned(patient % 90), unsigned(1 + patient % 9));
        datum->ext->dicom->patientSex = sexes[patient % 2];
        repository->addDatum(datum.get());
    }
    return repository;
}

SmartPointer<GadgetDicomMetaInput> makeForm(Repository* repository, const char* typed) {
    SmartPointer<GadgetDicomMetaInput> form(new GadgetDicomMetaInput());
    form->setRepository(repository);
    form->m_userGUID = FormUser;
    form->getField(GadgetDicomMetaInput::FieldSearch)->setText(typed);
    return form;
}

// One keystroke: the repository's suggestions and the list rebuilt from them.
void BM_DicomFormSuggestionsPerKeystroke10k(benchmark::State& state) {
    SmartPointer<Repository> repository = makeFormRepository();
    SmartPointer<GadgetDicomMetaInput> form = makeForm(repository.get(), Typed);
    for (auto _ : state)
        form->slotListPatientSuggestions();
    state.counters["suggestions"] = double(form->getSuggestionLabels().size());
    state.SetItemsProcessed(state.iterations() * Items);
}
BENCHMARK(BM_DicomFormSuggestionsPerKeystroke10k)->Unit(benchmark::kMicrosecond);

// The peer: findSuggestions alone over the same items and text.
void BM_DicomFormFindSuggestionsAlone10k(benchmark::State& state) {
    SmartPointer<Repository> repository = makeFormRepository();
    Vector<Repository::Suggestion> out;
    const String text = Typed;
    for (auto _ : state)
        repository->findSuggestions(out, FormUser, text);
    state.counters["suggestions"] = double(out.size());
    state.SetItemsProcessed(state.iterations() * Items);
}
BENCHMARK(BM_DicomFormFindSuggestionsAlone10k)->Unit(benchmark::kMicrosecond);

// A pasted text of 10 000 characters: no suggestion.
void BM_DicomFormSuggestionsLongSearchText10k(benchmark::State& state) {
    SmartPointer<Repository> repository = makeFormRepository();
    const std::string typed(10000, 'q');
    SmartPointer<GadgetDicomMetaInput> form = makeForm(repository.get(), typed.c_str());
    for (auto _ : state)
        form->slotListPatientSuggestions();
    state.counters["suggestions"] = double(form->getSuggestionLabels().size());
    state.SetItemsProcessed(state.iterations() * Items);
}
BENCHMARK(BM_DicomFormSuggestionsLongSearchText10k)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace qen::bench::dicomform
