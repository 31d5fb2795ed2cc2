// Fuzz target for the link's Deflate variant: arbitrary bytes inflated as a link stream with
// input and output cut into pieces the input chooses, the output span guarded against overruns;
// or, in round-trip mode, compressed with flushes the input places and inflated back unchanged.
//
// Input: one control byte (bit 0 the raw-run form, bit 1 round-trip mode, bits 2-7 a seed for
// the piece sizes), then the stream (or the data to compress).
#include "core/types/qenSmartPointer.h"
#include "net-serial/qenCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

volatile uint64_t g_sink = 0;
// Inflated streams can grow fast; beyond this much output an input teaches nothing new.
constexpr size_t OutputLimit = 1 << 18;
constexpr size_t Guard = 16;

// A small generator for the piece sizes, seeded by the control byte.
struct Pieces {
    uint32_t state;
    uint32_t next(uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return 1 + (state >> 8) % bound;
    }
};

// Inflates `stream` into at most `limit` bytes; false when the codec refused the stream.
bool inflate(int form, const uint8_t* stream, size_t size, Pieces& pieces, std::vector<uint8_t>& out,
             size_t limit) {
    qen::SmartPointer<qen::CodecIncoming> codec(qen::Codec::createModifiedMiniZInflate(form));
    size_t in = 0;
    std::vector<uint8_t> area(20000 + Guard);
    for (;;) {
        const uint32_t inputPiece = pieces.next(4096);
        const uint32_t outputPiece = pieces.next(20000);
        qen::ConstByteSpan input{stream + in, uint32_t(std::min<size_t>(size - in, inputPiece))};
        const uint32_t offered = input.length;
        std::memset(area.data() + outputPiece, 0xA5, Guard);
        qen::ByteSpan output{area.data(), outputPiece};
        if (!codec->process(input, output)) {
            // A refused stream stays refused.
            qen::ConstByteSpan again{stream, uint32_t(size)};
            qen::ByteSpan room{area.data(), outputPiece};
            if (codec->process(again, room))
                std::abort();
            return false;
        }
        for (size_t i = outputPiece; i < outputPiece + Guard; ++i)
            if (area[i] != 0xA5)
                std::abort(); // written past the output span
        const uint32_t produced = outputPiece - output.length;
        out.insert(out.end(), area.begin(), area.begin() + produced);
        in += offered - input.length;
        if (out.size() > limit)
            return true;
        if (in == size && produced < outputPiece)
            return true; // all input taken and nothing more pending
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // QEN_FUZZ_LOG=1 keeps the log lines, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const int form = control & 1;
    Pieces pieces{uint32_t(control >> 2) * 2654435761u + 1};
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    std::vector<uint8_t> out;

    if (!(control & 2)) {
        inflate(form, body, length, pieces, out, OutputLimit);
        for (uint8_t byte : out)
            g_sink = g_sink + byte;
        return 0;
    }

    // Round trip: a flush wherever the data holds a byte 0xF1.
    qen::SmartPointer<qen::CodecOutgoing> compressor(qen::Codec::createModifiedMiniZDeflate(form));
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || body[i] == 0xF1) {
            compressor->process(qen::ByteConsumer::StreamDefault, body + start, unsigned(i - start));
            compressor->flush();
            start = i;
        }
    }
    const std::vector<uint8_t> stream(compressor->output.data(),
                                      compressor->output.data() + compressor->output.length());
    if (!inflate(form, stream.data(), stream.size(), pieces, out, length) || out.size() != length ||
        (length && std::memcmp(out.data(), body, length) != 0))
        std::abort();
    return 0;
}
