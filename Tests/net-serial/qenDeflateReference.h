// A second, deliberately simple Deflate decoder for the link's tests: it reads bit by bit and
// decodes canonical codes by walking code lengths, for both the standard block framing
// (RFC 1951: a final-block bit before each block type) and the link's variant (two-bit types,
// alignment markers, raw runs with a short header). It records where each block lies, so a
// stream can be re-framed from one framing into the other and handed to a stock decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qen::test::deflate {

enum class Framing { Standard, Link };

struct Block {
    unsigned type = 0;      // 0 stored or alignment marker, 1 fixed, 2 dynamic, 3 raw run
    uint64_t headerBit = 0; // where the block's type bits start (after a final-block bit)
    uint64_t endBit = 0;    // the first bit after the block
    bool final = false;
    std::vector<uint8_t> bytes; // a stored block's or raw run's bytes
};

class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& data)
        : m_data(data) {}
    uint64_t position() const { return m_bit; }
    uint64_t remaining() const { return uint64_t(m_data.size()) * 8 - m_bit; }
    bool bits(unsigned count, uint32_t& value) {
        if (remaining() < count)
            return false;
        value = 0;
        for (unsigned i = 0; i < count; ++i, ++m_bit)
            value |= uint32_t((m_data[m_bit / 8] >> (m_bit % 8)) & 1) << i;
        return true;
    }
    void align() { m_bit = (m_bit + 7) / 8 * 8; }
    // Skips to the byte boundary; false when a skipped bit is set.
    bool alignZero() {
        while (m_bit % 8) {
            uint32_t bit;
            if (!bits(1, bit) || bit)
                return false;
        }
        return true;
    }

private:
    const std::vector<uint8_t>& m_data;
    uint64_t m_bit = 0;
};

class BitWriter {
public:
    void put(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++m_bits) {
            if (m_bits % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << (m_bits % 8));
        }
    }
    void align() {
        while (m_bits % 8)
            put(0, 1);
    }
    void putBytes(const std::vector<uint8_t>& data) {
        align();
        bytes.insert(bytes.end(), data.begin(), data.end());
        m_bits += data.size() * 8;
    }
    // Copies the bits [from, to) of a stream.
    void copy(const std::vector<uint8_t>& data, uint64_t from, uint64_t to) {
        for (uint64_t bit = from; bit < to; ++bit)
            put((data[bit / 8] >> (bit % 8)) & 1, 1);
    }
    uint64_t bitCount() const { return m_bits; }

    std::vector<uint8_t> bytes;

private:
    uint64_t m_bits = 0;
};

