// The property classes: equality needs the same dynamic class and an equal value (a BoolProperty true
// is not an IntProperty 1), assignment takes over values only within a class and marks the property
// modified, clones are separate objects, SetValue marks modified only on change (a null text and a
// colour channel that is not a number always count as a change), the value texts (also under a global
// locale with a decimal comma), and the class names and hierarchies.
#include "core-kova/kovaColorProperty.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaStringProperty.h"
#include "core-kova/kovaWeakPointerProperty.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <locale>
#include <string>
#include <vector>

namespace {

using namespace kova;

// Table test: a row names two properties and the expected result of ==, and one loop checks all
// rows. The EXPECT macros let the loop go on after a failure, so a single run can report several
// broken rows by name.
TEST(BaseProperty, EqualityNeedsTheSameClassAndValue) {
    const float red[3] = {1, 0, 0};
    const float nan[3] = {NAN, 0, 0};
    struct Row {
        const char* name;
        // Owning smart pointers. The raw pointer from GetPointer() is taken over here while the
        // temporary returned by New() still lives, so the object survives the end of the table's
        // initializer.
        BaseProperty::Pointer a;
        // Null means "compare a with itself". The NaN rows use this to show that even one and the
        // same object is unequal when its value is NaN.
        BaseProperty::Pointer b;
        bool equal;
    };
    const std::vector<Row> rows = {
        {"bool true / int 1", BoolProperty::New(true).GetPointer(), IntProperty::New(1).GetPointer(), false},
        {"bool false / int 0", BoolProperty::New(false).GetPointer(), IntProperty::New(0).GetPointer(),
         false},
        {"int 5 / int 5", IntProperty::New(5).GetPointer(), IntProperty::New(5).GetPointer(), true},
        {"int 5 / int 7", IntProperty::New(5).GetPointer(), IntProperty::New(7).GetPointer(), false},
        {"text / same text", StringProperty::New("a").GetPointer(), StringProperty::New("a").GetPointer(),
         true},
        {"text / other text", StringProperty::New("a").GetPointer(), StringProperty::New("A").GetPointer(),
         false},
        {"red / red", ColorProperty::New(red).GetPointer(), ColorProperty::New(red).GetPointer(), true},
        {"nan / itself", ColorProperty::New(nan).GetPointer(), nullptr, false},
        {"float nan / itself", FloatProperty::New(NAN).GetPointer(), nullptr, false},
        {"pointer / same", WeakPointerProperty::New(nullptr).GetPointer(),
         WeakPointerProperty::New().GetPointer(), true},
    };
    for (const Row& row : rows) {
        const BaseProperty& b = row.b ? *row.b : *row.a;
        EXPECT_EQ(*row.a == b, row.equal) << row.name;
        // Checked apart from ==, so that != stays the exact negation, also for NaN, where == gives
        // false and != must give true.
        EXPECT_EQ(*row.a != b, !row.equal) << row.name;
    }
}

TEST(BaseProperty, AssignsOnlyWithinItsClassAndMarksModified) {
    IntProperty::Pointer target = IntProperty::New(5);
    // ITK modification times come from a process-wide counter that only grows, so a later change
    // gives a strictly larger number and no waiting is needed between steps.
    const itk::ModifiedTimeType before = target->GetMTime();
    // A refused assignment must leave no trace: besides the false result, both the value 5 and the
    // modification time have to stay as they were.
    EXPECT_FALSE(target->AssignProperty(*BoolProperty::New(true)));
    EXPECT_EQ(target->GetValue(), 5);
    EXPECT_EQ(target->GetMTime(), before);

    EXPECT_TRUE(target->AssignProperty(*IntProperty::New(7)));
    EXPECT_EQ(target->GetValue(), 7);
    EXPECT_GT(target->GetMTime(), before);

    // Assigning a property to itself succeeds and changes nothing.
    const itk::ModifiedTimeType after = target->GetMTime();
    EXPECT_TRUE(target->AssignProperty(*target));
    EXPECT_EQ(target->GetMTime(), after);
}

TEST(BaseProperty, ClonesAreSeparateObjectsOfTheSameClassAndValue) {
    const float rgb[3] = {0.25f, 0.5f, 0.75f};
    // This local pointer keeps the object alive until the test ends, whatever kind of reference
    // the property holds.
    itk::Object::Pointer pointee = itk::Object::New();
    const std::vector<BaseProperty::Pointer> originals = {
        BoolProperty::New(true).GetPointer(),  IntProperty::New(-3).GetPointer(),
        FloatProperty::New(2.5f).GetPointer(), StringProperty::New("name").GetPointer(),
        ColorProperty::New(rgb).GetPointer(),  WeakPointerProperty::New(pointee).GetPointer(),
    };
    for (const BaseProperty::Pointer& original : originals) {
        // The call goes through the base class, so the checks on class name and value below show
        // that the copy keeps the dynamic class and is not cut down to a plain BaseProperty.
        BaseProperty::Pointer clone = original->Clone();
        ASSERT_TRUE(clone) << original->GetNameOfClass();
        EXPECT_NE(clone.GetPointer(), original.GetPointer());
        EXPECT_STREQ(clone->GetNameOfClass(), original->GetNameOfClass());
        EXPECT_TRUE(*clone == *original) << original->GetNameOfClass();
        EXPECT_EQ(clone->GetValueAsString(), original->GetValueAsString());
    }
    // Changing the clone leaves the original.
    IntProperty::Pointer original = IntProperty::New(1);
    // Called on an IntProperty, Clone() gives a result that fits IntProperty::Pointer, so SetValue
    // is available without a cast.
    IntProperty::Pointer clone = original->Clone();
    clone->SetValue(2);
    EXPECT_EQ(original->GetValue(), 1);
}

TEST(GenericProperty, SetValueMarksModifiedOnlyOnChange) {
    IntProperty::Pointer number = IntProperty::New(5);
    itk::ModifiedTimeType time = number->GetMTime();
    number->SetValue(5);
    EXPECT_EQ(number->GetMTime(), time);
    number->SetValue(6);
    EXPECT_GT(number->GetMTime(), time);

    FloatProperty::Pointer nan = FloatProperty::New(NAN);
    time = nan->GetMTime();
    // NaN compares unequal even to NaN, so a test for change by comparison sees a new value here,
    // and the modification time moves. With 5 set over 5 above it must not.
    nan->SetValue(NAN);
    EXPECT_GT(nan->GetMTime(), time);

    EXPECT_FALSE(BoolProperty::New()->GetValue());
    EXPECT_EQ(IntProperty::New()->GetValue(), 0);
}

TEST(StringProperty, NullTextAlwaysCountsAsAChange) {
    StringProperty::Pointer text = StringProperty::New();
    EXPECT_STREQ(text->GetValue(), "");
    itk::ModifiedTimeType time = text->GetMTime();
    // The text is already empty, so the value stays "" and yet the time must grow. Code that
    // relies on the modification time sees a change here although the text reads the same.
    text->SetValue(nullptr);
    EXPECT_GT(text->GetMTime(), time);
    EXPECT_STREQ(text->GetValue(), "");

    text->SetValue(std::string("brain"));
    // Read again because setting "brain" moved the time. The next call passes the same text from a
    // different buffer, so the comparison must go by content and not by address.
    time = text->GetMTime();
    text->SetValue("brain");
    EXPECT_EQ(text->GetMTime(), time);
    text->SetValue(nullptr);
    EXPECT_STREQ(text->GetValue(), "");
    EXPECT_GT(text->GetMTime(), time);

    EXPECT_STREQ(StringProperty::New(nullptr)->GetValue(), "");
}

TEST(ColorProperty, ANotANumberColourIsAlwaysAChange) {
    const float nan[3] = {0, NAN, 0};
    ColorProperty::Pointer color = ColorProperty::New(nan);
    ColorProperty::Pointer same = ColorProperty::New(nan);
    const itk::ModifiedTimeType time = color->GetMTime();
    // Both colours hold 0, NaN, 0, but the middle channel never compares equal, so the assignment
    // counts as a change. It still returns true, since the classes match.
    EXPECT_TRUE(color->AssignProperty(*same));
    EXPECT_GT(color->GetMTime(), time);
    EXPECT_FALSE(*color == *same);
    const std::array<float, 3> black = ColorProperty::New()->GetColor();
    EXPECT_EQ(black, (std::array<float, 3>{0, 0, 0}));
}

// A decimal comma and digit grouping, as a European global locale has them.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds one character with the value 3, not the digit '3': it is the group size.
    // With the separator above, a stream using this facet writes 123456 as 123.456.
    std::string do_grouping() const override { return "\3"; }
};

