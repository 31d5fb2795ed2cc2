// qen::TextActor: the markup read into tokens (codes, escapes, whitespace rules of the markup
// and plain parsers, colours, translations and environment values substituted in place with
// their source indices, the limit on substituted text, warnings for what is not understood),
// the markdown parser, invalid UTF-8, the setters' dirty flags, and the right-to-left marking.
#include "core/rendering/qenTextActor.h"

#include "core/gui/qenTheme.h"
#include "core/io/qenResourceLocator.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using qen::TextActor;
using Token = qen::TextActor::Token;

// The token list in a short notation: glyphs as themselves (non-ASCII as U+XXXX), "_" a space,
// EOL, EOP, EOT, C:RRGGBBAA a colour (bytes in memory order), TAB:f, SP:f, F a font, A:n an
// align, BAR, EB:RRGGBBAA, M+ and M- the margins.
std::string describe(const qen::Vector<Token>& tokens) {
    std::string out;
    char text[32];
    for (const Token& token : tokens) {
        // The separator goes before a token rather than after it, so the result has no trailing
        // space and can be compared exactly with the expected strings.
        if (!out.empty())
            out += ' ';
        // The same 32 bits mean different things by kind: a code point, a packed colour, the bits
        // of a float or a signed align. The cases below read them accordingly.
        const uint32_t v = token.value;
        // Bytes in memory order: red is the low byte.
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
                      v >> 24);
        // A copy, because the glyph, tab and spacer cases write into the same buffer.
        const std::string color = text;
        switch (token.kind) {
        case TextActor::TokenGlyph:
            // The range leaves out 0x20, so a space wrongly stored as a glyph shows as U+0020 and
            // cannot pass for the "_" of a space token.
            if (v >= 0x21 && v < 0x7F) {
                out += char(v);
            } else {
                std::snprintf(text, sizeof text, "U+%04X", v);
                out += text;
            }
            break;
        case TextActor::TokenFont:
            // The notation does not say which font it is; a test that cares has to compare the
            // token's object itself.
            out += "F";
            break;
        case TextActor::TokenColor:
            out += "C:" + color;
            break;
        case TextActor::TokenSpace:
            // A space token must carry code point 32; anything else yields a word that no expected
            // string contains.
            out += v == 32 ? "_" : "bad-space";
            break;
        case TextActor::TokenEndOfLine:
            out += "EOL";
            break;
        case TextActor::TokenEndOfParagraph:
            out += "EOP";
            break;
        case TextActor::TokenEndOfText:
            out += "EOT";
            break;
        case TextActor::TokenTab:
        case TextActor::TokenSpacer:
            // The value holds the float's bit pattern, not a rounded number, so it is
            // reinterpreted rather than converted: the bits of 0.5f print as "0.5", those of 1.0f
            // as "1".
            std::snprintf(text, sizeof text, "%s:%g", token.kind == TextActor::TokenTab ? "TAB" : "SP",
                          double(std::bit_cast<float>(v)));
            out += text;
            break;
        case TextActor::TokenPushMargin:
            out += "M+";
            break;
        case TextActor::TokenPopMargin:
            out += "M-";
            break;
        case TextActor::TokenAlign:
            // Without the signed cast, an align of -1 would print as 4294967295.
            out += "A:" + std::to_string(int32_t(v));
            break;
        case TextActor::TokenBar:
            out += "BAR";
            break;
        case TextActor::TokenEndBar:
            out += "EB:" + color;
            break;
        default:
            out += "?";
        }
    }
    return out;
}

