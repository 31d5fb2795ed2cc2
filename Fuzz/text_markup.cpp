// Fuzz target for the text markup: arbitrary bytes (invalid UTF-8 included) read by a text
// actor with each of its four parsers, and converted as markdown. The first byte picks the
// parser and the end code; translations refer to each other, environment values to them. The
// tokens are then laid out in fixed bounds (wrapping, cursor and alignment also from the first
// byte), drawn through a recording renderer and asked the cursor queries.
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenMarkdownConverter.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenSystem.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile uint64_t g_sink = 0;

// Kept for the process's life.
qen::SmartPointer<qen::test::RecordingRenderer>* g_renderer = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Unknown codes log a line each. QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    qen::System::initialize();
    qen::System* system = qen::internal::g_system;
    // Environment values are not guarded against each other; only the substitution limit stops
    // them, which the unit tests reach. Here they lead into translations that are.
    system->setEnv("a", "{env:b}A{tr:x}");
    system->setEnv("b", "B{tr:y}{env:missing}");
    // Translations are resources "tr-<key>.<language>.txt" of a folder of our own.
    char folder[] = "/tmp/qen-fuzz-markup-XXXXXX";
    if (!mkdtemp(folder) || !system->resourceLocator->addResourceDirectory(folder, 0))
        std::abort();
    const auto translate = [&folder](const char* key, const char* text) {
        const std::string path = std::string(folder) + "/tr-" + key + ".en.txt";
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file)
            std::abort();
        std::fputs(text, file);
        std::fclose(file);
    };
    translate("x", "x{tr:y}{tr:y}{env:b}");
    translate("y", "y{color:gray}{tr:x}{tr-pop:x}");
    translate("z", "{eop}{end_of_text}");

    // Every theme font is the layout tests' font, so "{font:...}" codes switch between real fonts.
    qen::Theme* theme = system->getTheme();
    theme->m_fontSmall = qen::test::makeTestTextFont();
    theme->m_fontMedium = qen::test::makeTestTextFont();
    theme->m_fontMediumLarge = theme->m_fontMedium;
    theme->m_fontLarge = theme->m_fontSmall;
    theme->m_sizeD = 10;
    g_renderer = new qen::SmartPointer<qen::test::RecordingRenderer>(new qen::test::RecordingRenderer());
    (*g_renderer)->start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    qen::SmartPointer<qen::TextActor> actor(new qen::TextActor());
    actor->m_singleLineEnd = (data[0] & 4) == 0;
    actor->setParser(qen::TextActor::Parser(data[0] & 3));
    actor->setText(text.c_str());
    actor->parseToTokens();
    if (actor->m_tokens.empty() || actor->m_tokens.back().kind != qen::TextActor::TokenEndOfText)
        std::abort();
    actor->reorderTokens();

    qen::String markup;
    qen::util::parseMarkdown(markup, text.c_str());
    uint64_t sum = markup.size();
    for (const qen::TextActor::Token& token : actor->m_tokens)
        sum += token.value + uint64_t(token.sourceIndex) + token.rightToLeft;

    // The layout of the tokens just read, in bounds 300 × 200.
    static const qen::TextActor::Align aligns[4] = {qen::TextActor::AlignLeft, qen::TextActor::AlignCenter,
                                                    qen::TextActor::AlignRight,
                                                    qen::TextActor::AlignCursorLeftMargin};
    actor->m_dirty &= ~qen::TextActor::DirtyParse;
    actor->m_dirty |= qen::TextActor::DirtyLayout;
    actor->setBounds(qen::Rect{qen::Float2(10, 20), qen::Float2(310, 220)});
    actor->setWordWrap((data[0] & 8) ? -1 : (data[0] & 16) ? 55 : 0);
    actor->setCursor((data[0] & 32) ? int(size / 2) : -1);
    actor->setHorizontalAlign(aligns[data[0] >> 6]);
    actor->m_scrollLongLines = (data[0] & 64) != 0;
    actor->m_shadow = (data[0] & 128) != 0;
    actor->update();
    const qen::Float2 extent = actor->getActualSize();
    if (!(extent.x >= 0 && extent.y >= 0))
        std::abort();
    for (const qen::TextActor::Line& line : actor->m_lines)
        for (const auto& [sprite, page] : line.pages)
            if (page.vertices.size() % 4 != 0 ||
                (!page.colors.empty() && page.colors.size() != page.vertices.size()))
                std::abort();
    qen::test::RecordingRenderer* renderer = g_renderer->get();
    renderer->draws.clear();
    actor->onRender(renderer);
    for (float x : {0.0f, 15.0f, 160.0f, 400.0f})
        for (float y : {0.0f, 25.0f, 45.0f, 150.0f})
            sum += uint64_t(actor->findCursorPositionInLine(qen::Float2(x, y)) + 1);
    const qen::Rect cursor = actor->getCursorBounds();
    sum += uint64_t(cursor.width() >= 0) + renderer->draws.size();
    g_sink = g_sink + sum;
    return 0;
}
