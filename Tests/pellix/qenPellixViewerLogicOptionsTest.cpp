// qen::PellixViewerLogic's option lookups over hand-built options items: wrong value types
// skipped, the first pair of the wanted type winning, a key that is not text ending the lookup,
// 64-bit values giving their low 32 bits, and the accessors' defaults and bounds.
#include "pellix/qenPellixViewerLogic.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qen::Item;
using qen::PellixViewerLogic;

TEST(PellixViewerLogicOptionsTest, LookupsFollowTheFirstPairOfTheWantedType) {
    struct Case {
        const char* name;
        std::function<void(Item&)> build;
        int expectedInt;          // getOptionAsInt("k", -7)
        std::string expectedText; // getOptionAsString("k", "dflt")
    };
    const std::vector<Case> cases = {
        {"empty", [](Item&) {}, -7, "dflt"},
        {"integer",
         [](Item& o) {
             o.addString("k");
             o.addInteger(42);
         },
         42, "dflt"},
        {"text",
         [](Item& o) {
             o.addString("k");
             o.addString("v");
         },
         -7, "v"},
        {"double then integer",
         [](Item& o) {
             o.addString("k");
             o.addFloat(1.5);
             o.addString("k");
             o.addInteger(9);
         },
         9, "dflt"},
        {"buffer then text",
         [](Item& o) {
             o.addString("k");
             o.addBuffer("ab", 2);
             o.addString("k");
             o.addString("t");
         },
         -7, "t"},
        {"two integers: first wins",
         [](Item& o) {
             o.addString("k");
             o.addInteger(1);
             o.addString("k");
             o.addInteger(2);
         },
         1, "dflt"},
        {"other keys first",
         [](Item& o) {
             o.addString("kk");
             o.addInteger(5);
             o.addString("");
             o.addInteger(6);
             o.addString("k");
             o.addInteger(-3);
         },
         -3, "dflt"},
        {"integer key ends the lookup",
         [](Item& o) {
             o.addInteger(3);
             o.addInteger(4);
             o.addString("k");
             o.addInteger(8);
         },
         -7, "dflt"},
        {"64-bit value gives its low 32 bits",
         [](Item& o) {
             o.addString("k");
             o.addInteger(int64_t(0x100000005));
         },
         5, "dflt"},
        {"negative 8-bit value keeps its sign",
         [](Item& o) {
             o.addString("k");
             o.addInteger(-2);
         },
         -2, "dflt"},
        {"key without value", [](Item& o) { o.addString("k"); }, -7, "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item options;
        c.build(options);
        EXPECT_EQ(PellixViewerLogic::optionAsInt(options, "k", -7), c.expectedInt);
        EXPECT_EQ(std::string(PellixViewerLogic::optionAsString(options, "k", "dflt")), c.expectedText);
    }
}

// A lookup reads only the item's own bytes, even when its last element claims more.
TEST(PellixViewerLogicOptionsTest, TruncatedItemsGiveTheDefault) {
    Item whole;
    whole.addString("k");
    whole.addString("a long enough value");
    for (uint32_t length = 0; length < whole.length(); ++length) {
        Item cut;
        cut.setData(whole.data(), length);
        EXPECT_EQ(std::string(PellixViewerLogic::optionAsString(cut, "k", "dflt")), "dflt") << length;
    }
}

} // namespace
