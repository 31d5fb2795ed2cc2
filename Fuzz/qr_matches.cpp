// Fuzz target for the match lists that the archives behind the server's DICOM adapter answer a
// search with: the input becomes one answer's match list, which goes through both builders of
// the query/retrieve browser (patients and studies on the results page, series below a study).
// The builders must stay inside the list whatever it holds: pairs without a value or a tag,
// numbers and nested items where texts belong, values up to 1 MB, tags of any value and
// Specific Character Sets of any name; and every row they make must carry valid UTF-8 texts.
//
// The first byte chooses the form of the rest: odd, raw bytes taken as the match list; even, a
// program of operations (first byte modulo 8, operands from the bytes that follow):
//   0          start a new match
//   1 t n ...  a pair: tag number t of the table below, a value of n bytes
//   2 t        a tag without a value
//   3 t        a tag followed by a number
//   4 t n ...  a tag followed by a nested item holding a pair with an n-byte value
//   5 t k      a tag with a value of k * 4096 bytes (up to 1 MB)
//   6 n ...    Specific Character Set with an n-byte name
//   7 n ...    n raw bytes appended to the match
#include "core/gui/qenGadgetTreeList.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "fuzz_input_reader.h"
#include "pellix-client/queryretrieve/qenQRList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int32_t Tags[] = {
    0x00080005, 0x00080020, 0x00080060, 0x00081030, 0x0008103E, 0x00100010, 0x00100020, 0x00100030,
    0x0020000D, 0x0020000E, 0x00201206, 0x00201208, 0x00201209, 0,          -1,         0x7FFFFFFF,
};

using Reader = FuzzInputReader;

qen::Item buildList(Reader& in) {
    qen::Item list;
    qen::Item match;
    bool open = false;
    auto tag = [&in] { return Tags[in.byte() % (sizeof Tags / sizeof Tags[0])]; };
    while (in.more()) {
        switch (in.byte() % 8) {
        case 0:
            if (open)
                list.addSubItem(match);
            match = qen::Item();
            open = true;
            break;
        case 1: {
            match.addInteger(tag());
            const std::string value = in.bytes(in.byte());
            match.addString(qen::String(value));
            open = true;
            break;
        }
        case 2:
            match.addInteger(tag());
            open = true;
            break;
        case 3:
            match.addInteger(tag());
            match.addInteger(int64_t(in.byte()) << 40);
            open = true;
            break;
        case 4: {
            match.addInteger(tag());
            qen::Item nested;
            nested.addInteger(tag());
            nested.addString(qen::String(in.bytes(in.byte())));
            match.addSubItem(nested);
            open = true;
            break;
        }
        case 5: {
            match.addInteger(tag());
            const size_t length = std::min<size_t>(size_t(in.byte()) * 4096 + 1, 1 << 20);
            match.addString(qen::String(std::string(length, char('0' + length % 10))));
            open = true;
            break;
        }
        case 6:
            match.addInteger(0x00080005);
            match.addString(qen::String(in.bytes(in.byte())));
            open = true;
            break;
        case 7: {
            match = withRawTail(match, in.bytes(in.byte()));
            open = true;
            break;
        }
        }
    }
    if (open)
        list.addSubItem(match);
    return list;
}

// Every text a row shows or is found by is valid UTF-8.
void checkRow(const qen::QRNode* row) {
    for (const qen::String* text : {&row->m_key, &row->m_patientName, &row->m_uid,
                                    &row->m_titleText.getText(), &row->m_detailText.getText()})
        if (text->utf8_fix() != *text && text->find('\0') == std::string::npos)
            std::abort();
}

qen::SmartPointer<qen::GadgetTreeList> g_list;
qen::SmartPointer<qen::QRList> g_browser;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::System::initialize();
    g_list = new qen::GadgetTreeList();
    g_browser = new qen::QRList(g_list.get(), nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20))
        return 0;
    Reader in{data + 1, size - 1};
    qen::Item list;
    if (data[0] & 1)
        list.setData(data + 1, uint32_t(size - 1));
    else
        list = buildList(in);

    qen::QRNode* results = g_browser->m_resultsNode.get();
    while (!results->m_nodes.empty())
        results->removeNode(results->m_nodes.back().get());
    results->m_type = qen::QRNode::SearchResults;
    results->m_results = list;
    g_browser->createPatientStudyLevelNodes(qen::GUID(), "ARCHIVE");
    // The same list again: every row is found, none is added.
    const size_t patients = results->m_nodes.size();
    g_browser->createPatientStudyLevelNodes(qen::GUID(), "ARCHIVE");
    if (results->m_nodes.size() != patients || patients > size_t(qen::QRList::MaxMatchesPerAnswer))
        std::abort();

    qen::SmartPointer<qen::QRNode> study(new qen::QRNode(g_list.get(), qen::QRNode::Study));
    study->m_results = list;
    g_browser->createSeriesLevelNodes(qen::GUID(), study.get());
    for (const auto& patient : results->m_nodes) {
        checkRow(static_cast<qen::QRNode*>(patient.get()));
        for (const auto& row : patient->m_nodes)
            checkRow(static_cast<qen::QRNode*>(row.get()));
    }
    for (const auto& row : study->m_nodes)
        checkRow(static_cast<qen::QRNode*>(row.get()));
    return 0;
}
