// qen::CodecMMZInflate: the link's decompressor for the stream that qen::CodecMMZDeflate writes.
// It decodes into a window of its own and copies out only as many bytes as the caller asks for,
// suspending anywhere in the stream (in a block header, a code, a match or a raw run) and
// resuming there when more input comes.
//
// Besides what the stream format forbids (non-zero padding, over-subscribed or incomplete code
// sets other than a set of at most one code, a repeat with no length before it), it rejects
// what a standard Deflate decoder rejects: distances before the start of the stream, codes
// 286-287 and 30-31, more than 286 literal/length or 30 distance codes, repeats past the end of
// the code lengths and literal/length codes without an end-of-block code.
#pragma once

#include "net-serial/qenCodec.h"

#include <memory>

namespace qen {

class CodecMMZInflate : public CodecIncoming {
    QEN_OBJECT(CodecMMZInflate)

public:
    // rawRunForm as the compressor's (1 on the link).
    explicit CodecMMZInflate(int rawRunForm);
    ~CodecMMZInflate() override;

    int process(ConstByteSpan& input, ByteSpan& output) override;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace qen
