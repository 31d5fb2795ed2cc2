// The cube JPEG codecs: 8-bit colour cubes against the system's libjpeg-turbo at the same
// quality, shape and colour sampling (quality 100, as colour cubes are coded), and 12-bit grey
// CT-like cubes at the CT quality 93. Throughput counts raw cube bytes; items are cubes.
#include "repo/cubeJPEG/qenJPEG12BitDecoder.h"
#include "repo/cubeJPEG/qenJPEG12BitEncoder.h"
#include "repo/cubeJPEG/qenJPEG8BitDecoder.h"
#include "repo/cubeJPEG/qenJPEG8BitEncoder.h"
#include "repo/qenCubeCodecPeers.h"
#include "support/qenSyntheticVolumes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using qen::bench::Bytes;

// Times encoding and decoding over two fixed sets of cubes, one colour and one grey, and derives
// throughput and a compression ratio for each run. The sets are built once on first use and shared
// by the benchmarks. Decode benchmarks first code their set outside the timed loop, so only
// decoding is measured. One iteration is a pass over a whole set, and count() relies on that when
// it scales bytes and items.
constexpr int ColourQuality = 100;
constexpr int GreyQuality = 93;

// The function-local static is filled on the first call only, so the returned reference stays
// valid and later calls cost next to nothing, even inside a timed loop.
const std::vector<Bytes>& photoCubes() {
    static const std::vector<Bytes> cubes = [] {
        std::vector<Bytes> all;
        // Every second row and every column: 4 values of y times 8 of x gives 32 cubes.
        for (int y = 0; y < 8; y += 2)
            for (int x = 0; x < 8; ++x)
                all.push_back(qen::test::cutCube(qen::test::photoLikeVolume(), x, y, 0));
        return all;
    }();
    return cubes;
}

// Built once like the colour set, but stepping by 2 in both directions over 0 to 15, which gives 8
// x 8 = 64 cubes.
const std::vector<Bytes>& ctCubes() {
    static const std::vector<Bytes> cubes = [] {
        std::vector<Bytes> all;
        for (int y = 0; y < 16; y += 2)
            for (int x = 0; x < 16; x += 2)
                all.push_back(qen::test::cutCube(qen::test::ctLikeVolume(), x, y, 1));
        return all;
    }();
    return cubes;
}

// Call it after the timed loop, when state.iterations() is final. The cube list must be the one
// the loop walked: 10 iterations over 32 cubes report 320 items.
void count(benchmark::State& state, const std::vector<Bytes>& cubes, size_t codedBytes) {
    size_t raw = 0;
    for (const Bytes& cube : cubes)
        raw += cube.size();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cubes.size()));
    // Both sizes are for a single pass, so iterations do not enter: 25 coded bytes for 100 raw
    // ones give 0.25, and smaller means tighter compression.
    state.counters["ratio"] = double(codedBytes) / double(raw);
}

std::vector<Bytes> codeColour() {
    qen::JPEG8BitEncoder encoder;
    std::vector<Bytes> coded;
    for (const Bytes& cube : photoCubes()) {
        // The buffer starts at the raw cube's size, which is the capacity the encoder is told, and
        // is then cut to the length it returns.
        Bytes out(cube.size());
        out.resize(size_t(encoder.compressCubeJPEG_RGB8(
            {out.data(), uint32_t(out.size())}, {cube.data(), uint32_t(cube.size())}, ColourQuality)));
        coded.push_back(out);
    }
    return coded;
}

size_t totalSize(const std::vector<Bytes>& coded) {
    size_t total = 0;
    for (const Bytes& bytes : coded)
        total += bytes.size();
    return total;
}

void BM_JPEG8Encode(benchmark::State& state) {
    photoCubes(); // made before the clock runs
    qen::JPEG8BitEncoder encoder;
    // One buffer serves each cube in turn, which keeps allocation out of the timing; the coded
    // bytes are overwritten, not kept.
    Bytes dst(98304);
    for (auto _ : state)
        for (const Bytes& cube : photoCubes())
            benchmark::DoNotOptimize(encoder.compressCubeJPEG_RGB8(
                {dst.data(), uint32_t(dst.size())}, {cube.data(), uint32_t(cube.size())}, ColourQuality));
    // The loop discards the coded lengths, so the set is coded once more here, after timing has
    // ended, to get the ratio.
    count(state, photoCubes(), totalSize(codeColour()));
}

