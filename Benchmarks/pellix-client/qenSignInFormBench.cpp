// The server settings form's drop-down rebuild with 500 recent logins (50 servers, 10 users each)
// against its peer, the logic's list of recent logins alone over the same user table. Budget:
// 2 ms, and at most 1.5 times the peer.
#include "core/system/qenSystem.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenItem.h"
#include "net/qenClientUserTable.h"
#include "pellix-client/qenGadgetNetworkConfig.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenBenchShell.h"
#include "support/qenTemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <string>

namespace sign_in_form_bench {

using qen::ZadiviVavivu;

constexpr int Servers = 50;
constexpr int UsersPerServer = 10;

struct SystemScope {
    SystemScope() { qen::System::initialize(); }
    ~SystemScope() { qen::System::deinitialize(); }
    SystemScope(const SystemScope&) = delete;
    SystemScope& operator=(const SystemScope&) = delete;
};

std::string server(int i) {
    return "qsp://pacs" + std::to_string(i) + ".example.org:32000";
}

// The application with 500 local logins, signed in at different times; the form shows the
// address of server 7, so its user list is filled too.
struct SignInFormBench {
    SignInFormBench() {
        qen::bench::prepareShellSystem(temp, 800, 600);
        shell = ZadiviVavivu::getSingleton();
        logic = shell->getLogic();
        int64_t time = 1000;
        for (int s = 0; s < Servers; ++s) {
            for (int u = 0; u < UsersPerServer; ++u) {
                const std::string login = server(s) + ":user" + std::to_string(u);
                qen::GUID user = qen::internal::g_system->generateGUID();
                qen::Item entry;
                qen::String error;
                logic->m_clientUserTable->userCreate(user, entry, error);
                logic->m_clientUserTable->mappingCreate(login.c_str(), user);
                qen::Item stamp = entry;
                stamp.addString("lastLoginUTCDateTime");
                qen::Item value;
                value.addInteger(time += 10);
                stamp.store(value);
            }
        }
        form = shell->getSignInScreen()->serverForm.get();
        form->fillCredentials(server(7).c_str(), nullptr, nullptr);
    }
    ~SignInFormBench() { ZadiviVavivu::releaseSingleton(); }

    SystemScope systemScope;
    qen::test::TemporaryDirectory temp;
    ZadiviVavivu* shell = nullptr;
    qen::PellixViewerLogic* logic = nullptr;
    qen::GadgetNetworkConfig* form = nullptr;
};

void BM_SignInDropdownRebuild500(benchmark::State& state) {
    SignInFormBench bench;
    for (auto _ : state) {
        bench.form->updateDropdownItems();
        benchmark::DoNotOptimize(bench.form->recentURLs.data());
    }
    state.counters["urls"] = double(bench.form->recentURLs.size());
    state.counters["users"] = double(bench.form->recentUsers.size());
}
BENCHMARK(BM_SignInDropdownRebuild500)->Unit(benchmark::kMicrosecond);

// The peer: the logic's recent logins alone.
void BM_SignInRecentLogins500(benchmark::State& state) {
    SignInFormBench bench;
    for (auto _ : state) {
        qen::Vector<qen::String> logins;
        bench.logic->getRecentlyURLsAndUsers(logins);
        benchmark::DoNotOptimize(logins.data());
    }
}
BENCHMARK(BM_SignInRecentLogins500)->Unit(benchmark::kMicrosecond);

} // namespace sign_in_form_bench
