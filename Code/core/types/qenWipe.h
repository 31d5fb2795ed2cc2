// qen::wipeString: overwrites a text's whole storage before it is released, so secrets (a
// password typed into a field, a PIN) do not linger in freed memory.
//
// Tests watch the storage just before its release through the observer below; it sees the
// bytes after the overwrite, so a wipe that stopped working shows there.
#pragma once

#include "core/types/qenString.h"

#include <cstddef>

namespace qen {

// Zeroes every byte of the text's storage (its whole capacity) and empties it; the storage
// stays allocated, so the next assignment either reuses it or frees zeroed memory.
void wipeString(String& text);

namespace internal {
// Called by wipeString with the storage after the overwrite; null (the default) for none.
using WipeObserver = void (*)(const char* storage, size_t capacity);
void setWipeObserver(WipeObserver observer);
} // namespace internal

} // namespace qen