void BM_JPEG8Decode(benchmark::State& state) {
    const std::vector<Bytes> coded = codeColour();
    qen::JPEG8BitDecoder decoder;
    Bytes cube(98304);
    for (auto _ : state)
        for (const Bytes& stored : coded)
            benchmark::DoNotOptimize(decoder.uncompressCubeJPEG_RGB8(
                {cube.data(), uint32_t(cube.size())}, {stored.data(), uint32_t(stored.size())}));
    count(state, photoCubes(), totalSize(coded));
}

void BM_TurboEncode(benchmark::State& state) {
    qen::bench::TurboCodec codec;
    Bytes dst(98304 * 2);
    // Summed in an untimed pass beforehand, because dst holds only the latest cube.
    size_t coded = 0;
    for (const Bytes& cube : photoCubes())
        coded += codec.encode(dst, cube, ColourQuality);
    for (auto _ : state)
        for (const Bytes& cube : photoCubes())
            benchmark::DoNotOptimize(codec.encode(dst, cube, ColourQuality));
    count(state, photoCubes(), coded);
}

void BM_TurboDecode(benchmark::State& state) {
    qen::bench::TurboCodec codec;
    std::vector<Bytes> coded;
    for (const Bytes& cube : photoCubes()) {
        // Trimming to the returned length matters twice: the decoder is given image.size(), and
        // the ratio adds up these sizes.
        Bytes out(98304 * 2);
        out.resize(codec.encode(out, cube, ColourQuality));
        coded.push_back(out);
    }
    Bytes cube(98304);
    for (auto _ : state)
        for (const Bytes& image : coded)
            benchmark::DoNotOptimize(codec.decode(cube, image, image.size()));
    count(state, photoCubes(), totalSize(coded));
}

// The grey counterpart of codeColour(). The 4095 passed here, the largest 12-bit value, is also
// what the decode benchmark passes.
std::vector<Bytes> codeGrey() {
    qen::JPEG12BitEncoder encoder;
    std::vector<Bytes> coded;
    for (const Bytes& cube : ctCubes()) {
        Bytes out(cube.size());
        out.resize(size_t(encoder.compressCubeJPEG_Gray12(
            {out.data(), uint32_t(out.size())}, {cube.data(), uint32_t(cube.size())}, 4095, GreyQuality)));
        coded.push_back(out);
    }
    return coded;
}

void BM_JPEG12Encode(benchmark::State& state) {
    ctCubes(); // made before the clock runs
    qen::JPEG12BitEncoder encoder;
    Bytes dst(65536);
    for (auto _ : state)
        for (const Bytes& cube : ctCubes())
            benchmark::DoNotOptimize(encoder.compressCubeJPEG_Gray12(
                {dst.data(), uint32_t(dst.size())}, {cube.data(), uint32_t(cube.size())}, 4095, GreyQuality));
    count(state, ctCubes(), totalSize(codeGrey()));
}

void BM_JPEG12Decode(benchmark::State& state) {
    const std::vector<Bytes> coded = codeGrey();
    qen::JPEG12BitDecoder decoder;
    Bytes cube(65536);
    for (auto _ : state)
        for (const Bytes& stored : coded)
            benchmark::DoNotOptimize(decoder.uncompressCubeJPEG_Gray12(
                {cube.data(), uint32_t(cube.size())}, {stored.data(), uint32_t(stored.size())}, 4095));
    count(state, ctCubes(), totalSize(coded));
}

// Each colour benchmark is followed by its libjpeg-turbo peer. Times are per pass, so divide by 32
// for a colour cube and by 64 for a grey one.
BENCHMARK(BM_JPEG8Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG8Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG12Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG12Decode)->Unit(benchmark::kMillisecond);

} // namespace
