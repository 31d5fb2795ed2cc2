// The vector and rectangle script classes: every element name and alias of the thirty vector
// classes, the element conversions with 64-bit script integers, the Plain policy's copies and
// errors, the rectangle's corner views, and hostile element writes.
#include "glue-squirrel/qenSqVectors.h"
#include "core/rendering/qenRect.h"
#include "core/types/qenMath.h"
#include "qenSqScriptFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vectorstest {
namespace {

using ::testing::ElementsAre;

// The thirty class slots of `qen`, with their element count and whether they hold integers.
struct VectorClass {
    const char* name;
    // Equals the digit in the name, which the class name test uses to find where the shared name
    // ends.
    int size;
};
const VectorClass kClasses[] = {
    {"Float2", 2},   {"Float3", 3},   {"Float4", 4},   {"Double2", 2},  {"Double3", 3},  {"Double4", 4},
    {"IVec2", 2},    {"IVec3", 3},    {"IVec4", 4},    {"IVec2i8", 2},  {"IVec3i8", 3},  {"IVec4i8", 4},
    {"IVec2u8", 2},  {"IVec3u8", 3},  {"IVec4u8", 4},  {"IVec2i16", 2}, {"IVec3i16", 3}, {"IVec4i16", 4},
    {"IVec2u16", 2}, {"IVec3u16", 3}, {"IVec4u16", 4}, {"IVec2u32", 2}, {"IVec3u32", 3}, {"IVec4u32", 4},
    {"IVec2i64", 2}, {"IVec3i64", 3}, {"IVec4i64", 4}, {"IVec2u64", 2}, {"IVec3u64", 3}, {"IVec4u64", 4},
};

// Adds to the script fixture the imports the tests need and a way from a script's root slot to the
// C++ object behind it, so a value written by a script can be checked without reading it back
// through the script.
class SqVectorsTest : public qen::test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        std::string imports = "import(\"qen.Rect\");";
        for (const VectorClass& c : kClasses)
            imports += std::string("import(\"qen.") + c.name + "\");";
        // All imports run as one script, so one that fails stops SetUp here, and GoogleTest then
        // skips the test body.
        ASSERT_TRUE(run(imports)) << errors();
    }
    // The native object of the root slot `name`, when it is an instance of T.
    template <class T>
    T* native(const char* name) {
        SQVM* v = engineVM();
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        // sq_get replaces the key with the slot's value, so the stack then holds the root table
        // and the value; popping two restores it.
        sq_get(v, -2);
        T* object = qenSq::nativeOf<T>(v, -1);
        sq_pop(v, 2);
        return object;
    }
};

TEST_F(SqVectorsTest, ElementNamesAndAliasesOfEveryClass) {
    const char* names[] = {"x", "y", "r", "g", "z", "b", "w", "a", "x0", "y0", "x1", "y1"};
    // Runs parallel to names: the smallest element count at which a class has that name. For
    // example "b" has 3, so Float3 has it and Float2 does not. x0 and y0 have 4 although they
    // alias the first two elements, because the corner names exist only on four-element classes.
    const int reach[] = {2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 4, 4};
    for (const VectorClass& c : kClasses) {
        const std::string v = std::string("local v = qen.") + c.name + "();";
        std::string zeros = v;
        for (int i = 0; i < 12; ++i) {
            if (reach[i] <= c.size)
                zeros += std::string("std.print(v.") + names[i] + ");";
        }
        for (const std::string& text : printed(zeros))
            EXPECT_EQ(text, "0") << c.name;
        // Writes through one alias and reads through another, which shows that both reach the same
        // element and not just that both names exist.
        EXPECT_THAT(printed(v + "v.r = 5; std.print(v.x); v.g = 6; std.print(v.y);"), ElementsAre("5", "6"))
            << c.name;
        if (c.size == 4) {
            // The corner names pair up as x0 = x, y0 = y, x1 = z and y1 = w, so 7 written to x1 is
            // read from z and b, and 9 written to a is read from w and y1.
            EXPECT_THAT(
                printed(v + "v.x1 = 7; std.print(v.z + \" \" + v.b); v.a = 9; std.print(v.w + \" \" + v.y1);"
                            "v.x0 = 1; v.y0 = 2; std.print(v.x + \" \" + v.y);"),
                ElementsAre("7 7", "9 9", "1 2"))
                << c.name;
        }
        for (int i = 0; i < 12; ++i) {
            if (reach[i] <= c.size)
                continue;
            // A name beyond the class's size must fail on both read and write, with the same text
            // the engine gives for an unknown index.
            const std::string missing = std::string("the index '") + names[i] + "' does not exist";
            EXPECT_EQ(failure(v + "v." + names[i] + ";"), missing) << c.name;
            EXPECT_EQ(failure(v + "v." + names[i] + " = 1;"), missing) << c.name;
        }
    }
    EXPECT_THAT(printed("local f = qen.Float3(); f.r = 0.25; f.b = 3; std.print(f.x + \" \" + f.z);"),
                ElementsAre("0.25 3"));
}

