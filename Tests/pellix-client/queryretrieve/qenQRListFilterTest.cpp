// The query/retrieve browser's pages and filters: the page tree and the buttons each page shows,
// taps on rows (edit mode marks instead), the reset, the relative study-date ranges from an
// injected clock in two time zones (a daylight-saving change included), typed dates and typed
// modalities, and the filter rows themselves (heights, highlight drawing, input rows).
#include "pellix-client/queryretrieve/qenQRList.h"

#include "core/rendering/qenColorPreset.h"
#include "core/system/qenSystem.h"
#include "support/qenTreeListTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qr_list_filter_test {

using qen::QREnumerationNode;
using qen::QRList;
using qen::QRNode;
using qen::SmartPointer;

// 100-ns ticks.
constexpr int64_t Minute = 600000000LL;
// 2019-03-05 01:00:00 local time in each zone.
constexpr int64_t MarchFifthOneAM_UTC = 131962212000000000LL;
// One hour (36000000000 ticks) less than the UTC value, because Berlin is at UTC+1 on that day:
// 01:00 there is 00:00 UTC. Both constants therefore show the same wall clock and can expect the
// same ranges.
constexpr int64_t MarchFifthOneAM_Berlin = 131962176000000000LL;
// 2019-03-31 03:30 in Berlin, an hour and a half after clocks went forward (01:30 UTC).
constexpr int64_t AfterClockChange_Berlin = 131984694000000000LL;

// Drives a QRList that has no viewer logic behind it, so nothing can reach a server. Tests call
// its slots or fire its widgets' signals, then read its public fields plus the messages and
// retrieve starts recorded here.
class QRListTest : public qen::test::TreeListTest {
protected:
    void SetUp() override {
        // An unset TZ leaves savedZone empty, which TearDown needs to tell apart from a TZ that
        // was set to an empty text.
        if (const char* zone = std::getenv("TZ"))
            savedZone = zone;
        useZone("UTC");
        TreeListTest::SetUp();
        // The expected captions and messages in the tests are built from these texts, so changing
        // one here means changing the expectations that quote it.
        for (const auto& [key, text] : std::vector<std::pair<const char*, const char*>>{
                 {"qr-warnlargequery", "That may find very many studies"},
                 {"qr-faultystudy", "Bad study date"},
                 {"qr-studiesfrom", "Studies from "},
                 {"qr-lastweek", "the last week"},
                 {"qr-enumerationmodality", "Modality"},
                 {"modality", "Modality"},
                 {"disconnected", "Not connected"},
                 {"qr-faultybirth", "Bad birth date"},
             })
            qen::Object::setTr(key, text);
        setUTC(MarchFifthOneAM_UTC);
        // The null logic is what makes a series tap end in "Not connected" further down.
        qr = new QRList(list.get(), nullptr);
        list->setRootNode(qr->m_rootNode.get(), qr->m_rootNode.get());
        // A null text is recorded as "(null)", because building a std::string from a null pointer
        // is undefined behaviour.
        qr->signalShowMessage.connect([this](qen::AuthenticationCode code, const char* text) {
            messages.emplace_back(int(code), text ? text : "(null)");
        });
        qr->signalRetrieveStarted.connect([this] { ++retrieves; });
    }
    void TearDown() override {
        // The browser was built on the raw pointer of the tree list, so it is let go before the
        // base class takes the list down.
        qr = nullptr;
        TreeListTest::TearDown();
        if (savedZone)
            setenv("TZ", savedZone->c_str(), 1);
        else
            unsetenv("TZ");
        // Changing the environment alone is not enough: tzset makes the C library read TZ again,
        // so the next test starts in the restored zone.
        tzset();
    }
    // The last argument of setenv overwrites an existing value. The process-wide zone changes,
    // which is why TearDown restores it.
    static void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

