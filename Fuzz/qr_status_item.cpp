// Fuzz target for the retrieve status item that the logic's query/retrieve client forwards from
// the server: the input becomes the status item, which is written into the inbox's status row as
// the list window does when the item arrives. The reader must stay inside the item whatever it
// holds (wrong types, missing keys, nested items, huge and negative counts, progress values that
// are not numbers), leave lines 3 and 5 alone, write only valid UTF-8, and make the row tappable
// exactly while it shows failures.
//
// The first byte chooses the form of the rest: odd, raw bytes taken as the item; even, a program
// (first byte modulo 8, operands from the bytes that follow) after a scanning byte:
//   0          start a new archive
//   1 n ...    "pacsName" with an n-byte name
//   2 k c      "pendingRetrieves" with count c of kind k (small, negative, huge)
//   3 8 bytes  "totalPercent" with those 8 bytes as a double (NaN and infinities included)
//   4 k c      "totalFails" as 2
//   5 k c      "waitingForOthers" as 2
//   6 t        a known key with a value of the wrong type t, or an unknown key
//   7 n ...    n raw bytes appended to the archive, or (n odd) an integer between archives
#include "core/gui/qenGadgetTreeList.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "fuzz_input_reader.h"
#include "pellix-client/inbox/qenInboxStatusItems.h"
#include "pellix-client/inbox/qenSrvInfoNode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* Keys[] = {"pacsName",   "pendingRetrieves", "totalPercent",
                                "totalFails", "waitingForOthers", "other"};

using Reader = FuzzInputReader;

int64_t count(Reader& in) {
    const uint8_t kind = in.byte();
    const int64_t c = in.byte();
    switch (kind % 4) {
    case 0:
        return c;
    case 1:
        return -c - 1;
    case 2:
        return c << 40;
    default:
        return INT64_MAX - c;
    }
}

// An archive nested into itself doubles; past this it stops, or a few dozen bytes of input would
// ask for gigabytes.
constexpr uint32_t MaxNestedArchive = 1 << 16;

qen::Item buildStatus(Reader& in) {
    qen::Item status;
    status.addInteger(in.byte() & 1);
    qen::Item archive;
    bool open = false;
    auto close = [&] {
        if (open)
            status.addSubItem(archive);
        archive = qen::Item();
        open = false;
    };
    while (in.more()) {
        const uint8_t op = in.byte() % 8;
        if (op == 0) {
            close();
            open = true;
            continue;
        }
        open = true;
        switch (op) {
        case 1:
            archive.addString("pacsName");
            archive.addString(qen::String(in.bytes(in.byte())));
            break;
        case 2:
        case 4:
        case 5:
            archive.addString(Keys[op == 2 ? 1 : op == 4 ? 3 : 4]);
            archive.addInteger(count(in));
            break;
        case 3: {
            const std::string raw = in.bytes(8);
            double value = 0;
            std::memcpy(&value, raw.data(), std::min<size_t>(raw.size(), sizeof value));
            archive.addString("totalPercent");
            archive.addFloat(value);
            break;
        }
        case 6: {
            const uint8_t t = in.byte();
            archive.addString(Keys[t % 6]);
            if (t & 0x10)
                archive.addString("1");
            else if ((t & 0x20) && archive.length() < MaxNestedArchive)
                archive.addSubItem(archive);
            else
                archive.addFloat(double(t));
            break;
        }
        case 7: {
            const uint8_t n = in.byte();
            if (n & 1) {
                close();
                status.addInteger(n);
                break;
            }
            archive = withRawTail(archive, in.bytes(n));
            break;
        }
        }
    }
    close();
    return status;
}

qen::SmartPointer<qen::GadgetTreeList> g_list;
qen::SmartPointer<qen::SrvInfoNode> g_info;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::System::initialize();
    g_list = new qen::GadgetTreeList();
    g_info = new qen::SrvInfoNode(g_list.get());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20))
        return 0;
    Reader in{data + 1, size - 1};
    qen::Item status;
    if (data[0] & 1)
        status.setData(data + 1, uint32_t(size - 1));
    else
        status = buildStatus(in);

    qen::SrvInfoNode& info = *g_info;
    info.clear();
    info.setLine(3, "three");
    info.setLine(5, "five");
    qen::writeQRStatusLines(status, info);
    if (info.m_lines.size() != 6 || info.m_lines[3] != "three" || info.m_lines[5] != "five")
        std::abort();
    for (const qen::String& line : info.m_lines)
        if (line.utf8_fix() != line)
            std::abort();
    if (info.m_tappable == info.m_lines[4].empty())
        std::abort();
    // What the lines were written from: counts never below 0, progress within 0 to 1 per archive.
    const qen::QRStatusSummary summary = qen::readQRStatus(status);
    if (summary.totalPending < 0 || summary.totalFailures < 0 || summary.totalPending > INT32_MAX ||
        summary.totalFailures > INT32_MAX || !(summary.progressSum >= 0) ||
        summary.progressSum > float(summary.activeArchives) + 0.001f)
        std::abort();
    return 0;
}
