// Fuzz target for the header reference of JPEG cubes: the input expanded as a stored form into
// destinations of its exact expanded size and one byte less, and compressed as an image, whose
// stored form must expand to the same bytes again.
#include "cube_fuzz_support.h"
#include "repo/cubeJPEG/qenJPEGHeader.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qen::ConstByteSpan src{data, uint32_t(size)};
    std::vector<unsigned char> wide(size + 1024);
    const int expanded = qen::util::decompressJPEGHeader({wide.data(), uint32_t(wide.size())}, src);
    if (expanded >= 0) {
        std::vector<unsigned char> exact(static_cast<size_t>(expanded));
        if (qen::util::decompressJPEGHeader({exact.data(), uint32_t(exact.size())}, src) != expanded)
            __builtin_trap();
        if (expanded > 0) {
            std::vector<unsigned char> tight(size_t(expanded) - 1);
            if (qen::util::decompressJPEGHeader({tight.data(), uint32_t(tight.size())}, src) != -1)
                __builtin_trap();
        }
        fuzz::keep(exact.data(), exact.size());
    }

    std::vector<unsigned char> stored(size + 4);
    const int length = qen::util::compressJPEGHeader({stored.data(), uint32_t(stored.size())}, src);
    if (length < 4)
        __builtin_trap();
    std::vector<unsigned char> image(size);
    if (qen::util::decompressJPEGHeader({image.data(), uint32_t(image.size())},
                                        {stored.data(), uint32_t(length)}) != int(size) ||
        (size && std::vector<unsigned char>(data, data + size) != image))
        __builtin_trap();
    return 0;
}