// Each test has its own temporary directory, registered with the System's resource locator, so
// translations written by one test are not seen by the next. The actor of the last parse stays in
// the fixture, which lets a test look at token fields that the short notation leaves out.
class TextActorTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // translations directory.
        ASSERT_TRUE(system().resourceLocator->addResourceDirectory(resources.path().c_str(), 0));
    }

    std::string parse(const char* text, TextActor::Parser parser = TextActor::ParserMarkup) {
        // A fresh actor for each call keeps tokens and settings from leaking between table rows.
        // It also replaces the previous actor, so whatever a test needs from the earlier tokens
        // must be read before the next parse.
        actor = new TextActor();
        actor->setParser(parser);
        actor->setText(text);
        // Parsing is called directly instead of through update(), so these tests need no font and
        // no bounds. Tests that want right-to-left marks call reorderTokens() afterwards.
        actor->parseToTokens();
        return describe(actor->m_tokens);
    }
    std::string parse(const std::string& text, TextActor::Parser parser = TextActor::ParserMarkup) {
        // Passing c_str() cuts the text at its first NUL, which the test of invalid UTF-8 makes
        // use of.
        return parse(text.c_str(), parser);
    }

    // A translation resource of the System's language.
    void translate(const std::string& key, const std::string& text) {
        // The key becomes part of the file name: "hello" is written to tr-hello.en.txt. The file
        // has to exist before the text that uses the key is parsed.
        resources.write("tr-" + key + ".en.txt", text);
    }

    qen::test::TemporaryDirectory resources;
    qen::SmartPointer<TextActor> actor;
};

TEST_F(TextActorTest, NewActorReadsPlainLinesAndIsWhollyDirty) {
    TextActor fresh;
    EXPECT_EQ(fresh.getParser(), TextActor::ParserPlainLines);
    // -1 has all bits set, so parsing, layout and placement are all pending on a new actor.
    EXPECT_EQ(fresh.m_dirty, -1);
    EXPECT_TRUE(fresh.m_singleLineEnd);
    EXPECT_STREQ(fresh.getDynamicClassName(), "TextActor");
}

