// The shell's sharing, presentation-state and mail commands on the phantom view of
// qenPresentationStateFixture.h:
// - Refusals: a 3D view, a coronal view.
// - KeyImage and Share: the dialog, the saved state's pool and flag, the view showing it, the
//   share queue and the contacts tab; a shown report is queued as it is; a cancelled dialog; a
//   save that fails opens the dialog again, saying so, with its description; without a contact
//   the share says so and makes nothing; a share sent to a contact says it was queued.
// - Next state and mail.
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/rendering/qenColorUtil.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenPresentationStateFixture.h"
#include "pellix/qenMessagingLogic.h"
#include "repo/qenDatumExtPolicy.h"
#include "support/qenListWindowFixture.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zadivi_vavivu_share_test {
namespace {

using namespace qen;

// The System's send-mail delegate's receiver.
class MailRecorder : public Object {
public:
    bool send(const char* recipient, const char* subject, const char* body) {
        calls.push_back({recipient, subject, body});
        return answer;
    }
    std::vector<std::vector<std::string>> calls;
    bool answer = true;
};

class ZadiviVavivuShare : public test::PresentationStateFixture<test::ViewTest> {
protected:
    void SetUp() override {
        PresentationStateFixture::SetUp();
        if (HasFatalFailure())
            return;
        repository->pacsUploadPoolGUID = test::guidOf(0x9AC5, 1);
        repository->sharePoolGUID = test::guidOf(0x54A7, 2);
        // Someone to share with.
        bob = test::addContactItem(*logic->m_messagingLogic, logic->m_localUserGUID, test::guidOf(0xB0B, 3),
                                   test::guidOf(0xB0B, 4), "Bob {the} Builder", false);
    }
    // The message dialog shows the text, as the shell's message slot puts it.
    ::testing::AssertionResult shows(const String& text) {
        if (!messages()->isActive())
            return ::testing::AssertionFailure() << "no message shown";
        const std::string expected = util::escapeMarkup(text.utf8_capitalize()).c_str();
        if (messageText() != expected)
            return ::testing::AssertionFailure() << messageText() << " != " << expected;
        return ::testing::AssertionSuccess();
    }
    GadgetDialog* second() { return shell->getSecondDialog(); }
    GadgetDialog* messages() { return shell->getMessageDialog(); }
    std::string messageText() { return messages()->messageText->getText(); }
    // The second dialog answered with the description typed.
    void answer(const char* description, int result) {
        ASSERT_TRUE(second()->isActive());
        second()->inputField->setText(description);
        second()->closeAndNotifyCaller(result);
    }
    size_t items() const { return repository->datums.size(); }
    PatientList* list() { return shell->getPatientList(); }

