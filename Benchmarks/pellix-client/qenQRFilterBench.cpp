// The query/retrieve browser's per-tap and per-search work: choosing the last-week study-date row
// (clock read, two local-time conversions, header caption), building the whole browser in a tree
// list (buttons, form and 31 filter rows), and the form's query keys for a typed name in Latin-1.
// Each has a peer doing the bare core of the same work: localtime_r and snprintf for the date
// range, plain list rows for the browser, and the four pairs appended by hand for the keys.
// Budgets: 5 µs, 1 ms and 20 µs.
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "pellix-client/queryretrieve/qenQRList.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace {

using qen::SmartPointer;

// The System with the theme sizes and fonts the rows measure with.
void startSystem() {
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    qen::Theme* theme = system->getTheme();
    theme->m_sizeA = 40;
    theme->m_sizeB = 8;
    system->resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    theme->m_fontSmall = system->getFont("font-tahoma-12");
    theme->m_fontMedium = system->getFont("font-tahoma-16");
}

void BM_QRProcessStudyDate(benchmark::State& state) {
    startSystem();
    {
        SmartPointer<qen::GadgetTreeList> list(new qen::GadgetTreeList());
        SmartPointer<qen::QRList> qr(new qen::QRList(list.get(), nullptr));
        qen::QREnumerationNode* lastWeek = qr->m_defaultStudyDateRow.get();
        for (auto _ : state) {
            qr->slotProcessStudyDate(lastWeek);
            benchmark::DoNotOptimize(qr->m_studyDate.data());
        }
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_QRProcessStudyDate)->Unit(benchmark::kMicrosecond);

void BM_QRProcessStudyDatePeer(benchmark::State& state) {
    char range[80];
    for (auto _ : state) {
        const time_t now = time(nullptr);
        const time_t from = now - 7 * 86400;
        struct tm a {};
        struct tm b {};
        localtime_r(&from, &a);
        localtime_r(&now, &b);
        std::snprintf(range, sizeof range, "%04d%02d%02d-%04d%02d%02d", a.tm_year + 1900, a.tm_mon + 1,
                      a.tm_mday, b.tm_year + 1900, b.tm_mon + 1, b.tm_mday);
        benchmark::DoNotOptimize(range);
    }
}
BENCHMARK(BM_QRProcessStudyDatePeer)->Unit(benchmark::kMicrosecond);

void BM_QRBuildBrowser(benchmark::State& state) {
    startSystem();
    {
        SmartPointer<qen::GadgetTreeList> list(new qen::GadgetTreeList());
        for (auto _ : state) {
            SmartPointer<qen::QRList> qr(new qen::QRList(list.get(), nullptr));
            benchmark::DoNotOptimize(qr.get());
        }
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_QRBuildBrowser)->Unit(benchmark::kMicrosecond);

void BM_QRBuildBrowserPeer(benchmark::State& state) {
    startSystem();
    {
        SmartPointer<qen::GadgetTreeList> list(new qen::GadgetTreeList());
        for (auto _ : state) {
            // As many plain titled rows in the same shape: root, four children, 9 and 20 below.
            SmartPointer<qen::GadgetNodeTitle> root(new qen::GadgetNodeTitle(list.get()));
            for (int section = 0; section < 4; ++section) {
                auto* child = new qen::GadgetNodeTitle(list.get());
                root->insertNode(child);
                const int rows = section == 2 ? 9 : section == 3 ? 20 : 0;
                for (int i = 0; i < rows; ++i)
                    child->insertNode(new qen::GadgetNodeTitle(list.get()));
            }
            benchmark::DoNotOptimize(root.get());
        }
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_QRBuildBrowserPeer)->Unit(benchmark::kMicrosecond);

void BM_QRFormQueryKeys(benchmark::State& state) {
    startSystem();
    {
        SmartPointer<qen::GadgetTreeList> list(new qen::GadgetTreeList());
        SmartPointer<qen::QRFormNode> form(new qen::QRFormNode(list.get(), nullptr));
        form->m_nameField->setText("M\xC3\xBCller");
        form->m_idField->setText("4711-0815");
        form->m_birthDateInput->m_day->setText("31");
        form->m_birthDateInput->m_month->setText("12");
        form->m_birthDateInput->m_year->setText("1960");
        qen::Item keys;
        for (auto _ : state) {
            keys.clear();
            benchmark::DoNotOptimize(form->getDicomQuerySearchParameters(keys));
        }
    }
    qen::System::deinitialize();
}
BENCHMARK(BM_QRFormQueryKeys)->Unit(benchmark::kMicrosecond);

void BM_QRFormQueryKeysPeer(benchmark::State& state) {
    qen::Item keys;
    for (auto _ : state) {
        keys.clear();
        keys.addInteger(0x00100010);
        keys.addString("M\xFCller*");
        keys.addInteger(0x00100030);
        keys.addString("19601231");
        keys.addInteger(0x00100020);
        keys.addString("4711-0815");
        keys.addInteger(0x00080005);
        keys.addString("ISO_IR 100");
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_QRFormQueryKeysPeer)->Unit(benchmark::kMicrosecond);

} // namespace
