// The client's setting of glibc's allocator, made once by the program's entry before anything
// allocates much (and by the PNG benchmark, which reports decoding with and without it). No
// library of the client changes the process's allocator on its own.
//
// Decoding a large picture allocates and frees three blocks of about its size (LodePNG's joined
// compressed data, scanlines and unfiltered pixels). With glibc's defaults each such block is
// mapped afresh and the heap's top is handed back after every decode, so all its pages fault in
// again on the next picture: the faults cost more than the decoding. Serving blocks up to the
// mapping limit (32 MiB) from the heap and keeping up to 256 MiB of free heap top makes a 2048 x
// 2048 RGBA decode about 4 times and a 16-bit grey one about 10 times faster (Benchmarks/core/
// media/qenImageLoadBench.cpp reports both). The price is resident memory that freed blocks keep:
// the client's peak with a 512 x 512 x 64 series open and scrolled through was 218.6 MB against
// 217.2 MB with glibc's defaults; a burst of large pictures may keep up to 256 MiB more.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qen {

inline void keepLargeBlocksInTheHeap() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

} // namespace qen