    QREnumerationNode* dateRow(int value) { return rowOf(qr->m_studyDateHeader.get(), value); }
    QREnumerationNode* modalityRow(int value) { return rowOf(qr->m_modalityHeader.get(), value); }
    // Returns the first child with this value, or null when there is none; callers use the result
    // unchecked, so they must ask for a value the section has. The typed rows are found too, by 8
    // in the date section and 20 in the modality section.
    static QREnumerationNode* rowOf(QREnumerationNode* header, int value) {
        for (const auto& child : header->m_nodes) {
            auto* row = dynamic_cast<QREnumerationNode*>(child.get());
            if (row && row->m_value == value)
                return row;
        }
        return nullptr;
    }
    // The rows highlighted in both sections.
    std::vector<int> highlighted() {
        // Dates come before modalities and the section is not recorded, so {2, 2} means date row 2
        // and modality row 2.
        std::vector<int> out;
        for (QREnumerationNode* header : {qr->m_studyDateHeader.get(), qr->m_modalityHeader.get()})
            for (const auto& child : header->m_nodes)
                if (static_cast<QREnumerationNode*>(child.get())->m_highlighted)
                    out.push_back(static_cast<QREnumerationNode*>(child.get())->m_value);
        return out;
    }
    // Which of search, clear, apply (modality), apply (study date), retrieve are shown.
    std::vector<bool> buttons() {
        // The order is fixed, and the expected vectors in the tests depend on it: {false, false,
        // false, false, true} means that just the retrieve button shows.
        return {qr->m_searchButton->isActive(), qr->m_clearButton->isActive(),
                qr->m_applyModalityButton->isActive(), qr->m_applyStudyDateButton->isActive(),
                qr->m_retrieveButton->isActive()};
    }
    // Fills the three fields first and fires signalChanged once afterwards, so the browser reacts
    // to the complete date and not to a half-typed one.
    void typeDate(const char* day, const char* month, const char* year) {
        qen::GadgetDate* date = qr->m_customDateRow->m_dateInput.get();
        date->m_day->setText(day);
        date->m_month->setText(month);
        date->m_year->setText(year);
        date->signalChanged.send();
    }
    // Writes the content directly, past any handling of key strokes, and then sends the signal
    // that tells the browser about it. This lets a test put control characters and overlong text
    // into the field.
    void typeModality(const std::string& text) {
        qr->m_customModalityRow->m_textInput->m_content = text;
        qr->m_customModalityRow->m_textInput->signalTextChanged.send();
    }
    // The parent's node list holds the new row; the returned pointer is borrowed and good for as
    // long as the row stays in the tree.
    QRNode* addRow(qen::GadgetTreeListNode* parent, QRNode::Type type) {
        auto* row = new QRNode(list.get(), type);
        parent->insertNode(row);
        return row;
    }

    std::optional<std::string> savedZone;
    SmartPointer<QRList> qr;
    std::vector<std::pair<int, std::string>> messages;
    int retrieves = 0;
};

// --- pages ---

TEST_F(QRListTest, BuildsThePageTreeWithNothingChosen) {
    const auto& root = qr->m_rootNode->m_nodes;
    // An assertion rather than an expectation, since the lines below index four elements.
    ASSERT_EQ(root.size(), 4u);
    EXPECT_EQ(root[0].get(), qr->m_form.get());
    EXPECT_EQ(root[1].get(), qr->m_resultsNode.get());
    EXPECT_EQ(root[2].get(), qr->m_studyDateHeader.get());
    EXPECT_EQ(root[3].get(), qr->m_modalityHeader.get());
    EXPECT_EQ(qr->m_resultsNode->m_type, QRNode::HiddenResults);
    EXPECT_EQ(qr->m_rootNode->getTitleText(), "PACS");

    std::vector<std::pair<int, int>> dates;
    for (const auto& child : qr->m_studyDateHeader->m_nodes) {
        auto* row = static_cast<QREnumerationNode*>(child.get());
        dates.emplace_back(row->m_type, row->m_value);
    }
    // Pairs of type and value in display order. The typed-date row {3, 8} stands first, ahead of
    // value 1, so position and value must not be mixed up.
    EXPECT_EQ(dates, (std::vector<std::pair<int, int>>{
                         {3, 8}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 9}}));
    std::vector<std::pair<int, int>> modalities;
    std::string codes;
    for (const auto& child : qr->m_modalityHeader->m_nodes) {
        auto* row = static_cast<QREnumerationNode*>(child.get());
        modalities.emplace_back(row->m_type, row->m_value);
        // Leaves out value 1, which clears the filter, and value 20, the typed row. The 18
        // remaining codes come in value order, so 2 is CT, 3 is MR and 17 is XC.
        if (row->m_value >= 2 && row->m_value <= 19)
            codes += row->m_text.getText() + " ";
    }
    ASSERT_EQ(modalities.size(), 20u);
    EXPECT_EQ(modalities[0], (std::pair<int, int>{4, 20}));
    for (int value = 1; value <= 19; ++value)
        EXPECT_EQ(modalities[size_t(value)], (std::pair<int, int>{2, value}));
    EXPECT_EQ(codes, "CT MR XA US CR PR PT SC MG DR RG DX AU OT RF XC ES VL ");
    // Value 5 is the last week. It is known as the default here but not yet chosen: a new browser
    // has empty filters and no highlight until the reset runs.
    EXPECT_EQ(qr->m_defaultStudyDateRow.get(), dateRow(5));

    EXPECT_EQ(list->getActiveNode(), qr->m_rootNode.get());
    EXPECT_TRUE(highlighted().empty());
    EXPECT_EQ(qr->m_studyDate, "");
    EXPECT_EQ(qr->m_studyTime, "");
    EXPECT_EQ(qr->m_modality, "");
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, false, false, false}));
    EXPECT_FALSE(list->m_filterField->isActive());
}

