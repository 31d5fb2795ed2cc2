// Fuzz target for the markup of structured reports, whose trees come from other users and
// clients: the bytes as the payload of a received report record (230), and once more as a tree
// of their own, are turned into the report sheet's markup from depth 1. Elements of wrong types,
// missing children, any nesting depth and invalid UTF-8 must neither crash nor leave the markup
// invalid UTF-8.
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "pellix-client/qenGadgetStructuredReport.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo_fuzz_support.h"

#include <cstddef>
#include <cstdint>

namespace {

// The record id of the structured-report extension.
constexpr int16_t ReportRecord = 230;

void render(const qen::Item& root) {
    qen::String out;
    qen::parseReport(out, root, 1);
    if (out.utf8_fix() != out)
        __builtin_trap();
    fuzz::touch(out.data(), out.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qen::SmartPointer<qen::Packet> packet =
        fuzz::receive(ReportRecord, qen::Packet::FlagVersionSuffix, data, size);
    if (qen::SmartPointer<qen::DatumExtStructuredReport> report =
            qen::DatumExtStructuredReport::createFromPacket(packet.get()))
        render(report->root);
    if (size <= qen::Item::MaxLength) {
        qen::Item raw;
        raw.setData(data, uint32_t(size));
        render(raw);
    }
    return 0;
}
