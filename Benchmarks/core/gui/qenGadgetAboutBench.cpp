// Cost of the about dialog's layout on a 768 × 1024 screen with a 10 KB markdown body in the
// generated 12 px font: with the body already wrapped at its width, and with the width changing
// by a pixel each time so the whole body is wrapped and measured again.
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <benchmark/benchmark.h>

namespace {

// About 10 KB of the markdown the information screens use: headings, paragraphs, lists.
qen::String markdownBody() {
    qen::String body;
    for (int section = 0; body.size() < 10 * 1024; ++section) {
        body += qen::String::format("# Section %d\n", section);
        body += "This viewer shows **studies** and series of the hospital archive. Images are "
                "loaded in cubes as they are needed, so the first slice appears at once.\n\n";
        body += "- data stays encrypted on the device\n- messages are end-to-end signed\n"
                "- the *archive* is queried on request only\n\n";
    }
    return body;
}

class AboutScene {
public:
    AboutScene() {
        qen::System::initialize();
        qen::System* system = qen::internal::g_system;
        system->resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::Theme* theme = system->getTheme();
        theme->m_fontSmall = system->getFont("font-tahoma-12");
        theme->m_fontMedium = system->getFont("font-tahoma-16");
        theme->m_sizeA = 40;
        theme->m_sizeB = 8;
        theme->m_sizeE = 10;
        theme->m_sizeG = 24;
        about = new qen::GadgetAbout();
        about->m_text->m_text->setParser(qen::TextActor::ParserMarkdown);
        about->m_text->setText(markdownBody().c_str());
        about->m_button1->setContent("Privacy", nullptr);
        about->m_button3->setContent("Close", nullptr);
        layout(768);
    }
    ~AboutScene() {
        about.reset();
        qen::System::deinitialize();
    }
    void layout(float width) {
        about->setBounds({{0, 0}, {width, 1024}});
        // Every level lays itself out again; the text actor re-wraps only when its width changed.
        about->postLayout();
        about->validateLayout();
        about->m_scrollarea->postLayout();
        about->m_scrollarea->validateLayout();
        about->m_text->postLayout();
        about->m_text->validateLayout();
    }

    qen::SmartPointer<qen::GadgetAbout> about;
};

void BM_AboutLayout10KBMarkdownWrapped(benchmark::State& state) {
    AboutScene scene;
    for (auto _ : state) {
        scene.layout(768);
        benchmark::DoNotOptimize(scene.about->m_scrollarea->m_contentHeight);
    }
}
BENCHMARK(BM_AboutLayout10KBMarkdownWrapped)->Unit(benchmark::kMicrosecond);

void BM_AboutLayout10KBMarkdownRewrap(benchmark::State& state) {
    AboutScene scene;
    int i = 0;
    for (auto _ : state) {
        // 0.9 of the width: 691.2 and 690.3, a pixel apart after snapping.
        scene.layout((i++ & 1) ? 768 : 767);
        benchmark::DoNotOptimize(scene.about->m_scrollarea->m_contentHeight);
    }
}
BENCHMARK(BM_AboutLayout10KBMarkdownRewrap)->Unit(benchmark::kMicrosecond);

} // namespace
