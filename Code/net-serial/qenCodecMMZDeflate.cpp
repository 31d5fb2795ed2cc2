// qen::CodecMMZDeflate: the greedy matcher over a sliding history, the length-limited Huffman
// code builder, the block writers (fixed, dynamic, raw run) and the bit writer.
#include "net-serial/qenCodecMMZDeflate.h"

#include "net-serial/qenDeflateTables.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace qen {

namespace {

using namespace deflate;

// The history holds the window behind the block, the block's input (kept for a raw run) and
// room for new input; it slides when full.
constexpr uint32_t HistorySize = 160 * 1024;
constexpr uint32_t HistoryPadding = 16; // word reads past the data stay inside the block
// A block closes before its input can pass 65,536 bytes, so one raw run always covers it.
constexpr uint32_t BlockInputLimit = 65536 - MaxMatch;
constexpr uint32_t SymbolLimit = 16384;
constexpr unsigned HashBits = 15;
// Below this many input bytes a dynamic header cannot pay for itself.
constexpr uint32_t DynamicFromBytes = 48;

uint32_t load32(const unsigned char* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

uint64_t load64(const unsigned char* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, 8);
    return value;
}

uint32_t hash3(const unsigned char* bytes) {
    return ((load32(bytes) & 0xFFFFFFu) * 2654435761u) >> (32 - HashBits);
}

// Bytes at a and b that agree, up to max; reads up to 7 bytes past a + max.
uint32_t matchLength(const unsigned char* a, const unsigned char* b, uint32_t max) {
    uint32_t length = 0;
    while (length < max) {
        const uint64_t difference = load64(a + length) ^ load64(b + length);
        if (difference) {
            length += unsigned(__builtin_ctzll(difference)) >> 3;
            return std::min(length, max);
        }
        length += 8;
    }
    return max;
}

uint16_t reverseBits(uint32_t code, unsigned length) {
    uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return uint16_t(reversed);
}

// Canonical codes for the lengths, bit-reversed so they can be written least significant bit
// first.
void canonicalCodes(const uint8_t* lengths, unsigned count, uint16_t* codes) {
    unsigned perLength[MaxCodeLength + 1] = {};
    for (unsigned symbol = 0; symbol < count; ++symbol)
        ++perLength[lengths[symbol]];
    perLength[0] = 0;
    uint32_t next[MaxCodeLength + 2] = {};
    uint32_t code = 0;
    for (unsigned bits = 1; bits <= MaxCodeLength; ++bits) {
        code = (code + perLength[bits - 1]) << 1;
        next[bits] = code;
    }
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        const unsigned length = lengths[symbol];
        codes[symbol] = length ? reverseBits(next[length]++, length) : 0;
    }
}

