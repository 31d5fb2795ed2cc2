// qen::ReportGenerator: formatted lines, indentation by begin/end, multi-line texts, and the
// returned report text.
#include "core/system/qenReportGenerator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::ReportGenerator;

// begin writes its own text at the current level and only then goes one level deeper, so "a"
// stands at the margin and "b" two blanks in.
TEST(ReportGeneratorTest, BeginIndentsTheFollowingLinesUntilEnd) {
    ReportGenerator report;
    report.begin("a");
    report.add("b");
    report.end();
    report.add("c");
    EXPECT_STREQ(report.getReport(), "a\n  b\nc\n");
}

TEST(ReportGeneratorTest, NestsLevelsByTwoBlanksEach) {
    ReportGenerator report;
    report.begin("system:");
    report.add("build version: %s", "5.2");
    report.begin("memory:");
    report.add("resident=%d virtual=%d", 12, 34);
    report.end();
    report.add("pages: %u", 4096u);
    report.end();
    EXPECT_STREQ(report.getReport(), "system:\n"
                                     "  build version: 5.2\n"
                                     "  memory:\n"
                                     "    resident=12 virtual=34\n"
                                     "  pages: 4096\n");
}

TEST(ReportGeneratorTest, AddTextWritesEachLineAtTheCurrentLevel) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A line end closes a line and does not open another, so "one\ntwo" and "one\ntwo\n" give the
    // same report. "\n" is one empty line that still gets its indentation, while "" and null add
    // nothing. The text is not a format, so "%s" passes through unchanged.
    const Case cases[] = {
        {"one", "> \n  one\n"},
        {"one\ntwo", "> \n  one\n  two\n"},
        {"one\ntwo\n", "> \n  one\n  two\n"},
        {"one\n\nthree\n", "> \n  one\n  \n  three\n"},
        {"\n", "> \n  \n"},
        {"", "> \n"},
        {nullptr, "> \n"},
        {"100% * %s", "> \n  100% * %s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        ReportGenerator report;
        // Writes the "> " line that starts each expected text and sets the level to 1, which makes
        // the indentation visible.
        report.begin("> ");
        report.addText(c.text);
        EXPECT_STREQ(report.getReport(), c.expected);
    }
}

TEST(ReportGeneratorTest, WritesLinesLongerThanTheFormatBufferWhole) {
    const std::string longName(5000, 'x');
    ReportGenerator report;
    report.begin("section");
    // The semicolon after the long name would be lost if the line were cut at the end.
    report.add("name=%s;", longName.c_str());
    EXPECT_EQ(std::string(report.getReport()), "section\n  name=" + longName + ";\n");
}

TEST(ReportGeneratorTest, WritesALineThatJustFillsTheFormatBuffer) {
    // With the terminating zero, 2047 characters take 2048 bytes and 2048 characters take one
    // more, so the two lines fall on either side of that size.
    const std::string fits(2047, 'y');
    const std::string overflows(2048, 'z');
    ReportGenerator report;
    report.add("%s", fits.c_str());
    report.add("%s", overflows.c_str());
    EXPECT_EQ(std::string(report.getReport()), fits + "\n" + overflows + "\n");
}

TEST(ReportGeneratorTest, ReportTextStaysValidUntilTheNextCall) {
    ReportGenerator report;
    report.add("first");
    const char* first = report.getReport();
    EXPECT_STREQ(first, "first\n");
    report.add("second");
    EXPECT_STREQ(first, "first\n"); // a copy: later writes do not reach it
    // This call may replace the text behind `first`, so that pointer is not read again after it.
    EXPECT_STREQ(report.getReport(), "first\nsecond\n");
}

TEST(ReportGeneratorTest, UnbalancedEndWritesAtTheMargin) {
    ReportGenerator report;
    // The level really goes to -1 and is not held at 0: begin("back") only brings it back to 0, so
    // "still left" has no indentation, and the next begin raises it to 1 for "indented".
    report.end();
    report.add("left");
    report.begin("back");
    report.add("still left");
    report.begin("level zero");
    report.add("indented");
    EXPECT_STREQ(report.getReport(), "left\nback\nstill left\nlevel zero\n  indented\n");
}

TEST(ReportGeneratorTest, KeepsTheVerbosityForWriters) {
    ReportGenerator report;
    EXPECT_EQ(report.getVerbosity(), 0);
    report.setVerbosity(3);
    EXPECT_EQ(report.getVerbosity(), 3);
    EXPECT_STREQ(report.getDynamicClassName(), "ReportGenerator");
}

} // namespace
