// Drawing a stable 40-line text in the generated 16-pixel font through the OpenGL ES back end:
// GL calls per page and visible line once the page buffers exist, and the CPU time of a frame
// (start, the text, flush) on llvmpipe.
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenTextActor.h"
#include "qenGLBenchContext.h"
#include "support/qenGLCallCounter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int Lines = 40;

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

    for (auto _ : state)
        frame();
    gl.context.readPixels();
    state.counters["page_lines"] = double(pageLines);
    state.counters["gl_calls_per_page_line_frame"] = frameCalls / double(pageLines);
    state.counters["gl_calls_per_page_line_text"] = textCalls / double(pageLines);
}
BENCHMARK(BM_TextActorDraw40Lines);

} // namespace