// Scope guard for the process-wide locale. Other tests in the same program share that locale, so
// it has to be put back however the scope is left.
class GlobalLocale {
public:
    explicit GlobalLocale(const std::locale& locale)
        : m_Previous(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(m_Previous); }

private:
    std::locale m_Previous;
};

TEST(BaseProperty, ValueTextsDoNotFollowTheGlobalLocale) {
    const float orange[3] = {1, 0.5f, 0};
    // Values that would give away a locale: 12345.5 would become 12.345,5 under the comma facet.
    // 1e-7 covers the exponent form, and -2 a sign without decimals.
    const float big[3] = {12345.5f, 1e-7f, -2};
    itk::Object::Pointer pointee = itk::Object::New();
    for (const bool comma : {false, true}) {
        // The locale takes ownership of the facet, so the bare new needs no delete. The guard is
        // local to the loop body, so the earlier locale returns before the next round.
        GlobalLocale locale(comma ? std::locale(std::locale::classic(), new CommaPunct)
                                  : std::locale::classic());
        const std::string label = comma ? "comma locale" : "classic locale";
        EXPECT_EQ(BoolProperty::New(true)->GetValueAsString(), "1") << label;
        EXPECT_EQ(BoolProperty::New(false)->GetValueAsString(), "0") << label;
        EXPECT_EQ(IntProperty::New(-5)->GetValueAsString(), "-5") << label;
        EXPECT_EQ(IntProperty::New(123456)->GetValueAsString(), "123456") << label;
        EXPECT_EQ(FloatProperty::New(2.5f)->GetValueAsString(), "2.5") << label;
        EXPECT_EQ(StringProperty::New("a b")->GetValueAsString(), "a b") << label;
        EXPECT_EQ(ColorProperty::New(orange)->GetValueAsString(), "1  0.5  0") << label;
        EXPECT_EQ(ColorProperty::New(big)->GetValueAsString(), "12345.5  1e-07  -2") << label;
        const std::string pointer = WeakPointerProperty::New(pointee)->GetValueAsString();
        // rfind with start position 0 can match only at the very beginning, which makes it a
        // prefix test.
        EXPECT_EQ(pointer.rfind("0x", 0), 0u) << pointer;
        // stoull accepts the 0x prefix in base 16 and stops at the first character that is no hex
        // digit, so a grouping separator inside the address would yield a different number.
        EXPECT_EQ(std::stoull(pointer, nullptr, 16), reinterpret_cast<std::uintptr_t>(pointee.GetPointer()));
    }
}

