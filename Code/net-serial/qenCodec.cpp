// The link's codec interfaces and the factory of its Deflate variant.
#include "net-serial/qenCodec.h"

#include "net-serial/qenCodecMMZDeflate.h"
#include "net-serial/qenCodecMMZInflate.h"

namespace qen {

void CodecOutgoing::setFastMode(bool) {}

CodecOutgoing* Codec::createModifiedMiniZDeflate(int rawRunForm) {
    return new CodecMMZDeflate(rawRunForm);
}

CodecIncoming* Codec::createModifiedMiniZInflate(int rawRunForm) {
    return new CodecMMZInflate(rawRunForm);
}

} // namespace qen
