// qen::CodecMMZInflate: block headers, two-level Huffman decode tables, the symbol loop with a
// fast path for plenty of input and a careful one that suspends at any code, raw runs, and the
// window from which decoded bytes are copied out.
#include "net-serial/qenCodecMMZInflate.h"

#include "net-serial/qenDeflateTables.h"

#include <algorithm>
#include <cstring>

namespace qen {

namespace {

using namespace deflate;

// Twice the reach of a distance: a match copy may then write a few bytes past its end, into
// bytes no distance can reach any more.
constexpr uint32_t Window = 65536;
constexpr uint32_t WindowPadding = 16;

constexpr unsigned LiteralRootBits = 9;
constexpr unsigned DistanceRootBits = 7;
constexpr unsigned CodeLengthRootBits = 7;

// A table entry: bits 0-4 the bits the code takes (for a missing code, the bits needed to know
// it is missing), bits 8-10 the kind, bits 11-14 the extra bits (or a sub-table's index bits),
// bits 16-31 the value (literal, base, or sub-table offset).
enum Kind : uint32_t {
    KindLiteral,
    KindLength,
    KindEnd,
    KindDistance,
    KindSubTable,
    KindMissing,
    KindForbidden
};

constexpr uint32_t entry(Kind kind, unsigned bits, unsigned extra, unsigned value) {
    return uint32_t(value) << 16 | uint32_t(extra) << 11 | uint32_t(kind) << 8 | bits;
}
constexpr unsigned entryBits(uint32_t e) {
    return e & 31;
}
constexpr Kind entryKind(uint32_t e) {
    return Kind((e >> 8) & 7);
}
constexpr unsigned entryExtra(uint32_t e) {
    return (e >> 11) & 15;
}
constexpr unsigned entryValue(uint32_t e) {
    return e >> 16;
}

template <unsigned Capacity>
struct DecodeTable {
    unsigned rootBits = 0;
    uint32_t entries[Capacity];

    uint32_t lookup(uint64_t bits) const {
        uint32_t e = entries[bits & ((1u << rootBits) - 1)];
        if (entryKind(e) == KindSubTable)
            e = entries[entryValue(e) + ((bits >> rootBits) & ((1u << entryExtra(e)) - 1))];
        return e;
    }
};

using LiteralTable = DecodeTable<2048>;
using DistanceTable = DecodeTable<1024>;
using CodeLengthTable = DecodeTable<1u << CodeLengthRootBits>;

// The entry a symbol of an alphabet decodes to, without its bit count.
using SymbolEntry = uint32_t (*)(unsigned symbol);

uint32_t literalEntry(unsigned symbol) {
    if (symbol < 256)
        return entry(KindLiteral, 0, 0, symbol);
    if (symbol == EndOfBlock)
        return entry(KindEnd, 0, 0, 0);
    if (symbol < LiteralCodes)
        return entry(KindLength, 0, LengthExtra[symbol - 257], LengthBase[symbol - 257]);
    return entry(KindForbidden, 0, 0, 0);
}

uint32_t distanceEntry(unsigned symbol) {
    if (symbol < DistanceCodes)
        return entry(KindDistance, 0, DistanceExtra[symbol], DistanceBase[symbol]);
    return entry(KindForbidden, 0, 0, 0);
}

uint32_t codeLengthEntry(unsigned symbol) {
    return entry(KindLiteral, 0, 0, symbol);
}

struct ReversedBytes {
    uint8_t table[256];
    constexpr ReversedBytes()
        : table() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned reversed = 0;
            for (unsigned bit = 0; bit < 8; ++bit)
                reversed |= ((i >> bit) & 1) << (7 - bit);
            table[i] = uint8_t(reversed);
        }
    }
};
constexpr ReversedBytes reversedBytes;

// The code's bits in the order they arrive (its first bit is its most significant).
uint32_t reverseBits(uint32_t code, unsigned length) {
    const uint32_t reversed =
        uint32_t(reversedBytes.table[code & 0xFF]) << 8 | reversedBytes.table[(code >> 8) & 0xFF];
    return reversed >> (16 - length);
}

