// Node predicates: the data type test, the property test (presence, or equality of class and value,
// looked up for the predicate's renderer), the disjunction (stops at the first true child) and the
// negation, with the exact texts of every refusal, and RemovePredicate removing all copies.
#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaNodePredicateDataType.h"
#include "core-kova/kovaNodePredicateNot.h"
#include "core-kova/kovaNodePredicateOr.h"
#include "core-kova/kovaNodePredicateProperty.h"
#include "kovaDataTesting.h"

#include <gtest/gtest.h>

namespace {

using namespace kova;
using kova::test::InvalidArgument;
using kova::test::TestData;
using kova::test::TestRenderer;

// Counts how often it is asked and answers a fixed value.
class CountingPredicate : public NodePredicateBase {
public:
    KOVA_CLASS(CountingPredicate, NodePredicateBase);
    // The constructor is protected, so a test can only make one through New, which hands the raw
    // object straight to AdoptNew and gives back an owning pointer.
    static Pointer New(bool answer) { return AdoptNew(new Self(answer)); }
    bool CheckNode(const DataNode*) const override {
        // The node is ignored, even a null one, so a refusal seen in a test that uses these
        // children comes from the composite around them. The counter is mutable because CheckNode
        // is const.
        ++asked;
        return answer;
    }
    bool answer;
    mutable int asked = 0;

protected:
    explicit CountingPredicate(bool value)
        : answer(value) {}
};

// A node without data matches no type name. Once data is set, the class name is compared as text.
TEST(NodePredicateDataType, MatchesTheDataClassNameExactly) {
    NodePredicateDataType::Pointer testData = NodePredicateDataType::New("TestData");
    DataNode::Pointer node = DataNode::New();
    EXPECT_FALSE(testData->CheckNode(node));
    node->SetData(TestData::New());
    EXPECT_TRUE(testData->CheckNode(node));
    // Case counts, and so does the exact class: "BaseData" does not match a TestData object, so
    // the predicate cannot be used to select a whole family of classes.
    EXPECT_FALSE(NodePredicateDataType::New("testdata")->CheckNode(node));
    EXPECT_FALSE(NodePredicateDataType::New("BaseData")->CheckNode(node));
    EXPECT_EQ(InvalidArgument([&] { testData->CheckNode(nullptr); }), "NodePredicateDataType: invalid node");
    // A null type name is refused at construction. The property predicate differs: it accepts a
    // bad name in New and refuses it only when a node is checked.
    EXPECT_EQ(InvalidArgument([] { NodePredicateDataType::New(nullptr); }),
              "NodePredicateDataType: invalid datatype");
}

TEST(NodePredicateProperty, ExcludedFromBoundsAsTheRenderingManagerAsks) {
    TestRenderer::Pointer renderer = TestRenderer::New("view");
    // The test is phrased as "not equal to false" so that a node lacking the key still counts as
    // included; asking for "equal to true" would drop such nodes.
    NodePredicateNot::Pointer included = NodePredicateNot::New(
        NodePredicateProperty::New("includeInBoundingBox", BoolProperty::New(false), renderer));
    NodePredicateNot::Pointer includedGlobally =
        NodePredicateNot::New(NodePredicateProperty::New("includeInBoundingBox", BoolProperty::New(false)));
    struct Row {
        const char* name;
        std::function<void(DataNode&)> prepare;
        bool forRenderer;
        bool globally;
    };
    // "int 0" stays included because an int property is never equal to a BoolProperty, whatever
    // its value. "global false" excludes the node in both columns, since the lookup for a renderer
    // falls back to the global property. "renderer false" is seen only by the predicate built with
    // that renderer, giving false for it and true for the global one.
    const std::vector<Row> rows = {
        {"no key", [](DataNode&) {}, true, true},
        {"true", [](DataNode& n) { n.SetBoolProperty("includeInBoundingBox", true); }, true, true},
        {"int 0", [](DataNode& n) { n.SetIntProperty("includeInBoundingBox", 0); }, true, true},
        {"global false", [](DataNode& n) { n.SetBoolProperty("includeInBoundingBox", false); }, false, false},
        {"renderer false", [&](DataNode& n) { n.SetBoolProperty("includeInBoundingBox", false, renderer); },
         false, true},
    };
    for (const Row& row : rows) {
        DataNode::Pointer node = DataNode::New();
        row.prepare(*node);
        EXPECT_EQ(included->CheckNode(node), row.forRenderer) << row.name;
        EXPECT_EQ(includedGlobally->CheckNode(node), row.globally) << row.name;
    }
}

TEST(NodePredicateProperty, TestsPresenceWithoutAValidProperty) {
    DataNode::Pointer node = DataNode::New();
    // Built without a property to compare with, the predicate asks only whether the key exists, so
    // the value 0 set below is enough to make it true.
    NodePredicateProperty::Pointer hasLayer = NodePredicateProperty::New("layer");
    EXPECT_FALSE(hasLayer->CheckNode(node));
    node->SetIntProperty("layer", 0);
    EXPECT_TRUE(hasLayer->CheckNode(node));
    // With a property given, presence is no longer enough: the stored 0 equals IntProperty 0 and
    // differs from IntProperty 1.
    EXPECT_TRUE(NodePredicateProperty::New("layer", IntProperty::New(0))->CheckNode(node));
    EXPECT_FALSE(NodePredicateProperty::New("layer", IntProperty::New(1))->CheckNode(node));

    // Empty and null names behave alike: New accepts both and CheckNode throws.
    for (const char* name : {"", static_cast<const char*>(nullptr)}) {
        NodePredicateProperty::Pointer unnamed = NodePredicateProperty::New(name);
        EXPECT_EQ(InvalidArgument([&] { unnamed->CheckNode(node); }),
                  "NodePredicateProperty: invalid property name");
        // With both the node and the name invalid, the node is reported, which fixes the order of
        // the two checks.
        EXPECT_EQ(InvalidArgument([&] { unnamed->CheckNode(nullptr); }),
                  "NodePredicateProperty: invalid node");
    }
}

TEST(NodePredicateOr, StopsAtTheFirstTrueChild) {
    DataNode::Pointer node = DataNode::New();
    NodePredicateOr::Pointer any = NodePredicateOr::New();
    // The empty child list is reported before the null node; compare the null check further down,
    // where children exist and the text becomes "invalid node".
    EXPECT_EQ(InvalidArgument([&] { any->CheckNode(nullptr); }),
              "NodePredicateOr: no child predicates available");
    EXPECT_EQ(InvalidArgument([&] { any->CheckNode(node); }),
              "NodePredicateOr: no child predicates available");

    CountingPredicate::Pointer no = CountingPredicate::New(false);
    CountingPredicate::Pointer yes = CountingPredicate::New(true);
    CountingPredicate::Pointer later = CountingPredicate::New(true);
    // The order matters: the false child must be asked first and the last one must never be
    // reached, which the counters 1, 1, 0 show.
    any->AddPredicate(no);
    any->AddPredicate(yes);
    any->AddPredicate(later);
    EXPECT_TRUE(any->CheckNode(node));
    EXPECT_EQ(no->asked, 1);
    EXPECT_EQ(yes->asked, 1);
    EXPECT_EQ(later->asked, 0);
    EXPECT_EQ(InvalidArgument([&] { any->CheckNode(nullptr); }), "NodePredicateOr: invalid node");

    // Only the false child remains, so the disjunction runs through its whole list and answers
    // false.
    any->RemovePredicate(yes);
    any->RemovePredicate(later);
    EXPECT_FALSE(any->CheckNode(node));
    // A child's exception passes through.
    any->AddPredicate(NodePredicateProperty::New(""));
    // The remaining child answers false, so the search goes on to the unnamed property predicate.
    // The text received is that child's own, neither replaced nor prefixed by the disjunction.
    EXPECT_EQ(InvalidArgument([&] { any->CheckNode(node); }), "NodePredicateProperty: invalid property name");
    EXPECT_EQ(InvalidArgument([&] { any->AddPredicate(nullptr); }), "NodePredicateOr: invalid predicate");
}

TEST(NodePredicateCompositeBase, RemovePredicateRemovesEveryCopy) {
    NodePredicateOr::Pointer any = NodePredicateOr::New();
    CountingPredicate::Pointer twice = CountingPredicate::New(false);
    CountingPredicate::Pointer once = CountingPredicate::New(false);
    any->AddPredicate(twice);
    any->AddPredicate(once);
    // The same object may be added more than once; the list then holds three entries for two
    // predicates.
    any->AddPredicate(twice);
    EXPECT_EQ(any->GetPredicates().size(), 3u);
    any->RemovePredicate(twice);
    // The list is taken as a value, so later removals do not alter what is checked here.
    const NodePredicateCompositeBase::ChildPredicates left = any->GetPredicates();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].GetPointer(), once.GetPointer());
    // Removing a predicate that was never added leaves the list as it was and does not throw.
    any->RemovePredicate(CountingPredicate::New(true));
    EXPECT_EQ(any->GetPredicates().size(), 1u);
}

