// qen::INIParser: integers in every base, texts, the keys of a section, defaults for missing or
// malformed values, files that do not load, and things that are no INI file (devices, FIFOs,
// folders, over-size files).
#include "core/io/qenINIParser.h"

#include "support/qenHostileFiles.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>

namespace {

using qen::INIParser;

using INIParserTest = qen::test::TemporaryDirectoryTest;

// Every row becomes a key of one file, so a single parser answers them all. A malformed text is no
// failure of the call: getInteger() still returns true, stores the default 77 and logs a warning.
// No valid row expects 77, so a fallback cannot pass for a parsed number.
TEST_F(INIParserTest, ReadsIntegersWithAutomaticBase) {
    struct Case {
        const char* text;
        unsigned expected;
        // False means that the default and a warning are expected, not that getInteger() returns
        // false.
        bool valid;
    };
    // The rows sit on both sides of each limit. 4294967295 is the largest 32-bit unsigned value
    // and is read, while 4294967296 is one more and gives 77. A leading 0 selects octal, so "010"
    // is 8, but "08" holds a digit octal lacks. The whole text must be a number: "12abc" and "1 2"
    // are not cut down to their first digits.
    const Case cases[] = {
        {"10", 10, true},
        {"0x10", 16, true},
        {"0XfF", 255, true},
        {"010", 8, true},
        {"0", 0, true},
        {"+7", 7, true},
        {"\"42\"", 42, true}, // iniparser drops the quotes
        {"4294967295", 4294967295u, true},
        {"0xffffffff", 4294967295u, true},
        {"4294967296", 77, false},
        {"99999999999999999999999", 77, false},
        {"-1", 77, false},
        {"abc", 77, false},
        {"12abc", 77, false},
        {"08", 77, false},
        {"0x", 77, false},
        {"1 2", 77, false},
        {"", 77, false},
    };
    std::string content = "[general]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        content += "key" + std::to_string(i) + " = " + cases[i].text + "\n";
    temp.write("file.ini", content);
    INIParser parser((temp / "file.ini").c_str());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        const std::string key = "general:key" + std::to_string(i);
        // 12345 is neither the default nor an expected value, so an output that was never written
        // fails the comparison below.
        unsigned value = 12345;
        // Opened inside the loop, so that each row is judged by its own messages and not by
        // warnings of earlier rows.
        qen::test::LogCapture log;
        EXPECT_TRUE(parser.getInteger(key.c_str(), value, 77));
        EXPECT_EQ(value, c.expected);
        // A readable number must leave the log empty. rfind() with position 0 can match only at
        // the very start, so comparing it with 0 tests for a prefix.
        if (c.valid)
            EXPECT_EQ(log.text(), "");
        else
            EXPECT_EQ(log.text().rfind("[WARNING] ", 0), 0u) << log.text();
    }
}