// Builds the table of a canonical code; false for an over-subscribed set, or an incomplete one
// with more than one code.
template <unsigned Capacity>
bool buildTable(DecodeTable<Capacity>& table, const uint8_t* lengths, unsigned count, unsigned rootBits,
                SymbolEntry symbolEntry) {
    unsigned perLength[MaxCodeLength + 1] = {};
    for (unsigned symbol = 0; symbol < count; ++symbol)
        ++perLength[lengths[symbol]];
    unsigned used = 0;
    int left = 1;
    for (unsigned length = 1; length <= MaxCodeLength; ++length) {
        used += perLength[length];
        left = left * 2 - int(perLength[length]);
        if (left < 0)
            return false;
    }
    if (left > 0 && used > 1)
        return false;
    const bool complete = left == 0;

    // The symbols in canonical order: by length, then by symbol.
    unsigned start[MaxCodeLength + 2] = {};
    for (unsigned length = 1; length <= MaxCodeLength; ++length)
        start[length + 1] = start[length] + perLength[length];
    uint16_t sorted[FixedLiteralCodes];
    {
        unsigned next[MaxCodeLength + 1];
        std::memcpy(next, start, sizeof next);
        for (unsigned symbol = 0; symbol < count; ++symbol)
            if (lengths[symbol])
                sorted[next[lengths[symbol]]++] = uint16_t(symbol);
    }

    // The root table grows by doubling: after length L its first 2^L entries hold every code
    // of at most L bits at each position whose low L bits are the code, so copying them up
    // repeats them for the next bit, and the codes of L + 1 bits fill their own positions.
    table.rootBits = rootBits;
    const uint32_t rootMask = (1u << rootBits) - 1;
    uint32_t* const entries = table.entries;
    entries[0] = entry(KindMissing, rootBits, 0, 0);
    uint32_t code = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= rootBits; ++length) {
        std::memcpy(entries + (1u << (length - 1)), entries, sizeof(uint32_t) << (length - 1));
        for (unsigned k = 0; k < perLength[length]; ++k, ++code)
            entries[reverseBits(code, length)] = symbolEntry(sorted[index++]) | length;
        code <<= 1;
    }

    // Longer codes go to a sub-table per root prefix, sized for the longest code under it.
    uint32_t reversed[FixedLiteralCodes];
    const unsigned firstLong = index;
    for (unsigned length = rootBits + 1; length <= MaxCodeLength; ++length) {
        for (unsigned k = 0; k < perLength[length]; ++k, ++code) {
            const unsigned symbol = sorted[index++];
            reversed[symbol] = reverseBits(code, length);
            // Codes come longest last, so this leaves the longest length under the prefix.
            entries[reversed[symbol] & rootMask] = entry(KindMissing, 0, length - rootBits, 0);
        }
        code <<= 1;
    }
    uint32_t offset = 1u << rootBits;
    for (unsigned i = firstLong; i < index; ++i) {
        uint32_t& e = entries[reversed[sorted[i]] & rootMask];
        if (entryKind(e) == KindSubTable)
            continue;
        const unsigned bits = entryExtra(e);
        const uint32_t size = 1u << bits;
        if (offset + size > Capacity)
            return false;
        e = entry(KindSubTable, rootBits, bits, offset);
        if (!complete) {
            for (uint32_t j = 0; j < size; ++j)
                entries[offset + j] = entry(KindMissing, rootBits + bits, 0, 0);
        }
        offset += size;
    }
    for (unsigned i = firstLong; i < index; ++i) {
        const unsigned symbol = sorted[i];
        const unsigned length = lengths[symbol];
        const uint32_t r = reversed[symbol];
        const uint32_t sub = entries[r & rootMask];
        uint32_t* subTable = entries + entryValue(sub);
        const uint32_t size = 1u << entryExtra(sub);
        const uint32_t e = symbolEntry(symbol) | length;
        for (uint32_t j = r >> rootBits; j < size; j += 1u << (length - rootBits))
            subTable[j] = e;
    }
    return true;
}

struct FixedTables {
    LiteralTable literals;
    DistanceTable distances;

    FixedTables() {
        uint8_t lengths[FixedLiteralCodes];
        for (unsigned symbol = 0; symbol < FixedLiteralCodes; ++symbol)
            lengths[symbol] = fixedLiteralLength(symbol);
        buildTable(literals, lengths, FixedLiteralCodes, LiteralRootBits, literalEntry);
        std::memset(lengths, FixedDistanceLength, FixedDistanceCodes);
        buildTable(distances, lengths, FixedDistanceCodes, DistanceRootBits, distanceEntry);
    }
};

