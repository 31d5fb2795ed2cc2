// Cost of SRP-6a sign-in on the 2048-bit group with SHA-512: the client's and the server's
// share of one exchange (the goal is at most 3 ms for both together on one core), the whole
// exchange, and the creation of a user record (salt and verifier).
#include "core/system/qenSystem.h"
#include "crypto/qenSRPClient.h"
#include "crypto/qenSRPServer.h"

#include <benchmark/benchmark.h>

namespace {

// The random source needs a System; each benchmark holds one while it runs.
struct SystemScope {
    SystemScope() { qen::System::initialize(); }
    ~SystemScope() { qen::System::deinitialize(); }
};

enum class Side { Client, Server, Both };

void signIn(benchmark::State& state, Side side) {
    SystemScope system;
    qen::SmartPointer<qen::SRPServer::UserRecord> record = qen::SRPServer::createUserRecord("alice", "pw");
    unsigned char clientKey[64];
    unsigned char serverKey[64];
    // Times only the steps of the side measured.
    auto run = [&](Side stepSide, auto step) {
        if (side != Side::Both && side != stepSide) {
            state.PauseTiming();
            step();
            state.ResumeTiming();
        } else {
            step();
        }
    };
    for (auto _ : state) {
        qen::SmartPointer<qen::SRPClient> client(new qen::SRPClient());
        qen::SmartPointer<qen::SRPServer> server(new qen::SRPServer());
        qen::SmartPointer<qen::Packet> userA, saltB, m, hamk;
        bool accepted = false;
        run(Side::Client, [&] { userA = client->step1_setUserPass("alice", "pw"); });
        run(Side::Server, [&] { saltB = server->step1_setUserA_getSaltB(userA.get(), record.get()); });
        run(Side::Client, [&] { m = client->step2_setSaltB_getM(saltB.get()); });
        run(Side::Server, [&] { hamk = server->step2_setM_getHAMK(m.get(), serverKey); });
        run(Side::Client, [&] { accepted = client->step3_setHAMK(hamk.get(), clientKey); });
        if (!accepted) {
            state.SkipWithError("sign-in failed");
            break;
        }
        benchmark::DoNotOptimize(clientKey);
    }
}

void BM_SRPSignInClientSide(benchmark::State& state) {
    signIn(state, Side::Client);
}
BENCHMARK(BM_SRPSignInClientSide)->Unit(benchmark::kMicrosecond);

void BM_SRPSignInServerSide(benchmark::State& state) {
    signIn(state, Side::Server);
}
BENCHMARK(BM_SRPSignInServerSide)->Unit(benchmark::kMicrosecond);

void BM_SRPSignInBothSides(benchmark::State& state) {
    signIn(state, Side::Both);
}
BENCHMARK(BM_SRPSignInBothSides)->Unit(benchmark::kMicrosecond);

void BM_SRPCreateUserRecord(benchmark::State& state) {
    SystemScope system;
    for (auto _ : state) {
        qen::SmartPointer<qen::SRPServer::UserRecord> record =
            qen::SRPServer::createUserRecord("alice", "pw");
        benchmark::DoNotOptimize(record.get());
    }
}
BENCHMARK(BM_SRPCreateUserRecord)->Unit(benchmark::kMicrosecond);

} // namespace
