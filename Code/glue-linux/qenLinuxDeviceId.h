// The device identifier of a Linux installation: a random UUID made once and kept in the
// application directory, so the server recognises the device across runs. It is never derived
// from the machine id, which other programs can read and which identifies the machine to them.
#pragma once

#include "core/types/qenString.h"

#include <string_view>

namespace qen {

// The name of the file, inside the application directory, that holds the identifier.
inline constexpr const char* DeviceIdFileName = "device-id";

// The UUID kept in the directory's identifier file; when the file is missing or does not hold
// a UUID, a new random one (version 4, from getrandom) is written to it with mode 0600 first.
// Empty, with an error line, when no identifier can be read or kept. Temporary files an earlier
// run left beside the identifier ("device-id.<pid>.tmp" of a process that is gone) are removed.
String loadOrCreateDeviceId(const char* directory);

// True for the canonical lower-case text form of a UUID ("8-4-4-4-12" hexadecimal digits).
bool isDeviceIdText(std::string_view text);

} // namespace qen
