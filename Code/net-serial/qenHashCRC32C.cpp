// qen::HashCRC32C: the frame checksum through the process-wide CRC-32C routine.
#include "net-serial/qenHashCRC32C.h"

#include "core/types/qenCRC32C.h"

namespace qen {

void HashCRC32C::process(StreamType, const unsigned char* bytes, unsigned length) {
    update(bytes, length);
}

void HashCRC32C::update(const unsigned char* bytes, unsigned length) {
    if (length == 0)
        return;
    registerValue = util::crc32c(registerValue, bytes, length);
    count += length;
}

} // namespace qen
