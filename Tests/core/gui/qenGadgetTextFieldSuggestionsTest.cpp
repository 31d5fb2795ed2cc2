// qen::GadgetTextField's suggestions through the application's drop-down list: a pick sets the
// text and signals it, a stale index only closes the list, a swipe is reported, a second request
// closes the list, and a secret field opens none.
#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenGadgetTextField.h"
#include "support/qenDropdownTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::test::rect;

class GadgetTextFieldSuggestionsTest : public qen::test::DropdownTest {};

TEST_F(GadgetTextFieldSuggestionsTest, PickStaleIndexSwipeAndSecondRequest) {
    auto field = addField(rect(100, 100, 500, 140), {"alpha", "beta"});
    std::vector<std::string> events;
    field->signalTextChanged.connect(
        [&] { events.push_back("changed " + std::string(field->m_content.c_str())); });
    field->signalLineSelected.connect([&](int i) { events.push_back("selected " + std::to_string(i)); });
    field->signalLineDeleted.connect([&](int i) { events.push_back("deleted " + std::to_string(i)); });

    field->slotShowDropdown();
    ASSERT_TRUE(dropdown->isActive());
    EXPECT_EQ(dropdown->m_trackedGadget.get(), field.get());
    EXPECT_EQ(dropdown->m_targetInset.x, 0);
    EXPECT_EQ(dropdown->m_targetInset.y, B / 2);
    dropdown->delegateLineDeleted.send(1);
    dropdown->delegateLineSelected.send(1);
    EXPECT_EQ(events, (std::vector<std::string>{"deleted 1", "changed beta", "selected 1"}));
    EXPECT_FALSE(dropdown->isActive());

    events.clear();
    field->slotShowDropdown();
    dropdown->delegateLineSelected.send(7); // no longer a suggestion
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(dropdown->isActive());
    EXPECT_EQ(std::string(field->m_content.c_str()), "beta");

    field->slotShowDropdown();
    field->slotShowDropdown();
    EXPECT_FALSE(dropdown->isActive());
    EXPECT_EQ(dropdown->m_trackedGadget.get(), nullptr);
}

TEST_F(GadgetTextFieldSuggestionsTest, SecretFieldOpensNoList) {
    for (int type : {2, 6}) {
        auto field = addField(rect(100, 100, 500, 140), {});
        qen::Vector<qen::String> remembered;
        remembered.push_back("x");
        field->m_dropdownContents = remembered; // set behind the refusing setter
        field->m_keyboardType = type;
        field->slotShowDropdown();
        EXPECT_FALSE(dropdown->isActive());
        removeField(field.get());
    }
}

} // namespace
