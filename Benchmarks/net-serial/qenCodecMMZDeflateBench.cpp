// The link's Deflate variant against zlib at level 6 (streaming, a sync flush every four frames,
// as the link flushes) and libdeflate at level 6 (whole buffers of four frames) on packet-like
// link frames: compression and inflation speed, and the output size as a counter ("ratio").
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenCodec.h"
#include "net-serial/qenSerialFrameEncoder.h"
#include "support/qenByteCollector.h"
#include "support/qenLinkTraffic.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Shared by both streaming compressors and by groups(), so flush points and whole buffers cut the
// traffic at the same frames.
constexpr size_t FramesPerFlush = 4;

// About 8 MB of link frames of packet-like payloads, as the link's compressor sees them.
const std::vector<Bytes>& frames() {
    // Built on the first call and kept for the process, so every benchmark here works on the same
    // bytes.
    static const std::vector<Bytes> instance = [] {
        qen::test::LinkTraffic traffic(2024);
        qen::SerialFrameEncoder encoder;
        std::vector<Bytes> made;
        size_t total = 0;
        // Counts encoded bytes, not payload, and stops after the frame that reaches 8,000,000, so
        // the total overshoots by less than one frame.
        while (total < 8000000) {
            const Bytes payload = traffic.payload(1 + traffic.pick(1200));
            qen::SmartPointer<qen::Packet> packet(new qen::Packet(unsigned(payload.size())));
            std::memcpy(packet->getFixedData(), payload.data(), payload.size());
            packet->setDestinationPort(short(1 + traffic.pick(3)));
            packet->setID(int16_t(100 + traffic.pick(20)));
            // A new collector per frame: its buffer then holds exactly one frame and can be moved
            // out whole. The size is added before the move, which leaves the buffer's content
            // unspecified.
            qen::test::ByteCollector collector;
            encoder.encode(*packet, packet->getPayloadSize(), collector);
            total += collector.out.size();
            made.push_back(std::move(collector.out));
        }
        return made;
    }();
    return instance;
}

// Uncompressed size of all frames. It is the base for the speeds and ratios and also the exact
// output size the streaming inflaters must reach.
size_t inputBytes() {
    size_t total = 0;
    for (const Bytes& frame : frames())
        total += frame.size();
    return total;
}

// The compressed size; the stream itself only when asked for (outside the timed runs).
size_t compressOurs(Bytes* keep = nullptr) {
    // Each call makes its own codec, so every run compresses the traffic from the start of a
    // stream.
    qen::SmartPointer<qen::CodecOutgoing> codec(qen::Codec::createModifiedMiniZDeflate(1));
    size_t size = 0;
    const std::vector<Bytes>& all = frames();
    for (size_t i = 0; i < all.size(); ++i) {
        codec->process(qen::ByteConsumer::StreamDefault, all[i].data(), unsigned(all[i].size()));
        // Flushes after the last frame of each group and after the very last frame, so nothing
        // stays pending. With 10 frames that is after indices 3, 7 and 9.
        if (i % FramesPerFlush == FramesPerFlush - 1 || i + 1 == all.size())
            codec->flush();
        // The output is emptied at the end of each round, so its length is just what this frame
        // added; the bytes must be copied to keep before that.
        size += codec->output.length();
        if (keep)
            keep->insert(keep->end(), codec->output.data(), codec->output.data() + codec->output.length());
        codec->output.resize(0);
    }
    return size;
}

size_t compressZlib(Bytes* keep = nullptr) {
    // Zeroing the struct leaves zalloc, zfree and opaque null, which makes zlib use its default
    // allocator.
    z_stream z{};
    // Negative window bits select raw Deflate with a 32 KiB window and no zlib header or checksum;
    // BM_InflateZlib has to open the stream with the same -15.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    size_t size = 0;
    uint8_t chunk[65536];
    const std::vector<Bytes>& all = frames();
    for (size_t i = 0; i < all.size(); ++i) {
        const int flush =
            (i % FramesPerFlush == FramesPerFlush - 1 || i + 1 == all.size()) ? Z_SYNC_FLUSH : Z_NO_FLUSH;
        z.next_in = const_cast<Bytef*>(all[i].data());
        z.avail_in = uInt(all[i].size());
        // A completely filled chunk means zlib may hold more output, so deflate is called again
        // until it leaves room. Without a flush a frame may yield no bytes at all, which adds 0 to
        // the size.
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            deflate(&z, flush);
            size += sizeof chunk - z.avail_out;
            if (keep)
                keep->insert(keep->end(), chunk, chunk + sizeof chunk - z.avail_out);
        } while (z.avail_out == 0);
    }
    // No call passes Z_FINISH, so the stream has no final block; it ends at the sync flush after
    // the last frame.
    deflateEnd(&z);
    return size;
}