const FixedTables& fixedTables() {
    static const FixedTables instance;
    return instance;
}

uint64_t load64(const unsigned char* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, 8);
    return value;
}

uint64_t lowBits(unsigned count) {
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}

} // namespace

struct CodecMMZInflate::State {
    enum Mode { BlockHeader, CodeLengthLengths, CodeLengths, Symbols, Match, Raw, Failed };
    enum Result { Progress, Starved, WindowFull, Invalid };

    explicit State(int form)
        : rawRunForm(form)
        , window(new unsigned char[Window + WindowPadding]) {}

    // Bits: bytes are added whole above `count`; a word-wide refill may leave copies of the
    // following input bytes above `count`, which the next refill puts there again unchanged.
    void refill(ConstByteSpan& input) {
        if (input.length >= 8) {
            bits |= load64(input.data) << count;
            const unsigned take = (63 - count) >> 3;
            input.data += take;
            input.length -= take;
            count += take * 8;
            return;
        }
        while (count <= 56 && input.length) {
            bits |= uint64_t(*input.data++) << count;
            --input.length;
            count += 8;
        }
    }
    // Drops the copies above `count`, before input is consumed another way or the call ends.
    void clean() { bits &= lowBits(count); }
    void consume(unsigned n) {
        bits >>= n;
        count -= n;
    }
    uint64_t total() const { return streamBase + writePos; }

    Result decode(ConstByteSpan& input);
    Result blockHeader(ConstByteSpan& input);
    Result codeLengthLengths(ConstByteSpan& input);
    Result codeLengths(ConstByteSpan& input);
    Result symbols(ConstByteSpan& input);
    Result fastSymbols(ConstByteSpan& input);
    Result match();
    Result raw(ConstByteSpan& input);
    void copyMatch(uint32_t length, uint32_t distance);

    const int rawRunForm;
    Mode mode = BlockHeader;
    uint64_t bits = 0;
    unsigned count = 0;
    std::unique_ptr<unsigned char[]> window;
    uint32_t writePos = 0;
    uint32_t readPos = 0;
    uint64_t streamBase = 0; // stream position of window[0]
    // Dynamic block header.
    unsigned literalCount = 0;
    unsigned distanceCount = 0;
    unsigned codeLengthCount = 0;
    unsigned index = 0;
    uint8_t lengths[LiteralCodes + DistanceCodes];
    uint8_t codeLengthLengthsRead[CodeLengthCodes];
    CodeLengthTable codeLengthTable;
    LiteralTable literalTable;
    DistanceTable distanceTable;
    const LiteralTable* literals = nullptr;
    const DistanceTable* distances = nullptr;
    // A match or raw run cut off by the window's end.
    uint32_t copyLength = 0;
    uint32_t copyDistance = 0;
    uint32_t rawRemaining = 0;
};

CodecMMZInflate::State::Result CodecMMZInflate::State::decode(ConstByteSpan& input) {
    for (;;) {
        Result result;
        switch (mode) {
        case BlockHeader:
            result = blockHeader(input);
            break;
        case CodeLengthLengths:
            result = codeLengthLengths(input);
            break;
        case CodeLengths:
            result = codeLengths(input);
            break;
        case Symbols:
            result = symbols(input);
            break;
        case Match:
            result = match();
            break;
        case Raw:
            result = raw(input);
            break;
        default:
            return Invalid;
        }
        if (result != Progress)
            return result;
    }
}

