// qen::GUID's text form and qen::GUIDDomain's composition of new GUIDs.
#include "core/types/qenGUID.h"

#include <ostream>

namespace qen {

char* GUID::writeText(char* output) const {
    return util::encodeBase16(output, m_bytes, Size);
}

String GUID::toString() const {
    String text(TextLength, '\0');
    writeText(text.data());
    return text;
}

std::ostream& operator<<(std::ostream& stream, const GUID& guid) {
    char text[GUID::TextLength];
    guid.writeText(text);
    return stream.write(text, GUID::TextLength);
}

GUID GUIDDomain::createGUID(uint64_t number) const {
    GUID result = base;
    if (bitPosition < 0 || bitPosition >= int32_t(8 * GUID::Size))
        return result;
    const unsigned word = unsigned(bitPosition) / 64;
    const unsigned shift = unsigned(bitPosition) % 64;
    result.setWord(word, result.getWord(word) | number << shift);
    // The bits pushed past the top of this word continue in the next one, unless it is the last.
    if (shift != 0 && word + 1 < GUID::WordCount)
        result.setWord(word + 1, result.getWord(word + 1) | number >> (64 - shift));
    return result;
}

} // namespace qen