// Groups of four frames, each a whole buffer.
std::vector<Bytes> groups() {
    // A buffer is opened at indices 0, 4, 8 and so on, so back() is valid from the first frame on.
    // The last group can be shorter: 10 frames give groups of 4, 4 and 2.
    std::vector<Bytes> out;
    const std::vector<Bytes>& all = frames();
    for (size_t i = 0; i < all.size(); ++i) {
        if (i % FramesPerFlush == 0)
            out.emplace_back();
        out.back().insert(out.back().end(), all[i].begin(), all[i].end());
    }
    return out;
}

void BM_CompressLinkVariant(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state)
        size = compressOurs();
    state.SetBytesProcessed(int64_t(state.iterations() * inputBytes()));
    // Compressed size over input size, so lower is better: 2 MB left of 8 MB gives 0.25.
    state.counters["ratio"] = double(size) / double(inputBytes());
}
BENCHMARK(BM_CompressLinkVariant)->Unit(benchmark::kMillisecond);

void BM_CompressZlib6(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state)
        size = compressZlib();
    state.SetBytesProcessed(int64_t(state.iterations() * inputBytes()));
    state.counters["ratio"] = double(size) / double(inputBytes());
}
BENCHMARK(BM_CompressZlib6)->Unit(benchmark::kMillisecond);

void BM_CompressLibdeflate6WholeBuffers(benchmark::State& state) {
    // Grouping copies every frame, so it is done before the timed loop.
    const std::vector<Bytes> whole = groups();
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    // Reused for each group. libdeflate returns 0 if the result does not fit, so this must exceed
    // the largest compressed group.
    Bytes out(1 << 20);
    size_t size = 0;
    for (auto _ : state) {
        // Starts again in each iteration, so the ratio covers one pass over the groups and not the
        // sum of all passes.
        size = 0;
        for (const Bytes& group : whole)
            size +=
                libdeflate_deflate_compress(compressor, group.data(), group.size(), out.data(), out.size());
    }
    libdeflate_free_compressor(compressor);
    state.SetBytesProcessed(int64_t(state.iterations() * inputBytes()));
    state.counters["ratio"] = double(size) / double(inputBytes());
}
BENCHMARK(BM_CompressLibdeflate6WholeBuffers)->Unit(benchmark::kMillisecond);

void BM_InflateLinkVariant(benchmark::State& state) {
    Bytes stream;
    compressOurs(&stream);
    // Sized to the original data exactly, so an output span of length 0 means that everything was
    // restored.
    Bytes out(inputBytes());
    for (auto _ : state) {
        qen::SmartPointer<qen::CodecIncoming> codec(qen::Codec::createModifiedMiniZInflate(1));
        qen::ConstByteSpan input{stream.data(), uint32_t(stream.size())};
        qen::ByteSpan output{out.data(), uint32_t(out.size())};
        // The codec advances both spans, so the body is empty. The loop ends when the output is
        // full, when process fails, or when the input runs out with output still wanted; the last
        // two leave a length that the check below reports.
        while (output.length && codec->process(input, output) && (input.length || output.length == 0)) {
        }
        if (output.length)
            state.SkipWithError("short output");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * inputBytes()));
}
BENCHMARK(BM_InflateLinkVariant)->Unit(benchmark::kMillisecond);

void BM_InflateZlib(benchmark::State& state) {
    Bytes stream;
    compressZlib(&stream);
    Bytes out(inputBytes());
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(stream.data());
        z.avail_in = uInt(stream.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // One call is enough, as the whole input and room for the whole output are given. The
        // stream has no final block, so success is judged by the filled output and not by
        // Z_STREAM_END.
        inflate(&z, Z_SYNC_FLUSH);
        if (z.avail_out)
            state.SkipWithError("short output");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * inputBytes()));
}
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);

void BM_InflateLibdeflateWholeBuffers(benchmark::State& state) {
    const std::vector<Bytes> whole = groups();
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::vector<Bytes> compressed;
    for (const Bytes& group : whole) {
        // Data that does not compress grows slightly in Deflate, hence the 1024 spare bytes; the
        // resize then cuts the buffer to the size actually written.
        Bytes out(group.size() + 1024);
        out.resize(
            libdeflate_deflate_compress(compressor, group.data(), group.size(), out.data(), out.size()));
        compressed.push_back(std::move(out));
    }
    libdeflate_free_compressor(compressor);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    Bytes out(1 << 20);
    for (auto _ : state) {
        for (size_t i = 0; i < compressed.size(); ++i) {
            // Every group is a stream of its own. With a null pointer for the actual size,
            // libdeflate succeeds only if the group inflates to exactly the given length.
            if (libdeflate_deflate_decompress(decompressor, compressed[i].data(), compressed[i].size(),
                                              out.data(), whole[i].size(), nullptr) != LIBDEFLATE_SUCCESS)
                state.SkipWithError("libdeflate failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(decompressor);
    state.SetBytesProcessed(int64_t(state.iterations() * inputBytes()));
}
BENCHMARK(BM_InflateLibdeflateWholeBuffers)->Unit(benchmark::kMillisecond);

} // namespace
