// Enumeration properties: the choices belong to the class (every reslice method property shares one
// six-entry table), ids and names select choices (case-sensitive), invalid ones are refused,
// SetValue marks modified even when the choice is current, AddEnum refuses a taken name or id, an
// empty class answers its fixed text, Clear empties the table for every instance (the tests fill it
// again), and equality and assignment go by the current id.
#include "core-kova/kovaEnumerationProperty.h"
#include "core-kova/kovaResliceMethodProperty.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kova;

// The six choices, written out apart from the class's own table.
const std::vector<std::pair<unsigned int, std::string>> thickSliceChoices = {
    {0, "disabled"}, {1, "mip"}, {2, "sum"}, {3, "weighted"}, {4, "minip"}, {5, "mean"}};

std::vector<std::pair<unsigned int, std::string>> choicesOf(const EnumerationProperty& property) {
    return {property.Begin(), property.End()};
}

// Leaves the reslice method table as the program has it, whatever a test did to it.
class EnumerationPropertyTest : public ::testing::Test {
protected:
    void TearDown() override {
        ResliceMethodProperty::New()->Clear();
        ResliceMethodProperty::New();
    }
};

TEST_F(EnumerationPropertyTest, ResliceMethodsShareOneTableOfSixChoices) {
    ResliceMethodProperty::Pointer a = ResliceMethodProperty::New();
    ResliceMethodProperty::Pointer b = ResliceMethodProperty::New(4);
    EXPECT_EQ(a->Size(), 6u);
    EXPECT_EQ(b->Size(), 6u);
    EXPECT_EQ(choicesOf(*a), thickSliceChoices);
    EXPECT_EQ(&*a->Begin(), &*b->Begin());
    for (const auto& [id, name] : thickSliceChoices) {
        EXPECT_EQ(a->GetEnumString(id), name);
        EXPECT_EQ(a->GetEnumId(name), id);
        EXPECT_TRUE(a->IsValidEnumerationValue(id));
        EXPECT_TRUE(a->IsValidEnumerationValue(name));
    }
    EXPECT_FALSE(a->IsValidEnumerationValue(6u));
    EXPECT_EQ(a->GetEnumId("MIP"), 0u);
    EXPECT_EQ(a->GetEnumString(6), "invalid enum id or enums empty");
}

TEST_F(EnumerationPropertyTest, ConstructsWithAValidIdOnly) {
    struct Row {
        unsigned int id;
        unsigned int current;
        const char* text;
    };
    for (const Row& row : std::vector<Row>{{3, 3, "weighted"}, {5, 5, "mean"}, {9, 0, "disabled"}}) {
        ResliceMethodProperty::Pointer method = ResliceMethodProperty::New(row.id);
        EXPECT_EQ(method->GetValueAsId(), row.current) << row.id;
        EXPECT_EQ(method->GetValueAsString(), row.text) << row.id;
    }
    // An invalid id marks nothing beyond the construction itself; a valid one marks the property once
    // more. Measured against an object made just before.
    itk::Object::Pointer marker = itk::Object::New();
    ResliceMethodProperty::Pointer invalid = ResliceMethodProperty::New(9);
    const itk::ModifiedTimeType invalidGap = invalid->GetMTime() - marker->GetMTime();
    marker = itk::Object::New();
    ResliceMethodProperty::Pointer valid = ResliceMethodProperty::New(3);
    EXPECT_EQ(valid->GetMTime() - marker->GetMTime(), invalidGap + 1);
}

TEST_F(EnumerationPropertyTest, SelectsByNameOrIdAndMarksEveryTime) {
    ResliceMethodProperty::Pointer method = ResliceMethodProperty::New();
    EXPECT_TRUE(method->SetValue(std::string("mip")));
    EXPECT_EQ(method->GetValueAsId(), 1u);
    itk::ModifiedTimeType time = method->GetMTime();
    EXPECT_FALSE(method->SetValue(std::string("MIP")));
    EXPECT_FALSE(method->SetValue(7u));
    EXPECT_EQ(method->GetValueAsId(), 1u);
    EXPECT_EQ(method->GetMTime(), time);

    EXPECT_TRUE(method->SetValue(2u));
    time = method->GetMTime();
    EXPECT_TRUE(method->SetValue(2u));
    EXPECT_GT(method->GetMTime(), time);
    time = method->GetMTime();
    EXPECT_TRUE(method->SetValue(std::string("sum")));
    EXPECT_GT(method->GetMTime(), time);
}

