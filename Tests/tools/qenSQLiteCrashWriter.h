// The records of the crash writer (qenSQLiteCrashWriter.cpp), shared with the tests that check
// what survives its kills: key INT(n) holds valueFor(n).
#pragma once

#include "core/types/qenItem.h"

#include <cstdint>
#include <string>

namespace qen::test {

inline Item crashWriterKey(int64_t n) {
    Item key;
    key.addInteger(n);
    return key;
}

// Long enough now and then to span pages.
inline Item crashWriterValue(int64_t n) {
    Item value;
    value.addString(std::string(size_t(n % 997), char('a' + n % 26)).c_str());
    value.addInteger(n);
    return value;
}

} // namespace qen::test
