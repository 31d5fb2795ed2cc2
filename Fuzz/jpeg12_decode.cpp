// Fuzz target for the 12-bit JPEG cube decoder: the input after its first byte is the stored
// form of a grey cube (coding 406); the first byte picks the destination (a full
// cube, less one byte for odd values, or a single slice), exactly that large so any write past
// it is caught. A refused stream must leave the destination zeroed.
#include "cube_fuzz_support.h"
#include "repo/cubeJPEG/qenJPEG12BitDecoder.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const size_t cube = 32 * 1024 * 2;
    const size_t room = data[0] & 2 ? cube / 32 : cube - (data[0] & 1);
    std::vector<unsigned char> dst(room, 0x5A);
    qen::JPEG12BitDecoder decoder;
    const bool decoded = decoder.uncompressCubeJPEG_Gray12({dst.data(), uint32_t(dst.size())},
                                                           {data + 1, uint32_t(size - 1)}, 4095);
    fuzz::keep(dst.data(), dst.size());
    if (!decoded)
        for (unsigned char byte : dst)
            if (byte != 0)
                __builtin_trap();
    return 0;
}
