// vtkQenOutputWindow: the library's errors and warnings become one framework log line each,
// tagged "[VTK] ", with inner line breaks kept and trailing blank lines dropped; debug texts and
// the standard error stream stay silent; installing twice keeps one bridge.
#include "minivtk/vtkQenOutputWindow.h"

#include "support/qenTemporaryDirectory.h"

#include <vtkNew.h>
#include <vtkObject.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::test::LogCapture;

// Standard output and standard error of one call.
struct Streams {
    std::string out;
    std::string err;
};

// Runs the function with both outputs captured and returns what each received. The log text is
// read while its capture is still alive. Calls must not nest, since GoogleTest allows one standard
// error capture at a time and GetCapturedStderr ends it.
template <class F>
Streams capture(F&& function) {
    testing::internal::CaptureStderr();
    LogCapture log;
    function();
    Streams streams;
    streams.out = log.text();
    streams.err = testing::internal::GetCapturedStderr();
    return streams;
}

class OutputWindowTest : public ::testing::Test {
protected:
    // The output window is one instance for the whole process, so the bridge is put in place
    // before each test whatever ran earlier.
    void SetUp() override { vtkQenOutputWindow::Install(); }
};

TEST_F(OutputWindowTest, ErrorMacroBecomesOneErrorLineWithItsInnerLineBreaks) {
    vtkNew<vtkObject> object;
    const Streams streams = capture([&] { vtkErrorWithObjectMacro(object, << "first part\nsecond part"); });
    // One tag for a two-line message proves that the inner break did not start a second log entry.
    EXPECT_EQ(LogCapture::countOccurrences(streams.out, "[ERROR] [VTK] "), 1) << streams.out;
    EXPECT_NE(streams.out.find("[ERROR] [VTK] ERROR: In "), std::string::npos) << streams.out;
    EXPECT_NE(streams.out.find("vtkObject ("), std::string::npos) << streams.out;
    // The library ends the text with two line breaks; the line ends with the message itself.
    const std::string tail = "first part\nsecond part\n";
    // Without this check a shorter output would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(streams.out.size(), tail.size());
    EXPECT_EQ(streams.out.substr(streams.out.size() - tail.size()), tail) << streams.out;
    EXPECT_EQ(streams.err, "");
}

TEST_F(OutputWindowTest, WarningsBecomeWarningLines) {
    vtkNew<vtkObject> object;
    const Streams macro = capture([&] { vtkWarningWithObjectMacro(object, << "careful"); });
    EXPECT_EQ(LogCapture::countOccurrences(macro.out, "[WARNING] [VTK] "), 1) << macro.out;
    EXPECT_NE(macro.out.find("careful\n"), std::string::npos) << macro.out;
    EXPECT_EQ(macro.err, "");

    // The generic macro has no object to name and reaches the window through a different display
    // function, yet must get the same level and tag.
    const Streams generic = capture([] { vtkGenericWarningMacro(<< "generic"); });
    EXPECT_EQ(LogCapture::countOccurrences(generic.out, "[WARNING] [VTK] "), 1) << generic.out;
    EXPECT_NE(generic.out.find("generic\n"), std::string::npos) << generic.out;
    EXPECT_EQ(generic.err, "");
}

TEST_F(OutputWindowTest, PlainTextsArePassedUnchangedBehindTheTag) {
    // Calling the display functions directly leaves out the prefix the macros add, so whole lines
    // can be compared. The third row shows that trailing blanks and tabs go too: "a\nb \t\n" is
    // logged as "a\nb", and the last line break in the expected text ends the log line.
    const struct {
        void (*display)(const char*);
        const char* text;
        const char* line;
    } cases[] = {
        {vtkOutputWindowDisplayErrorText, "broken\n\n", "[ERROR] [VTK] broken\n"},
        {vtkOutputWindowDisplayWarningText, "ends before these\n\n", "[WARNING] [VTK] ends before these\n"},
        {vtkOutputWindowDisplayGenericWarningText, "a\nb \t\n", "[WARNING] [VTK] a\nb\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Streams streams = capture([&] { c.display(c.text); });
        EXPECT_EQ(streams.out, c.line);
        EXPECT_EQ(streams.err, "");
    }
}

TEST_F(OutputWindowTest, DebugTextsAreDropped) {
    // Both streams are checked, because a text kept out of the log could still reach standard
    // error.
    const Streams streams = capture([] { vtkOutputWindowDisplayDebugText("noise"); });
    EXPECT_EQ(streams.out, "");
    EXPECT_EQ(streams.err, "");
}

TEST_F(OutputWindowTest, InstallingAgainKeepsTheBridge) {
    vtkOutputWindow* first = vtkOutputWindow::GetInstance();
    // SetUp has already installed the bridge, so this is a repeated call, and the instance pointer
    // must not change.
    vtkQenOutputWindow::Install();
    EXPECT_EQ(vtkOutputWindow::GetInstance(), first);
    EXPECT_TRUE(vtkQenOutputWindow::SafeDownCast(first));
}

} // namespace
