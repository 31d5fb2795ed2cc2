// Cost of the DICOM extension's record and queries on a realistic series: fitting a received
// record with 20 extra tags and reading every field (through the packet, and into a new
// extension), writing the record, the patient key, and a two-term patient search over 10 000
// extensions, as the patient suggestions run it.
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "qenReceivedRecord.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenRepositoryProtocol.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using qen::DatumExtDICOM;
using qen::Packet;
using qen::SmartPointer;
using qen::String;

// Times reading, writing and searching DICOM records built from made-up series. seriesExtension
// varies the patient fields with the index and keeps study and series fields fixed. Its serialized
// bytes feed the two reading benchmarks, which make a fresh packet from them in each pass, while
// the writing and patient key benchmarks reuse one extension and the search walks 10 000 of them.
// Test data is built before the timed loops, and each result goes through DoNotOptimize so that
// the work is not dropped.
SmartPointer<DatumExtDICOM> seriesExtension(int index) {
    SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
    dicom->patientID = String::format("PID-%06d", index);
    dicom->patientName = String::format("Patient%d^Given^M^Dr.^Jr.", index);
    // Month stays within 1 to 12 and day within 1 to 28, so each index gives a real calendar date:
    // index 1 gives 19010202. The year repeats every 100 indices.
    dicom->patientBirth = String::format("19%02d%02d%02d", index % 100, index % 12 + 1, index % 28 + 1);
    dicom->patientSex = String(index % 2 ? "F" : "M");
    dicom->studyInstanceUID = "2.999.4712.88.1.20.7.5.512.1010.77.1000.3";
    dicom->studyDescription = "MR Knee left";
    dicom->studyID = "4711";
    dicom->seriesInstanceUID = "2.999.4712.88.1.20.7.5.512.1010.77.1000.3.4";
    dicom->seriesDescription = "t1_tse_cor";
    dicom->seriesNumber = String("3");
    dicom->modality = "MR";
    // The DICOM standard's UID for MR Image Storage, in keeping with the modality set above.
    dicom->sopClassUid = "1.2.840.10008.5.1.4.1.1.4";
    dicom->bitsStored = 12;
    dicom->windowAvailable = 1;
    dicom->windowCenter = 600;
    dicom->windowWidth = 1200;
    dicom->studyDate.year = 2021;
    dicom->studyDate.month = 6;
    dicom->studyDate.day = 30;
    for (uint32_t tag = 0; tag < 20; ++tag) {
        qen::Item value;
        value.addString(String::format("value of tag %u", tag).c_str());
        // The step of 0x11 keeps the 20 keys distinct, from 0x00180000 to 0x00180143, so no value
        // overwrites another.
        dicom->extraTags[0x00180000 + tag * 0x11] = value;
    }
    return dicom;
}

std::string recordBytes() {
    // The extension and its packet are temporaries that live until the end of this full
    // expression, so the bytes are taken before either is released.
    return qen::bench::bytesOf(*seriesExtension(1)->serialize());
}

SmartPointer<Packet> receivedRecord(const std::string& bytes) {
    // The record's ID is handed over apart from its bytes.
    return qen::bench::received(203, bytes);
}

void BM_FitAndReadEveryField(benchmark::State& state) {
    const std::string bytes = recordBytes();
    static const char* const texts[] = {"patientID",    "patientName",       "patientBirth",
                                        "patientSex",   "studyInstanceUID",  "studyDescription",
                                        "studyID",      "seriesInstanceUID", "seriesDescription",
                                        "seriesNumber", "modality",          "sopClassUid"};
    static const char* const integers[] = {"windowAvailable", "windowInverted",   "dateAvailable",
                                           "timeAvailable",   "pseudonymization", "interpret3DasMulti2D",
                                           "bitsStored"};
    for (auto _ : state) {
        // Made anew in each pass, so the figure includes building the packet and no pass starts
        // from one that is already fitted.
        SmartPointer<Packet> packet = receivedRecord(bytes);
        if (!packet->fit(qen::RepositoryProtocol::DatumExtDICOM))
            state.SkipWithError("record does not fit");
        // Each read below adds to this sum, which ties all of them to the one value kept alive at
        // the end.
        size_t sum = 0;
        for (const char* name : texts)
            sum += qen::RepositoryProtocol::readText(*packet, name).size();
        for (const char* name : integers)
            sum += size_t(packet->getInteger(name));
        sum += size_t(packet->getFloat("windowCenter") + packet->getFloat("windowWidth"));
        sum += packet->getBuffer("date").length + packet->getBuffer("studyDate").length;
        const qen::Item tags = packet->getItem("extraTags");
        int position = 0;
        int tag = 0;
        qen::Item value;
        // Tags lie as alternating key and value, so the key must be decoded first; both calls work
        // on the same position, and the loop ends at the first one that fails.
        while (tags.decodeElementAsInteger(position, tag) &&
               tags.decodeElementAsSubItemExternalBuffer(position, value))
            sum += value.length();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FitAndReadEveryField);

void BM_CreateFromPacket(benchmark::State& state) {
    const std::string bytes = recordBytes();
    for (auto _ : state) {
        SmartPointer<Packet> packet = receivedRecord(bytes);
        SmartPointer<DatumExtDICOM> dicom = DatumExtDICOM::createFromPacket(packet.get());
        benchmark::DoNotOptimize(dicom.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateFromPacket);

void BM_Serialize(benchmark::State& state) {
    SmartPointer<DatumExtDICOM> dicom = seriesExtension(1);
    for (auto _ : state) {
        SmartPointer<Packet> packet = dicom->serialize();
        benchmark::DoNotOptimize(packet.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Serialize);

void BM_GetPatientKey(benchmark::State& state) {
    SmartPointer<DatumExtDICOM> dicom = seriesExtension(1);
    for (auto _ : state) {
        // The key is a local of the loop body, so releasing it is timed as well.
        String key = dicom->getPatientKey();
        benchmark::DoNotOptimize(key.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetPatientKey);

// One whole search: two terms over 10 000 extensions, of which a handful match.
void BM_PatientSearchOverTenThousand(benchmark::State& state) {
    std::vector<SmartPointer<DatumExtDICOM>> extensions;
    for (int i = 0; i < 10000; ++i)
        extensions.push_back(seriesExtension(i));
    // Names starting with Patient12 belong to indices 12, 120 to 129 and 1200 to 1299. Of these
    // only 12 and 1212 have a birth date starting with 1912, because the year is the index modulo
    // 100.
    const qen::Vector<String> terms = {"patient12", "1912"};
    size_t found = 0;
    for (auto _ : state) {
        // Reset in each pass, so the counter shows the matches of one search and not a running
        // total.
        found = 0;
        for (const SmartPointer<DatumExtDICOM>& dicom : extensions)
            found += dicom->containsPatientSearchString(terms);
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
}
BENCHMARK(BM_PatientSearchOverTenThousand)->Unit(benchmark::kMillisecond);

} // namespace
