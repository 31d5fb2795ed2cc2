// DeltaRice on the CT-like cubes against the lossless peers in the same run: CharLS (JPEG-LS) and
// GDCM's lossless JPEG (predictor 1), each on the same cubes as 32-pixel-wide images.
// Throughput counts raw cube bytes; "ratio" is coded size over raw size.
#include "qenCubeCodecPeers.h"
#include "repo/qenDeltaRiceCodec.h"
#include "support/qenSyntheticVolumes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qen::bench::Bytes;

// A quarter of the volume's 512 cubes, spread over it (8 MiB of samples).
const std::vector<Bytes>& ctCubes() {
    static const std::vector<Bytes> cubes = [] {
        std::vector<Bytes> all;
        const auto& volume = qen::test::ctLikeVolume();
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = (y + z) % 4; x < 16; x += 4)
                    all.push_back(qen::test::cutCube(volume, x, y, z));
        return all;
    }();
    return cubes;
}

size_t rawBytes(const std::vector<Bytes>& cubes) {
    size_t total = 0;
    for (const Bytes& cube : cubes)
        total += cube.size();
    return total;
}

template <class Encode>
std::vector<Bytes> codeAll(Encode encode) {
    std::vector<Bytes> coded;
    for (const Bytes& cube : ctCubes()) {
        Bytes out(cube.size() * 2 + 4096);
        out.resize(encode(out, cube));
        coded.push_back(out);
    }
    return coded;
}

void report(benchmark::State& state, const std::vector<Bytes>& coded) {
    size_t codedBytes = 0;
    for (const Bytes& bytes : coded)
        codedBytes += bytes.size();
    const size_t raw = rawBytes(ctCubes());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ctCubes().size()));
    state.counters["ratio"] = double(codedBytes) / double(raw);
    state.counters["bytes/cube"] = double(codedBytes) / double(coded.size());
}

size_t deltaRice(Bytes& dst, const Bytes& cube) {
    const int size = qen::util::compressDeltaRiceCodec(dst.data(), 104, cube.data(), int(cube.size()));
    return size > 0 ? size_t(size) : 0;
}

size_t charls(Bytes& dst, const Bytes& cube) {
    return qen::bench::charlsEncode(dst, cube, 12);
}

// The 16-bit build takes precision 16 only; lossless JPEG codes differences, so the four unused
// high bits cost nothing but the first sample's prediction.
size_t losslessJPEG(Bytes& dst, const Bytes& cube) {
    return qen::bench::losslessJPEGEncode(dst, cube, 16);
}

template <size_t (*Encode)(Bytes&, const Bytes&)>
void BM_Encode(benchmark::State& state) {
    Bytes dst(65536 * 2 + 4096);
    ctCubes(); // made before the clock runs
    for (auto _ : state)
        for (const Bytes& cube : ctCubes())
            benchmark::DoNotOptimize(Encode(dst, cube));
    report(state, codeAll(Encode));
}

void BM_DeltaRiceDecode(benchmark::State& state) {
    const std::vector<Bytes> coded = codeAll(deltaRice);
    Bytes cube(65536);
    for (auto _ : state)
        for (const Bytes& stream : coded)
            benchmark::DoNotOptimize(qen::util::uncompressDeltaRiceCodec(104, cube.data(), int(cube.size()),
                                                                         stream.data(), int(stream.size())));
    report(state, coded);
}

void BM_CharLSDecode(benchmark::State& state) {
    const std::vector<Bytes> coded = codeAll(charls);
    Bytes cube(65536);
    for (auto _ : state)
        for (const Bytes& stream : coded)
            benchmark::DoNotOptimize(qen::bench::charlsDecode(cube, stream));
    report(state, coded);
}

void BM_LosslessJPEGDecode(benchmark::State& state) {
    const std::vector<Bytes> coded = codeAll(losslessJPEG);
    Bytes cube(65536);
    for (auto _ : state)
        for (const Bytes& stream : coded)
            benchmark::DoNotOptimize(qen::bench::losslessJPEGDecode(cube, stream));
    report(state, coded);
}

BENCHMARK(BM_Encode<deltaRice>)->Name("BM_DeltaRiceEncode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaRiceDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<charls>)->Name("BM_CharLSEncode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharLSDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode<losslessJPEG>)->Name("BM_LosslessJPEGEncode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LosslessJPEGDecode)->Unit(benchmark::kMillisecond);

} // namespace