// A canonical code, decoded one bit at a time (the code's first bit is its most significant).
class Code {
public:
    // False for an over-subscribed set or an incomplete one with more than one code.
    bool build(const std::vector<uint8_t>& lengths) {
        m_count.assign(16, 0);
        m_symbols.clear();
        for (uint8_t length : lengths)
            ++m_count[length];
        m_count[0] = 0;
        int left = 1, used = 0;
        for (int length = 1; length <= 15; ++length) {
            left = left * 2 - m_count[length];
            used += m_count[length];
            if (left < 0)
                return false;
        }
        if (left > 0 && used > 1)
            return false;
        for (int length = 1; length <= 15; ++length)
            for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
                if (lengths[symbol] == length)
                    m_symbols.push_back(int(symbol));
        return true;
    }
    bool decode(BitReader& reader, int& symbol) const {
        int code = 0, first = 0, index = 0;
        for (int length = 1; length <= 15; ++length) {
            uint32_t bit;
            if (!reader.bits(1, bit))
                return false;
            code |= int(bit);
            const int count = m_count[length];
            if (code - first < count) {
                symbol = m_symbols[size_t(index + code - first)];
                return true;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return false;
    }

private:
    std::vector<int> m_count;
    std::vector<int> m_symbols;
};

inline const int lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline const int lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline const int distanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline const int distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes the codes of one Huffman block up to its end-of-block code.
inline bool decodeSymbols(BitReader& reader, const Code& literals, const Code& distances,
                          std::vector<uint8_t>& out, std::string& error) {
    for (;;) {
        int symbol;
        if (!literals.decode(reader, symbol))
            return error = "truncated or missing literal code", false;
        if (symbol < 256) {
            out.push_back(uint8_t(symbol));
            continue;
        }
        if (symbol == 256)
            return true;
        if (symbol > 285)
            return error = "literal/length code 286 or 287", false;
        uint32_t extra;
        if (!reader.bits(unsigned(lengthExtra[symbol - 257]), extra))
            return error = "truncated length", false;
        const int length = lengthBase[symbol - 257] + int(extra);
        int code;
        if (!distances.decode(reader, code))
            return error = "truncated or missing distance code", false;
        if (code > 29)
            return error = "distance code 30 or 31", false;
        if (!reader.bits(unsigned(distanceExtra[code]), extra))
            return error = "truncated distance", false;
        const size_t distance = size_t(distanceBase[code]) + extra;
        if (distance > out.size() || distance > 32768)
            return error = "distance too far back", false;
        for (int i = 0; i < length; ++i)
            out.push_back(out[out.size() - distance]);
    }
}

inline bool dynamicCodes(BitReader& reader, Code& literals, Code& distances, std::string& error) {
    uint32_t hlit, hdist, hclen;
    if (!reader.bits(5, hlit) || !reader.bits(5, hdist) || !reader.bits(4, hclen))
        return error = "truncated header", false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    if (hlit > 286 || hdist > 30)
        return error = "too many codes", false;
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint8_t> codeLengthLengths(19, 0);
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t length;
        if (!reader.bits(3, length))
            return error = "truncated header", false;
        codeLengthLengths[size_t(order[i])] = uint8_t(length);
    }
    Code codeLengths;
    if (!codeLengths.build(codeLengthLengths))
        return error = "bad code-length code", false;
    std::vector<uint8_t> lengths;
    while (lengths.size() < hlit + hdist) {
        int symbol;
        if (!codeLengths.decode(reader, symbol))
            return error = "truncated or missing code-length code", false;
        if (symbol < 16) {
            lengths.push_back(uint8_t(symbol));
            continue;
        }
        uint32_t extra;
        uint8_t value = 0;
        size_t repeat;
        if (symbol == 16) {
            if (lengths.empty())
                return error = "repeat without a length", false;
            value = lengths.back();
            if (!reader.bits(2, extra))
                return error = "truncated header", false;
            repeat = 3 + extra;
        } else if (symbol == 17) {
            if (!reader.bits(3, extra))
                return error = "truncated header", false;
            repeat = 3 + extra;
        } else {
            if (!reader.bits(7, extra))
                return error = "truncated header", false;
            repeat = 11 + extra;
        }
        if (lengths.size() + repeat > hlit + hdist)
            return error = "repeat past the end", false;
        lengths.insert(lengths.end(), repeat, value);
    }
    if (lengths[256] == 0)
        return error = "no end-of-block code", false;
    if (!literals.build(std::vector<uint8_t>(lengths.begin(), lengths.begin() + hlit)) ||
        !distances.build(std::vector<uint8_t>(lengths.begin() + hlit, lengths.end())))
        return error = "bad literal or distance code", false;
    return true;
}

inline void fixedCodes(Code& literals, Code& distances) {
    std::vector<uint8_t> lengths(288);
    for (size_t s = 0; s < 288; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    literals.build(lengths);
    distances.build(std::vector<uint8_t>(32, 5));
}

// Decodes a whole stream, recording its blocks. A link stream is read to its last byte (it must
// end on a block boundary); a standard stream ends after its final block.
inline bool parse(const std::vector<uint8_t>& stream, Framing framing, std::vector<uint8_t>& out,
                  std::vector<Block>& blocks, std::string& error) {
    BitReader reader(stream);
    for (;;) {
        // A link stream never ends; a standard one cut after a sync flush has no final block.
        if (reader.remaining() == 0)
            return true;
        Block block;
        if (framing == Framing::Standard) {
            uint32_t final;
            if (!reader.bits(1, final))
                return error = "truncated stream", false;
            block.final = final != 0;
        }
        block.headerBit = reader.position();
        uint32_t type;
        if (!reader.bits(2, type))
            return error = "truncated block type", false;
        block.type = type;
        if (type == 1 || type == 2) {
            Code literals, distances;
            if (type == 1)
                fixedCodes(literals, distances);
            else if (!dynamicCodes(reader, literals, distances, error))
                return false;
            if (!decodeSymbols(reader, literals, distances, out, error))
                return false;
        } else if (framing == Framing::Standard && type == 0) {
            uint32_t length, complement;
            reader.align();
            if (!reader.bits(16, length) || !reader.bits(16, complement) || (length ^ 0xFFFF) != complement)
                return error = "bad stored block", false;
            for (uint32_t i = 0; i < length; ++i) {
                uint32_t byte;
                if (!reader.bits(8, byte))
                    return error = "truncated stored block", false;
                block.bytes.push_back(uint8_t(byte));
            }
            out.insert(out.end(), block.bytes.begin(), block.bytes.end());
        } else if (type == 0) {
            if (!reader.alignZero())
                return error = "set bit in alignment padding", false;
        } else if (framing == Framing::Link) {
            uint32_t longRun, value;
            uint32_t length;
            if (!reader.bits(1, longRun))
                return error = "truncated raw run", false;
            if (!longRun) {
                if (!reader.bits(5, value))
                    return error = "truncated raw run", false;
                length = value + 1;
                if (!reader.alignZero())
                    return error = "set bit in raw-run padding", false;
            } else {
                uint32_t wide;
                if (!reader.bits(1, wide) || !reader.alignZero() || !reader.bits(wide ? 16 : 8, value))
                    return error = "bad raw-run header", false;
                length = value + 1;
            }
            for (uint32_t i = 0; i < length; ++i) {
                uint32_t byte;
                if (!reader.bits(8, byte))
                    return error = "truncated raw run", false;
                block.bytes.push_back(uint8_t(byte));
            }
            out.insert(out.end(), block.bytes.begin(), block.bytes.end());
        } else {
            return error = "block type 3", false;
        }
        block.endBit = reader.position();
        blocks.push_back(block);
        if (block.final)
            return true;
    }
}

// The link's stream as standard raw Deflate: Huffman blocks keep their bits behind a final-block
// bit of 0, raw runs become stored blocks, alignment markers vanish, and an empty final block
// ends the stream.
inline std::vector<uint8_t> linkToStandard(const std::vector<uint8_t>& stream,
                                           const std::vector<Block>& blocks) {
    BitWriter writer;
    for (const Block& block : blocks) {
        if (block.type == 1 || block.type == 2) {
            writer.put(0, 1);
            writer.copy(stream, block.headerBit, block.endBit);
        } else if (block.type == 3) {
            writer.put(0, 1);
            writer.put(0, 2);
            writer.align();
            const uint32_t length = uint32_t(block.bytes.size());
            writer.put(length, 16);
            writer.put(~length & 0xFFFF, 16);
            writer.putBytes(block.bytes);
        }
    }
    writer.put(1, 1);
    writer.put(1, 2);
    writer.put(0, 7); // end of block in the fixed code
    writer.align();
    return writer.bytes;
}

// Standard raw Deflate in the link's framing: Huffman blocks lose their final-block bit, stored
// blocks become raw runs (an empty one, a sync flush's, an alignment marker). The stream is
// brought to a byte boundary at the end.
inline std::vector<uint8_t> standardToLink(const std::vector<uint8_t>& stream,
                                           const std::vector<Block>& blocks) {
    BitWriter writer;
    for (const Block& block : blocks) {
        if (block.type == 1 || block.type == 2) {
            writer.copy(stream, block.headerBit, block.endBit);
        } else if (block.bytes.empty()) {
            writer.put(0, 2);
            writer.align();
        } else {
            const uint32_t length = uint32_t(block.bytes.size());
            writer.put(3, 2);
            if (length <= 32) {
                writer.put(0, 1);
                writer.put(length - 1, 5);
                writer.align();
            } else {
                writer.put(1, 1);
                writer.put(length > 256 ? 1 : 0, 1);
                writer.align();
                writer.put(length - 1, length > 256 ? 16 : 8);
            }
            writer.putBytes(block.bytes);
        }
    }
    if (writer.bitCount() % 8) {
        writer.put(0, 2);
        writer.align();
    }
    return writer.bytes;
}

} // namespace qen::test::deflate