// The end of the text adds only the closing tokens that are still missing: "a" gets EOL EOP EOT,
// "{eop}" just EOT, and a text without content just EOT. An explicit {eop} first closes an open
// line, while the optional codes add nothing where the line or paragraph is already closed.
TEST_F(TextActorTest, MarkupTexts) {
    struct Row {
        const char* text;
        const char* tokens;
    };
    // Runs of spaces and line breaks shrink to one space, and those at the start or end of a line
    // go. Before a line end a tab goes too, but codes between the dropped tokens stay: "a
    // {color:white}{tab} {eol}" keeps its colour and loses both spaces and the tab.
    const Row rows[] = {
        {"a{!b}", "a { b } EOL EOP EOT"},
        {"{!{!}", "{ { } EOL EOP EOT"},
        {"  a  b  ", "a _ b EOL EOP EOT"},
        {"a{eol}{eol}b", "a EOL EOL b EOL EOP EOT"},
        {"a{eop}{eop}b", "a EOL EOP EOP b EOL EOP EOT"},
        {"a{end_of_line}{end_of_paragraph}b", "a EOL EOP b EOL EOP EOT"},
        {"{end_of_text}xyz", "EOT"},
        {"ab{end_of_text}xyz", "a b EOL EOP EOT"},
        {"", "EOT"},
        {"   ", "EOT"},
        {"{eop}", "EOP EOT"},
        // A space, a code and another space are two spaces; spaces before a line end go.
        {"a {color:white} b", "a _ C:FFFFFFFF _ b EOL EOP EOT"},
        {"a {color:white}{tab} {eol}", "a C:FFFFFFFF EOL EOP EOT"},
        {"a{eol} b", "a EOL b EOL EOP EOT"},
        {"a\nb\r\nc", "a _ b _ c EOL EOP EOT"},
        {"a{optional_eol}{optional_eol}b", "a EOL b EOL EOP EOT"},
        {"{optional_eol}{optional_eop}a", "a EOL EOP EOT"},
        {"a{optional_eop}{optional_eop}b", "a EOL EOP b EOL EOP EOT"},
        {"a{eol}{optional_end_of_paragraph}", "a EOL EOP EOT"},
        {"a{optional_end_of_line}{eop}", "a EOL EOP EOT"},
        {"{tab}{half_tab}{quarter_tab}x", "TAB:1 TAB:0.5 TAB:0.25 x EOL EOP EOT"},
        {"{spacer}{half_spacer}{quarter_spacer}x", "SP:1 SP:0.5 SP:0.25 x EOL EOP EOT"},
        {"{push_margin}x{pop_margin}", "M+ x M- EOL EOP EOT"},
        {"{bar}x{endbar:00ff00}", "BAR x EB:00FF00FF EOL EOP EOT"},
        {"{align:none}{align:left}{align:center}{align:right}{align:middle}x",
         "A:-1 A:1 A:0 A:2 A:-1 x EOL EOP EOT"},
        {"{bullet}{space}x", "U+2022 _ x EOL EOP EOT"},
        // Unfinished codes are dropped.
        {"ab{color:red", "a b EOL EOP EOT"},
        {"ab{", "a b EOL EOP EOT"},
        {"x}", "x } EOL EOP EOT"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parse(row.text), row.tokens) << '"' << row.text << '"';
}

TEST_F(TextActorTest, EscapedOutsideTextsAreReadAsTheyAre) {
    // A name or message that reaches an actor escaped cannot switch styles, pull in values or
    // end the text: every character of it is a glyph or a space.
    system().setEnv("SECRET", "hidden");
    // Shows first that the unescaped code does pull in the value; otherwise the search for it
    // further down would succeed even if substitution did not work at all.
    ASSERT_NE(parse("{env:SECRET}").find("h i d d e n"), std::string::npos);
    const char* hostile = "Eve{color:ff0000}{env:SECRET}{tr:x}{end_of_text} {!x}{";
    const qen::String escaped = qen::String(hostile).utf8_escape_controlcode();
    // The text's own "{!x}" must come out with its exclamation mark, and the lone brace at the end
    // must survive, although unescaped it would be dropped as an unfinished code.
    EXPECT_EQ(parse(escaped.c_str()), "E v e { c o l o r : f f 0 0 0 0 } { e n v : S E C R E T } { t r : x } "
                                      "{ e n d _ o f _ t e x t } _ { ! x } { EOL EOP EOT");
    // The markdown parser adds font, colour and margin tokens of its own, so only the absence of
    // the value is checked here, not the whole list.
    EXPECT_EQ(parse(escaped.c_str(), TextActor::ParserMarkdown).find("h i d d e n"), std::string::npos);
}

// ParserPlainLines keeps each space and turns a line break into EOL; ParserPlain treats whitespace
// as markup does. Both leave braces as glyphs, and "{!" is not undone either, so text escaped for
// markup would show its exclamation marks.
TEST_F(TextActorTest, PlainParsers) {
    struct Row {
        const char* text;
        TextActor::Parser parser;
        const char* tokens;
    };
    const Row rows[] = {
        {"  a  b  ", TextActor::ParserPlainLines, "_ _ a _ _ b _ _ EOL EOP EOT"},
        {"  a  b  ", TextActor::ParserPlain, "a _ b EOL EOP EOT"},
        {"a\nb", TextActor::ParserPlainLines, "a EOL b EOL EOP EOT"},
        {"a \n b", TextActor::ParserPlainLines, "a _ EOL _ b EOL EOP EOT"},
        {"a\nb", TextActor::ParserPlain, "a _ b EOL EOP EOT"},
        {"{eol}", TextActor::ParserPlainLines, "{ e o l } EOL EOP EOT"},
        {"{!x", TextActor::ParserPlain, "{ ! x EOL EOP EOT"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(parse(row.text, row.parser), row.tokens) << '"' << row.text << "\" parser " << row.parser;
}

TEST_F(TextActorTest, MultiLineEndKeepsLastLineOpen) {
    actor = new TextActor();
    // With this off, the end of the text adds no EOL or EOP. Trailing spaces are still dropped,
    // and an EOL written in the text still counts.
    actor->m_singleLineEnd = false;
    actor->setParser(TextActor::ParserMarkup);
    actor->setText("a  ");
    actor->parseToTokens();
    EXPECT_EQ(describe(actor->m_tokens), "a EOT");
    // The same actor is parsed again on purpose: the second result must replace the first tokens,
    // not follow them.
    actor->setText("a{eol}");
    actor->parseToTokens();
    EXPECT_EQ(describe(actor->m_tokens), "a EOL EOT");
}

TEST_F(TextActorTest, ColoursByNameAndByHexadecimalDigits) {
    struct Row {
        const char* name;
        const char* bytes; // red, green, blue, alpha
    };
    // Six digits get alpha FF, eight give their own. Other lengths and unknown names, including
    // "White" with its capital, fall back to opaque white. In "00fg00" red is read as 00, and from
    // the pair with the bad digit on the bytes are FF, which gives 00FFFFFF.
    const Row rows[] = {
        {"white", "FFFFFFFF"},     {"black", "000000FF"},     {"gray", "808080FF"},
        {"white-red", "F5480FFF"}, {"primary", "F5911EFF"},   {"dark-primary", "7A480FFF"},
        {"secondary", "0C7DFFFF"}, {"main", "BFBFBFFF"},      {"00ff00", "00FF00FF"},
        {"00FF00", "00FF00FF"},    {"00ff0080", "00FF0080"},  {"12345678", "12345678"},
        {"00fg00", "00FFFFFF"},    {"purple", "FFFFFFFF"},    {"", "FFFFFFFF"},
        {"0000000", "FFFFFFFF"},   {"000000000", "FFFFFFFF"}, {"White", "FFFFFFFF"},
    };
    // A colour alone opens no line, so EOT follows it directly.
    for (const Row& row : rows)
        EXPECT_EQ(parse(std::string("{color:") + row.name + "}"), std::string("C:") + row.bytes + " EOT")
            << row.name;
    // Packed colours hold red in the low byte; -1 is opaque white.
    parse("{color:11223344}");
    // The digits 11 22 33 44 are red, green, blue and alpha; with red in the low byte the packed
    // number reads backwards.
    EXPECT_EQ(actor->m_tokens[0].value, 0x44332211u);
}

TEST_F(TextActorTest, FontCodesTakeTheThemesFonts) {
    qen::Theme* theme = system().getTheme();
    // The theme's pointers take over these fonts; the array only keeps their addresses for the
    // comparison below.
    qen::BitmapFont* fonts[4] = {new qen::BitmapFont(), new qen::BitmapFont(), new qen::BitmapFont(),
                                 new qen::BitmapFont()};
    theme->m_fontSmall = fonts[0];
    theme->m_fontMedium = fonts[1];
    theme->m_fontMediumLarge = fonts[2];
    theme->m_fontLarge = fonts[3];
    EXPECT_EQ(parse("{font:small}{font:medium}{font:medium-large}{font:large}{font:huge}"), "F F F F F EOT");
    // The unknown name "huge" falls back to the medium font, hence fonts[1] again at the end.
    const qen::Object* expected[] = {fonts[0], fonts[1], fonts[2], fonts[3], fonts[1]};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(actor->m_tokens[size_t(i)].object.get(), expected[i]) << i;
    EXPECT_FALSE(actor->m_tokens[5].object);
}

TEST_F(TextActorTest, SourceIndicesCountCodePointsOfTheTextAsWritten) {
    parse("a{color:red}b");
    ASSERT_EQ(describe(actor->m_tokens), "a C:FFFFFFFF b EOL EOP EOT");
    // A code's token has the index of its closing brace: "{color:red}" covers 1 to 11, so the
    // colour is at 11 and b at 12. The closing tokens share 13, the length of the text.
    const int expected[] = {0, 11, 12, 13, 13, 13};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(actor->m_tokens[i].sourceIndex, expected[i]) << i;

    parse("\xC3\xA9 \xE2\x82\xAC{eol}x");
    ASSERT_EQ(describe(actor->m_tokens), "U+00E9 _ U+20AC EOL x EOL EOP EOT");
    // The two bytes of U+00E9 and the three of U+20AC count as one each, so {eol} covers 3 to 7
    // and x is at 8.
    const int multibyte[] = {0, 1, 2, 7, 8, 9, 9, 9};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(actor->m_tokens[i].sourceIndex, multibyte[i]) << i;
    EXPECT_EQ(actor->m_tokens[0].mirror, 0);

    // After a substitution they count the substituted text.
    system().setEnv("X", "uv");
    parse("{env:X}z");
    ASSERT_EQ(describe(actor->m_tokens), "u v z EOL EOP EOT");
    // The value is placed behind its code, which still counts: "{env:X}" covers 0 to 6, u and v
    // follow at 7 and 8, and z moves to 9.
    const int substituted[] = {7, 8, 9, 10, 10, 10};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(actor->m_tokens[i].sourceIndex, substituted[i]) << i;
}

TEST_F(TextActorTest, InvalidUTF8ReadsAsWindows1252) {
    // 0x80 is the euro sign in Windows-1252 and 0xE9 is e acute; 0x81 is not assigned there and
    // becomes the replacement character.
    EXPECT_EQ(parse("\x80\xE9\x81z"), "U+20AC U+00E9 U+FFFD z EOL EOP EOT");
    EXPECT_EQ(parse(std::string("a\0b", 3)), "a EOL EOP EOT");
}

TEST_F(TextActorTest, EnvironmentCodesReadTheSystemsOwnValues) {
    system().setEnv("NAME", "Ann {color:gray}Lee");
    system().setEnv("EMPTY", "");
    system().setEnv("LATIN", "\xE9t\xE9");
    // A process environment value is no System value.
    ::setenv("QEN_TEXT_ACTOR_PROCESS_ONLY", "secret", 1);
    // The value is read as markup, so the colour code inside it takes effect instead of showing as
    // text.
    EXPECT_EQ(parse("{env:NAME}"), "A n n _ C:808080FF L e e EOL EOP EOT");
    EXPECT_EQ(parse("[{env:EMPTY}]"), "[ ] EOL EOP EOT");
    EXPECT_EQ(parse("{env:LATIN}"), "U+00E9 t U+00E9 EOL EOP EOT");
    // A missing value leaves a visible marker with its name in the text, unlike an empty one,
    // which leaves nothing.
    EXPECT_EQ(parse("{env:MISSING}"), "< N O - E N V : M I S S I N G > EOL EOP EOT");
    // The marker, the variable's name and the token notation have no small s, so finding one would
    // mean that the process value was read.
    EXPECT_EQ(parse("{env:QEN_TEXT_ACTOR_PROCESS_ONLY}").find('s'), std::string::npos);
    ::unsetenv("QEN_TEXT_ACTOR_PROCESS_ONLY");
}

TEST_F(TextActorTest, TranslationsAreReadAsMarkupInPlaceOfTheirCode) {
    translate("hello", "Hi {color:gray}there");
    translate("twice", "{tr:hello}/{tr:hello}");
    translate("loop", "x{tr:loop}y");
    translate("ping", "p{tr:pong}");
    translate("pong", "q{tr:ping}");
    EXPECT_EQ(parse("{tr:hello}!"), "H i _ C:808080FF t h e r e ! EOL EOP EOT");
    // A key may appear many times, but never inside its own expansion.
    EXPECT_EQ(parse("{tr:twice}"), "H i _ C:808080FF t h e r e / H i _ C:808080FF t h e r e EOL EOP EOT");
    // Only the inner use of the key is replaced by the marker; the rest of the expansion, here the
    // y, is still read.
    EXPECT_EQ(parse("{tr:loop}"), "x < R E C U R S I V E T R : t r : l o o p > y EOL EOP EOT");
    // The keys being expanded are remembered across levels, so a loop through a second key is
    // caught as well.
    EXPECT_EQ(parse("{tr:ping}"), "p q < R E C U R S I V E T R : t r : p i n g > EOL EOP EOT");
}

TEST_F(TextActorTest, ControlCodesCalledAloneNeedNoReplacementOrSeenSet) {
    actor = new TextActor();
    translate("k", "text");
    // Without a string to receive the translation the code still counts as understood, and it adds
    // no token.
    EXPECT_TRUE(actor->parseControlCode("tr:k", nullptr, nullptr));
    EXPECT_TRUE(actor->m_tokens.empty());
    qen::String replacement;
    EXPECT_TRUE(actor->parseControlCode("tr:k", &replacement, nullptr));
    // The appended {tr-pop:k} is read once the translation has been passed, and takes k out of the
    // set of open keys. That is how a key can be used twice in a row but not inside itself.
    EXPECT_EQ(replacement, "text{tr-pop:k}");
    qen::UnorderedSet<qen::String> seen;
    replacement.clear();
    EXPECT_TRUE(actor->parseControlCode("tr:k", &replacement, &seen));
    EXPECT_EQ(seen.count("k"), 1u);
    EXPECT_TRUE(actor->parseControlCode("tr-pop:k", nullptr, &seen));
    EXPECT_TRUE(seen.empty());
    // False tells the caller to stop reading, which only the codes that end the text do; an
    // ordinary one like eol returns true.
    EXPECT_FALSE(actor->parseControlCode("end_of_text", nullptr, nullptr));
    EXPECT_FALSE(actor->parseControlCode("multiline_end_of_text", nullptr, nullptr));
    EXPECT_TRUE(actor->parseControlCode("eol", nullptr, nullptr));
}

TEST_F(TextActorTest, CodesNotUnderstoodAreWarnedAboutAndIgnored) {
    qen::test::LogLines log;
    EXPECT_EQ(parse("a{tr-pop:x}b"), "a b EOL EOP EOT");
    EXPECT_EQ(log.count(qen::logging::Warning, "tried to pop unavailable TR 'x' from parsed TRs"), 1);
    EXPECT_EQ(parse("a{bogus}{}{Color:red}b"), "a b EOL EOP EOT");
    EXPECT_EQ(log.count(qen::logging::Warning, "unknown control code encountered: bogus"), 1);
    EXPECT_EQ(log.count(qen::logging::Warning, "unknown control code encountered: Color:red"), 1);
    // The empty code {} is the third one: it is warned about too, though it has no name to search
    // for.
    EXPECT_EQ(log.count(qen::logging::Warning, "unknown control code encountered:"), 3);
}

TEST_F(TextActorTest, SubstitutionStopsAtItsLimitWithOneWarning) {
    // Each level doubles the text: 2^20 copies of the innermost text unless substitution stops.
    for (int level = 0; level < 20; ++level)
        translate("t" + std::to_string(level),
                  "{tr:t" + std::to_string(level + 1) + "}{tr:t" + std::to_string(level + 1) + "}");
    // Without a limit, t0 would grow to 2^20 copies of these four characters, about four million
    // glyphs.
    translate("t20", "abcd");
    qen::test::LogLines log;
    parse("{tr:t0}");
    EXPECT_EQ(log.count(qen::logging::Warning, "text substitution limit"), 1);
    // The two bounds together show that text substituted before the limit is kept and the rest is
    // cut off. The list must still end with EOT.
    EXPECT_GT(actor->m_tokens.size(), 1000u);
    EXPECT_LT(actor->m_tokens.size(), 64u * 1024u);
    EXPECT_EQ(actor->m_tokens.back().kind, TextActor::TokenEndOfText);

    // Environment values count as well.
    system().setEnv("BIG", std::string(40000, 'e').c_str());
    log.clear();
    parse("{env:BIG}{env:BIG}{env:BIG}");
    EXPECT_EQ(log.count(qen::logging::Warning, "text substitution limit"), 1);
    // The first value fits; the second and third are left out whole and share one warning. The 3
    // is EOL, EOP and EOT.
    EXPECT_EQ(actor->m_tokens.size(), 40000u + 3u);
}

TEST_F(TextActorTest, UnclosedBracesOfAMegabyteEndTheText) {
    // No brace is ever closed, so a parser that searched to the end again from each one would need
    // about 2^39 steps. The size therefore also shows up a slow search.
    EXPECT_EQ(parse(std::string(1 << 20, '{')), "EOT");
    // The only token is EOT, and its index shows that the text was read to its end.
    EXPECT_EQ(actor->m_tokens[0].sourceIndex, 1 << 20);
    EXPECT_EQ(parse("x" + std::string(1 << 20, '{')), "x EOL EOP EOT");
}

TEST_F(TextActorTest, MarkdownIsReadThroughItsMarkup) {
    qen::Theme* theme = system().getTheme();
    theme->m_fontSmall = new qen::BitmapFont();
    // The markdown opens with the small font, the colour named "main" and a margin. Bold switches
    // to the colour named "secondary" and back, and the margin is closed before the line ends.
    EXPECT_EQ(parse("**x** y", TextActor::ParserMarkdown),
              "F C:BFBFBFFF M+ C:0C7DFFFF x C:BFBFBFFF _ y M- EOL EOP EOT");
    EXPECT_EQ(actor->m_tokens[0].object.get(), theme->m_fontSmall.get());
}

TEST_F(TextActorTest, SettersMarkWhatMustBeRedone) {
    // One actor goes through all the steps, and each expectation depends on the state left by the
    // step before, so the order of the lines matters.
    TextActor text;
    const auto after = [&text](auto change) {
        // Cleared before each change, so the result holds just the flags that this one change
        // raised.
        text.m_dirty = 0;
        change();
        return text.m_dirty;
    };
    EXPECT_EQ(after([&] { text.setText("a"); }), TextActor::DirtyParse);
    EXPECT_EQ(after([&] { text.setText("a"); }), 0);
    EXPECT_EQ(after([&] { text.setText(nullptr); }), TextActor::DirtyParse);
    EXPECT_EQ(text.getText(), "");
    EXPECT_EQ(after([&] { text.setText(qen::String("b")); }), TextActor::DirtyParse);
    EXPECT_EQ(after([&] { text.setParser(TextActor::ParserMarkup); }), TextActor::DirtyParse);
    EXPECT_EQ(after([&] { text.setParser(TextActor::ParserMarkup); }), 0);
    qen::SmartPointer<qen::BitmapFont> font(new qen::BitmapFont());
    EXPECT_EQ(after([&] { text.setFont(font.get()); }), TextActor::DirtyLayout);
    EXPECT_EQ(after([&] { text.setFont(font.get()); }), 0);
    // The large-font choice matters only while automatic sizing is on: here it raises nothing, two
    // lines below it asks for a new layout.
    EXPECT_EQ(after([&] { text.setAutoSizeUseLargeFont(false); }), 0);
    EXPECT_EQ(after([&] { text.setAutoSize(true); }), TextActor::DirtyLayout);
    EXPECT_EQ(after([&] { text.setAutoSizeUseLargeFont(true); }), TextActor::DirtyLayout);
    EXPECT_EQ(after([&] { text.setAutoSize(false); }), 0);
    // Going from no wrap (0) to any wrap, or back, asks for a new parse; changing between two wrap
    // widths asks for layout only.
    EXPECT_EQ(after([&] { text.setWordWrap(-1); }), TextActor::DirtyParse);
    EXPECT_EQ(after([&] { text.setWordWrap(200); }), TextActor::DirtyLayout);
    EXPECT_EQ(after([&] { text.setWordWrap(0); }), TextActor::DirtyParse);
    // The word wrap is 0 again at this point, so the bounds break no lines and new ones only move
    // the text.
    EXPECT_EQ(after([&] { text.setBounds({{0, 0}, {10, 5}}); }), TextActor::DirtyPlacement);
    EXPECT_EQ(after([&] { text.setBounds({{0, 0}, {10, 5}}); }), 0);
    EXPECT_EQ(after([&] { text.setVerticalAlign(TextActor::AlignCenter); }), TextActor::DirtyPlacement);
    EXPECT_EQ(after([&] { text.setHorizontalAlign(TextActor::AlignRight); }), TextActor::DirtyPlacement);
    EXPECT_EQ(after([&] { text.setCursor(-1); }), 0);
    EXPECT_EQ(after([&] { text.setCursor(3); }), TextActor::DirtyLayout);
    EXPECT_EQ(after([&] { text.setCursor(3); }), 0);
    EXPECT_EQ(after([&] { text.setCursor(4); }), TextActor::DirtyLayout);
    // Any negative value hides the cursor, not just -1.
    EXPECT_EQ(after([&] { text.setCursor(-5); }), TextActor::DirtyLayout);
    EXPECT_FALSE(text.m_cursorShown);
}

// --- right to left ---

TEST_F(TextActorTest, HebrewRunsAreMarkedRightToLeftInPlace) {
    // "ab " + alef bet gimel + " 12 " + dalet he + " cd"
    parse("ab \xD7\x90\xD7\x91\xD7\x92 12 \xD7\x93\xD7\x94 cd");
    const std::string before = describe(actor->m_tokens);
    actor->reorderTokens();
    // Tokens stay in source order and are only marked; the layout mirrors the marked runs when it
    // places their glyphs.
    EXPECT_EQ(describe(actor->m_tokens), before); // the order stays
    std::string flags;
    for (const Token& token : actor->m_tokens)
        if (token.kind == TextActor::TokenGlyph)
            flags += token.rightToLeft ? 'R' : 'L';
    // Spaces are not glyph tokens and are skipped, which leaves ab, three letters, 12, two letters
    // and cd. The digits between the Hebrew words stay left to right.
    EXPECT_EQ(flags, "LLRRRLLRRLL");

    parse("plain latin 123");
    actor->reorderTokens();
    for (const Token& token : actor->m_tokens)
        EXPECT_FALSE(token.rightToLeft);

    actor = new TextActor();
    // Called without a parse before it, so the marking has to cope with an empty list.
    actor->reorderTokens(); // no tokens at all
    EXPECT_TRUE(actor->m_tokens.empty());
}

} // namespace