TEST_F(QRListTest, ButtonsFollowThePage) {
    QRNode* patient = addRow(qr->m_resultsNode.get(), QRNode::Patient);
    QRNode* study = addRow(patient, QRNode::Study);
    // The mark sits on the study, one level below the patient. The retrieve button must react to
    // it on the patient page and ignore it on the root page.
    study->m_marked = true;

    qr->updateButtons();
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, false, false, false}))
        << "root page, marks elsewhere";

    list->setActiveNode(patient);
    qr->updateButtons();
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false, false, true})) << "patient page with a mark";
    study->m_marked = false;
    qr->updateButtons();
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false, false, false})) << "patient page, no mark";

    // With a foreign row as root, the active page lies outside this browser's tree, and
    // updateButtons has to hide even search and clear.
    SmartPointer<qen::test::TestRow> foreign(new qen::test::TestRow(list.get()));
    list->setRootNode(foreign.get(), foreign.get());
    qr->updateButtons();
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false, false, false})) << "another tab's page";
}

TEST_F(QRListTest, RootPageHidesTheResultsRowAgain) {
    // Sets by hand the type a search would give the results row. It must survive while its own
    // page shows and fall back to hidden once updateButtons runs on the root page.
    qr->m_resultsNode->m_type = QRNode::SearchResults;
    list->setActiveNode(qr->m_resultsNode.get());
    qr->updateButtons();
    EXPECT_EQ(qr->m_resultsNode->m_type, QRNode::SearchResults);
    list->setActiveNode(qr->m_rootNode.get());
    qr->updateButtons();
    EXPECT_EQ(qr->m_resultsNode->m_type, QRNode::HiddenResults);
}

TEST_F(QRListTest, TypedModalityShowsApplyOnlyInItsSection) {
    // MR is chosen first, so the later check for {20} also proves that typing takes the highlight
    // away from the chosen row.
    qr->slotProcessModality(modalityRow(3));
    typeModality("mr");
    EXPECT_FALSE(qr->m_applyModalityButton->isActive()) << "typed while the root page shows";
    list->setActiveNode(qr->m_modalityHeader.get());
    qr->updateButtons();
    EXPECT_TRUE(qr->m_applyModalityButton->isActive());
    EXPECT_EQ(highlighted(), (std::vector<int>{20}));
    list->setActiveNode(qr->m_rootNode.get());
    qr->updateButtons();
    EXPECT_FALSE(qr->m_applyModalityButton->isActive());
    // Going back to the root without applying drops the highlight of the typed row as well as the
    // button.
    EXPECT_FALSE(qr->m_customModalityRow->m_highlighted);
}

TEST_F(QRListTest, TypedDateShowsApplyOnlyInItsSection) {
    // The reset highlights the last week (5), which typing a year must then replace by the typed
    // row (8).
    qr->clearAndSetRootNode();
    list->setActiveNode(qr->m_studyDateHeader.get());
    qr->updateButtons();
    EXPECT_FALSE(qr->m_applyStudyDateButton->isActive());
    typeDate("", "", "2019");
    EXPECT_TRUE(qr->m_applyStudyDateButton->isActive());
    EXPECT_EQ(highlighted(), (std::vector<int>{8}));
    list->setActiveNode(qr->m_rootNode.get());
    qr->updateButtons();
    EXPECT_FALSE(qr->m_applyStudyDateButton->isActive());
    EXPECT_FALSE(qr->m_customDateRow->m_highlighted);
}

