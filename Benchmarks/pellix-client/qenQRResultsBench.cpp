// The query/retrieve browser's result tree: one search answer of 5 000 matches (1 000 patients
// with five studies each, names in ISO 8859-1, a birth date each, study dates over two months)
// made into patient and study rows on a fresh results page. The peer reads the same pairs, with the same
// charset conversion, into no rows: the budget is 50 ms for the tree, and at most five times the peer.
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "pellix-client/queryretrieve/qenQRList.h"
#include "repo-dicom/qenRemoteQRProtocol.h"
#include "repo/qenDICOMString.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using qen::Item;
using qen::SmartPointer;
using qen::String;
using qen::RemoteQRProtocol::dicomTag;

constexpr int Matches = 5000;
constexpr int StudiesPerPatient = 5;

// Each match is a sub-item of alternating integer tags and string values. Readers depend on that
// strict alternation, so a tag must never be added without its value.
Item searchAnswer() {
    Item results;
    for (int i = 0; i < Matches; ++i) {
        // Integer division puts a patient's studies next to each other: matches 0 to 4 belong to
        // patient 0, and match 4999 to patient 999.
        const int patient = i / StudiesPerPatient;
        Item match;
        const auto pair = [&match](int32_t tag, const std::string& value) {
            match.addInteger(tag);
            match.addString(String(value));
        };
        pair(dicomTag(0x0008, 0x0005), "ISO_IR 100");
        pair(dicomTag(0x0010, 0x0010), "M\xFCller" + std::to_string(patient) + "^J\xF6rg");
        // The remainders keep every date valid: years 1930 to 1989, months 1 to 12, days 1 to 28.
        // Patient 999 gets 19690420.
        char birth[16];
        std::snprintf(birth, sizeof birth, "19%02d%02d%02d", 30 + patient % 60, 1 + patient % 12,
                      1 + patient % 28);
        pair(dicomTag(0x0010, 0x0030), birth);
        pair(dicomTag(0x0010, 0x0020), "PAT-" + std::to_string(patient));
        char date[16];
        // Even matches fall in January and odd ones in February, with days up to 28, so February
        // is never overrun. Match 0 gives 20190101 and match 27 gives 20190228.
        std::snprintf(date, sizeof date, "2019%02d%02d", 1 + i % 2, 1 + i % 28);
        pair(dicomTag(0x0008, 0x0020), date);
        pair(dicomTag(0x0008, 0x0061), "CT");
        // The match index as suffix gives every study a UID of its own.
        pair(dicomTag(0x0020, 0x000D), "1.2.826.0.1.3680043." + std::to_string(i));
        // The literal is split because d and e are hex digits and would otherwise be read as part
        // of the \xE4 escape.
        pair(dicomTag(0x0008, 0x1030), "CT Sch\xE4"
                                       "del");
        pair(dicomTag(0x0020, 0x1208), "240");
        pair(dicomTag(0x0020, 0x1206), "3");
        results.addSubItem(match);
    }
    return results;
}

// The System must exist before its theme is touched, and the resource packages are added before
// the fonts are looked up by name. Each caller pairs this with System::deinitialize.
void setUpSystem() {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    qen::Theme* theme = system->getTheme();
    theme->m_sizeA = 40;
    theme->m_sizeB = 8;
    theme->m_sizeC = 24;
    theme->m_sizeD = 8;
    theme->m_minSide = 600;
    system->resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    theme->m_fontSmall = system->getFont("font-tahoma-12");
    theme->m_fontMedium = system->getFont("font-tahoma-16");
}

void BM_QRResultsTree(benchmark::State& state) {
    setUpSystem();
    {
        // The enclosing block destroys the answer and the list before the System is shut down.
        const Item results = searchAnswer();
        SmartPointer<qen::GadgetTreeList> list(new qen::GadgetTreeList());
        size_t rows = 0;
        for (auto _ : state) {
            // Building the page and copying the answer into it stay outside the measured time;
            // only the row creation is timed.
            state.PauseTiming();
            SmartPointer<qen::QRList> qr(new qen::QRList(list.get(), nullptr));
            qr->m_resultsNode->m_type = qen::QRNode::SearchResults;
            qr->m_resultsNode->m_results = results;
            state.ResumeTiming();
            qr->createPatientStudyLevelNodes(qen::GUID(), "ARCHIVE_A");
            state.PauseTiming();
            rows = qr->m_resultsNode->m_nodes.size();
            // The page is released while timing is paused, so tearing down its rows is not counted
            // either.
            qr = nullptr;
            state.ResumeTiming();
        }
        // Only top-level rows are counted, one per patient: 5000 / 5 = 1000. Any other number
        // marks the run as failed.
        if (rows != Matches / StudiesPerPatient)
            state.SkipWithError("wrong number of patient rows");
        list = nullptr;
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_QRResultsTree)->Unit(benchmark::kMillisecond);

// The peer: each match's charset found and every value converted to UTF-8, nothing kept.
void BM_QRResultsReadOnly(benchmark::State& state) {
    setUpSystem();
    {
        const Item results = searchAnswer();
        for (auto _ : state) {
            size_t bytes = 0;
            int pos = 0;
            Item match;
            while (results.decodeElementAsSubItemExternalBuffer(pos, match)) {
                int charset = String::UTF8;
                int at = 0;
                int64_t tag = 0;
                // The first pass only looks for the character set, since it must be known before
                // any value is converted. The cursor moves past a tag and then its value, so a
                // missing value ends the pass.
                while (match.decodeElementAsInteger(at, tag)) {
                    const char* value = match.decodeElementAsCStr(at);
                    if (!value)
                        break;
                    if (tag == dicomTag(0x0008, 0x0005))
                        charset = qen::DICOMString::getCharsetFromSpecifiedCharacterSet(String(value));
                }
                // A negative result, meaning no usable character set, falls back to UTF-8, the
                // same default as for a match that names none.
                if (charset < 0)
                    charset = String::UTF8;
                // Back to the first pair for the converting pass.
                at = 0;
                while (match.decodeElementAsInteger(at, tag)) {
                    const char* value = match.decodeElementAsCStr(at);
                    if (!value)
                        break;
                    // Adding up the sizes gives the converted strings a use, while each string
                    // itself is discarded at once.
                    bytes += String(value).utf8_convert_from_charset(String::Charset(charset)).size();
                }
            }
            benchmark::DoNotOptimize(bytes);
        }
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_QRResultsReadOnly)->Unit(benchmark::kMillisecond);

} // namespace
