// kova::PropertyList: a null property is ignored, a new key stores the caller's object, an equal value
// moves neither the list's nor the property's time, a new value is assigned into the first-inserted
// object, a property of another class is refused with one error line, the list's time follows its
// properties' changes and is stable when read again, clones share no property, and Clear keeps the
// time.
#include "core-kova/kovaPropertyList.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaStringProperty.h"
#include "kovaGeometryTesting.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using namespace kova;
using kova::test::ModifiedCounter;

TEST(PropertyList, IgnoresANullPropertyAndStoresTheCallersObject) {
    PropertyList::Pointer list = PropertyList::New();
    // The baseline is read before the first insertion: the ignored null must leave the time equal
    // to it, and the first real property must raise it.
    const itk::ModifiedTimeType empty = list->GetMTime();
    // The capture has to exist before the null is passed, otherwise a message written by that call
    // would go unnoticed.
    qen::test::LogCapture log;
    list->SetProperty("layer", nullptr);
    EXPECT_EQ(list->GetProperty("layer"), nullptr);
    EXPECT_EQ(list->GetMTime(), empty);
    EXPECT_TRUE(log.text().empty());

    IntProperty::Pointer layer = IntProperty::New(5);
    list->SetProperty("layer", layer);
    EXPECT_EQ(list->GetProperty("layer"), layer.GetPointer());
    EXPECT_GT(list->GetMTime(), empty);
    // Keys are matched with their case, so "Layer" does not find "layer". An unknown or empty key
    // gives null, which callers must check before use.
    EXPECT_EQ(list->GetProperty("Layer"), nullptr);
    EXPECT_EQ(list->GetProperty(""), nullptr);
}

TEST(PropertyList, AnEqualValueMovesNeitherListNorProperty) {
    PropertyList::Pointer list = PropertyList::New();
    IntProperty::Pointer stored = IntProperty::New(5);
    list->SetProperty("layer", stored);
    // Both times are read after the insertion, because inserting a new key moves the list's time
    // by itself.
    const itk::ModifiedTimeType listTime = list->GetMTime();
    const itk::ModifiedTimeType propertyTime = stored->GetMTime();
    ModifiedCounter listEvents(list);
    // This is a second object with the same value 5, so the comparison has to go by value and not
    // by address.
    list->SetProperty("layer", IntProperty::New(5));
    EXPECT_EQ(list->GetMTime(), listTime);
    EXPECT_EQ(stored->GetMTime(), propertyTime);
    EXPECT_EQ(listEvents.events(), 0);
}

TEST(PropertyList, ANewValueIsAssignedIntoTheFirstInsertedObject) {
    PropertyList::Pointer list = PropertyList::New();
    IntProperty::Pointer first = IntProperty::New(5);
    list->SetProperty("layer", first);
    const itk::ModifiedTimeType listTime = list->GetMTime();
    const itk::ModifiedTimeType propertyTime = first->GetMTime();
    IntProperty::Pointer second = IntProperty::New(7);
    list->SetProperty("layer", second);
    // Whoever holds `first` keeps seeing the list's current value: the object stays in place while
    // its value goes from 5 to 7.
    EXPECT_EQ(list->GetProperty("layer"), first.GetPointer());
    EXPECT_EQ(first->GetValue(), 7);
    EXPECT_GT(first->GetMTime(), propertyTime);
    EXPECT_GT(list->GetMTime(), listTime);
    // The object passed in is not stored: changing it does not reach the list.
    second->SetValue(9);
    EXPECT_EQ(first->GetValue(), 7);
}