// An absent key is an ordinary case: the call returns true, hands back the default and logs
// nothing, unlike a key whose text is malformed.
TEST_F(INIParserTest, MissingKeyGivesTheDefault) {
    temp.write("file.ini", "[general]\npriority = 3\n[other]\nsize = 9\n");
    INIParser parser((temp / "file.ini").c_str());
    struct Case {
        const char* key;
        unsigned defaultValue;
        unsigned expected;
    };
    // Each key name exists in only one of the two sections, so "general:size" must give its
    // default 5 and not the 9 of "other". A bare "priority" finds nothing either, although
    // "general:priority" exists. The default 4000000000 lies above the largest signed 32-bit value
    // and must come back unchanged.
    const Case cases[] = {
        {"general:priority", 0, 3}, {"general:size", 5, 5},
        {"other:size", 0, 9},       {"other:priority", 4000000000u, 4000000000u},
        {"missing:key", 0, 0},      {"priority", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        unsigned value = 12345;
        qen::test::LogCapture log;
        EXPECT_TRUE(parser.getInteger(c.key, value, c.defaultValue));
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(log.text(), "");
    }
}

// Section and key names match in any case, while values keep theirs, as "Wonder Land" shows.
TEST_F(INIParserTest, ReadsTextsAndTheKeysOfASection) {
    // The quotes around "semi;colon" keep the semicolon in the value, where it would otherwise
    // begin a comment. "[empty]" has no keys and serves the last loop.
    temp.write("file.ini", "[Server]\nport = 0\nGuests = yes\n[users]\nalice = Wonder Land\n"
                           "bob = \"semi;colon\"\n[empty]\n");
    INIParser parser((temp / "file.ini").c_str());
    struct Case {
        const char* key;
        const char* defaultValue;
        const char* expected;
    };
    // The two "users:carol" rows differ only in the default: a null default is allowed and turns a
    // missing key into an empty text, so "untouched" must not survive.
    const Case cases[] = {
        {"server:guests", "no", "yes"},          {"SERVER:Guests", "no", "yes"},
        {"users:alice", nullptr, "Wonder Land"}, {"users:bob", nullptr, "semi;colon"},
        {"users:carol", "none", "none"},         {"users:carol", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        qen::String value = "untouched";
        EXPECT_TRUE(parser.getString(c.key, value, c.defaultValue));
        EXPECT_EQ(value, c.expected);
    }
    qen::Vector<qen::String> keys;
    EXPECT_TRUE(parser.getKeys("Users", keys));
    // Keys come back in lower case with their section in front, the form that getString() and
    // getInteger() take.
    EXPECT_EQ(keys, (qen::Vector<qen::String>{"users:alice", "users:bob"}));
    keys.clear();
    EXPECT_TRUE(parser.getKeys("server", keys));
    // The order is that of the file, not of the alphabet: "port" stands before "guests".
    EXPECT_EQ(keys, (qen::Vector<qen::String>{"server:port", "server:guests"}));
    // A section without keys, an absent one and an empty name all succeed with an empty list, so a
    // caller cannot tell them apart by the result.
    for (const char* section : {"empty", "missing", ""}) {
        keys.clear();
        EXPECT_TRUE(parser.getKeys(section, keys));
        EXPECT_TRUE(keys.empty()) << section;
    }
}

// When the file did not load, every query returns false and leaves its output as it was; not even
// the default is stored. That separates "no file" from "no such key", where the call succeeds with
// the default. One malformed line is enough to make the whole file unusable.
TEST_F(INIParserTest, UnloadableFileAnswersNothing) {
    temp.write("broken.ini", "[general]\nthis line has no equals sign\n");
    for (const std::string& path : {temp / "missing.ini", temp / "broken.ini"}) {
        SCOPED_TRACE(path);
        // Opened before the parser, so that messages logged during construction are caught too.
        qen::test::LogCapture log;
        INIParser parser(path.c_str());
        unsigned value = 12345;
        EXPECT_FALSE(parser.getInteger("general:priority", value, 0));
        EXPECT_EQ(value, 12345u);
        qen::String text = "untouched";
        qen::Vector<qen::String> keys;
        EXPECT_FALSE(parser.getString("general:priority", text, "default"));
        EXPECT_FALSE(parser.getKeys("general", keys));
        EXPECT_EQ(text, "untouched");
        EXPECT_NE(log.text().find("[WARNING] cannot open inifile '" + path + "'\n"), std::string::npos)
            << log.text();
    }
}

// Each would hang or exhaust a reader that trusted it; each is refused at once with one warning
// line naming it.
TEST_F(INIParserTest, RefusesWhatIsNoRegularFileOrTooLarge) {
    // Gives every kind its own file name, so nothing left behind by one row stands in the way of
    // the next.
    int row = 0;
    for (const qen::test::HostileFile& hostile : qen::test::hostileFiles()) {
        SCOPED_TRACE(hostile.kind);
        const std::string name = "settings" + std::to_string(row++);
        // One byte over the limit is the smallest size that must be refused; the file of exactly
        // MaxFileSize further down checks the other side of the bound.
        if (!hostile.make(temp, name, INIParser::MaxFileSize + 1))
            continue; // a device node needs privileges; the link to /dev/zero stands in for it
        const std::string path = temp / name;
        qen::test::LogCapture log;
        INIParser parser(path.c_str());
        EXPECT_TRUE(parser.isRefused());
        unsigned value = 12345;
        EXPECT_FALSE(parser.getInteger("general:priority", value, 0));
        EXPECT_EQ(value, 12345u);
        EXPECT_EQ(log.text().rfind("[WARNING] inifile '" + path + "' refused: ", 0), 0u) << log.text();
        // Counted after the failed getInteger(), so a query on a refused parser must not add a
        // line of its own.
        EXPECT_EQ(std::count(log.text().begin(), log.text().end(), '\n'), 1) << log.text();
    }
    // /dev/zero itself, and a regular file at the bound, which is read.
    {
        qen::test::LogCapture log;
        EXPECT_TRUE(INIParser("/dev/zero").isRefused());
    }
    std::string content = "[general]\npriority = 7\n";
    // Pads the file with blank lines to exactly MaxFileSize; they add no keys and leave the text
    // valid. The limit itself is still allowed.
    content.resize(size_t(INIParser::MaxFileSize), '\n');
    temp.write("full.ini", content);
    INIParser full((temp / "full.ini").c_str());
    EXPECT_FALSE(full.isRefused());
    unsigned value = 0;
    EXPECT_TRUE(full.getInteger("general:priority", value, 0));
    EXPECT_EQ(value, 7u);
}

// A link is judged by what it leads to: one to a regular file is read like the file itself,
// although links to devices are refused.
TEST_F(INIParserTest, ReadsAFileThroughASymbolicLink) {
    temp.write("real.ini", "[general]\npriority = 5\n");
    ASSERT_EQ(symlink((temp / "real.ini").c_str(), (temp / "link.ini").c_str()), 0);
    INIParser parser((temp / "link.ini").c_str());
    EXPECT_FALSE(parser.isRefused());
    unsigned value = 0;
    EXPECT_TRUE(parser.getInteger("general:priority", value, 0));
    EXPECT_EQ(value, 5u);
}

// A null path or key is reported as an error, not as a warning, and leaves the output alone. The
// exact log comparison also shows that a query after a null path adds no second message.
TEST_F(INIParserTest, NullPathOrKeyIsAnError) {
    {
        qen::test::LogCapture log;
        INIParser parser(nullptr);
        unsigned value = 12345;
        EXPECT_FALSE(parser.getInteger("general:priority", value, 0));
        EXPECT_EQ(value, 12345u);
        EXPECT_EQ(log.text(), "[ERROR] INIParser: no path given\n");
    }
    // This parser has a loaded file, so the failure below comes from the null key alone, and the
    // default 0 is not stored for it.
    temp.write("file.ini", "[general]\npriority = 3\n");
    INIParser parser((temp / "file.ini").c_str());
    unsigned value = 12345;
    qen::test::LogCapture log;
    EXPECT_FALSE(parser.getInteger(nullptr, value, 0));
    EXPECT_EQ(value, 12345u);
    EXPECT_EQ(log.text(), "[ERROR] getInteger: no key given\n");
}

} // namespace