TEST_F(QRListTest, TapsNavigate) {
    qr->slotSelect(qr->m_studyDateHeader.get());
    EXPECT_EQ(list->getActiveNode(), qr->m_studyDateHeader.get());
    // Choosing a value does three things in one tap: it sets the filter, highlights the row and
    // returns to the root page.
    qr->slotSelect(dateRow(2));
    EXPECT_EQ(list->getActiveNode(), qr->m_rootNode.get());
    EXPECT_EQ(qr->m_studyDate, "20190305-20190305");
    qr->slotSelect(qr->m_modalityHeader.get());
    qr->slotSelect(modalityRow(2));
    EXPECT_EQ(list->getActiveNode(), qr->m_rootNode.get());
    EXPECT_EQ(qr->m_modality, "CT");
    // The first 2 is today's date row and the second is CT; a choice in one section leaves the
    // other alone.
    EXPECT_EQ(highlighted(), (std::vector<int>{2, 2}));

    QRNode* patient = addRow(qr->m_resultsNode.get(), QRNode::Patient);
    QRNode* study = addRow(patient, QRNode::Study);
    qr->slotSelect(patient);
    EXPECT_EQ(list->getActiveNode(), patient);
    qr->slotSelect(study);
    EXPECT_EQ(list->getActiveNode(), study);
    // Input rows take their touches themselves; a null row only refreshes.
    qr->slotSelect(qr->m_customDateRow.get());
    qr->slotSelect(nullptr);
    EXPECT_EQ(list->getActiveNode(), study);
}

TEST_F(QRListTest, SeriesTapWithoutConnectionOrWithAFormErrorStartsNothing) {
    QRNode* series = addRow(qr->m_resultsNode.get(), QRNode::Series);
    qr->slotSelect(series);
    EXPECT_EQ(messages, (std::vector<std::pair<int, std::string>>{{0, "Not connected"}}));
    // A day without month and year makes the birth date incomplete. The second tap then reports
    // that and not the missing connection, so the form is checked first and one tap gives one
    // message.
    qr->m_form->m_birthDateInput->m_day->setText("3");
    qr->m_form->m_birthDateInput->signalChanged.send();
    qr->slotSelect(series);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].second, "Bad birth date");
    EXPECT_EQ(retrieves, 0);
}

TEST_F(QRListTest, EditModeTapTogglesTheMark) {
    list->setEditMode(true);
    // Lets the edit colour run to its end; the assertion below stops the test if edit mode has not
    // fully arrived before the tap.
    settle(40);
    ASSERT_TRUE(list->m_editColor.isOpaque());
    QREnumerationNode* row = dateRow(2);
    qr->slotSelect(row);
    EXPECT_TRUE(row->m_marked);
    EXPECT_EQ(qr->m_studyDate, "") << "a mark, not a choice";
    EXPECT_EQ(list->getActiveNode(), qr->m_rootNode.get());
    qr->slotSelect(row);
    EXPECT_FALSE(row->m_marked);
}

TEST_F(QRListTest, SignInResetIsTheClearButton) {
    // Puts a value into each place the button has to empty: a chosen modality, a typed modality
    // and a name in the form.
    qr->slotProcessModality(modalityRow(4));
    typeModality("US");
    qr->m_form->m_nameField->setText("Doe");
    qr->m_clearButton->signalClicked.send();
    EXPECT_EQ(highlighted(), (std::vector<int>{5}));
    // Clearing does not leave the date open but chooses the default week again: seven days before
    // 5 March is 26 February, as February 2019 has 28 days.
    EXPECT_EQ(qr->m_studyDate, "20190226-20190305");
    EXPECT_EQ(qr->m_modality, "");
    EXPECT_EQ(qr->m_modalityHeader->m_text.getText(), "Modality");
    EXPECT_EQ(qr->m_studyDateHeader->m_text.getText(), "Studies from the last week");
    EXPECT_EQ(qr->m_customModalityRow->m_textInput->m_content, "");
    EXPECT_EQ(qr->m_form->m_nameField->m_content, "");
    EXPECT_EQ(list->getActiveNode(), qr->m_rootNode.get());
}

