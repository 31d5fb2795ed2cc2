// Shared by the OpenGL benchmarks: the System, a hidden window's GL context on llvmpipe drawing
// into a target of a given size, and an OpenGL ES renderer, for the length of one benchmark run.
#pragma once

#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "support/qenGLTestContext.h"

#include <benchmark/benchmark.h>

#include <string>

namespace qen::bench {

struct GLBenchContext {
    GLBenchContext(benchmark::State& state, int width, int height) {
        System::initialize();
        std::string why;
        if (!context.open(why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        context.setTarget(width, height);
        renderer = new RendererOpenGL();
    }
    // The renderer and every sprite texture go while the context is current.
    ~GLBenchContext() {
        renderer = nullptr;
        if (internal::g_system)
            internal::g_system->signalFreeCaches.send();
        context.close();
        System::deinitialize();
    }
    GLBenchContext(const GLBenchContext&) = delete;
    GLBenchContext& operator=(const GLBenchContext&) = delete;

    bool ready() const { return bool(renderer); }

    test::GLTestContext context;
    SmartPointer<RendererOpenGL> renderer;
};

} // namespace qen::bench
