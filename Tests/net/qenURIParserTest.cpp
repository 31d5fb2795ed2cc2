// qen::URIParser: the parts taken from a URI (scheme in lower case, host and port as written,
// path without its leading slash, query keys in lower case with decoded values), and texts that
// are refused without touching the parts of an earlier parse.
#include "net/qenURIParser.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenProcessMemory.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using Query = qen::Map<qen::String, qen::String>;

struct Parts {
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    Query query;
};

void expectParts(const qen::URIParser& parser, const Parts& expected) {
    EXPECT_EQ(parser.scheme, expected.scheme);
    EXPECT_EQ(parser.host, expected.host);
    EXPECT_EQ(parser.port, expected.port);
    EXPECT_EQ(parser.path, expected.path);
    EXPECT_EQ(parser.query, expected.query);
}

TEST(URIParserTest, StartsEmpty) {
    qen::SmartPointer<qen::URIParser> parser(new qen::URIParser);
    expectParts(*parser, {"", "", "", "", {}});
    EXPECT_STREQ(parser->getDynamicClassName(), "URIParser");
}

TEST(URIParserTest, TakesEachPartOfAValidURI) {
    struct Row {
        const char* text;
        Parts expected;
    };
    const Row rows[] = {
        {"qsp://Server.Example.ORG:32000", {"qsp", "Server.Example.ORG", "32000", "", {}}},
        {"QSP://host", {"qsp", "host", "", "", {}}},
        {"HtTp://host:80/a/b/c", {"http", "host", "80", "a/b/c", {}}},
        {"/a/b/c", {"", "", "", "a/b/c", {}}},
        {"a/b/c", {"", "", "", "a/b/c", {}}},
        {"x://h/a//b/", {"x", "h", "", "a//b/", {}}},
        {"x://h/a%20b", {"x", "h", "", "a%20b", {}}},
        {"qsp://[::1]:32000", {"qsp", "::1", "32000", "", {}}},
        {"qsp://user:secret@host:1#fragment", {"qsp", "host", "1", "", {}}},
        {"pellix://open/study?PatientID=12&U=a%20b+c",
         {"pellix", "open", "", "study", {{"patientid", "12"}, {"u", "a b c"}}}},
        {"app:launch?key=first&KEY=second", {"app", "", "", "launch", {{"key", "second"}}}},
        {"app:x?flag&empty=", {"app", "", "", "x", {{"flag", ""}, {"empty", ""}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        qen::SmartPointer<qen::URIParser> parser(new qen::URIParser);
        ASSERT_TRUE(parser->decodeURI(row.text));
        expectParts(*parser, row.expected);
    }
}

TEST(URIParserTest, KeepsQueryKeysOfAnEarlierParse) {
    qen::SmartPointer<qen::URIParser> parser(new qen::URIParser);
    ASSERT_TRUE(parser->decodeURI("app:first?a=1&b=2"));
    ASSERT_TRUE(parser->decodeURI("other://host/second?B=3"));
    expectParts(*parser, {"other", "host", "", "second", {{"a", "1"}, {"b", "3"}}});
}

TEST(URIParserTest, RefusesBadTextAndKeepsEarlierParts) {
    const char* const texts[] = {
        "qsp://bad host:32000",   // blank in the host
        "qsp://[::1:32000",       // unclosed IP literal
        "qsp://[::1",             // unclosed IP literal at the end
        "qsp://host/a%zzb",       // escape without hexadecimal digits
        "qsp://host/a%4",         // escape cut short
        "app:x?k=%G1",            // bad escape inside the query
        "qsp://host:port",        // port that is not a number
        "qsp://host:32000x/path", // port with trailing letters
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        qen::SmartPointer<qen::URIParser> parser(new qen::URIParser);
        ASSERT_TRUE(parser->decodeURI("qsp://Host:1/p?k=v"));
        qen::test::LogCapture log;
        EXPECT_FALSE(parser->decodeURI(text));
        EXPECT_NE(log.text().find("URIParser::decodeURI"), std::string::npos) << log.text();
        expectParts(*parser, {"qsp", "Host", "1", "p", {{"k", "v"}}});
    }
}

TEST(URIParserTest, NeverLogsTheRefusedText) {
    qen::SmartPointer<qen::URIParser> parser(new qen::URIParser);
    qen::test::LogCapture log;
    EXPECT_FALSE(parser->decodeURI("qsp://user:hunter2@bad host/"));
    EXPECT_FALSE(parser->decodeURI(nullptr));
    EXPECT_EQ(log.text().find("hunter2"), std::string::npos) << log.text();
}

// A launch URL's query carries a password: once the parser is gone, no copy of it made on the
// way (the dissected list, the texts taken from it, an earlier value replaced) is left in memory.
// A long value starts past the first bytes of its blocks, which the allocator writes its own
// bookkeeping into on a free; a short one lies inside the texts themselves. Also with a decode
// that replaces a value.
TEST(URIParserTest, LeavesNoCopyOfAQueryValueBehind) {
    const std::string padding = "padding-past-the-allocators-words-";
    struct Row {
        const char* name;
        std::string before; // decoded first by the same parser
        std::string after;  // decoded with the secret appended
        size_t length;      // of the secret
        std::string pad;    // before it in the value
    };
    const Row rows[] = {
        {"one decode", "", "pellix://srv.example/emrv1?u=alice&pw=", 24, padding},
        {"a value replaced", "pellix://srv.example/emrv1?pw=", "pellix://srv.example/emrv1?PW=", 24, padding},
        {"short keys around it", "", "pellix://srv.example/emrv1?a=1&p=", 24, padding},
        {"a short value", "", "pellix://srv.example/emrv1?u=alice&p=", 12, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qen::test::MaskedSecret secret(row.length);
        {
            qen::SmartPointer<qen::URIParser> parser(new qen::URIParser);
            for (const std::string& start : {row.before, row.after}) {
                if (start.empty())
                    continue;
                // Made in place, so no temporary text holds the secret.
                std::string plain = start + row.pad;
                plain.reserve(plain.size() + row.length + 4);
                std::string text = secret.plain();
                plain += text;
                qen::test::wipe(text);
                plain += "&z=2";
                EXPECT_TRUE(parser->decodeURI(plain.c_str()));
                qen::test::wipe(plain);
            }
            // The search finds the value the parser holds.
            ASSERT_TRUE(qen::test::processMemoryHolds(secret));
        }
        EXPECT_FALSE(qen::test::processMemoryHolds(secret));
    }
}

} // namespace