// Minimum-redundancy code lengths in place (Moffat and Katajainen): `weights` holds the weights
// in ascending order and receives each one's code length.
void minimumRedundancyLengths(uint32_t* weights, int count) {
    if (count == 1) {
        weights[0] = 0;
        return;
    }
    // Pass 1, left to right: combine the two lightest, leaving parent pointers behind.
    weights[0] += weights[1];
    int root = 0;
    int leaf = 2;
    for (int next = 1; next < count - 1; ++next) {
        if (leaf >= count || weights[root] < weights[leaf]) {
            weights[next] = weights[root];
            weights[root++] = uint32_t(next);
        } else {
            weights[next] = weights[leaf++];
        }
        if (leaf >= count || (root < next && weights[root] < weights[leaf])) {
            weights[next] += weights[root];
            weights[root++] = uint32_t(next);
        } else {
            weights[next] += weights[leaf++];
        }
    }
    // Pass 2, right to left: internal node depths from the parent pointers.
    weights[count - 2] = 0;
    for (int next = count - 3; next >= 0; --next)
        weights[next] = weights[weights[next]] + 1;
    // Pass 3, right to left: leaf depths.
    int available = 1;
    int used = 0;
    uint32_t depth = 0;
    root = count - 2;
    int next = count - 1;
    while (available > 0) {
        while (root >= 0 && weights[root] == depth) {
            ++used;
            --root;
        }
        while (available > used) {
            weights[next--] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// Code lengths of at most maxBits for the frequencies; unused symbols get 0. With one used
// symbol it gets length 1; `atLeastTwo` then gives a second symbol a code too, for decoders
// that insist on a complete code.
void buildLengths(const uint32_t* frequencies, unsigned count, unsigned maxBits, uint8_t* lengths,
                  bool atLeastTwo = false) {
    struct Entry {
        uint32_t frequency;
        uint16_t symbol;
    };
    std::array<Entry, FixedLiteralCodes> sorted;
    int used = 0;
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        lengths[symbol] = 0;
        if (frequencies[symbol])
            sorted[used++] = {frequencies[symbol], uint16_t(symbol)};
    }
    if (atLeastTwo && used == 1 && count > 1)
        sorted[used++] = {1, uint16_t(sorted[0].symbol == 0 ? 1 : 0)};
    if (used == 0)
        return;
    if (used == 1) {
        lengths[sorted[0].symbol] = 1;
        return;
    }
    std::sort(sorted.begin(), sorted.begin() + used, [](const Entry& a, const Entry& b) {
        return a.frequency != b.frequency ? a.frequency < b.frequency : a.symbol < b.symbol;
    });
    std::array<uint32_t, FixedLiteralCodes> depths;
    for (int i = 0; i < used; ++i)
        depths[i] = sorted[i].frequency;
    minimumRedundancyLengths(depths.data(), used);

    // Codes per length; too long ones are folded into maxBits and the code is made complete
    // again by moving leaves down, one unit of overflow at a time.
    uint32_t perLength[33] = {};
    for (int i = 0; i < used; ++i)
        ++perLength[std::min<uint32_t>(depths[i], 32)];
    for (unsigned length = maxBits + 1; length <= 32; ++length) {
        perLength[maxBits] += perLength[length];
        perLength[length] = 0;
    }
    uint64_t total = 0;
    for (unsigned length = 1; length <= maxBits; ++length)
        total += uint64_t(perLength[length]) << (maxBits - length);
    while (total > (uint64_t(1) << maxBits)) {
        --perLength[maxBits];
        for (unsigned length = maxBits - 1; length > 0; --length) {
            if (perLength[length]) {
                --perLength[length];
                perLength[length + 1] += 2;
                break;
            }
        }
        --total;
    }
    // The rarest symbols get the longest codes.
    int index = 0;
    for (unsigned length = maxBits; length > 0; --length) {
        for (uint32_t k = 0; k < perLength[length]; ++k)
            lengths[sorted[index++].symbol] = uint8_t(length);
    }
}

struct CodeTables {
    std::array<uint8_t, 259> lengthSymbol;  // match length -> index into LengthBase
    std::array<uint8_t, 256> distanceSmall; // distance - 1 below 256 -> distance code
    std::array<uint8_t, 256> distanceLarge; // (distance - 1) >> 7 -> distance code
    std::array<uint8_t, FixedLiteralCodes> fixedLiteralLengths;
    std::array<uint16_t, FixedLiteralCodes> fixedLiteralCodes;
    std::array<uint8_t, FixedDistanceCodes> fixedDistanceLengths;
    std::array<uint16_t, FixedDistanceCodes> fixedDistanceCodes;

    CodeTables() {
        for (unsigned code = 0; code < 29; ++code) {
            const unsigned last = code == 28 ? 258 : LengthBase[code] + (1u << LengthExtra[code]) - 1;
            for (unsigned length = LengthBase[code]; length <= last && length <= 258; ++length)
                lengthSymbol[length] = uint8_t(code);
        }
        // Length 258 has a code of its own, though 227 + 31 would reach it too.
        lengthSymbol[258] = 28;
        for (unsigned code = 0; code < DistanceCodes; ++code) {
            const unsigned first = DistanceBase[code] - 1;
            const unsigned last = first + (1u << DistanceExtra[code]) - 1;
            for (unsigned d = first; d <= last; ++d) {
                if (d < 256)
                    distanceSmall[d] = uint8_t(code);
                else
                    distanceLarge[d >> 7] = uint8_t(code);
            }
        }
        for (unsigned symbol = 0; symbol < FixedLiteralCodes; ++symbol)
            fixedLiteralLengths[symbol] = fixedLiteralLength(symbol);
        canonicalCodes(fixedLiteralLengths.data(), FixedLiteralCodes, fixedLiteralCodes.data());
        fixedDistanceLengths.fill(FixedDistanceLength);
        canonicalCodes(fixedDistanceLengths.data(), FixedDistanceCodes, fixedDistanceCodes.data());
    }

    unsigned distanceSymbol(uint32_t distance) const {
        const uint32_t d = distance - 1;
        return d < 256 ? distanceSmall[d] : distanceLarge[d >> 7];
    }
};

const CodeTables& tables() {
    static const CodeTables instance;
    return instance;
}

// Writes bits least significant first into a block that has room for them plus 8 bytes.
class BitWriter {
public:
    BitWriter(unsigned char* out, uint64_t bits, unsigned count)
        : m_out(out)
        , m_bits(bits)
        , m_count(count) {}

    // Up to 48 bits may be put between two calls of flushBytes.
    void put(uint32_t value, unsigned length) {
        m_bits |= uint64_t(value) << m_count;
        m_count += length;
    }
    // Moves the whole bytes out; at most 7 bits stay.
    void flushBytes() {
        std::memcpy(m_out, &m_bits, 8);
        const unsigned bytes = m_count >> 3;
        m_out += bytes;
        m_bits = bytes ? (m_bits >> (bytes * 8)) : m_bits;
        m_count &= 7;
    }
    // Zero bits up to the byte boundary, then everything out.
    void align() {
        m_count = (m_count + 7) & ~7u;
        flushBytes();
    }
    void putBytes(const unsigned char* bytes, uint32_t length) {
        std::memcpy(m_out, bytes, length);
        m_out += length;
    }

    unsigned char* position() const { return m_out; }
    uint64_t bits() const { return m_bits; }
    unsigned count() const { return m_count; }

private:
    unsigned char* m_out;
    uint64_t m_bits;
    unsigned m_count;
};

struct Free {
    void operator()(void* block) const { std::free(block); }
};

} // namespace

struct CodecMMZDeflate::State {
    explicit State(int form)
        : rawRunForm(form)
        , history(static_cast<unsigned char*>(std::calloc(HistorySize + HistoryPadding, 1)))
        , head(static_cast<uint32_t*>(std::calloc(size_t(1) << HashBits, sizeof(uint32_t))))
        , symbols(new uint32_t[SymbolLimit]) {}

    // A literal is its byte; a match is (distance << 8) | (length - 3), distance at least 1.
    void literal(unsigned char byte) {
        symbols[symbolCount++] = byte;
        ++literalFrequencies[byte];
    }
    void match(uint32_t distance, uint32_t length) {
        symbols[symbolCount++] = distance << 8 | (length - MinMatch);
        ++literalFrequencies[257 + tables().lengthSymbol[length]];
        ++distanceFrequencies[tables().distanceSymbol(distance)];
    }

    void append(const unsigned char* bytes, uint32_t length, Buffer& output);
    void parse(bool final, Buffer& output);
    void slide();
    void closeBlock(Buffer& output);
    void flush(Buffer& output);

    // Output in whole bytes; the bits of a partly filled last byte stay in bitBuffer.
    unsigned char* reserve(Buffer& output, uint32_t bytes) {
        const uint32_t length = output.length();
        output.resizeExtraReserve(length + bytes + 8);
        return output.data() + length;
    }
    void commit(Buffer& output, const BitWriter& writer) {
        output.resize(uint32_t(writer.position() - output.data()));
        bitBuffer = writer.bits();
        bitCount = writer.count();
    }

    void writeRawRuns(Buffer& output, const unsigned char* bytes, uint32_t length);
    void writeSymbols(BitWriter& writer, const uint8_t* literalLengths, const uint16_t* literalCodes,
                      const uint8_t* distanceLengths, const uint16_t* distanceCodes) const;
    uint32_t rawHeaderBytes(uint32_t length) const {
        if (rawRunForm == 0)
            return 3;
        return length <= 32 ? 1 : length <= 256 ? 2 : 3;
    }

    const int rawRunForm;
    // Zeroed blocks from calloc: a large one comes as fresh zero pages, so a new connection's
    // compressor costs no clearing.
    std::unique_ptr<unsigned char, Free> history;
    std::unique_ptr<uint32_t, Free> head;
    std::unique_ptr<uint32_t[]> symbols;
    uint32_t symbolCount = 0;
    uint32_t literalFrequencies[LiteralCodes] = {};
    uint32_t distanceFrequencies[DistanceCodes] = {};
    // Stream position of history[0]; the hash heads hold stream positions (modulo 2^32).
    uint32_t base = 0;
    uint32_t fill = 0;       // history bytes in use
    uint32_t parsed = 0;     // history bytes turned into symbols
    uint32_t blockStart = 0; // history offset of the pending block's first byte
    uint64_t bitBuffer = 0;
    unsigned bitCount = 0;
};

void CodecMMZDeflate::State::append(const unsigned char* bytes, uint32_t length, Buffer& output) {
    while (length) {
        if (fill == HistorySize)
            slide();
        const uint32_t take = std::min(length, HistorySize - fill);
        std::memcpy(history.get() + fill, bytes, take);
        fill += take;
        bytes += take;
        length -= take;
        parse(false, output);
    }
}

void CodecMMZDeflate::State::slide() {
    // Keep the window behind the parse position and the pending block's input.
    const uint32_t windowStart = parsed > WindowSize ? parsed - WindowSize : 0;
    const uint32_t keepFrom = std::min(blockStart, windowStart);
    std::memmove(history.get(), history.get() + keepFrom, fill - keepFrom);
    base += keepFrom;
    fill -= keepFrom;
    parsed -= keepFrom;
    blockStart -= keepFrom;
}

void CodecMMZDeflate::State::parse(bool final, Buffer& output) {
    // Without a flush, a full match length of input stays ahead of the parse.
    const uint32_t end = final ? fill : (fill > MaxMatch ? fill - MaxMatch : 0);
    uint32_t position = parsed;
    unsigned char* const data = history.get();
    uint32_t* const heads = head.get();
    while (position < end) {
        if (symbolCount >= SymbolLimit || position - blockStart >= BlockInputLimit) {
            parsed = position;
            closeBlock(output);
        }
        const uint32_t available = fill - position;
        if (available >= MinMatch) {
            const unsigned char* current = data + position;
            const uint32_t hash = hash3(current);
            const uint32_t candidate = heads[hash];
            const uint32_t here = base + position;
            heads[hash] = here;
            const uint32_t distance = here - candidate;
            if (distance - 1 < WindowSize && distance <= position &&
                ((load32(current) ^ load32(current - distance)) & 0xFFFFFFu) == 0) {
                const uint32_t length =
                    3 + matchLength(current + 3, current - distance + 3, std::min(available, MaxMatch) - 3);
                match(distance, length);
                // Every position inside the match becomes a candidate too.
                const uint32_t last = std::min(position + length, fill - MinMatch + 1);
                for (uint32_t inside = position + 1; inside < last; ++inside)
                    heads[hash3(data + inside)] = base + inside;
                position += length;
                continue;
            }
        }
        literal(data[position]);
        ++position;
    }
    parsed = std::max(parsed, position);
}

void CodecMMZDeflate::State::writeSymbols(BitWriter& writer, const uint8_t* literalLengths,
                                          const uint16_t* literalCodes, const uint8_t* distanceLengths,
                                          const uint16_t* distanceCodes) const {
    const CodeTables& t = tables();
    for (uint32_t i = 0; i < symbolCount; ++i) {
        const uint32_t symbol = symbols[i];
        if (symbol < 256) {
            writer.put(literalCodes[symbol], literalLengths[symbol]);
        } else {
            const uint32_t length = (symbol & 0xFF) + MinMatch;
            const uint32_t distance = symbol >> 8;
            const unsigned lengthCode = t.lengthSymbol[length];
            writer.put(literalCodes[257 + lengthCode], literalLengths[257 + lengthCode]);
            writer.put(length - LengthBase[lengthCode], LengthExtra[lengthCode]);
            const unsigned distanceCode = t.distanceSymbol(distance);
            writer.put(distanceCodes[distanceCode], distanceLengths[distanceCode]);
            writer.put(distance - DistanceBase[distanceCode], DistanceExtra[distanceCode]);
        }
        writer.flushBytes();
    }
    writer.put(literalCodes[EndOfBlock], literalLengths[EndOfBlock]);
    writer.flushBytes();
}

void CodecMMZDeflate::State::writeRawRuns(Buffer& output, const unsigned char* bytes, uint32_t length) {
    const uint32_t maxRun = rawRunForm == 0 ? 65535 : 65536;
    while (length) {
        const uint32_t run = std::min(length, maxRun);
        BitWriter writer(reserve(output, run + 4), bitBuffer, bitCount);
        writer.put(BlockRaw, 2);
        if (rawRunForm == 0) {
            writer.align();
            const unsigned char header[2] = {uint8_t(run), uint8_t(run >> 8)};
            writer.putBytes(header, 2);
        } else if (run <= 32) {
            writer.put(0, 1);
            writer.put(run - 1, 5);
            writer.align();
        } else if (run <= 256) {
            writer.put(1, 1);
            writer.put(0, 1);
            writer.align();
            const unsigned char header[1] = {uint8_t(run - 1)};
            writer.putBytes(header, 1);
        } else {
            writer.put(1, 1);
            writer.put(1, 1);
            writer.align();
            const unsigned char header[2] = {uint8_t(run - 1), uint8_t((run - 1) >> 8)};
            writer.putBytes(header, 2);
        }
        writer.putBytes(bytes, run);
        commit(output, writer);
        bytes += run;
        length -= run;
    }
}

void CodecMMZDeflate::State::closeBlock(Buffer& output) {
    const uint32_t inputBytes = parsed - blockStart;
    if (inputBytes == 0)
        return;
    const CodeTables& t = tables();
    literalFrequencies[EndOfBlock] = 1;

    // Extra bits cost the same under either code.
    uint64_t extraBits = 0;
    for (unsigned code = 0; code < 29; ++code)
        extraBits += uint64_t(literalFrequencies[257 + code]) * LengthExtra[code];
    for (unsigned code = 0; code < DistanceCodes; ++code)
        extraBits += uint64_t(distanceFrequencies[code]) * DistanceExtra[code];

    uint64_t fixedBits = 2 + extraBits;
    for (unsigned symbol = 0; symbol < LiteralCodes; ++symbol)
        fixedBits += uint64_t(literalFrequencies[symbol]) * t.fixedLiteralLengths[symbol];
    for (unsigned code = 0; code < DistanceCodes; ++code)
        fixedBits += uint64_t(distanceFrequencies[code]) * FixedDistanceLength;

    // Dynamic codes and their header.
    uint8_t literalLengths[LiteralCodes];
    uint8_t distanceLengths[DistanceCodes];
    uint8_t codeLengthLengths[CodeLengthCodes] = {};
    // The run-length coded code lengths: symbol in bits 0-4, its extra value above.
    uint16_t runs[LiteralCodes + DistanceCodes];
    unsigned runCount = 0;
    unsigned literalCount = 0, distanceCount = 0, codeLengthCount = 0;
    uint64_t dynamicBits = ~uint64_t(0);
    if (inputBytes >= DynamicFromBytes) {
        buildLengths(literalFrequencies, LiteralCodes, MaxCodeLength, literalLengths);
        buildLengths(distanceFrequencies, DistanceCodes, MaxCodeLength, distanceLengths);
        literalCount = LiteralCodes;
        while (literalCount > 257 && literalLengths[literalCount - 1] == 0)
            --literalCount;
        distanceCount = DistanceCodes;
        while (distanceCount > 1 && distanceLengths[distanceCount - 1] == 0)
            --distanceCount;
        uint8_t all[LiteralCodes + DistanceCodes];
        std::memcpy(all, literalLengths, literalCount);
        std::memcpy(all + literalCount, distanceLengths, distanceCount);
        const unsigned total = literalCount + distanceCount;
        uint32_t codeLengthFrequencies[CodeLengthCodes] = {};
        uint64_t runExtraBits = 0;
        auto emit = [&](unsigned symbol, unsigned extra) {
            runs[runCount++] = uint16_t(symbol | extra << 5);
            ++codeLengthFrequencies[symbol];
        };
        for (unsigned i = 0; i < total;) {
            const uint8_t value = all[i];
            unsigned run = 1;
            while (i + run < total && all[i + run] == value)
                ++run;
            i += run;
            if (value == 0) {
                while (run >= 11) {
                    const unsigned take = std::min(run, 138u);
                    emit(18, take - 11);
                    runExtraBits += 7;
                    run -= take;
                }
                if (run >= 3) {
                    emit(17, run - 3);
                    runExtraBits += 3;
                    run = 0;
                }
                for (; run; --run)
                    emit(0, 0);
            } else {
                emit(value, 0);
                --run;
                while (run >= 3) {
                    const unsigned take = std::min(run, 6u);
                    emit(16, take - 3);
                    runExtraBits += 2;
                    run -= take;
                }
                for (; run; --run)
                    emit(value, 0);
            }
        }
        buildLengths(codeLengthFrequencies, CodeLengthCodes, MaxCodeLengthCodeLength, codeLengthLengths,
                     true);
        codeLengthCount = CodeLengthCodes;
        while (codeLengthCount > 4 && codeLengthLengths[CodeLengthOrder[codeLengthCount - 1]] == 0)
            --codeLengthCount;
        dynamicBits = 2 + 5 + 5 + 4 + 3 * codeLengthCount + runExtraBits + extraBits;
        for (unsigned symbol = 0; symbol < CodeLengthCodes; ++symbol)
            dynamicBits += uint64_t(codeLengthFrequencies[symbol]) * codeLengthLengths[symbol];
        for (unsigned symbol = 0; symbol < LiteralCodes; ++symbol)
            dynamicBits += uint64_t(literalFrequencies[symbol]) * literalLengths[symbol];
        for (unsigned code = 0; code < DistanceCodes; ++code)
            dynamicBits += uint64_t(distanceFrequencies[code]) * distanceLengths[code];
    }

    const uint64_t huffmanBits = std::min(fixedBits, dynamicBits);
    const uint64_t huffmanBytes = (huffmanBits + 7) / 8;
    if (huffmanBytes >= inputBytes + rawHeaderBytes(inputBytes)) {
        writeRawRuns(output, history.get() + blockStart, inputBytes);
    } else {
        BitWriter writer(reserve(output, uint32_t(huffmanBytes) + 8), bitBuffer, bitCount);
        if (dynamicBits < fixedBits) {
            uint16_t literalCodes[LiteralCodes];
            uint16_t distanceCodes[DistanceCodes];
            uint16_t codeLengthCodes[CodeLengthCodes];
            canonicalCodes(literalLengths, LiteralCodes, literalCodes);
            canonicalCodes(distanceLengths, DistanceCodes, distanceCodes);
            canonicalCodes(codeLengthLengths, CodeLengthCodes, codeLengthCodes);
            writer.put(BlockDynamic, 2);
            writer.put(literalCount - 257, 5);
            writer.put(distanceCount - 1, 5);
            writer.put(codeLengthCount - 4, 4);
            writer.flushBytes();
            for (unsigned i = 0; i < codeLengthCount; ++i) {
                writer.put(codeLengthLengths[CodeLengthOrder[i]], 3);
                writer.flushBytes();
            }
            static constexpr uint8_t runExtra[3] = {2, 3, 7};
            for (unsigned i = 0; i < runCount; ++i) {
                const unsigned symbol = runs[i] & 31;
                writer.put(codeLengthCodes[symbol], codeLengthLengths[symbol]);
                if (symbol >= 16)
                    writer.put(runs[i] >> 5, runExtra[symbol - 16]);
                writer.flushBytes();
            }
            writeSymbols(writer, literalLengths, literalCodes, distanceLengths, distanceCodes);
        } else {
            writer.put(BlockFixed, 2);
            writeSymbols(writer, t.fixedLiteralLengths.data(), t.fixedLiteralCodes.data(),
                         t.fixedDistanceLengths.data(), t.fixedDistanceCodes.data());
        }
        commit(output, writer);
    }

    symbolCount = 0;
    std::memset(literalFrequencies, 0, sizeof literalFrequencies);
    std::memset(distanceFrequencies, 0, sizeof distanceFrequencies);
    blockStart = parsed;
}

void CodecMMZDeflate::State::flush(Buffer& output) {
    parse(true, output);
    closeBlock(output);
    if (bitCount == 0)
        return;
    // The alignment marker: block type 0 and zero bits up to the byte boundary.
    BitWriter writer(reserve(output, 2), bitBuffer, bitCount);
    writer.put(BlockAlign, 2);
    writer.align();
    commit(output, writer);
}

CodecMMZDeflate::CodecMMZDeflate(int rawRunForm)
    : m(new State(rawRunForm)) {}

CodecMMZDeflate::~CodecMMZDeflate() = default;

void CodecMMZDeflate::process(StreamType, const unsigned char* bytes, unsigned length) {
    if (length)
        m->append(bytes, length, output);
}

void CodecMMZDeflate::flush() {
    m->flush(output);
}

} // namespace qen