// --- filters ---

TEST_F(QRListTest, RelativeRangesFromTheClockInTwoZones) {
    // Worked from 01:00 on 5 March: two hours back is 23:00 on the 4th, so value 1 spans two dates
    // and also needs a time range. Value 6 goes back 31 days to 2 February. In the last row 03:30
    // summer time minus two real hours is 00:30 winter time, not 01:30.
    const struct {
        const char* zone;
        int64_t now;
        int value;
        const char* date;
        const char* time;
    } rows[] = {
        {"UTC", MarchFifthOneAM_UTC, 5, "20190226-20190305", ""},
        {"UTC", MarchFifthOneAM_UTC, 1, "20190304-20190305", "230000-010000"},
        {"UTC", MarchFifthOneAM_UTC, 2, "20190305-20190305", ""},
        {"UTC", MarchFifthOneAM_UTC, 3, "20190304-20190305", ""},
        {"UTC", MarchFifthOneAM_UTC, 4, "20190303-20190305", ""},
        {"UTC", MarchFifthOneAM_UTC, 6, "20190202-20190305", ""},
        {"UTC", MarchFifthOneAM_UTC, 7, "20180305-20190305", ""},
        {"UTC", MarchFifthOneAM_UTC, 9, "", ""},
        {"Europe/Berlin", MarchFifthOneAM_Berlin, 5, "20190226-20190305", ""},
        {"Europe/Berlin", MarchFifthOneAM_Berlin, 1, "20190304-20190305", "230000-010000"},
        {"Europe/Berlin", MarchFifthOneAM_Berlin, 2, "20190305-20190305", ""},
        {"Europe/Berlin", MarchFifthOneAM_Berlin, 6, "20190202-20190305", ""},
        {"Europe/Berlin", MarchFifthOneAM_Berlin, 7, "20180305-20190305", ""},
        {"Europe/Berlin", MarchFifthOneAM_Berlin, 9, "", ""},
        {"Europe/Berlin", AfterClockChange_Berlin, 1, "20190331-20190331", "003000-033000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " value " + std::to_string(row.value));
        // The zone and the clock have to be in place before the reset and the choice, since both
        // compute a range from them.
        useZone(row.zone);
        setUTC(row.now);
        qr->clearAndSetRootNode();
        // Whatever the reset said is dropped, so the comparison below sees just what the choice
        // itself reported.
        messages.clear();
        qr->slotProcessStudyDate(dateRow(row.value));
        EXPECT_EQ(qr->m_studyDate, row.date);
        EXPECT_EQ(qr->m_studyTime, row.time);
        EXPECT_EQ(highlighted(), (std::vector<int>{row.value}));
        // Value 9 removes the date filter, and this is the one choice that warns about a large
        // result.
        const bool all = row.value == 9;
        EXPECT_EQ(messages,
                  all ? (std::vector<std::pair<int, std::string>>{{0, "That may find very many studies"}})
                      : (std::vector<std::pair<int, std::string>>{}));
    }
}

TEST_F(QRListTest, RangeFollowsTheClockWhenChosenAgain) {
    qr->slotProcessStudyDate(dateRow(1));
    // The clock moves to 02:30, so two hours back is 00:30 on the same day. The range must be
    // computed afresh, although the row was already the chosen one.
    advanceUTC(90 * Minute);
    qr->slotProcessStudyDate(dateRow(1));
    EXPECT_EQ(qr->m_studyDate, "20190305-20190305");
    EXPECT_EQ(qr->m_studyTime, "003000-023000");
}

TEST_F(QRListTest, OtherValuesChangeNoFilter) {
    qr->clearAndSetRootNode();
    // This row is never put into the tree, so the smart pointer keeps it alive. Its value 12
    // belongs to no date row, and the week set by the reset must remain.
    SmartPointer<QREnumerationNode> odd(new QREnumerationNode(list.get(), QREnumerationNode::StudyDate, 12));
    qr->slotProcessStudyDate(odd.get());
    EXPECT_EQ(qr->m_studyDate, "20190226-20190305");
    qr->slotProcessModality(modalityRow(2));
    SmartPointer<QREnumerationNode> oddModality(
        new QREnumerationNode(list.get(), QREnumerationNode::Modality, 40));
    qr->slotProcessModality(oddModality.get());
    EXPECT_EQ(qr->m_modality, "CT");
}

TEST_F(QRListTest, CustomDates) {
    // A missing part widens the range: a year alone covers January to December, and a month ends
    // at day 31 whatever its length. A day needs its month and both need a year. Trailing letters
    // after the year are ignored, while a number too large to hold is refused.
    const struct {
        const char* day;
        const char* month;
        const char* year;
        const char* date; // null: refused
    } rows[] = {
        {"", "", "2019", "20190101-20191231"},
        {"", "2", "2019", "20190201-20190231"},
        {"5", "2", "2019", "20190205-20190205"},
        {"31", "2", "2019", "20190231-20190231"},
        {"", "", "2019x", "20190101-20191231"},
        {"", "12", "2100", "21001201-21001231"},
        {"", "13", "2019", nullptr},
        {"", "", "1599", nullptr},
        {"5", "", "2019", nullptr},
        {"5", "", "", nullptr},
        {"", "5", "", nullptr},
        {"32", "1", "2019", nullptr},
        {"", "", "99999999999999999999", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.day) + "/" + row.month + "/" + row.year);
        qr->clearAndSetRootNode();
        // Starts from a choice with a time range, so that an accepted date has to clear the time
        // and a refused one has to leave 20190304-20190305 standing.
        qr->slotProcessStudyDate(dateRow(1));
        messages.clear();
        list->setActiveNode(qr->m_studyDateHeader.get());
        typeDate(row.day, row.month, row.year);
        qr->m_applyStudyDateButton->signalClicked.send();
        if (row.date) {
            EXPECT_EQ(qr->m_studyDate, row.date);
            EXPECT_EQ(qr->m_studyTime, "") << "a custom date drops the time range";
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(list->getActiveNode(), qr->m_rootNode.get());
            EXPECT_TRUE(highlighted().empty()) << "a later search keeps the typed date";
        } else {
            EXPECT_EQ(qr->m_studyDate, "20190304-20190305");
            EXPECT_EQ(messages, (std::vector<std::pair<int, std::string>>{{0, "Bad study date"}}));
            EXPECT_EQ(list->getActiveNode(), qr->m_studyDateHeader.get());
            // The refused text stays in the field, and the page stays open, so the user can
            // correct it.
            EXPECT_EQ(qr->m_customDateRow->m_dateInput->m_year->m_content, row.year);
        }
    }
}

