// Shared by the image benchmarks: the system singleton for one run (its worker count set as the
// benchmark asks) and source pictures of reproducible noise.
#pragma once

#include "core/media/qenImage.h"
#include "core/system/qenSystem.h"

#include <cstdint>
#include <random>

namespace qen::bench {

// The system singleton for the length of one benchmark run; 0 workers keeps every processor.
struct ScopedImageSystem {
    explicit ScopedImageSystem(unsigned workers) {
        System::initialize();
        if (workers)
            internal::g_system->logicalProcessorCount = workers;
    }
    ~ScopedImageSystem() { System::deinitialize(); }
    ScopedImageSystem(const ScopedImageSystem&) = delete;
    ScopedImageSystem& operator=(const ScopedImageSystem&) = delete;
};

inline Image noiseImage(FormatID format, IVec2<int> size) {
    Image image(format, size);
    std::mt19937 random(1);
    for (uint32_t i = 0; i < image.m_buffer.length(); ++i)
        image.m_buffer.data()[i] = uint8_t(random());
    return image;
}

// noiseImage with every pixel of an RGBA8 or BGRA8 picture opaque, as photos and camera frames are.
inline Image opaqueNoiseImage(FormatID format, IVec2<int> size) {
    Image image = noiseImage(format, size);
    for (uint32_t i = 3; i < image.m_buffer.length(); i += 4)
        image.m_buffer.data()[i] = 255;
    return image;
}

} // namespace qen::bench
