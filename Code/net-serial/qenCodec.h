// The link's codec interfaces: qen::CodecOutgoing (a compressor fed as a byte consumer, its
// compressed bytes collected in `output`), qen::CodecIncoming (a decompressor between byte
// views), and qen::Codec, which makes the link's own Deflate variant (qenCodecMMZDeflate.h,
// qenCodecMMZInflate.h).
#pragma once

#include "core/types/qenBuffer.h"
#include "core/types/qenByteSpan.h"
#include "core/types/qenObject.h"
#include "core/types/qenPacket.h"

namespace qen {

class CodecOutgoing : public Object, public ByteConsumer {
    QEN_OBJECT(CodecOutgoing)

public:
    // Codes everything fed so far and brings the output to a byte boundary, so the receiver
    // can decode it from the output alone.
    virtual void flush() = 0;
    // Does nothing here; a codec may trade ratio for speed.
    virtual void setFastMode(bool fast);

    // The compressed bytes produced and not yet taken. The owner takes them by swapping buffers
    // and may leave any buffer, empty, in its place.
    Buffer output;
};

class CodecIncoming : public Object {
    QEN_OBJECT(CodecIncoming)

public:
    // Moves decoded bytes into `output` and consumes `input`, advancing both views. Returns 1
    // when `output` is full or all of `input` is consumed, 0 when the stream is invalid (the
    // codec is then not used again). Never writes beyond `output`.
    virtual int process(ConstByteSpan& input, ByteSpan& output) = 0;
};

struct Codec {
    // The link's compressor and decompressor, reference count 0. The raw-run form is 1 on the
    // link (short run headers); 0 gives runs with a plain 2-byte length.
    static CodecOutgoing* createModifiedMiniZDeflate(int rawRunForm);
    static CodecIncoming* createModifiedMiniZInflate(int rawRunForm);
};

} // namespace qen
