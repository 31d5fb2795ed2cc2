// qen::GadgetDate: reading the three fields into a date (empty, ordinary, truncated and badly
// typed texts), writing a date without a change signal, typing through the platform keyboard
// from a full day field into the month, and the split of the width.
#include "core/gui/qenGadgetDate.h"

#include "support/qenKeyboardRecorder.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenWidgetTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::GadgetDate;
using qen::GregorianDate;
using qen::SmartPointer;
using qen::test::rect;
using qen::test::rectIs;

class GadgetDateTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        date = new GadgetDate();
        date->signalChanged.connect([this] { ++changes; });
    }
    void TearDown() override {
        system().hideKeyboard(nullptr);
        date.reset();
        FrameClockTest::TearDown();
    }
    void setFields(const char* day, const char* month, const char* year) {
        date->m_day->setText(day);
        date->m_month->setText(month);
        date->m_year->setText(year);
    }

    SmartPointer<GadgetDate> date;
    int changes = 0;
};

TEST_F(GadgetDateTest, ReadsTheFieldsAsDecimalNumbers) {
    struct Case {
        const char* day;
        const char* month;
        const char* year;
        int year16, month8, day8;
        bool valid;
    };
    const Case cases[] = {
        {"", "", "", 0, 0, 0, false},
        {"31", "12", "2015", 2015, 12, 31, true},
        {"1", "1", "1600", 1600, 1, 1, true},
        // Leading blanks skipped, reading stops at the first character that is no digit.
        {" 7x", "3.", "2015abc", 2015, 3, 7, true},
        {"x7", "a", "", 0, 0, 0, false},
        // Month lengths are not checked.
        {"31", "2", "2016", 2016, 2, 31, true},
        // Truncated to 16 and 8 bits: 70000 keeps its low 16 bits, signed.
        {"300", "257", "70000", 70000 - 65536, 1, 44, false},
        {"31", "12", "65535", -1, 12, 31, false},
        // A sign belongs to the number; -1 keeps its low 8 bits.
        {"-1", "+5", "-2015", -2015, 5, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.day) + "/" + c.month + "/" + c.year);
        setFields(c.day, c.month, c.year);
        const GregorianDate d = date->getDate();
        EXPECT_EQ(d.year, c.year16);
        EXPECT_EQ(d.month, c.month8);
        EXPECT_EQ(d.day, c.day8);
        EXPECT_EQ(d.hour + d.minute + d.second, 0);
        EXPECT_EQ(d.validRange(), c.valid);
    }
    EXPECT_EQ(changes, 0) << "texts set from code send nothing";
}

TEST_F(GadgetDateTest, TwentyDigitsReadWithoutOverflow) {
    // Past the range of a long the number holds at its limit, whose low bits are all ones.
    setFields("99999999999999999999", "99999999999999999999", "99999999999999999999");
    const GregorianDate d = date->getDate();
    EXPECT_EQ(d.year, -1);
    EXPECT_EQ(d.month, 255);
    EXPECT_EQ(d.day, 255);
}

TEST_F(GadgetDateTest, SetDateShowsPlainNumbersWithoutSignal) {
    GregorianDate d;
    d.year = 2015;
    d.month = 3;
    d.day = 7;
    d.hour = 11;
    date->setDate(d);
    EXPECT_EQ(date->m_day->m_content, "7");
    EXPECT_EQ(date->m_month->m_content, "3");
    EXPECT_EQ(date->m_year->m_content, "2015");
    EXPECT_EQ(changes, 0);
    const GregorianDate back = date->getDate();
    EXPECT_EQ(back.year, 2015);
    EXPECT_EQ(back.month, 3);
    EXPECT_EQ(back.day, 7);
    EXPECT_EQ(back.hour, 0);

    d.year = -300;
    d.month = 200; // shown as the signed 8-bit value
    date->setDate(d);
    EXPECT_EQ(date->m_year->m_content, "-300");
    EXPECT_EQ(date->m_month->m_content, "-56");

    date->clear();
    EXPECT_EQ(date->m_day->m_content, "");
    EXPECT_EQ(date->m_month->m_content, "");
    EXPECT_EQ(date->m_year->m_content, "");
    EXPECT_EQ(changes, 0);
}

TEST_F(GadgetDateTest, FieldsAreNumberFieldsWithHintsAndLimits) {
    const struct {
        qen::GadgetTextField* field;
        const char* hint;
        int maxLength;
        qen::GadgetTextField* next;
    } fields[] = {{date->m_day.get(), "day", 2, date->m_month.get()},
                  {date->m_month.get(), "month", 2, date->m_year.get()},
                  {date->m_year.get(), "year", 4, nullptr}};
    ASSERT_EQ(date->m_children.size(), 3u);
    auto child = date->m_children.begin();
    for (const auto& f : fields) {
        SCOPED_TRACE(f.hint);
        EXPECT_EQ(*child++, f.field) << "children in the order day, month, year";
        EXPECT_EQ(f.field->m_hintText, qen::Object::tr(f.hint));
        EXPECT_EQ(f.field->m_keyboardType, 3);
        EXPECT_EQ(f.field->m_maxLength, f.maxLength);
        EXPECT_EQ(f.field->m_nextField.get(), f.next);
    }
}

TEST_F(GadgetDateTest, TypingPastAFullDayContinuesInTheMonth) {
    qen::test::KeyboardRecorder keyboard;
    date->m_day->showKeyboard();
    ASSERT_EQ(system().getKeyboardReceiver(), date->m_day.get());
    keyboard.type("3");
    EXPECT_EQ(changes, 1);
    keyboard.type("31");
    keyboard.type("311");
    EXPECT_EQ(date->m_day->m_content, "31");
    EXPECT_EQ(date->m_month->m_content, "1");
    EXPECT_EQ(system().getKeyboardReceiver(), date->m_month.get());
    // The platform keeps editing the text it was shown: the month's "1".
    EXPECT_EQ(keyboard.shownText, "1");
    keyboard.type("12");
    keyboard.type("122");
    EXPECT_EQ(system().getKeyboardReceiver(), date->m_year.get());
    keyboard.type("20");
    keyboard.type("201");
    keyboard.type("2015");
    EXPECT_EQ(date->m_month->m_content, "12");
    EXPECT_EQ(date->m_year->m_content, "2015");
    const GregorianDate d = date->getDate();
    EXPECT_EQ(d.year, 2015);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 31);
    // Every change the user made to a field's text came through the date.
    EXPECT_GE(changes, 4);
}

TEST_F(GadgetDateTest, YearTakesTheRight45PercentLessAGap) {
    date->setBounds(rect(100, 10, 500, 50));
    date->validateLayout();
    // m = 500 − 180 = 320; p = 100 + (320 − 100 − 8) / 2 = 206.
    EXPECT_TRUE(rectIs(date->m_day->getBounds(), rect(100, 10, 206, 50)));
    EXPECT_TRUE(rectIs(date->m_month->getBounds(), rect(214, 10, 320, 50)));
    EXPECT_TRUE(rectIs(date->m_year->getBounds(), rect(328, 10, 500, 50)));
}

} // namespace