CodecMMZInflate::State::Result CodecMMZInflate::State::blockHeader(ConstByteSpan& input) {
    refill(input);
    if (count < 2)
        return Starved;
    switch (bits & 3) {
    case BlockAlign: {
        // The bits up to the byte boundary are padding and must be zero.
        const unsigned padding = (count - 2) & 7;
        if ((bits >> 2) & lowBits(padding))
            return Invalid;
        consume(2 + padding);
        return Progress;
    }
    case BlockFixed:
        consume(2);
        literals = &fixedTables().literals;
        distances = &fixedTables().distances;
        mode = Symbols;
        return Progress;
    case BlockDynamic:
        if (count < 16)
            return Starved;
        literalCount = unsigned((bits >> 2) & 31) + 257;
        distanceCount = unsigned((bits >> 7) & 31) + 1;
        codeLengthCount = unsigned((bits >> 12) & 15) + 4;
        if (literalCount > LiteralCodes || distanceCount > DistanceCodes)
            return Invalid;
        consume(16);
        index = 0;
        mode = CodeLengthLengths;
        return Progress;
    default: {
        // Raw run: the whole header must be there before any of it is taken.
        unsigned headerBits;
        uint32_t length;
        if (rawRunForm == 0) {
            const unsigned padding = (count - 2) & 7;
            headerBits = 2 + padding + 16;
            if (count < headerBits)
                return Starved;
            if ((bits >> 2) & lowBits(padding))
                return Invalid;
            length = uint32_t(bits >> (2 + padding)) & 0xFFFF;
        } else {
            if (count < 3)
                return Starved;
            if (((bits >> 2) & 1) == 0) {
                if (count < 8)
                    return Starved;
                const unsigned padding = (count - 8) & 7;
                headerBits = 8 + padding;
                if ((bits >> 8) & lowBits(padding))
                    return Invalid;
                length = uint32_t((bits >> 3) & 31) + 1;
            } else {
                if (count < 4)
                    return Starved;
                const unsigned lengthBytes = ((bits >> 3) & 1) ? 2 : 1;
                const unsigned padding = (count - 4) & 7;
                headerBits = 4 + padding + 8 * lengthBytes;
                if (count < headerBits)
                    return Starved;
                if ((bits >> 4) & lowBits(padding))
                    return Invalid;
                length = uint32_t((bits >> (4 + padding)) & lowBits(8 * lengthBytes)) + 1;
            }
        }
        consume(headerBits);
        clean();
        rawRemaining = length;
        mode = Raw;
        return Progress;
    }
    }
}

CodecMMZInflate::State::Result CodecMMZInflate::State::codeLengthLengths(ConstByteSpan& input) {
    while (index < codeLengthCount) {
        refill(input);
        if (count < 3)
            return Starved;
        codeLengthLengthsRead[CodeLengthOrder[index++]] = uint8_t(bits & 7);
        consume(3);
    }
    for (; index < CodeLengthCodes; ++index)
        codeLengthLengthsRead[CodeLengthOrder[index]] = 0;
    if (!buildTable(codeLengthTable, codeLengthLengthsRead, CodeLengthCodes, CodeLengthRootBits,
                    codeLengthEntry))
        return Invalid;
    index = 0;
    mode = CodeLengths;
    return Progress;
}

CodecMMZInflate::State::Result CodecMMZInflate::State::codeLengths(ConstByteSpan& input) {
    const unsigned total = literalCount + distanceCount;
    while (index < total) {
        refill(input);
        const uint32_t e = codeLengthTable.lookup(bits);
        const unsigned codeBits = entryBits(e);
        if (codeBits > count)
            return Starved;
        if (entryKind(e) != KindLiteral)
            return Invalid;
        const unsigned symbol = entryValue(e);
        if (symbol < 16) {
            lengths[index++] = uint8_t(symbol);
            consume(codeBits);
            continue;
        }
        static constexpr unsigned extraBits[3] = {2, 3, 7};
        static constexpr unsigned minimum[3] = {3, 3, 11};
        const unsigned extra = extraBits[symbol - 16];
        if (codeBits + extra > count)
            return Starved;
        const unsigned repeat = minimum[symbol - 16] + unsigned((bits >> codeBits) & lowBits(extra));
        if (symbol == 16 && index == 0)
            return Invalid; // nothing to repeat
        if (index + repeat > total)
            return Invalid;
        const uint8_t value = symbol == 16 ? lengths[index - 1] : 0;
        std::memset(lengths + index, value, repeat);
        index += repeat;
        consume(codeBits + extra);
    }
    uint8_t literalLengths[LiteralCodes] = {};
    std::memcpy(literalLengths, lengths, literalCount);
    if (literalLengths[EndOfBlock] == 0)
        return Invalid; // a block that cannot end
    if (!buildTable(literalTable, literalLengths, LiteralCodes, LiteralRootBits, literalEntry) ||
        !buildTable(distanceTable, lengths + literalCount, distanceCount, DistanceRootBits, distanceEntry))
        return Invalid;
    literals = &literalTable;
    distances = &distanceTable;
    mode = Symbols;
    return Progress;
}

