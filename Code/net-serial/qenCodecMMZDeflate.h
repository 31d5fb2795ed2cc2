// qen::CodecMMZDeflate: the link's compressor. LZ77 with Huffman coding as in Deflate, written
// in the link's own block framing: two-bit block types without a final-block bit, a two-bit
// alignment marker at each flush, and raw runs with a compact header. The stream never ends;
// distances reach back across blocks and flushes. The decompressor is qen::CodecMMZInflate.
//
// The matcher is greedy with one candidate per position over a 32 KiB window. A block closes
// when its symbol buffer fills, when it holds close to 64 KiB of input, or at a flush; it goes
// out with fixed or dynamic codes, whichever is smaller, or as a raw run when neither is smaller
// than its bytes.
#pragma once

#include "net-serial/qenCodec.h"

#include <memory>

namespace qen {

class CodecMMZDeflate : public CodecOutgoing {
    QEN_OBJECT(CodecMMZDeflate)

public:
    // rawRunForm 1 (the link's): runs of up to 32 bytes take a 1-byte header, up to 256 bytes
    // 2 bytes, longer ones 3. Form 0: every run takes a 2-byte length after the alignment.
    explicit CodecMMZDeflate(int rawRunForm);
    ~CodecMMZDeflate() override;

    // Takes the bytes without flushing; whole blocks that become ready are appended to output.
    void process(StreamType type, const unsigned char* bytes, unsigned length) override;
    // Codes everything pending and brings the stream to a byte boundary (an alignment marker,
    // only when the last byte is partly filled).
    void flush() override;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace qen
