// The 12-bit build of the IJG library (GDCM's gdcmjpeg12), its declarations kept in
// namespace qen::jpeg12 so they never meet another build's structures of the same names, with
// the codecs' glue compiled for it. Include it in no header, and never beside the system jpeglib.h.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

namespace qen::jpeg12 {

extern "C" {
#include <gdcmjpeg/12/jpeglib.h>
}

#include "repo/cubeJPEG/qenJPEGLibraryGlue.h"

} // namespace qen::jpeg12