TEST_F(EnumerationPropertyTest, AddEnumRefusesATakenNameOrId) {
    ResliceMethodProperty::Pointer method = ResliceMethodProperty::New(2);
    const itk::ModifiedTimeType time = method->GetMTime();
    EXPECT_FALSE(method->AddEnum("thick", 1));
    EXPECT_FALSE(method->AddEnum("mip", 7));
    EXPECT_EQ(choicesOf(*method), thickSliceChoices);
    EXPECT_TRUE(method->AddEnum("max", 6));
    EXPECT_EQ(method->Size(), 7u);
    EXPECT_EQ(ResliceMethodProperty::New()->GetEnumString(6), "max");
    EXPECT_EQ(method->GetValueAsId(), 2u);
    EXPECT_EQ(method->GetMTime(), time);
}

TEST_F(EnumerationPropertyTest, AClassWithoutChoicesAnswersItsFixedText) {
    EnumerationProperty::Pointer empty = EnumerationProperty::New();
    EXPECT_EQ(empty->Size(), 0u);
    EXPECT_EQ(empty->GetValueAsId(), 0u);
    EXPECT_EQ(empty->GetValueAsString(), "invalid enum id or enums empty");
    EXPECT_FALSE(empty->SetValue(0u));
    // Other enumeration classes keep their own, empty, tables.
    EXPECT_EQ(VtkRepresentationProperty::New()->Size(), 0u);
    EXPECT_EQ(VtkResliceInterpolationProperty::New()->GetValueAsString(), "invalid enum id or enums empty");
}

TEST_F(EnumerationPropertyTest, ClearEmptiesTheTableForEveryInstance) {
    ResliceMethodProperty::Pointer a = ResliceMethodProperty::New(3);
    ResliceMethodProperty::Pointer b = ResliceMethodProperty::New(4);
    const itk::ModifiedTimeType time = a->GetMTime();
    a->Clear();
    EXPECT_EQ(a->GetValueAsId(), 0u);
    EXPECT_EQ(a->GetMTime(), time);
    EXPECT_EQ(b->Size(), 0u);
    EXPECT_EQ(b->GetValueAsId(), 4u);
    EXPECT_EQ(b->GetValueAsString(), "invalid enum id or enums empty");
    // The next reslice method property fills the table again.
    ResliceMethodProperty::Pointer c = ResliceMethodProperty::New(1);
    EXPECT_EQ(choicesOf(*b), thickSliceChoices);
    EXPECT_EQ(c->GetValueAsString(), "mip");
}

TEST_F(EnumerationPropertyTest, EqualityAndAssignmentGoByTheCurrentId) {
    ResliceMethodProperty::Pointer mip = ResliceMethodProperty::New(1);
    ResliceMethodProperty::Pointer minip = ResliceMethodProperty::New(4);
    EXPECT_FALSE(*mip == *minip);
    EXPECT_TRUE(*mip == *ResliceMethodProperty::New(1));
    EXPECT_TRUE(mip->AssignProperty(*minip));
    EXPECT_EQ(mip->GetValueAsId(), 4u);
    EXPECT_TRUE(*mip == *minip);
    // Another enumeration class is never equal, nor assigned.
    EXPECT_FALSE(*ResliceMethodProperty::New() == *EnumerationProperty::New());
    EXPECT_FALSE(mip->AssignProperty(*EnumerationProperty::New()));
    ResliceMethodProperty::Pointer clone = mip->Clone();
    EXPECT_EQ(clone->GetValueAsId(), 4u);
    EXPECT_EQ(
        clone->GetClassHierarchy(),
        (std::vector<std::string>{"ResliceMethodProperty", "EnumerationProperty", "BaseProperty", "Object"}));
}

} // namespace
