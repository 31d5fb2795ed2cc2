// Fuzz target for the software renderer's textured copy: a texture of any of the nine source
// formats, 208 or 0, of 0 to 64 texels a side, copied with arbitrary rectangles (NaN, infinities,
// huge values), orientations -2 to 10 and any tint onto a 32 × 32 target of each format. Texture
// and target lie in buffers of exactly their size, so a read or write beyond either reaches
// AddressSanitizer.
//
// Input: byte 0 the target (low nibble) and the execution mode (bits 4-5), byte 1 the source
// format, bytes 2-3 the texture's width and height, byte 4 the orientation, then 16 bytes of
// tint, 16 of destination and 16 of source rectangle (floats), then the texels.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/rendering/qenTextureSoftware.h"
#include "core/system/qenSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct CopyFuzzFormat {
    qen::FormatID format;
    int pixelBytes;
};
const CopyFuzzFormat CopyFuzzTargets[] = {
    {201, 1}, {205, 1}, {202, 2}, {203, 3}, {206, 2}, {204, 4}, {207, 2}, {209, 4}, {210, 3},
};
const CopyFuzzFormat CopyFuzzSources[] = {
    {201, 1}, {102, 1}, {205, 1}, {202, 2}, {122, 2}, {203, 3}, {206, 2},
    {204, 4}, {207, 2}, {209, 4}, {210, 3}, {208, 2}, {0, 1},
};
constexpr int Side = 32;

float readFloat(const uint8_t* data) {
    float value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Unsupported formats and orientations log a line each.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    qen::System::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t Header = 5 + 16 + 16 + 16;
    if (size < Header)
        return 0;
    const CopyFuzzFormat& target = CopyFuzzTargets[(data[0] & 15) % 9];
    const int mode = data[0] >> 4 & 3;
    const CopyFuzzFormat& source = CopyFuzzSources[data[1] % 13];
    const int width = data[2] % 65;
    const int height = data[3] % 65;
    const int orientation = int(data[4] % 13) - 2;
    const qen::Float4 tint(readFloat(data + 5), readFloat(data + 9), readFloat(data + 13), readFloat(data + 17));
    const qen::Rect dst{{readFloat(data + 21), readFloat(data + 25)}, {readFloat(data + 29), readFloat(data + 33)}};
    const qen::Rect src{{readFloat(data + 37), readFloat(data + 41)}, {readFloat(data + 45), readFloat(data + 49)}};

    // The texels: exactly width × height × bytes, from the input and then a pattern.
    std::vector<unsigned char> texels(size_t(width) * size_t(height) * size_t(source.pixelBytes));
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = Header + i < size ? data[Header + i] : static_cast<unsigned char>(i * 29 + 7);
    qen::Image image;
    if (source.format != 0)
        image.update(source.format, qen::IVec2<int>(width, height), texels.empty() ? nullptr : texels.data());

    std::vector<unsigned char> pixels(size_t(Side) * Side * size_t(target.pixelBytes), 0x3C);
    qen::SmartPointer<qen::Image> targetImage(new qen::Image());
    targetImage->update(target.format, qen::IVec2<int>(Side, Side), pixels.data());

    qen::RendererSoftware renderer;
    qen::SmartPointer<qen::TextureSoftware> texture(
        static_cast<qen::TextureSoftware*>(renderer.createTextureInternal()));
    if (source.format != 0)
        texture->uploadData(image);
    renderer.setRenderTarget(targetImage.get());
    qen::RenderBackendBase* backend = renderer.getBackend();
    if (!backend)
        std::abort();
    backend->setSerial(mode == 1);
    backend->setSingleTask(mode == 2);
    renderer.start();
    renderer.pushColor(tint);
    renderer.drawTextureInternal(texture.get(), dst, src, orientation);
    // Released before the rows have run: they hold the pixels themselves.
    if (mode == 3)
        texture = nullptr;
    renderer.stop();
    return 0;
}