TEST(PropertyList, RefusesAPropertyOfAnotherClassWithOneErrorLine) {
    PropertyList::Pointer list = PropertyList::New();
    IntProperty::Pointer stored = IntProperty::New(3);
    list->SetProperty("visible", stored);
    const itk::ModifiedTimeType listTime = list->GetMTime();
    qen::test::LogCapture log;
    list->SetProperty("visible", BoolProperty::New(true));
    const std::vector<std::string> lines = log.lines();
    // This must stop the test on failure, since `lines[0]` is read next.
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // Searching backwards from position 0 can match only at position 0, so this checks the prefix.
    EXPECT_EQ(line.rfind("[ERROR] In ", 0), 0u) << line;
    EXPECT_NE(line.find("kovaPropertyList"), std::string::npos) << line;
    EXPECT_NE(line.find(": Trying to set existing property visible of type IntProperty to a property with "
                        "different type BoolProperty. Use ReplaceProperty() instead."),
              std::string::npos)
        << line;
    // The expected ending is 31 characters long with its leading space; comparing exactly that
    // many shows that nothing follows the message.
    EXPECT_EQ(line.substr(line.size() - 31), " Use ReplaceProperty() instead.");
    EXPECT_EQ(list->GetProperty("visible"), stored.GetPointer());
    EXPECT_EQ(stored->GetValue(), 3);
    EXPECT_EQ(list->GetMTime(), listTime);
}

TEST(PropertyList, TimeFollowsAChangedPropertyAndIsStableWhenReadAgain) {
    PropertyList::Pointer list = PropertyList::New();
    for (int i = 0; i < 5; ++i)
        list->SetProperty("key" + std::to_string(i), IntProperty::New(i));
    // The cast pointer refers to the list's own object, so the later `SetValue` changes the
    // property without going through the list.
    IntProperty::Pointer changing = dynamic_cast<IntProperty*>(list->GetProperty("key3"));
    const itk::ModifiedTimeType first = list->GetMTime();
    EXPECT_EQ(list->GetMTime(), first);
    changing->SetValue(30);
    // The counter is attached after the value changed but before the time is read. The one event
    // it sees therefore comes from `GetMTime` itself, which notices the newer property and marks
    // the list.
    ModifiedCounter events(list);
    const itk::ModifiedTimeType second = list->GetMTime();
    EXPECT_GT(second, first);
    // Strictly greater: the list does not pass on the property's time but takes a later one of its
    // own.
    EXPECT_GT(second, changing->GetMTime());
    EXPECT_EQ(events.events(), 1);
    EXPECT_EQ(list->GetMTime(), second);
    EXPECT_EQ(events.events(), 1);
}

TEST(PropertyList, ClonesShareNoPropertyAndClearKeepsTheTime) {
    PropertyList::Pointer list = PropertyList::New();
    list->SetProperty("layer", IntProperty::New(1));
    list->SetProperty("name", StringProperty::New("head"));
    PropertyList::Pointer clone = list->Clone();
    ASSERT_TRUE(clone);
    ASSERT_EQ(clone->GetMap().size(), 2u);
    // Equal sizes together with every key being found make the two maps match one to one.
    for (const auto& [key, property] : list->GetMap()) {
        BaseProperty* copy = clone->GetProperty(key);
        ASSERT_NE(copy, nullptr) << key;
        EXPECT_NE(copy, property.GetPointer()) << key;
        EXPECT_TRUE(*copy == *property) << key;
    }
    dynamic_cast<IntProperty*>(clone->GetProperty("layer"))->SetValue(2);
    EXPECT_EQ(dynamic_cast<IntProperty*>(list->GetProperty("layer"))->GetValue(), 1);

    // Reading the time first settles any pending property change, so the comparison below shows
    // the effect of `Clear` alone. Code that watches only the time will not notice a cleared list.
    const itk::ModifiedTimeType time = list->GetMTime();
    list->Clear();
    EXPECT_EQ(list->GetProperty("layer"), nullptr);
    EXPECT_TRUE(list->GetMap().empty());
    EXPECT_EQ(list->GetMTime(), time);
    EXPECT_EQ(list->GetClassHierarchy(), (std::vector<std::string>{"PropertyList", "Object"}));
}

} // namespace
