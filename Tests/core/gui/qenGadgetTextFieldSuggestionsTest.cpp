// qen::GadgetTextField's suggestions through the application's drop-down list: a pick sets the
// text and signals it, a stale index only closes the list, a swipe is reported, a second tap on
// the drop-down button closes the list, a field with suggestions shows no clear button, and a
// secret field opens none. A field with the keyboard in a tree-list row is centred by the list.
#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenGadgetTextField.h"
#include "support/qenDropdownTestSupport.h"
#include "support/qenTreeListTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST_F(GadgetTextFieldSuggestionsTest, TheButtonsSecondTapClosesTheListAndNoClearButtonShows) {
    auto field = addField(rect(100, 100, 500, 140), {"alpha", "beta"});
    field->setText("typed");
    field->showKeyboard();
    settle(30);
    ASSERT_TRUE(field->m_dropdownButton->isActive());
    EXPECT_FALSE(field->m_clearButton->isActive());
    const qen::Rect& button = field->m_dropdownButton->getBounds();
    const qen::Float2 centre = (button.leftTop + button.rightBottom) * 0.5f;
    tap(centre);
    EXPECT_TRUE(dropdown->isActive());
    EXPECT_EQ(dropdown->m_trackedGadget.get(), field.get());
    settle(30);
    EXPECT_FALSE(field->m_clearButton->isActive());
    tap(centre);
    EXPECT_FALSE(dropdown->isActive());
    settle(30);
    // The next tap opens it again.
    tap(centre);
    EXPECT_TRUE(dropdown->isActive());
    tap(centre);
    EXPECT_FALSE(dropdown->isActive());

    // Without suggestions the same field shows its clear button while it has the keyboard.
    field->setDropdownContents({});
    field->showKeyboard();
    settle(30);
    EXPECT_TRUE(field->m_clearButton->isActive());
}

// A row of the tree list holding a text field across its width.
class FieldRow : public qen::test::TestRow {
public:
    explicit FieldRow(qen::GadgetTreeList* list)
        : TestRow(list, 0, 40)
        , field(new qen::GadgetTextField()) {
        insertChild(field.get());
    }
    void onLayout() override {
        TestRow::onLayout();
        field->setBounds(m_bounds);
    }
    qen::SmartPointer<qen::GadgetTextField> field;
};

class TextFieldInTreeListTest : public qen::test::TreeListTest {};

TEST_F(TextFieldInTreeListTest, AFieldWithTheKeyboardIsBroughtToTheMiddleOfTheView) {
    for (int key = 0; key < 41; ++key) {
        if (key != 20)
            add(key);
    }
    auto* row = new FieldRow(list.get());
    row->m_sortKey = 20;
    top->insertNode(row);
    layOut();
    settle(60);
    const auto middle = [](const qen::Rect& r) { return (r.leftTop.y + r.rightBottom.y) / 2; };
    const float view = middle(list->m_rowsArea);
    // Row 20 starts below the view; without the keyboard nothing moves it.
    EXPECT_GT(row->getBounds().leftTop.y, list->m_rowsArea.rightBottom.y);

    row->field->showKeyboard();
    ASSERT_TRUE(row->field->hasKeyboard());
    settle(240);
    EXPECT_NEAR(middle(row->field->m_layoutBounds), view, 1.0f);

    // Without the keyboard the list lets go: a drag moves the field away from the middle.
    system().hideKeyboard(row->field.get());
    drag(1, qen::Float2(200, 400), qen::Float2(200, 250), 5);
    settle(240);
    EXPECT_GT(std::fabs(middle(row->field->m_layoutBounds) - view), 50.0f);
}

} // namespace