    Datum* bob = nullptr;
};

TEST_F(ZadiviVavivuShare, ThreeDAndCoronalViewsRefuse) {
    show();
    window()->kovaSelectViewMode(GadgetRenderWindow::ViewMode(3));
    shell->slotShare();
    EXPECT_TRUE(messages()->isActive());
    EXPECT_EQ(messageText(), Object::tr("not-possible-in-viewmode"));
    EXPECT_FALSE(second()->isActive());
    EXPECT_FALSE(shell->prepareForPresentationState());

    messages()->deactivate();
    window()->kovaSelectViewMode(GadgetRenderWindow::ViewMode(1));
    shell->slotSavePresentationState();
    EXPECT_TRUE(messages()->isActive());
    EXPECT_EQ(messageText(), Object::tr("only-possible-in-axial"));
    EXPECT_FALSE(second()->isActive());
    // A coronal view may prepare, and the area is taken.
    EXPECT_TRUE(shell->prepareForPresentationState());
}

TEST_F(ZadiviVavivuShare, KeyImageGoesToTheArchivePool) {
    show();
    add(DatumExtAnno::Measurement, {{10, 20}, {30.5f, 20}});
    ASSERT_TRUE(shell->prepareForPresentationState());
    Rect world;
    window()->kova2dGetDisplayedAreaInWorld(world);
    EXPECT_NEAR(shell->getPresentationStateArea()[0].x, ps(world.leftTop).x, 1e-3f);
    EXPECT_NEAR(shell->getPresentationStateArea()[1].y, ps(world.rightBottom).y, 1e-3f);

    // Cancelled: nothing changes.
    const size_t before = items();
    shell->getSaveKeyImageEntry()->signalClicked.send();
    EXPECT_EQ(second()->dialogLayout, int(GadgetDialog::LayoutInput));
    EXPECT_EQ(second()->messageText->getText(), Object::tr("save-as-key-image-to-pacs"));
    EXPECT_EQ(second()->inputField->m_hintText, Object::tr("description"));
    answer("cancelled", 0);
    EXPECT_EQ(items(), before);
    EXPECT_EQ(view->getDatum(), series);
    EXPECT_EQ(series->ext->annotations.size(), 1u);

    shell->getSaveKeyImageEntry()->signalClicked.send();
    answer("chest", 1);
    ASSERT_EQ(items(), before + 1);
    Datum* saved = repository->datums.back().get();
    ASSERT_TRUE(saved->ext->presentationState);
    EXPECT_EQ(saved->ext->presentationState->contentDescription, "chest");
    EXPECT_EQ(saved->ext->policy->poolGUID, repository->pacsUploadPoolGUID);
    EXPECT_EQ(saved->flags & Datum::FlagSharedPresentationState, 0);
    EXPECT_EQ(view->getAuxiliaryDatum(), saved) << "the view shows the new state";
    EXPECT_EQ(view->getDatum(), series);
    EXPECT_TRUE(series->ext->annotations.empty());
    // The pool reached the store with the rest.
    EXPECT_TRUE(storedState(saved));
    EXPECT_FALSE(saved->storeUpdatePending);
}

TEST_F(ZadiviVavivuShare, ShareSavesASharedStateAndQueuesIt) {
    show();
    shell->slotShare();
    EXPECT_EQ(second()->messageText->getText(), Object::tr("share-ps"));
    const size_t before = items();
    answer("for Bob", 1);
    ASSERT_EQ(items(), before + 1);
    Datum* saved = repository->datums.back().get();
    EXPECT_EQ(saved->flags & Datum::FlagSharedPresentationState, Datum::FlagSharedPresentationState);
    EXPECT_EQ(saved->ext->policy->poolGUID, repository->sharePoolGUID);
    EXPECT_EQ(view->getAuxiliaryDatum(), saved);
    ASSERT_EQ(list()->m_queuedShareItems.size(), 1u);
    const PatientNode* row = dynamic_cast<const PatientNode*>(list()->m_queuedShareItems[0].get());
    EXPECT_EQ(row->m_private->m_type, PatientNode::PresentationState);
    EXPECT_EQ(row->m_private->m_datum.get(), saved);
    EXPECT_EQ(list()->getTabBar()->getCurrentIndex(), PatientList::ContactsTab);
    EXPECT_TRUE(list()->getGUI()->isActive());

    // Cancelled: nothing more.
    shell->slotShare();
    answer("no", 0);
    EXPECT_EQ(items(), before + 1);
    EXPECT_EQ(list()->m_queuedShareItems.size(), 1u);
}

TEST_F(ZadiviVavivuShare, AShownReportIsQueuedItself) {
    show();
    Datum* report = phantom({}, 2);
    report->ext->structuredReport = new DatumExtStructuredReport;
    view->setDatum(report, defaults());
    ASSERT_EQ(view->getDatum(), report);
    const size_t before = items();
    shell->slotShare();
    EXPECT_FALSE(second()->isActive()) << "no state is made of a report";
    EXPECT_EQ(items(), before);
    ASSERT_EQ(list()->m_queuedShareItems.size(), 1u);
    EXPECT_EQ(dynamic_cast<const PatientNode*>(list()->m_queuedShareItems[0].get())->m_private->m_datum.get(),
              report);
    EXPECT_EQ(dynamic_cast<const PatientNode*>(list()->m_queuedShareItems[0].get())->m_private->m_type,
              PatientNode::PresentationState);
    EXPECT_EQ(list()->getTabBar()->getCurrentIndex(), PatientList::ContactsTab);
    EXPECT_TRUE(list()->getGUI()->isActive());
}

// A series that cannot carry a state (no DICOM record, or no policy to say where its states go)
// is refused in words before a description is asked for, with one log line; nothing is made, and
// the series keeps its annotations.
TEST_F(ZadiviVavivuShare, ASeriesThatCannotCarryAStateIsRefusedInWordsBeforeTheDialog) {
    struct Command {
        const char* name;
        std::function<void()> run;
    };
    const Command commands[] = {
        {"key image", [this] { shell->getSaveKeyImageEntry()->signalClicked.send(); }},
        {"share", [this] { shell->slotShare(); }},
    };
    struct Lack {
        const char* name;
        std::function<void()> take;
        std::function<void()> giveBack;
        const char* reason;
        const char* logged;
    };
    SmartPointer<DatumExtDICOM> dicom;
    SmartPointer<DatumExtPolicy> policy;
    const Lack lacks[] = {
        {"no DICOM record", [&] { dicom = series->ext->dicom, series->ext->dicom = nullptr; },
         [&] { series->ext->dicom = dicom; }, "key-image-without-dicom", "the series has no DICOM record"},
        {"no policy", [&] { policy = series->ext->policy, series->ext->policy = nullptr; },
         [&] { series->ext->policy = policy; }, "key-image-without-policy", "the series has no policy"},
    };
    for (const Lack& lack : lacks)
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(lack.name) + ", " + command.name);
            show();
            add(DatumExtAnno::Measurement, {{10, 20}, {30.5f, 20}});
            const size_t before = items();
            const size_t annotations = series->ext->annotations.size();
            lack.take();
            test::LogLines log;
            command.run();
            EXPECT_FALSE(second()->isActive()) << "a description was asked for in vain";
            EXPECT_TRUE(shows(Object::tr(lack.reason)));
            EXPECT_EQ(log.count(0, "no presentation state: "), 1);
            EXPECT_EQ(log.count(0, lack.logged), 1);
            EXPECT_EQ(items(), before);
            EXPECT_TRUE(list()->m_queuedShareItems.empty());
            EXPECT_EQ(series->ext->annotations.size(), annotations);
            messages()->closeAndNotifyCaller(1);
            lack.giveBack();
        }
}

