// qen::TextActor: reading the text into tokens (plain text, the brace-code markup, markdown
// through qenMarkdownConverter.h), the codes themselves, and the right-to-left marking of the
// tokens. Other subsystems write these codes into their strings, so their names and their
// whitespace rules are fixed.
#include "core/rendering/qenTextActor.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenMarkdownConverter.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/nanaUnicodeBidi.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace qen {

namespace {

// Translated and environment texts read in place of codes in one parse; beyond this, texts
// that pull each other in cannot grow a parse without bound.
constexpr size_t MaxSubstitutedBytes = 64 * 1024;

constexpr uint32_t PackedWhite = 0xFFFFFFFFu;

bool isContent(int32_t kind) {
    switch (kind) {
    case TextActor::TokenGlyph:
    case TextActor::TokenSpace:
    case TextActor::TokenEndOfLine:
    case TextActor::TokenEndOfParagraph:
    case TextActor::TokenTab:
    case TextActor::TokenSpacer:
        return true;
    default:
        return false;
    }
}

bool isWhitespace(int32_t kind) {
    return kind == TextActor::TokenSpace || kind == TextActor::TokenTab || kind == TextActor::TokenSpacer;
}

bool isLineEnd(int32_t kind) {
    return kind == TextActor::TokenEndOfLine || kind == TextActor::TokenEndOfParagraph;
}

uint8_t channelByte(float value) {
    return uint8_t(int(value < 0.0f ? value * 255.0f - 0.5f : value * 255.0f + 0.5f));
}

// Red in the low byte: the bytes lie in memory as red, green, blue, alpha.
uint32_t pack(const uint8_t bytes[4]) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint32_t pack(const Float4& color) {
    const uint8_t bytes[4] = {channelByte(color.x), channelByte(color.y), channelByte(color.z),
                              channelByte(color.w)};
    return pack(bytes);
}

// A colour by name, or by six or eight hexadecimal digits; anything else is opaque white.
uint32_t getColorFromString(std::string_view name) {
    if (name == "white")
        return PackedWhite;
    if (name == "black")
        return pack(ColorPreset::Black);
    if (name == "gray")
        return pack(ColorPreset::Gray);
    if (name == "white-red")
        return pack(ColorPreset::WhiteRed);
    if (name == "primary")
        return pack(ColorPreset::Primary);
    if (name == "dark-primary")
        return pack(ColorPreset::DarkPrimary);
    if (name == "secondary")
        return pack(ColorPreset::Secondary);
    if (name == "main")
        return pack(ColorPreset::BrightGray);
    uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Pairs are decoded until the first one that is not hexadecimal; the rest stays white.
    if (name.size() == 6 || name.size() == 8)
        util::decodeBase16(bytes, name.data(), name.size() / 2);
    return pack(bytes);
}

// The text the parse reads: the actor's text, with substituted texts read in place of their
// codes. Each substitution goes on top and is read before the rest of the text beneath it.
class SourceStack {
public:
    explicit SourceStack(const String& text) { m_sources.push_back({&text, text.begin()}); }

    // The next code point, 0 at the end of everything (or at a zero byte of a text).
    int32_t next() {
        while (!m_sources.empty()) {
            Source& top = m_sources.back();
            if (top.at != top.text->end())
                return top.text->utf8_parse(top.at);
            m_sources.pop_back();
        }
        return 0;
    }

    void push(String&& text) {
        // A text that is read to its end needs no place beneath the new one.
        if (m_sources.back().at == m_sources.back().text->end())
            m_sources.pop_back();
        m_owned.push_back(std::move(text));
        m_sources.push_back({&m_owned.back(), m_owned.back().begin()});
    }

private:
    struct Source {
        const String* text;
        String::const_iterator at;
    };
    Vector<Source> m_sources;
    Deque<String> m_owned; // stable addresses for the sources that read them
};

} // namespace

void TextActor::syncContentTokens() {
    if (m_contentTokensFor == m_tokens.size())
        return;
    m_contentTokens.clear();
    for (size_t i = 0; i < m_tokens.size(); ++i)
        if (isContent(m_tokens[i].kind))
            m_contentTokens.push_back(uint32_t(i));
    m_contentTokensFor = m_tokens.size();
}

void TextActor::appendToken(int32_t kind, uint32_t value, Object* object) {
    syncContentTokens();
    if (isContent(kind))
        m_contentTokens.push_back(uint32_t(m_tokens.size()));
    Token& token = m_tokens.emplace_back();
    token.object = object;
    token.value = value;
    token.sourceIndex = m_parsePosition;
    token.kind = kind;
    m_contentTokensFor = m_tokens.size();
}

