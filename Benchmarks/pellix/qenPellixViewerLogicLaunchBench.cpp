// Launch URLs and the administration schemes: processURL of a "emrv1" URL with seven keys (goal:
// at most 50 us; the logic over a SQLite file, a recording screen, no network), with nobody and
// with a stored session to sign out, beside decoding the same URL alone, the "pin" path (goal:
// 10 us), and building the 28 administration schemes as the start-up does (goal: 1 ms) beside
// building the root protocol's.
#include "core/types/qenSmartPointer.h"
#include "net/qenRootProtocol.h"
#include "net/qenURIParser.h"
#include "pellix/qenPellixBenchSupport.h"
#include "pellix/qenPellixProtocol.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenScratchFolder.h"
#include "support/qenFakeLoginUI.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using qen::PellixViewerLogic;
using qen::SmartPointer;

// BM_ProcessEmrURL, BM_ProcessEmrURLEndingAStoredSession and BM_DecodeEmrURLAlone share this text,
// so their figures can be compared; an edit here shifts all three.
const char* const EmrURL = "pellix://pacs.example.org/emrv1?u=benchmark.user&p=Bench-Secret-1&pid=0012345&"
                           "stid=ST-77&sid=1.2.3,4.5.6&seid=SE-9&seuid=9.8.7";
const char* const PinURL = "pellix://x/pin?login=62656E63686D61726B2E75736572&pin=31323334";

// The logic gets a raw pointer to the screen and paths inside the folder, so both must outlive it.
// Declaring logic last ensures that, as members are constructed in order and destroyed in reverse.
struct LaunchLogic {
    LaunchLogic() {
        // Comes first because it also makes sure the system exists before the logic is built.
        // Nothing in these benchmarks moves the clock afterwards, so frame time stands still while
        // they run.
        qen::bench::installFakeClock();
        const std::string database = folder.database();
        // The constructor takes the directory, not the database file, so the path is cut at its
        // last slash: "/tmp/a/b.db" would give "/tmp/a".
        logic = new PellixViewerLogic(database.substr(0, database.rfind('/')).c_str(), folder.cache().c_str(),
                                      &screen);
        logic->m_serverURL = "qsp://pacs.example.org:32000";
        logic->m_username = "benchmark.user";
    }
    ~LaunchLogic() { logic = nullptr; }
    qen::bench::ScratchFolder folder;
    qen::test::FakeLoginUI screen;
    SmartPointer<PellixViewerLogic> logic;
};

void BM_ProcessEmrURL(benchmark::State& state) {
    LaunchLogic launch;
    // Converted once out here, so building the qen::String is not part of the figure.
    const qen::String url = EmrURL;
    for (auto _ : state) {
        launch.logic->processURL(url);
        // Keeps the recorded calls from piling up over the iterations; the clearing itself is
        // timed.
        launch.screen.calls.clear();
    }
    // A URL that was turned away early would give a fast but meaningless figure, so the run is
    // marked as failed unless the mode is 1 at the end.
    if (launch.logic->getExternalAppMode() != 1)
        state.SkipWithError("the URL did not enable external-app mode");
}
BENCHMARK(BM_ProcessEmrURL)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same URL while the record holds a signed-in session: the sign-out must store its state
// before the new sign-in starts. Storing the session beforehand is not measured.
void BM_ProcessEmrURLEndingAStoredSession(benchmark::State& state) {
    LaunchLogic launch;
    PellixViewerLogic& logic = *launch.logic;
    const qen::String url = EmrURL;
    for (auto _ : state) {
        state.PauseTiming();
        // Set again on each pass, so that every processURL call starts from a signed-in, unlocked
        // state and not from what the previous call left behind.
        logic.m_localLoggedIn = true;
        logic.m_localLocked = false;
        logic.saveConfig();
        state.ResumeTiming();
        logic.processURL(url);
        launch.screen.calls.clear();
    }
    if (logic.getExternalAppMode() != 1)
        state.SkipWithError("the URL did not enable external-app mode");
}
BENCHMARK(BM_ProcessEmrURLEndingAStoredSession)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The floor: the same URL decoded alone.
void BM_DecodeEmrURLAlone(benchmark::State& state) {
    for (auto _ : state) {
        // A new parser per pass keeps state from carrying over, and its construction counts
        // towards the figure.
        qen::URIParser parser;
        benchmark::DoNotOptimize(parser.decodeURI(EmrURL));
    }
}
BENCHMARK(BM_DecodeEmrURLAlone)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ProcessPinURL(benchmark::State& state) {
    LaunchLogic launch;
    const qen::String url = PinURL;
    for (auto _ : state) {
        // Refilled before each call, because the check below expects processURL to leave it empty;
        // without this only the first pass would start with a password.
        launch.logic->m_pinRequestPassword = "Bench-Secret-1";
        launch.logic->processURL(url);
        launch.screen.calls.clear();
    }
    // The password was non-empty before the last call, so finding it empty shows that the call
    // used the PIN step.
    if (!launch.logic->m_pinRequestPassword.empty())
        state.SkipWithError("the PIN step was not filled");
}
BENCHMARK(BM_ProcessPinURL)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The fold is one full expression, so the temporaries live until its end: all schemes of the list
// exist at once and are then destroyed in reverse order. The figure therefore covers allocation,
// construction and destruction of the whole set.
template <class... Schemes>
void buildSchemes() {
    (benchmark::DoNotOptimize(std::make_unique<Schemes>()), ...);
}

