// Cost of the oscilloscope's sample reduction: fillBuffer over one second of 48 kHz stereo and of
// 16 kHz mono (the recorder's rate), each followed by the clearBuffer that keeps the queue short.
#include "core/gui/qenGadgetOscilloscope.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

void fillOneSecond(benchmark::State& state, qen::FormatID format, int rate, int channels) {
    qen::System::initialize();
    {
        qen::SmartPointer<qen::GadgetOscilloscope> scope(new qen::GadgetOscilloscope());
        scope->m_sampleRate = rate;
        std::mt19937 random(7);
        std::uniform_int_distribution<int> sample(-32768, 32767);
        std::vector<int16_t> samples(size_t(rate) * size_t(channels));
        for (int16_t& s : samples)
            s = int16_t(sample(random));
        for (auto _ : state) {
            scope->fillBuffer(format, reinterpret_cast<const unsigned char*>(samples.data()), unsigned(rate));
            benchmark::DoNotOptimize(scope->m_columns.back());
            scope->clearBuffer();
        }
        state.SetItemsProcessed(state.iterations() * rate);
    }
    qen::System::deinitialize();
}

void BM_OscilloscopeFillOneSecondStereo48kHz(benchmark::State& state) {
    fillOneSecond(state, 123, 48000, 2);
}
BENCHMARK(BM_OscilloscopeFillOneSecondStereo48kHz)->Unit(benchmark::kMicrosecond);

void BM_OscilloscopeFillOneSecondMono16kHz(benchmark::State& state) {
    fillOneSecond(state, 103, 16000, 1);
}
BENCHMARK(BM_OscilloscopeFillOneSecondMono16kHz)->Unit(benchmark::kMicrosecond);

} // namespace