const TextActor::Token* TextActor::lastContentToken() {
    syncContentTokens();
    return m_contentTokens.empty() ? nullptr : &m_tokens[m_contentTokens.back()];
}

void TextActor::removeTrailingWhitespace() {
    if (m_parser == ParserPlainLines)
        return;
    syncContentTokens();
    // Behind the last glyph or line end there are only whitespace and codes; the codes stay.
    size_t first = m_tokens.size();
    while (!m_contentTokens.empty() && isWhitespace(m_tokens[m_contentTokens.back()].kind)) {
        first = m_contentTokens.back();
        m_contentTokens.pop_back();
    }
    if (first == m_tokens.size())
        return;
    m_tokens.erase(std::remove_if(m_tokens.begin() + ptrdiff_t(first), m_tokens.end(),
                                  [](const Token& token) { return isWhitespace(token.kind); }),
                   m_tokens.end());
    m_contentTokensFor = m_tokens.size();
}

void TextActor::appendSpace() {
    if (m_parser != ParserPlainLines) {
        // No space at the start of the text or of a line, and runs of spaces collapse.
        const Token* last = lastContentToken();
        if (!last || isLineEnd(last->kind) || m_tokens.back().kind == TokenSpace)
            return;
    }
    appendToken(TokenSpace, ' ');
}

void TextActor::substitute(String* replacement, String&& text) {
    if (m_substitutedBytes + text.size() > MaxSubstitutedBytes) {
        if (!m_substitutionWarned)
            QEN_LOG_WARNING << "text substitution limit of " << MaxSubstitutedBytes
                            << " bytes reached, further tr and env codes are ignored";
        m_substitutionWarned = true;
        return;
    }
    m_substitutedBytes += text.size();
    *replacement = std::move(text);
}

bool TextActor::parseControlCode(std::string_view code, String* replacement, UnorderedSet<String>* seen) {
    std::string_view argument;
    const auto prefixed = [&code, &argument](std::string_view prefix) {
        if (code.substr(0, prefix.size()) != prefix)
            return false;
        argument = code.substr(prefix.size());
        return true;
    };

    if (prefixed("color:")) {
        appendToken(TokenColor, getColorFromString(argument));
    } else if (code == "bar") {
        appendToken(TokenBar);
    } else if (prefixed("endbar:")) {
        appendToken(TokenEndBar, getColorFromString(argument));
    } else if (prefixed("font:")) {
        Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
        BitmapFont* font = nullptr;
        if (theme) {
            if (argument == "small")
                font = theme->m_fontSmall.get();
            else if (argument == "medium-large")
                font = theme->m_fontMediumLarge.get();
            else if (argument == "large")
                font = theme->m_fontLarge.get();
            else
                font = theme->m_fontMedium.get();
        }
        appendToken(TokenFont, 0, font);
    } else if (prefixed("align:")) {
        int32_t align = -1;
        if (argument == "left")
            align = 1;
        else if (argument == "center")
            align = 0;
        else if (argument == "right")
            align = 2;
        appendToken(TokenAlign, uint32_t(align));
    } else if (code == "tab" || code == "half_tab" || code == "quarter_tab") {
        const float factor = code == "tab" ? 1.0f : code == "half_tab" ? 0.5f : 0.25f;
        appendToken(TokenTab, std::bit_cast<uint32_t>(factor));
    } else if (code == "spacer" || code == "half_spacer" || code == "quarter_spacer") {
        const float factor = code == "spacer" ? 1.0f : code == "half_spacer" ? 0.5f : 0.25f;
        appendToken(TokenSpacer, std::bit_cast<uint32_t>(factor));
    } else if (code == "push_margin") {
        appendToken(TokenPushMargin);
    } else if (code == "pop_margin") {
        appendToken(TokenPopMargin);
    } else if (code == "end_of_text") {
        parseControlCode("optional_eop", nullptr, nullptr);
        appendToken(TokenEndOfText);
        return false;
    } else if (code == "multiline_end_of_text") {
        removeTrailingWhitespace();
        appendToken(TokenEndOfText);
        return false;
    } else if (code == "eop" || code == "end_of_paragraph") {
        removeTrailingWhitespace();
        const Token* last = lastContentToken();
        if (last && !isLineEnd(last->kind))
            appendToken(TokenEndOfLine);
        appendToken(TokenEndOfParagraph);
    } else if (code == "eol" || code == "end_of_line") {
        removeTrailingWhitespace();
        appendToken(TokenEndOfLine);
    } else if (code == "optional_eop" || code == "optional_end_of_paragraph") {
        removeTrailingWhitespace();
        const Token* last = lastContentToken();
        if (last && last->kind != TokenEndOfParagraph) {
            if (last->kind != TokenEndOfLine)
                appendToken(TokenEndOfLine);
            appendToken(TokenEndOfParagraph);
        }
    } else if (code == "optional_eol" || code == "optional_end_of_line") {
        removeTrailingWhitespace();
        const Token* last = lastContentToken();
        if (last && !isLineEnd(last->kind))
            appendToken(TokenEndOfLine);
    } else if (code == "space") {
        appendSpace();
    } else if (code == "bullet") {
        appendToken(TokenGlyph, 0x2022);
    } else if (prefixed("env:")) {
        if (replacement) {
            const String name(argument);
            const char* value = internal::g_system ? internal::g_system->getEnv(name.c_str()) : nullptr;
            substitute(replacement, value ? String(value).utf8_fix() : "<NO-ENV:" + name + ">");
        }
    } else if (prefixed("tr:")) {
        if (replacement) {
            String key(argument);
            if (seen && !seen->insert(key).second) {
                // The key is being expanded already: its text contains itself.
                substitute(replacement, "<RECURSIVETR:" + String(code) + ">");
            } else {
                const char* translated = Object::tr(key.c_str());
                String text = translated ? translated : "";
                text += "{tr-pop:" + key + "}";
                substitute(replacement, text.utf8_fix());
            }
        }
    } else if (prefixed("tr-pop:")) {
        if (!seen || seen->erase(String(argument)) == 0)
            QEN_LOG_WARNING << "tried to pop unavailable TR '" << argument << "' from parsed TRs";
    } else {
        QEN_LOG_WARNING << "unknown control code encountered: " << code;
    }
    return true;
}

