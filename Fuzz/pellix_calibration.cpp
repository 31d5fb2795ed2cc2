// Fuzz target for a stored display calibration read back by the application logic: arbitrary item
// bytes as the stored ambience and sample list, then loadCalibration. Nothing may crash, and the
// GSDF table is either rebuilt (4096 finite entries, the version one higher) or left exactly as
// it was (the version unchanged).
//
// Input: a flag byte (bit 0: an ambience is stored, bit 1: samples are stored), a length byte n,
// n bytes of the ambience item, and the rest as the samples item.
#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "pellix/qenPellixViewerLogic.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

qen::PellixViewerLogic* makeLogic() {
    qen::System::initialize();
    char directory[] = "/tmp/pellix_calibration_XXXXXX";
    if (!mkdtemp(directory))
        std::abort();
    auto* logic = new qen::PellixViewerLogic(directory, nullptr, nullptr);
    // The calibration lives under the root: a memory store keeps the runs fast.
    static qen::SmartPointer<qen::MemoryStore> store(new qen::MemoryStore);
    logic->m_rootItem.setStore(store.get());
    return logic;
}

qen::Item child(const qen::Item& parent, const char* name) {
    qen::Item key = parent;
    key.addString(name);
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qen::PellixViewerLogic* logic = makeLogic();
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const size_t ambienceLength = std::min<size_t>(data[1], size - 2);
    const uint8_t* ambienceBytes = data + 2;
    const uint8_t* sampleBytes = ambienceBytes + ambienceLength;
    const size_t sampleLength = size - 2 - ambienceLength;

    const qen::Item calibration = child(logic->m_rootItem, "calibration");
    calibration.remove();
    qen::Item value;
    calibration.store(value);
    if ((flags & 1) && value.setData(ambienceBytes, uint32_t(ambienceLength)))
        child(calibration, "ambience").store(value);
    if ((flags & 2) && value.setData(sampleBytes, uint32_t(sampleLength)))
        child(calibration, "samples").store(value);

    // A known table before, so that "unchanged" can be checked.
    logic->m_gsdfLookup.assign(qen::PellixViewerLogic::GSDFTableSize, 0.5f);
    const int32_t version = logic->m_gsdfLookupVersion;
    logic->loadCalibration();
    if (logic->m_gsdfLookupVersion == version) {
        for (float entry : logic->m_gsdfLookup)
            if (entry != 0.5f)
                std::abort();
    } else {
        if (logic->m_gsdfLookupVersion != version + 1 ||
            logic->m_gsdfLookup.size() != qen::PellixViewerLogic::GSDFTableSize)
            std::abort();
        for (float entry : logic->m_gsdfLookup)
            if (!std::isfinite(entry))
                std::abort();
    }
    return 0;
}
