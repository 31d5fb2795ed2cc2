// CharLS, the JPEG-LS peer of the lossless cube benchmarks.
#include "qenCubeCodecPeers.h"

#include <charls/charls.h>

namespace qen::bench {

size_t charlsEncode(Bytes& dst, const Bytes& cube, int bitsPerSample) {
    try {
        charls::jpegls_encoder encoder;
        // A row is 32 samples of 2 bytes, so 65536 bytes give 65536 / 64 = 1024 rows of one
        // component.
        encoder.frame_info({32, uint32_t(cube.size() / 64), int32_t(bitsPerSample), 1});
        encoder.destination(dst.data(), dst.size());
        return encoder.encode(cube.data(), cube.size());
    } catch (const charls::jpegls_error&) {
        return 0;
    }
}

bool charlsDecode(Bytes& cube, const Bytes& coded) {
    try {
        // The true makes the constructor read the header, which decode needs; a malformed stream
        // throws and ends as false.
        charls::jpegls_decoder decoder(coded.data(), coded.size(), true);
        decoder.decode(cube.data(), cube.size());
        return true;
    } catch (const charls::jpegls_error&) {
        return false;
    }
}

} // namespace qen::bench