TEST_F(QRListTest, EmptyCustomDateOnlyReturnsToTheRoot) {
    qr->clearAndSetRootNode();
    list->setActiveNode(qr->m_studyDateHeader.get());
    // Called directly because the apply button is hidden while nothing is typed. Three empty
    // fields are no error: the earlier choice and its highlight stay.
    qr->applyStudyDate();
    EXPECT_EQ(list->getActiveNode(), qr->m_rootNode.get());
    EXPECT_EQ(qr->m_studyDate, "20190226-20190305");
    EXPECT_EQ(highlighted(), (std::vector<int>{5}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(QRListTest, ModalityRowsAndTypedModalities) {
    typeModality("MR");
    qr->slotProcessModality(modalityRow(17));
    EXPECT_EQ(qr->m_modality, "XC");
    EXPECT_EQ(qr->m_customModalityRow->m_textInput->m_content, "") << "a row empties the typed text";
    EXPECT_EQ(qr->m_modalityHeader->m_text.getText(), "Modality: XC");
    // Value 1 stands for any modality and empties the filter.
    qr->slotProcessModality(modalityRow(1));
    EXPECT_EQ(qr->m_modality, "");

    // Case and the backslash, which separates values in DICOM, pass through. Control characters
    // and bytes outside ASCII are dropped one by one, so a two-byte letter vanishes whole, and the
    // result is cut to 64 characters.
    const struct {
        std::string typed;
        std::string sent;
    } rows[] = {
        {"mr", "mr"},
        {"CT\\MR", "CT\\MR"},
        {"C\x01T\n", "CT"},
        {"M\xC3\xBCR", "MR"},
        {std::string(100, 'x'), std::string(64, 'x')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        // Goes back to CT for each row, so a typed value that failed to apply would show up as CT.
        qr->slotProcessModality(modalityRow(2));
        list->setActiveNode(qr->m_modalityHeader.get());
        typeModality(row.typed);
        qr->m_applyModalityButton->signalClicked.send();
        EXPECT_EQ(qr->m_modality, row.sent);
        EXPECT_EQ(list->getActiveNode(), qr->m_rootNode.get());
        EXPECT_FALSE(modalityRow(2)->m_highlighted);
        EXPECT_FALSE(qr->m_customModalityRow->m_highlighted);
    }
    // Nothing printable typed: the choice stays.
    qr->slotProcessModality(modalityRow(3));
    // Both bytes are control characters, so nothing is left after filtering; that counts as no
    // input and not as a wish to clear the filter.
    typeModality("\x01\x02");
    qr->applyModality();
    EXPECT_EQ(qr->m_modality, "MR");
}

// --- the filter rows ---

TEST_F(QRListTest, FilterRowHeightsAndInputs) {
    // Type 3 gets a date input and type 4 a text input; these take touches themselves and are
    // therefore not tappable. Types 5 and -1 have no layout of their own and must come out with
    // height 0 and no input.
    const struct {
        int type;
        float height;
        bool tappable;
        bool date;
        bool text;
    } rows[] = {
        {0, 48, true, false, false},  {1, 48, true, false, false},  {2, 48, true, false, false},
        {3, 104, false, true, false}, {4, 104, false, false, true}, {5, 0, true, false, false},
        {-1, 0, true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        SmartPointer<QREnumerationNode> node(
            new QREnumerationNode(list.get(), QREnumerationNode::Type(row.type), row.type == 0 ? 0 : 3));
        EXPECT_EQ(node->getVerticalNodeSize(300), row.height);
        EXPECT_EQ(node->m_tappable, row.tappable);
        EXPECT_FALSE(node->m_markable);
        EXPECT_EQ(bool(node->m_dateInput), row.date);
        EXPECT_EQ(bool(node->m_textInput), row.text);
        EXPECT_EQ(node->m_separatorAbove, row.type != 0);
    }
}

TEST_F(QRListTest, InputRowPlacesCaptionAndInput) {
    QREnumerationNode* row = qr->m_customModalityRow.get();
    // The row starts at y 100 and is 104 high. The caption begins 4 below the top and is 40 high
    // (104 to 144); after a gap of 8 the input takes 152 to 192, which leaves 12 at the bottom.
    row->setBounds(qen::Rect{qen::Float2(0, 100), qen::Float2(300, 204)});
    row->validateLayout();
    const qen::Rect caption = row->m_text.m_bounds;
    const qen::Rect input = row->m_textInput->getBounds();
    const float x0 = row->m_contentRect.leftTop.x;
    EXPECT_EQ(caption.leftTop, qen::Float2(x0, 104));
    EXPECT_EQ(caption.rightBottom.y, 144);
    EXPECT_EQ(input.leftTop, qen::Float2(x0, 152));
    EXPECT_EQ(input.rightBottom.y, 192);
}

TEST_F(QRListTest, HighlightedRowDrawsGreyUnderItsCaption) {
    QREnumerationNode* row = dateRow(3);
    row->setBounds(qen::Rect{qen::Float2(0, 0), qen::Float2(300, 48)});
    auto greyFills = [&] {
        // Each call forgets the earlier draws, so the count covers one frame, and a highlight that
        // was switched off cannot be counted again.
        renderer.draws.clear();
        row->validateLayout();
        row->onRender(&renderer);
        int fills = 0;
        for (const qen::test::RecordedDraw& draw : renderer.draws)
            fills += draw.kind == qen::test::RecordedDraw::Rect &&
                     draw.tint == qen::ColorPreset::NotSoDarkGray && draw.rect.leftTop == qen::Float2(0, 0) &&
                     draw.rect.rightBottom == qen::Float2(300, 48);
        return fills;
    };
    EXPECT_EQ(greyFills(), 0);
    row->m_highlighted = true;
    EXPECT_EQ(greyFills(), 1);
    row->m_highlighted = false;
    EXPECT_EQ(greyFills(), 0);
}

} // namespace qr_list_filter_test