void BM_BuildAdministrationSchemes(benchmark::State& state) {
    namespace P = qen::PellixProtocol;
    for (auto _ : state) {
        // One iteration builds the whole set, so the goal of 1 ms leaves about 36 us for each of
        // the 28 schemes. The list is kept by hand; a scheme not named here is not measured.
        buildSchemes<P::typeServerSettingsQuery, P::typeServerSettings, P::typeUpdateServerSettingsQuery,
                     P::typeShutdownServerQuery, P::typeUser, P::typeUserAddQuery, P::typeUserEditQuery,
                     P::typeUserDeleteQuery, P::typeDeviceDeleteQuery, P::LogSession::typeLogQuery,
                     P::LogSession::typeLogLine, P::typeTotalServerErase, P::typePool, P::typePoolAddQuery,
                     P::typePoolEditQuery, P::typePoolDeleteQuery, P::typePoolScanQuery,
                     P::OptionsSession::typeOptionsQuery, P::OptionsSession::typeOptionsData,
                     P::OptionsSession::typeOptionsMeta, P::OptionsSession::typeOptionsChangeQuery,
                     P::typeScanDirectoryQuery, P::typeImportQuery, P::typeCreateBackup,
                     P::ExternalUserDirectoryInfoSession::typeExternalUserDirectoryInfo,
                     P::typeInitiateExternalUserDirectorySync,
                     P::SmtpConnectionCheckSession::typeSmtpConnectionCheckQuery,
                     P::SmtpConnectionCheckSession::typeSmtpConnectionCheckResult>();
    }
}
BENCHMARK(BM_BuildAdministrationSchemes)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The peer figure: the root protocol's 29 schemes built the same way.
void BM_BuildRootSchemes(benchmark::State& state) {
    namespace R = qen::RootProtocol;
    for (auto _ : state) {
        // This set has one scheme more than the administration set, so divide by 29 here and by 28
        // there before comparing the cost per scheme.
        buildSchemes<R::typeError, R::typeResult, R::typeTableQuery, R::typeTableBegin, R::typeTableEnd,
                     R::typeRequestSession, R::typeTerminateSession, R::typeSessionAborted,
                     R::typeHostAuthentication, R::typeNameResolveQuery, R::typeNameResolveReply,
                     R::typeStatusReportQuery, R::typeStatusReport, R::typeRegisterNotification,
                     R::typeUnregisterNotification, R::typeNotification, R::typePing, R::typeAck,
                     R::typeUserMessage, R::typeHostInformation, R::typeHostExtensions,
                     R::typeSelectAuthentication, R::typeInformUserGUID, R::typeInformExistingDeviceGUID,
                     R::typeAssignDeviceGUID, R::typeExternalPassword, R::typeAcquireGUIDDomainQuery,
                     R::typeGUIDDomainReply, R::typeChangeUserPassword>();
    }
}
BENCHMARK(BM_BuildRootSchemes)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
