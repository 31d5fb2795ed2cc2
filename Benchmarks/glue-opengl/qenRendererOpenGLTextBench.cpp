// Drawing a stable 40-line text in the generated 16-pixel font through the OpenGL ES back end:
// GL calls per page and visible line once the page buffers exist, the CPU time of a frame (start
// and the text) on llvmpipe, whose vertex stage runs on the calling thread, and the renderer's
// own CPU time with every GL entry point replaced by one that does nothing.
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenTextActor.h"
#include "glue-opengl/qenGLFunctions.h"
#include "qenGLBenchContext.h"
#include "support/qenGLCallCounter.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <type_traits>

namespace {

constexpr int Lines = 40;

// An entry point that does nothing and answers 0.
template <class F>
struct NullEntry;
template <class R, class... A>
struct NullEntry<R (*)(A...)> {
    static R call(A...) {
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

// Replaces every entry of the GL table while it lives.
struct NullGL {
    NullGL()
        : saved(qen::gl) {
#define QEN_NULL_ENTRY(name) qen::gl.name = &NullEntry<decltype(qen::gl.name)>::call;
        QEN_GL_FUNCTIONS(QEN_NULL_ENTRY)
#undef QEN_NULL_ENTRY
    }
    ~NullGL() {
        qen::gl = saved;
    }
    qen::GLFunctions saved;
};

void BM_TextActorDraw40Lines(benchmark::State& state) {
    qen::bench::GLBenchContext gl(state, 480, 800);
    if (!gl.ready())
        return;
    qen::System* system = qen::internal::g_system;
    system->resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
    qen::BitmapFont* font = system->getFont("font-tahoma-16");
    if (!font || font->m_lineHeight == 0) {
        state.SkipWithError("no generated font in the build tree");
        return;
    }
    std::string text;
    for (int i = 0; i < Lines; ++i)
        text += "Line " + std::to_string(i) + " of the report: window level and width{eol}";
    qen::SmartPointer<qen::TextActor> actor(new qen::TextActor());
    actor->setFont(font);
    actor->setParser(qen::TextActor::ParserMarkup);
    actor->setText(text.c_str());
    actor->setBounds(qen::Rect{qen::Float2(8, 8), qen::Float2(472, 792)});
    qen::RendererOpenGL& renderer = *gl.renderer;
    const auto frame = [&] {
        renderer.start();
        actor->onRender(&renderer);
        renderer.flushInternal();
    };
    frame(); // page buffers and textures are made once

    // Calls of one more frame, and of the text draw alone, per page and visible line.
    size_t pageLines = 0;
    for (const qen::TextActor::Line& line : actor->m_lines)
        if (line.visible && line.drawn)
            pageLines += line.pages.size();
    qen::test::GLCallCounter counter;
    frame();
    const double frameCalls = counter.total();
    counter.reset();
    renderer.drawTextActorInternal(actor.get());
    const double textCalls = counter.total();
    counter.reset();

    const bool nullGL = state.range(0) != 0;
    {
        std::optional<NullGL> table;
        if (nullGL)
            table.emplace();
        int frames = 0;
        for (auto _ : state) {
            renderer.start();
            actor->onRender(&renderer);
            // The GL finishes its queue outside the timing now and then.
            if (!nullGL && ++frames % 64 == 0) {
                state.PauseTiming();
                qen::gl.Finish();
                state.ResumeTiming();
            }
        }
    }
    gl.context.readPixels();
    state.counters["page_lines"] = double(pageLines);
    state.counters["gl_calls_per_page_line_frame"] = frameCalls / double(pageLines);
    state.counters["gl_calls_per_page_line_text"] = textCalls / double(pageLines);
}
BENCHMARK(BM_TextActorDraw40Lines)->ArgName("null_gl")->Arg(0)->Arg(1);

} // namespace