void CodecMMZInflate::State::copyMatch(uint32_t length, uint32_t distance) {
    unsigned char* const data = window.get();
    unsigned char* out = data + writePos;
    if (distance <= writePos) {
        const unsigned char* from = out - distance;
        if (distance >= 8) {
            // Word copies may write up to 7 bytes past the end: the window has room, and no
            // distance reaches the bytes there.
            for (uint32_t i = 0; i < length; i += 8)
                std::memcpy(out + i, from + i, 8);
        } else if (distance == 1) {
            std::memset(out, from[0], length);
        } else {
            for (uint32_t i = 0; i < length; ++i)
                out[i] = from[i];
        }
    } else {
        // The source starts behind the window's start, at its end.
        uint32_t from = writePos + Window - distance;
        for (uint32_t i = 0; i < length; ++i) {
            out[i] = data[from];
            from = (from + 1) & (Window - 1);
        }
    }
    writePos += length;
}

CodecMMZInflate::State::Result CodecMMZInflate::State::fastSymbols(ConstByteSpan& input) {
    // Plenty of input and room: a word-wide refill covers a whole length and distance, and the
    // state lives in locals (the window's byte stores could alias members).
    const LiteralTable& literalCodes = *literals;
    const DistanceTable& distanceCodes = *distances;
    unsigned char* const data = window.get();
    unsigned char* out = data + writePos;
    unsigned char* const outLimit = data + Window - MaxMatch;
    const unsigned char* in = input.data;
    const unsigned char* const inLimit = input.data + input.length - 8;
    uint64_t b = bits;
    unsigned c = count;
    Result result = Progress;
    while (out <= outLimit && in <= inLimit) {
        b |= load64(in) << c;
        in += (63 - c) >> 3;
        c |= 56;
        uint32_t e = literalCodes.lookup(b);
        if (entryKind(e) == KindLiteral) {
            // Up to three literals of at most 15 bits each per refill.
            b >>= entryBits(e);
            c -= entryBits(e);
            *out++ = uint8_t(entryValue(e));
            e = literalCodes.lookup(b);
            if (entryKind(e) != KindLiteral)
                continue;
            b >>= entryBits(e);
            c -= entryBits(e);
            *out++ = uint8_t(entryValue(e));
            e = literalCodes.lookup(b);
            if (entryKind(e) != KindLiteral)
                continue;
            b >>= entryBits(e);
            c -= entryBits(e);
            *out++ = uint8_t(entryValue(e));
            continue;
        }
        if (entryKind(e) == KindLength) {
            b >>= entryBits(e);
            c -= entryBits(e);
            const uint32_t length = entryValue(e) + uint32_t(b & lowBits(entryExtra(e)));
            b >>= entryExtra(e);
            c -= entryExtra(e);
            const uint32_t d = distanceCodes.lookup(b);
            if (entryKind(d) != KindDistance) {
                result = Invalid;
                break;
            }
            b >>= entryBits(d);
            c -= entryBits(d);
            const uint32_t distance = entryValue(d) + uint32_t(b & lowBits(entryExtra(d)));
            b >>= entryExtra(d);
            c -= entryExtra(d);
            const uint32_t position = uint32_t(out - data);
            if (distance > streamBase + position) {
                result = Invalid; // before the start of the stream
                break;
            }
            if (distance >= 8 && distance <= position) {
                // Word copies may write up to 7 bytes past the end: the window has room, and no
                // distance reaches the bytes there.
                const unsigned char* from = out - distance;
                for (uint32_t i = 0; i < length; i += 8)
                    std::memcpy(out + i, from + i, 8);
                out += length;
            } else {
                writePos = position;
                copyMatch(length, distance);
                out = data + writePos;
            }
            continue;
        }
        if (entryKind(e) == KindEnd) {
            b >>= entryBits(e);
            c -= entryBits(e);
            mode = BlockHeader;
            break;
        }
        result = Invalid;
        break;
    }
    writePos = uint32_t(out - data);
    input.length -= uint32_t(in - input.data);
    input.data = in;
    bits = b;
    count = c;
    return result;
}