TEST_F(SqVectorsTest, ClassNamesAreSharedByTheElementTypes) {
    for (const VectorClass& c : kClasses) {
        // Cuts the slot name just after its first size digit: "IVec2u8" with size 2 gives "IVec2",
        // and "Float2" stays whole. In "IVec4i64" the first '4' is the size, so the later one does
        // no harm.
        const std::string expected =
            std::string(c.name).substr(0, std::string(c.name).find(char('0' + c.size)) + 1);
        EXPECT_THAT(printed(std::string("std.print(qen.") + c.name + ".getStaticClassName() + \" \" + qen." +
                            c.name + "().getStaticClassName());"),
                    ElementsAre(expected + " " + expected))
            << c.name;
    }
    EXPECT_EQ(qen::IVec2<unsigned char>::getStaticClassName(), std::string("IVec2"));
    EXPECT_EQ(qen::Double2::getStaticClassName(), std::string("Double2"));
    EXPECT_EQ(failure("qen.Float2.getStaticClassName(1);"),
              "invalid argument count on native static method call");
    EXPECT_EQ(failure("qen.IVec4u8().getStaticClassName(1);"),
              "invalid argument count on native static method call");
}

TEST_F(SqVectorsTest, ElementConversionsWithScriptIntegers) {
    // Integers written to narrower integer elements keep their low bits: 300 - 256 = 44, 200 - 256
    // = -56, and 4294967301 = 2^32 + 5 gives 5. Floats instead drop the fraction and clamp to the
    // element's range, so 1e30 gives 255 in an unsigned byte and -5.5 gives 0; NaN becomes 0. An
    // unsigned 64-bit element with all bits set reads as -1, because script integers are signed.
    const struct {
        const char* cls;
        const char* value;
        const char* reads;
    } cases[] = {
        {"IVec2u8", "300", "44"},
        {"IVec2u8", "-1", "255"},
        {"IVec2i8", "200", "-56"},
        {"IVec2i8", "-1", "-1"},
        {"IVec2i16", "32768", "-32768"},
        {"IVec2u16", "-1", "65535"},
        {"IVec2", "4294967301", "5"},
        {"IVec2", "2.9", "2"},
        {"IVec2", "-2.9", "-2"},
        {"IVec2", "1e30", "2147483647"},
        {"IVec2", "-1e30", "-2147483648"},
        {"IVec2", "0.0/0.0", "0"},
        {"IVec2u8", "1e30", "255"},
        {"IVec2u8", "-5.5", "0"},
        {"IVec2u32", "-1", "4294967295"},
        {"IVec2i64", "-5", "-5"},
        {"IVec2i64", "4294967303", "4294967303"},
        {"IVec2u64", "-1", "-1"},
        {"Float2", "7", "7"},
        {"Float2", "0.5", "0.5"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(
            printed(std::string("local v = qen.") + c.cls + "(); v.y = " + c.value + "; std.print(v.y);"),
            ElementsAre(c.reads))
            << c.cls << " " << c.value;
    }
    // The <- operator creates root table slots, which outlive this script and are where native()
    // looks.
    ASSERT_TRUE(run("i64 <- qen.IVec2i64(); i64.x = -5; u64 <- qen.IVec2u64(); u64.x = -1;"
                    "d <- qen.Double2(); d.x = 0.1; f <- qen.Float2(); f.y = 7;"));
    EXPECT_EQ(native<qen::IVec2<long long>>("i64")->x, -5);
    EXPECT_EQ(native<qen::IVec2<unsigned long long>>("u64")->x, ~0ull);
    // Script floats are single precision, so 0.1 is already rounded before it is widened to the
    // double element.
    EXPECT_EQ(native<qen::Double2>("d")->x, double(0.1f));
    EXPECT_NE(native<qen::Double2>("d")->x, 0.1);
    EXPECT_EQ(native<qen::Float2>("f")->y, 7.0f);
    // 1e300 fits the double element but no script float. The comparison only asks for a value
    // above 3.4e38, which both infinity and the largest float satisfy.
    native<qen::Double2>("d")->y = 1e300;
    EXPECT_THAT(printed("std.print(d.y > 3.4e38);"), ElementsAre("true"));
}

TEST_F(SqVectorsTest, PlainPolicyCopiesAndRefusesNullVectors) {
    EXPECT_THAT(printed("local a = qen.Float2(); a.x = 1; local b = clone a; b.x = 2;"
                        "std.print(a.x + \" \" + b.x);"),
                ElementsAre("1 2"));
    // Builds an instance with no native object behind it and stores it as root slot "bare".
    // sq_newslot takes the key and value off the stack, leaving only the root table to pop.
    SQVM* v = engineVM();
    sq_pushroottable(v);
    sq_pushstring(v, "bare", -1);
    ASSERT_TRUE(qenSq::pushBareInstance<qen::Float4>(v));
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    EXPECT_EQ(failure("bare.x;"), "native get on null-pointer");
    EXPECT_EQ(failure("bare.w = 1;"), "native set on null-pointer");
    EXPECT_EQ(failure("clone bare;"), "clone of native class with null-pointer");
    // An accessor of one class on an instance of another reads nothing.
    EXPECT_EQ(failure("qen.Float4.__qen_getTable.w.call(qen.Float2());"), "native get on null-pointer");
    // The first argument of call is the object the setter runs on. A two-element vector has no w,
    // so the type mismatch must be caught before anything is written.
    EXPECT_EQ(failure("qen.IVec4.__qen_setTable.w.call(qen.IVec2(), 1);"), "native set on null-pointer");
}

// The class hooks call the listed accessors directly, but only after looking the member up in the
// tables: what a script put there is what runs.
TEST_F(SqVectorsTest, HooksRunWhatTheMemberTablesHold) {
    // With the z accessors put in place, v.x = 7 writes z and v.y reads z, while x keeps its 1;
    // hence "1 7 7". The instance was made before the swap, so the tables are consulted at each
    // access.
    EXPECT_THAT(printed("local v = qen.Float3(); v.x = 1; v.y = 2; v.z = 3;"
                        "qen.Float3.__qen_getTable.y = qen.Float3.__qen_getTable.z;"
                        "qen.Float3.__qen_setTable.x = qen.Float3.__qen_setTable.z;"
                        "v.x = 7; std.print(v.x + \" \" + v.y + \" \" + v.z);"
                        "qen.Float3.__qen_getTable.r = function() { return \"script\"; };"
                        "std.print(v.r);"),
                ElementsAre("1 7 7", "script"));
    EXPECT_EQ(failure("local v = qen.Float3(); delete qen.Float3.__qen_getTable.g; v.g;"),
              "the index 'g' does not exist");
}

TEST_F(SqVectorsTest, RectangleCornersAreViewsThatKeepTheRectangle) {
    // Writing r.leftTop.x changes the rectangle itself, while assigning p to rightBottom copies
    // its elements, so the later p.x = 9 does not reach the rectangle.
    ASSERT_TRUE(run("r <- qen.Rect(); r.leftTop.x = 5; local p = qen.Float2(); p.x = 3; p.y = 4;"
                    "r.rightBottom = p; p.x = 9;"));
    qen::Rect* rect = native<qen::Rect>("r");
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->leftTop.x, 5.0f);
    EXPECT_EQ(rect->rightBottom.x, 3.0f);
    EXPECT_EQ(rect->rightBottom.y, 4.0f);
    // Once r is null, lt is what still refers to the rectangle, and it must stay usable after a
    // collection. Cloning the view gives a separate vector: c.x = 8 leaves lt.x at 3.
    EXPECT_THAT(printed("local lt = r.leftTop; r = null; std.collectgarbage(); lt.x = 3; std.print(lt.x);"
                        "local c = clone lt; c.x = 8; std.print(lt.x + \" \" + c.x);"
                        "std.print(qen.Rect.getStaticClassName());"),
                ElementsAre("3", "3 8", "Rect"));
}

TEST_F(SqVectorsTest, HostileElementWritesOverEveryClass) {
    // The lowest 64-bit integer is written as a subtraction because its magnitude does not fit a
    // positive literal. The second list holds values that are not numbers; writing them must raise
    // no error and leave the element as it was.
    std::string script = "local values = [1e30, -1e30, 0.0/0.0, 1e300, -9223372036854775807 - 1, "
                         "9223372036854775807, -1, 1.5, -1.5];"
                         "local others = [\"text\", null, {}, true, [1]];"
                         "foreach (name in [";
    for (const VectorClass& c : kClasses)
        script += std::string("\"") + c.name + "\",";
    // Writing v.x back into v.y also feeds each converted value through a second conversion. The 4
    // fits every element type, so any other value afterwards means a non-number was stored, and
    // throwing the name puts the class into the error report.
    script += "]) { local v = qen[name](); foreach (value in values) { v.x = value; v.y = v.x; }"
              "v.x = 4; foreach (value in others) v.x = value; if (v.x != 4) throw name; }";
    EXPECT_TRUE(run(script)) << errors();
}

} // namespace
} // namespace vectorstest
