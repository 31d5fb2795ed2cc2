// qen::Error: a described reason, readable through what() and getDescription().
#include "net/qenError.h"

namespace qen {

Error::Error(const char* description)
    : m_description(String(description ? description : "")) {}

const char* Error::what() const noexcept {
    return getDescription();
}

const char* Error::getDescription() const {
    return m_description.c_str();
}

} // namespace qen