CodecMMZInflate::State::Result CodecMMZInflate::State::symbols(ConstByteSpan& input) {
    const LiteralTable& literalCodes = *literals;
    const DistanceTable& distanceCodes = *distances;
    unsigned char* const data = window.get();
    for (;;) {
        if (writePos == Window)
            return WindowFull;
        if (input.length >= 8 && Window - writePos >= MaxMatch) {
            const Result result = fastSymbols(input);
            if (result != Progress || mode != Symbols)
                return result;
            continue;
        }

        // Little input or room: nothing is taken until the whole code is there.
        refill(input);
        const uint32_t e = literalCodes.lookup(bits);
        const unsigned codeBits = entryBits(e);
        if (codeBits > count)
            return Starved;
        switch (entryKind(e)) {
        case KindLiteral:
            consume(codeBits);
            data[writePos++] = uint8_t(entryValue(e));
            continue;
        case KindEnd:
            consume(codeBits);
            mode = BlockHeader;
            return Progress;
        case KindLength: {
            const unsigned lengthBits = codeBits + entryExtra(e);
            if (lengthBits > count)
                return Starved;
            const uint32_t length = entryValue(e) + uint32_t((bits >> codeBits) & lowBits(entryExtra(e)));
            const uint32_t d = distanceCodes.lookup(bits >> lengthBits);
            const unsigned distanceBits = entryBits(d);
            if (lengthBits + distanceBits > count)
                return Starved;
            if (entryKind(d) != KindDistance)
                return Invalid;
            const unsigned allBits = lengthBits + distanceBits + entryExtra(d);
            if (allBits > count)
                return Starved;
            const uint32_t distance =
                entryValue(d) + uint32_t((bits >> (lengthBits + distanceBits)) & lowBits(entryExtra(d)));
            consume(allBits);
            if (distance > total())
                return Invalid;
            const uint32_t now = std::min(length, Window - writePos);
            copyMatch(now, distance);
            if (now < length) {
                copyLength = length - now;
                copyDistance = distance;
                mode = Match;
                return WindowFull;
            }
            continue;
        }
        default:
            return Invalid;
        }
    }
}

CodecMMZInflate::State::Result CodecMMZInflate::State::match() {
    if (writePos == Window)
        return WindowFull;
    const uint32_t now = std::min(copyLength, Window - writePos);
    copyMatch(now, copyDistance);
    copyLength -= now;
    if (copyLength)
        return WindowFull;
    mode = Symbols;
    return Progress;
}

CodecMMZInflate::State::Result CodecMMZInflate::State::raw(ConstByteSpan& input) {
    // After the header the bit buffer holds whole bytes of the run; take them first.
    while (rawRemaining && count >= 8) {
        if (writePos == Window)
            return WindowFull;
        window[writePos++] = uint8_t(bits);
        consume(8);
        --rawRemaining;
    }
    while (rawRemaining) {
        if (writePos == Window)
            return WindowFull;
        const uint32_t take = std::min({rawRemaining, input.length, Window - writePos});
        if (take == 0)
            return Starved;
        clean();
        std::memcpy(window.get() + writePos, input.data, take);
        writePos += take;
        input.data += take;
        input.length -= take;
        rawRemaining -= take;
    }
    mode = BlockHeader;
    return Progress;
}

CodecMMZInflate::CodecMMZInflate(int rawRunForm)
    : m(new State(rawRunForm)) {}

CodecMMZInflate::~CodecMMZInflate() = default;

int CodecMMZInflate::process(ConstByteSpan& input, ByteSpan& output) {
    State& s = *m;
    if (s.mode == State::Failed)
        return 0;
    for (;;) {
        if (s.readPos < s.writePos) {
            const uint32_t take = std::min(s.writePos - s.readPos, output.length);
            std::memcpy(output.data, s.window.get() + s.readPos, take);
            output.data += take;
            output.length -= take;
            s.readPos += take;
            if (s.readPos < s.writePos) {
                s.clean();
                return 1;
            }
        }
        if (output.length == 0) {
            s.clean();
            return 1;
        }
        if (s.writePos == Window) {
            s.streamBase += Window;
            s.writePos = 0;
            s.readPos = 0;
        }
        const State::Result result = s.decode(input);
        if (result == State::Invalid) {
            s.mode = State::Failed;
            return 0;
        }
        if (result == State::Starved && s.readPos == s.writePos) {
            s.clean();
            return 1;
        }
    }
}

} // namespace qen