// A state that cannot be saved (the item lost its policy while the dialog was open) is not shown
// as saved: the dialog opens again, saying so and why, with the description as typed; OK tries
// again, and once it can, it saves.
TEST_F(ZadiviVavivuShare, AFailedSaveOpensTheDialogAgainWithItsDescription) {
    struct Row {
        const char* name;
        std::function<void()> command;
        const char* title;
    };
    const Row rows[] = {
        {"key image", [this] { shell->getSaveKeyImageEntry()->signalClicked.send(); },
         "save-as-key-image-to-pacs"},
        {"share", [this] { shell->slotShare(); }, "share-ps"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        show(row.name[0]);
        const size_t before = items();
        SmartPointer<DatumExtPolicy> policy = series->ext->policy;
        row.command();
        series->ext->policy = nullptr;
        answer("left lung", 1);
        EXPECT_EQ(items(), before);
        ASSERT_TRUE(second()->isActive()) << "the dialog did not close as if saved";
        EXPECT_EQ(std::string(second()->messageText->getText().c_str()),
                  std::string(Object::tr("presentation-state-save-error")) + "{eol}" +
                      Object::tr("key-image-without-policy") + "{eol}" + Object::tr(row.title));
        EXPECT_EQ(std::string(second()->getInputText().c_str()), "left lung");
        EXPECT_TRUE(list()->m_queuedShareItems.empty());
        EXPECT_EQ(view->getAuxiliaryDatum(), nullptr);

        // Cancelled now: nothing more happens.
        second()->closeAndNotifyCaller(0);
        EXPECT_FALSE(second()->isActive());
        EXPECT_EQ(items(), before);

        // Again: OK fails while the item still cannot take one, and saves once it can.
        series->ext->policy = policy;
        row.command();
        series->ext->policy = nullptr;
        answer("left lung", 1);
        ASSERT_TRUE(second()->isActive());
        second()->closeAndNotifyCaller(1);
        ASSERT_TRUE(second()->isActive());
        EXPECT_EQ(items(), before);
        series->ext->policy = policy;
        second()->closeAndNotifyCaller(1);
        EXPECT_FALSE(second()->isActive());
        ASSERT_EQ(items(), before + 1);
        EXPECT_EQ(repository->datums.back()->ext->presentationState->contentDescription, "left lung");
        list()->m_queuedShareItems.clear();
    }
}

// With no contact to receive it, the share says so before anything is made; with one, sending
// the queue to the contact says the share was queued for it.
TEST_F(ZadiviVavivuShare, AShareSaysWhoCanReceiveItAndThatItWasQueued) {
    show();
    Repository* contacts = logic->m_messagingLogic->m_contactsRepository.get();
    const SmartPointer<Datum> held(bob);
    contacts->datums.clear();
    contacts->reindex();
    const size_t before = items();
    shell->slotShare();
    EXPECT_FALSE(second()->isActive());
    EXPECT_TRUE(shows(Object::tr("share-no-contacts")));
    EXPECT_EQ(items(), before);
    EXPECT_TRUE(list()->m_queuedShareItems.empty());
    messages()->closeAndNotifyCaller(1);

    // The contact comes back: the share goes on to the contacts tab, and a tap on the contact
    // sends it and says so, the contact's name as plain text.
    contacts->addDatum(held.get());
    shell->slotShare();
    answer("for Bob", 1);
    ASSERT_EQ(list()->m_queuedShareItems.size(), 1u);
    list()->updateList();
    ContactNode* row = nullptr;
    for (const SmartPointer<GadgetTreeListNode>& node : list()->m_contactsRoot->m_nodes)
        if (auto* contact = dynamic_cast<ContactNode*>(node.get()))
            row = contact;
    ASSERT_NE(row, nullptr);
    list()->slotSelect(row);
    EXPECT_TRUE(list()->m_queuedShareItems.empty());
    EXPECT_TRUE(shows(String::formatTranslated("share-queued", "s", "Bob {the} Builder")));
}

TEST_F(ZadiviVavivuShare, NextStateWithoutStatesLeavesTheViews) {
    show();
    View* other = addView();
    other->slotToggleCoacting();
    ASSERT_EQ(other->getCoactingSet(), view->getCoactingSet());
    shell->slotNextPresentationState();
    EXPECT_EQ(view->getDatum(), series);
    EXPECT_EQ(view->getAuxiliaryDatum(), nullptr);
    EXPECT_EQ(other->getDatum(), nullptr);
}

TEST_F(ZadiviVavivuShare, MailGetsTheFeedbackTextsOrSaysNotConfigured) {
    SmartPointer<MailRecorder> mail(new MailRecorder);
    system().delegateSendMail.connect(mail.get(), &MailRecorder::send);
    shell->getFeedbackButton()->signalClicked.send();
    const std::vector<std::vector<std::string>> expected{
        {Object::tr("feedback-recipient"), Object::tr("feedback-subject"), Object::tr("feedback-message")}};
    EXPECT_EQ(mail->calls, expected);
    EXPECT_FALSE(messages()->isActive());

    mail->answer = false;
    shell->slotSendMail();
    EXPECT_EQ(mail->calls.size(), 2u);
    EXPECT_TRUE(messages()->isActive());
    EXPECT_EQ(messageText(), Object::tr("not-configured"));
    system().delegateSendMail.clear();
}

} // namespace
} // namespace zadivi_vavivu_share_test
