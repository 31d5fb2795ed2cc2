// Fuzz target for the software renderer's filled polygon: up to 1000 arbitrary float points (NaN,
// infinities and huge values included), an arbitrary tint and clip, onto a 64 × 64 target of each
// of the nine formats held in a buffer of exactly its size, so that a write beyond the image
// reaches AddressSanitizer. Every pixel outside the clip must keep its byte. A walk that does not
// stay bounded shows as a timeout.
//
// Input: byte 0 picks the format (low nibble) and the execution mode (bits 4-5); 16 bytes of
// tint (four floats), 16 bytes of clip (four int32), then the points as float pairs.
#include "core/media/qenImage.h"
#include "core/rendering/qenRenderBackend.h"
#include "core/rendering/qenRendererSoftware.h"
#include "core/system/qenSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct PolygonFuzzTarget {
    qen::FormatID format;
    int pixelBytes;
};
const PolygonFuzzTarget PolygonFuzzTargets[] = {
    {201, 1}, {205, 1}, {202, 2}, {203, 3}, {206, 2}, {204, 4}, {207, 2}, {209, 4}, {210, 3},
};
constexpr int Side = 64;
constexpr size_t MaxPoints = 1000;

template <class T>
T readValue(const uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::System::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t Header = 1 + 16 + 16;
    if (size < Header)
        return 0;
    const PolygonFuzzTarget& target = PolygonFuzzTargets[(data[0] & 15) % 9];
    const int mode = data[0] >> 4 & 3;
    const qen::Float4 tint(readValue<float>(data + 1), readValue<float>(data + 5), readValue<float>(data + 9),
                           readValue<float>(data + 13));
    const qen::IVec4<int> clip(readValue<int32_t>(data + 17), readValue<int32_t>(data + 21),
                               readValue<int32_t>(data + 25), readValue<int32_t>(data + 29));
    std::vector<qen::Float2> points;
    for (size_t at = Header; at + 8 <= size && points.size() < MaxPoints; at += 8)
        points.push_back(qen::Float2(readValue<float>(data + at), readValue<float>(data + at + 4)));

    // Exactly the image's bytes, in a pattern.
    const size_t bytes = size_t(Side) * Side * size_t(target.pixelBytes);
    std::vector<unsigned char> memory(bytes);
    for (size_t i = 0; i < bytes; ++i)
        memory[i] = static_cast<unsigned char>(i * 37 + 11);
    const std::vector<unsigned char> before = memory;
    qen::SmartPointer<qen::Image> image(new qen::Image());
    image->update(target.format, qen::IVec2<int>(Side, Side), memory.data());

    qen::RendererSoftware renderer;
    renderer.setRenderTarget(image.get());
    qen::RenderBackendBase* backend = renderer.getBackend();
    if (!backend)
        std::abort();
    backend->setSerial(mode == 1);
    backend->setSingleTask(mode == 2);
    renderer.start();
    renderer.pushClip(clip);
    const qen::IVec4<int> used = renderer.getClip();
    renderer.pushColor(tint);
    renderer.drawFilledPolygonInternal(int(points.size()), points.data());
    renderer.stop();

    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            if (x >= used.x && x < used.z && y >= used.y && y < used.w)
                continue;
            const size_t at = (size_t(y) * Side + size_t(x)) * size_t(target.pixelBytes);
            if (std::memcmp(memory.data() + at, before.data() + at, size_t(target.pixelBytes)) != 0) {
                std::fprintf(stderr, "pixel (%d, %d) outside the clip changed\n", x, y);
                std::abort();
            }
        }
    return 0;
}