TEST(NodePredicateNot, NegatesTheLastPredicateGiven) {
    DataNode::Pointer node = DataNode::New();
    CountingPredicate::Pointer yes = CountingPredicate::New(true);
    NodePredicateNot::Pointer negation = NodePredicateNot::New(yes);
    EXPECT_FALSE(negation->CheckNode(node));
    // Adding to a negation replaces its child instead of appending, so the answer flips from not
    // true to not false and the list keeps a size of 1.
    negation->AddPredicate(CountingPredicate::New(false));
    EXPECT_TRUE(negation->CheckNode(node));
    EXPECT_EQ(negation->GetPredicates().size(), 1u);
    EXPECT_EQ(InvalidArgument([&] { negation->CheckNode(nullptr); }), "NodePredicateNot: invalid node");

    // Without a child there is nothing to negate.
    negation->RemovePredicate(negation->GetPredicates()[0]);
    EXPECT_EQ(InvalidArgument([&] { negation->CheckNode(node); }),
              "NodePredicateNot: no child predicates available");
    // New accepts a null predicate and leaves the negation childless, so the error appears only at
    // CheckNode. AddPredicate, by contrast, refuses null at once.
    EXPECT_EQ(InvalidArgument([&] { NodePredicateNot::New(nullptr)->CheckNode(node); }),
              "NodePredicateNot: no child predicates available");
    EXPECT_EQ(InvalidArgument([&] { negation->AddPredicate(nullptr); }),
              "NodePredicateNot: invalid predicate");
    // The names run from the most derived class to the root, and their order is part of the
    // comparison.
    EXPECT_EQ(negation->GetClassHierarchy(),
              (std::vector<std::string>{"NodePredicateNot", "NodePredicateCompositeBase", "NodePredicateBase",
                                        "Object"}));
}

} // namespace
