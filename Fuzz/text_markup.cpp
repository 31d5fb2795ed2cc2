// Fuzz target for the text markup: arbitrary bytes (invalid UTF-8 included) read by a text
// actor with each of its four parsers, and converted as markdown. The first byte picks the
// parser and the end code; translations refer to each other, environment values to them.
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenMarkdownConverter.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenSystem.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile uint64_t g_sink = 0;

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
    g_sink = g_sink + sum;
    return 0;
}
