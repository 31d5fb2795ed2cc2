// The program's screenshot file: a frame of the window as an 8-bit RGB PNG. The frame may show
// patient data, so the file is made private and never written through a link planted at its path.
#pragma once

#include "core/types/qenString.h"

namespace qen {

// Writes `rgb` (width × height pixels, 3 bytes each, top row first) to `path` as an 8-bit RGB
// PNG: encoded in memory, written to a new temporary file in the target's folder (mode 0600,
// created exclusively, never an existing file), synced, then renamed over `path`. A symbolic link
// at `path` is replaced, never followed; an existing file there is replaced whole or not at all.
// False with the reason in `reason` (the system's error text, or why the picture could not be
// encoded); no temporary file is left.
bool writeLinuxScreenshot(const char* path, const unsigned char* rgb, int width, int height, String& reason);

} // namespace qen