TEST(BaseProperty, NamesItsClassesAndTheirHierarchy) {
    EXPECT_STREQ(BoolProperty::New()->GetNameOfClass(), "BoolProperty");
    // The order runs from the most derived class to the root, and the template level appears as
    // plain GenericProperty without its value type.
    EXPECT_EQ(BoolProperty::New()->GetClassHierarchy(),
              (std::vector<std::string>{"BoolProperty", "GenericProperty", "BaseProperty", "Object"}));
    EXPECT_EQ(IntProperty::New()->GetClassHierarchy().front(), "IntProperty");
    EXPECT_EQ(StringProperty::New()->GetClassHierarchy(),
              (std::vector<std::string>{"StringProperty", "BaseProperty", "Object"}));
    EXPECT_STREQ(ColorProperty::New()->GetNameOfClass(), "ColorProperty");
    EXPECT_STREQ(WeakPointerProperty::New()->GetNameOfClass(), "WeakPointerProperty");
    // CreateAnother makes a fresh object of the same class.
    itk::LightObject::Pointer another = IntProperty::New(9)->CreateAnother();
    // CreateAnother returns a LightObject pointer, so the cast is what proves the class. The
    // result is borrowed: another keeps the object alive.
    auto* number = dynamic_cast<IntProperty*>(another.GetPointer());
    ASSERT_NE(number, nullptr);
    // 0 and not 9: the new object starts from the default value, unlike a clone.
    EXPECT_EQ(number->GetValue(), 0);
}

} // namespace
