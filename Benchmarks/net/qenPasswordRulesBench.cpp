// Cost of validating a password: the form checks, the analysis and the score, for a typical
// password, a long one at the length limit and one with characters outside ASCII.
#include "net/qenPasswordRules.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void runValidation(benchmark::State& state, const qen::String& password) {
    const std::string confirmation = password;
    qen::util::PasswordValidationStatus status;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qen::util::validatePassword(password, confirmation.c_str(), status));
        benchmark::DoNotOptimize(status.score);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(password.size()));
}

void BM_ValidatePasswordTypical(benchmark::State& state) {
    runValidation(state, "Winter-Sun42!Clinic");
}
BENCHMARK(BM_ValidatePasswordTypical);

void BM_ValidatePassword256Ascii(benchmark::State& state) {
    qen::String password;
    for (int i = 0; i < 256; ++i)
        password += char("aZ3$qW9#"[i % 8] + (i / 8) % 3);
    runValidation(state, password);
}
BENCHMARK(BM_ValidatePassword256Ascii);

void BM_ValidatePasswordNonAscii(benchmark::State& state) {
    runValidation(state, "Gr\xC3\xBC\xC3\x9F"
                         "e-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x94\x91-2024");
}
BENCHMARK(BM_ValidatePasswordNonAscii);

} // namespace