void TextActor::parseToTokens() {
    String markdown;
    const String* text = &m_text;
    if (m_parser == ParserMarkdown) {
        util::parseMarkdown(markdown, m_text.c_str());
        text = &markdown;
    }
    m_tokens.clear();
    m_contentTokens.clear();
    m_contentTokensFor = 0;
    m_parsePosition = -1;
    m_substitutedBytes = 0;
    m_substitutionWarned = false;

    const bool markup = m_parser == ParserMarkup || m_parser == ParserMarkdown;
    UnorderedSet<String> seen;
    SourceStack source(*text);
    String code;
    for (;;) {
        int32_t c = source.next();
        ++m_parsePosition;
        if (c == 0)
            break;
        if (c == '\n') {
            if (m_parser == ParserPlainLines)
                parseControlCode("eol", nullptr, nullptr);
            else
                appendSpace();
            continue;
        }
        if (c == ' ') {
            appendSpace();
            continue;
        }
        if (c == '\r')
            continue;
        if (c == '{' && markup) {
            c = source.next();
            ++m_parsePosition;
            if (c == 0)
                break;
            if (c != '!') {
                // The code runs to the next "}"; one the text leaves unfinished is dropped.
                code.clear();
                for (; c != '}'; c = source.next(), ++m_parsePosition) {
                    if (c == 0)
                        break;
                    code.utf8_append(c);
                }
                if (c == 0)
                    break;
                String replacement;
                if (!parseControlCode(code, &replacement, &seen))
                    return;
                if (!replacement.empty())
                    source.push(std::move(replacement));
                continue;
            }
            c = '{';
        }
        appendToken(TokenGlyph, uint32_t(c));
    }
    parseControlCode(m_singleLineEnd ? "end_of_text" : "multiline_end_of_text", nullptr, nullptr);
}

void TextActor::reorderTokens() {
    // The analysis and its line keep their storage between calls (fonts and actors live on the
    // main thread), so marking a text allocates nothing once a text of its length was seen.
    struct Scratch {
        nana::unicode_bidi bidi;
        std::vector<nana::unicode_bidi::entity> runs;
        std::vector<wchar_t> line;
    };
    static thread_local Scratch scratch;

    for (Token& token : m_tokens)
        token.rightToLeft = false;
    if (m_tokens.empty())
        return;
    // One character per token, so the runs of the analysis index the tokens directly.
    std::vector<wchar_t>& line = scratch.line;
    line.resize(m_tokens.size());
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        const Token& token = m_tokens[i];
        switch (token.kind) {
        case TokenGlyph:
            line[i] = wchar_t(token.value);
            break;
        case TokenEndOfLine:
        case TokenEndOfParagraph:
        case TokenEndOfText:
            line[i] = L'\n';
            break;
        default:
            line[i] = L' ';
        }
    }
    scratch.bidi.linestr(line.data(), line.size(), scratch.runs);
    for (const nana::unicode_bidi::entity& run : scratch.runs) {
        if (run.type != nana::unicode_bidi::bidi_char::R)
            continue;
        for (const wchar_t* at = run.begin; at < run.end; ++at)
            m_tokens[size_t(at - line.data())].rightToLeft = true;
    }
}

} // namespace qen
