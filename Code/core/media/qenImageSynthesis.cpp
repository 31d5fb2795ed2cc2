// qen::Image::synthesize: the moving test picture of the synthetic camera. The camera and the
// light follow the system clock with a period of 2^17 ms; qen::MiniRaytracer traces the scene.
// Compiled with -ffp-contract=off, like the tracer, so the frames are the same on every build.
#include "core/media/qenImage.h"
#include "core/media/qenMiniRaytracer.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <cmath>

namespace qen {

// The word "hello": 'h' in the first letter's colour (columns 0 to 7), one group per stroke,
// groups 0 to 5 (h, e) in the first cluster and 6 to 10 (l, l, o) in the second.
const char* const lines[7] = {
    " x           x  x        ", " x           x  x        ", " x      xx   x  x    ee  ",
    " xxxr  x  x  x  x   x  x ", " x   x xxxx  x  x   x  x ", " x   x x     x  x   x  x ",
    " x   x  sxx  x  x    xx  ",
};
const char* const groupsMap[7] = {
    " 0           6  7        ", " 0           6  7        ", " 0      33   6  7    aa  ",
    " 0111  3  3  6  7   8  9 ", " 0   2 4444  6  7   8  9 ", " 0   2 5     6  7   8  9 ",
    " 0   2  555  6  7    aa  ",
};

namespace {
constexpr int RenderWidth = 194;
constexpr int RenderHeight = 110;

MiniRaytracer::Vec normalised(const MiniRaytracer::Vec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// Camera and light at time t (ms), as floats computed in a fixed order.
void placeCamera(MiniRaytracer& tracer, uint32_t t) {
    const float phase = float(t % 131072u) * (1.0f / 131072.0f);
    const float theta = float(double(phase) * 6.283185307179586);
    const float s1 = std::sin(theta);
    const float s3 = std::sin(-3.0f * theta);
    const float s4 = std::sin(4.0f * theta);
    const float c4 = std::cos(4.0f * theta);
    const float s5 = std::sin(5.0f * theta);
    const float q = std::sqrt(0.5f * s1 + 0.5f);
    const float a = 18.0f * s3;
    tracer.m_light = {20.0f * s4, -7.0f * c4, 3.0f * s5 + 5.0f};
    tracer.m_eye = {a, -12.0f * q + 7.1f * (q - 1.0f), 11.0f * s1 + 14.0f};
    const MiniRaytracer::Vec look{(20.0f * s4 + float(double(a) * 0.8333333333333334)) * 0.5f - a,
                                  -3.5f * c4 - tracer.m_eye.y, -11.0f - 11.0f * s1 + 1.5f * s5};
    const MiniRaytracer::Vec v = normalised(look);
    tracer.m_view = v;
    // Whole pixels of the render height per 256: the field of view.
    const float k = float(double(256 / RenderHeight) * 0.0025);
    const float flat = std::sqrt(v.x * v.x + v.y * v.y);
    tracer.m_stepX = {k * -v.y / flat, k * v.x / flat, 0.0f};
    const MiniRaytracer::Vec up = normalised({-v.x * v.z, -v.y * v.z, v.x * v.x + v.y * v.y});
    tracer.m_stepY = {k * up.x, k * up.y, k * up.z};
}
} // namespace

unsigned Image::synthesize() {
    System* system = internal::g_system;
    if (!system) {
        QEN_LOG_ERROR << "Image::synthesize: no qen::System, no picture";
        return 0;
    }
    MiniRaytracer tracer;
    tracer.prepareScene();
    placeCamera(tracer, system->getTime());
    tracer.m_halfWidth = RenderWidth / 2;
    tracer.m_halfHeight = RenderHeight / 2;

    // The render and the edge samples stay inside the tracer; only the doubled picture is
    // written here, so this image's buffer serves again when it is large enough.
    tracer.m_renderImage.initialize(209, {RenderWidth, RenderHeight});
    tracer.m_target = &tracer.m_renderImage;
    tracer.m_mode = 0;
    if (!tracer.execute())
        return 0;

    tracer.m_cornerImage.initialize(209, {RenderWidth - 1, RenderHeight - 1});
    tracer.m_target = &tracer.m_cornerImage;
    tracer.m_mode = 1;
    if (!tracer.execute())
        return 0;

    initialize(209, {2 * RenderWidth - 4, 2 * RenderHeight - 4});
    tracer.m_target = this;
    tracer.m_mode = 3;
    if (!tracer.execute())
        return 0;
    return tracer.m_rayCount.load();
}

} // namespace qen
