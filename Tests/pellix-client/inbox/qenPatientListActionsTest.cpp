// The list window's actions on marked and swiped rows, in the booted shell with a signed-in local
// user U, two patients (PID-ANN: two series with cache files and a presentation state of the
// first; PID-BOB: two series not yet downloaded), two contacts and a group. Taps, mouse swipes
// and three-finger swipes go through the Linux input path; the compose signal is recorded.
// - Share: marked rows of a study level are queued and go to the contact tapped next; marked
//   messages of a chat are forwarded; a tab switch or closing the list drops the queue; the
//   queue goes to every marked contact; a contact without contact extension receives nothing;
//   a queued item removed meanwhile is not sent.
// - Downloads/Delete: the items under the marks, then marks and edit mode end.
// - Swipe: hidden for U only, download stopped, views closed, in that order; the undo hint once
//   per user, also after a restart; the favourites only lose their marks; three fingers ask
//   first and act on the level shown when the answer comes.
// No log line names a patient, a contact or a message body.
#include "pellix-client/inbox/qenPatientList.h"

#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetTreeList.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxHost.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenMessageNode.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenRepository.h"
#include "support/qenListWindowFixture.h"
#include "support/qenLogLines.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTheme.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace patient_list_actions_test {
namespace {

using namespace qen;

// One call of the compose signal.
struct Compose {
    std::string text;
    GUID attached;
    Datum* item;
    bool group;
    GUID to;
    int flags;
    bool operator==(const Compose&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Compose& c) {
    return out << "{\"" << c.text << "\", " << c.attached.toString().c_str() << ", " << c.item << ", "
               << c.group << ", " << c.to.toString().c_str() << ", " << c.flags << "}";
}

class ComposeRecorder : public Object {
public:
    void compose(const char* text, const GUID& attached, Datum* item, bool group, const GUID& to, int flags) {
        calls.push_back({text ? text : "(null)", attached, item, group, to, flags});
    }
    std::vector<Compose> calls;
};

// Texts that must never reach a log line.
const char* const Private[] = {"DOE^ANN",   "ROE^BOB",    "PID-ANN",  "PID-BOB", "Carol-Name",
                               "Dave-Name", "Group-Name", "body-one", "body-two"};

class PatientListActionsTest : public test::PatientListShellTest {
protected:
    void SetUp() override {
        PatientListShellTest::SetUp();
        if (HasFatalFailure())
            return;
        recordCompose();
        test::PhantomDatumOptions small;
        small.size = {8, 8, 2};
        ann[0] = series("PID-ANN", "DOE^ANN", "1.1", "1", 1, 100, small);
        ann[1] = series("PID-ANN", "DOE^ANN", "1.1", "2", 2, 100, small);
        state = presentationState(ann[0], 5);
        small.withCubes = false;
        bob[0] = series("PID-BOB", "ROE^BOB", "2.1", "1", 3, 200, small);
        bob[1] = series("PID-BOB", "ROE^BOB", "2.1", "2", 4, 200, small);
        c1 = contact(test::guidOf(0xC0, 1), "Carol-Name", false, 11);
        c2 = contact(test::guidOf(0xC0, 2), "Dave-Name", false, 12);
        group = contact(test::guidOf(0xC0, 3), "Group-Name", true, 13);
        list->slotServerListUpdated();
        list->slotContactListUpdated();
        tree->activate();
        settle();
    }
    void TearDown() override {
        if (log) {
            for (const test::LogLines::Line& line : log->lines())
                for (const char* text : Private)
                    EXPECT_EQ(line.text.find(text), std::string::npos) << line.text;
        }
        log = nullptr;
        recorder = nullptr;
        PatientListShellTest::TearDown();
    }

    void prepare() override {
        log = std::make_unique<test::LogLines>();
        font = test::useTestTextFont(system().getTheme());
        // Contact rows are three lines of this font high.
        system().getTheme()->m_fontMediumLarge = font;
        installVolumeDataNodes();
    }
    // Boots the shell and signs U in; the compose signal is recorded from then on.
    void start() {
        bootSignedIn();
        if (HasFatalFailure())
            return;
        recordCompose();
    }
    void recordCompose() {
        recorder = new ComposeRecorder;
        list->signalComposeMessage.connect(recorder.get(), &ComposeRecorder::compose);
    }
    Datum* presentationState(Datum* of, uint64_t serial) {
        return test::addPresentationState(*logic->m_repository, user, of, test::guidOf(0x95, serial),
                                          of->ext->meta->importTime);
    }
    static GUID partnerOf(Datum* contactItem) { return contactItem->getContact()->userGUID; }
    // A series of 8 x 8 x 2 voxels without cubes, for rows that only need to be there.
    Datum* smallSeries(const char* patient, const char* name, const char* study, const char* number,
                       uint64_t serial, int64_t time) {
        test::PhantomDatumOptions small;
        small.size = {8, 8, 2};
        small.withCubes = false;
        return series(patient, name, study, number, serial, time, small);
    }

    void tapGadget(Gadget* gadget) {
        ASSERT_NE(gadget, nullptr);
        ASSERT_TRUE(gadget->isActive());
        tap(centre(gadget->getBounds()));
        settle(5);
    }
    void tapRow(GadgetTreeListNode* row) {
        ASSERT_NE(row, nullptr);
        tap(centre(row->getBounds()));
        settle(5);
    }
    void tapTab(int tab) { tapGadget(tree->m_tabBar->tabAt(tab)); }
    // A mouse drag to the right across the row, then the slide's end.
    void swipe(GadgetTreeListNode* row, float distance = 240) {
        ASSERT_NE(row, nullptr);
        const Float2 from = centre(row->getBounds());
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, from)}, 600);
        for (int i = 1; i <= 6; ++i)
            frame({mouseMotion(from + Float2(distance * float(i) / 6, 0))});
        frame({mouseButton(SDL_MOUSEBUTTONUP, from + Float2(distance, 0))});
        settle(60);
    }
    // Three fingers of the touch screen across three rows at once. They lift together, or one by
    // one as a touch screen reports them: the middle one first, then the others inside their rows.
    void swipeThree(GadgetTreeListNode* a, GadgetTreeListNode* b, GadgetTreeListNode* c,
                    bool oneByOne = false) {
        ASSERT_TRUE(a && b && c);
        const Float2 fb(800, 600);
        const Float2 at[3] = {centre(a->getBounds()), centre(b->getBounds()), centre(c->getBounds())};
        frame({finger(SDL_FINGERDOWN, 1, at[0], fb), finger(SDL_FINGERDOWN, 2, at[1], fb),
               finger(SDL_FINGERDOWN, 3, at[2], fb)},
              600);
        Float2 d;
        for (int i = 1; i <= 6; ++i) {
            d = Float2(40.0f * float(i), 0);
            frame({finger(SDL_FINGERMOTION, 1, at[0] + d, fb), finger(SDL_FINGERMOTION, 2, at[1] + d, fb),
                   finger(SDL_FINGERMOTION, 3, at[2] + d, fb)});
        }
        if (oneByOne) {
            for (SDL_FingerID lifted : {2, 1, 3})
                frame({finger(SDL_FINGERUP, lifted, at[lifted - 1] + d, fb)});
        } else {
            frame({finger(SDL_FINGERUP, 1, at[0] + d, fb), finger(SDL_FINGERUP, 2, at[1] + d, fb),
                   finger(SDL_FINGERUP, 3, at[2] + d, fb)});
        }
        settle(60);
    }

    ContactNode* contactRow(Datum* item) {
        for (const SmartPointer<GadgetTreeListNode>& n : list->m_contactsRoot->m_nodes)
            if (auto* row = dynamic_cast<ContactNode*>(n.get()); row && row->m_private->m_datum.get() == item)
                return row;
        return nullptr;
    }
    // Opens the patient's study through a tap; the study level.
    PatientNode* openStudy(const char* id) {
        settle(5);
        tapRow(test::firstPatientChild(patientRow(id)));
        auto* study = dynamic_cast<PatientNode*>(active());
        EXPECT_TRUE(study && study->m_private->m_type == PatientNode::Study);
        return study;
    }
    // Edit mode on (which clears every mark), then the rows marked.
    void mark(std::initializer_list<GadgetTreeListNode*> rows) {
        tree->setEditMode(true);
        for (GadgetTreeListNode* row : rows) {
            ASSERT_NE(row, nullptr);
            row->m_marked = true;
        }
        tree->signalMarksChanged.send();
        settle(5);
    }
    bool editMode() const { return tree->m_editColor.wantsOpaque(); }
    size_t markedRows() {
        List<GadgetTreeListNode*> all;
        tree->m_rootNode->getAllNodes(all);
        size_t n = 0;
        for (GadgetTreeListNode* row : all)
            n += row->m_marked ? 1 : 0;
        return n;
    }
    // Queues the two series and the state of PID-ANN through the share button.
    void shareAnnsStudy() {
        PatientNode* study = openStudy("PID-ANN");
        ASSERT_NE(study, nullptr);
        PatientNode* first = test::rowOf(study, ann[0]);
        ASSERT_NE(first, nullptr);
        mark({first, test::rowOf(study, ann[1]), test::rowOf(first, state)});
        tapGadget(list->m_shareButton.get());
    }
    // The stored undo-hint flag of U; -1 when absent.
    int64_t hintFlag() {
        Item key = logic->m_localUserItem;
        key.addString("undoSwipeHintShown");
        const Item* value = key.fetch();
        int64_t out = -1;
        int pos = 0;
        if (!value || !value->decodeElementAsInteger(pos, out))
            return -1;
        return out;
    }
    GadgetDialog* hint() const { return shell->getMessageDialog(); }
    GadgetDialog* question() const { return shell->getSecondDialog(); }
    bool hintShown() const {
        return hint()->isActive() &&
               hint()->messageText->getText() == String(Object::tr("where-to-undo-swipe"));
    }
    Compose shared(Datum* item, Datum* to) {
        return {"", item->datumGUID, item, to->getContact()->isGroup(), partnerOf(to), 0x08};
    }

    std::unique_ptr<test::LogLines> log;
    SmartPointer<ComposeRecorder> recorder;
    Datum* ann[2] = {};
    Datum* bob[2] = {};
    Datum* state = nullptr;
    Datum* c1 = nullptr;
    Datum* c2 = nullptr;
    Datum* group = nullptr;
};

// ------------------------------------------------------------------------------------------------
// Share

TEST_F(PatientListActionsTest, MarkedRowsOfAStudyGoToTheContactTappedNext) {
    shareAnnsStudy();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(list->m_queuedShareItems.size(), 3u);
    EXPECT_EQ(list->currentTab(), PatientList::ContactsTab);
    EXPECT_EQ(active(), list->m_contactsRoot.get());
    EXPECT_FALSE(editMode());
    EXPECT_EQ(list->m_contactsRoot->getTitleText(), Object::tr("share-with"));
    std::vector<Compose> expected;
    for (const SmartPointer<GadgetTreeListNode>& row : list->m_queuedShareItems)
        expected.push_back(shared(dynamic_cast<PatientNode*>(row.get())->m_private->m_datum.get(), c1));
    EXPECT_EQ(recorder->calls.size(), 0u);

    tapRow(contactRow(c1));
    EXPECT_EQ(recorder->calls, expected);
    std::vector<Datum*> items;
    for (const Compose& c : recorder->calls)
        items.push_back(c.item);
    std::sort(items.begin(), items.end());
    std::vector<Datum*> marked = {ann[0], ann[1], state};
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(items, marked);
    EXPECT_TRUE(list->m_queuedShareItems.empty());
    EXPECT_EQ(list->m_contactsRoot->getTitleText(), Object::tr("contacts"));
    auto* chat = dynamic_cast<ContactNode*>(active());
    ASSERT_NE(chat, nullptr) << "the chat opens as well";
    EXPECT_EQ(chat->m_private->m_datum.get(), c1);

    // The next tap on a contact only opens its chat.
    tapTab(PatientList::ContactsTab);
    tapRow(contactRow(c2));
    EXPECT_EQ(recorder->calls.size(), 3u);
}

TEST_F(PatientListActionsTest, MarkedMessagesOfAChatAreForwardedWithTheirFlags) {
    tapTab(PatientList::ContactsTab);
    tapRow(contactRow(c1));
    auto* chat = dynamic_cast<ContactNode*>(active());
    ASSERT_NE(chat, nullptr);
    // Two messages of the conversation, one with an attached item; a third stays unmarked.
    auto message = [&](const char* body, int flags, const GUID& attached) {
        SmartPointer<SyncMessage> m(new SyncMessage());
        m->messageGUID = system().generateGUID();
        m->senderGUID = partnerOf(c1);
        m->receiverGUID = user;
        m->body = body;
        m->flags = flags;
        m->attachedDatumGUID = attached;
        SmartPointer<SyncEvent> event(new SyncEvent(SyncEvent::Create, m.get()));
        MessageNode* row = new MessageNode(tree, event.get(), c1->getContact(), false);
        chat->insertNode(row);
        return row;
    };
    MessageNode* one = message("body-one", 0x01, GUID());
    MessageNode* two = message("body-two", 0x08, bob[0]->datumGUID);
    message("not forwarded", 0, GUID());
    settle(5);
    mark({one, two});
    tapGadget(list->m_shareButton.get());
    ASSERT_EQ(list->m_queuedShareItems.size(), 2u);
    EXPECT_EQ(active(), list->m_contactsRoot.get());

    tapRow(contactRow(c2));
    const std::vector<Compose> expected = {
        {"body-one", GUID(), nullptr, false, partnerOf(c2), 0x11},
        {"body-two", bob[0]->datumGUID, nullptr, false, partnerOf(c2), 0x18},
    };
    EXPECT_EQ(recorder->calls, expected);
    EXPECT_TRUE(list->m_queuedShareItems.empty());
}

TEST_F(PatientListActionsTest, ATabSwitchOrClosingTheListDropsTheQueue) {
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"another tab", [&] { tapTab(PatientList::InboxTab); }},
        {"the list closed", [&] { tree->deactivate(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree->activate();
        tapTab(PatientList::InboxTab);
        tapTab(PatientList::InboxTab);
        shareAnnsStudy();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(list->m_queuedShareItems.size(), 3u);
        c.leave();
        settle(5);
        EXPECT_TRUE(list->m_queuedShareItems.empty());
        tree->activate();
        list->selectTab(PatientList::ContactsTab);
        settle(5);
        EXPECT_EQ(list->m_contactsRoot->getTitleText(), Object::tr("contacts"));
        tapRow(contactRow(c1));
        EXPECT_TRUE(recorder->calls.empty());
    }
}

TEST_F(PatientListActionsTest, TheQueueGoesToEveryMarkedContact) {
    shareAnnsStudy();
    if (HasFatalFailure())
        return;
    settle(5);
    // Marked through the list's own edit mode and taps on the rows.
    tree->setEditMode(true);
    settle(5);
    EXPECT_EQ(list->m_contactsRoot->getTitleText(), Object::tr("share-with-multiple"));
    tapRow(contactRow(c1));
    tapRow(contactRow(group));
    EXPECT_TRUE(contactRow(c1)->m_marked);
    EXPECT_TRUE(contactRow(group)->m_marked);
    EXPECT_FALSE(contactRow(c2)->m_marked);
    EXPECT_TRUE(recorder->calls.empty()) << "tapped in edit mode, the rows are marked, not chosen";
    ASSERT_TRUE(list->m_shareWithMultipleButton->isActive());
    std::vector<Datum*> queued;
    for (const SmartPointer<GadgetTreeListNode>& row : list->m_queuedShareItems)
        queued.push_back(dynamic_cast<PatientNode*>(row.get())->m_private->m_datum.get());

    // The contacts in the order the contacts root lists them.
    std::vector<Compose> expected;
    for (const SmartPointer<GadgetTreeListNode>& row : list->m_contactsRoot->m_nodes)
        if (auto* contact = dynamic_cast<ContactNode*>(row.get()); contact && contact->m_marked)
            for (Datum* item : queued)
                expected.push_back(shared(item, contact->m_private->m_datum.get()));
    tapGadget(list->m_shareWithMultipleButton.get());
    EXPECT_EQ(recorder->calls, expected);
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_NE(expected[0].group, expected[3].group) << "the group receives as a group";
    EXPECT_TRUE(list->m_queuedShareItems.empty());
    EXPECT_EQ(markedRows(), 0u);
    EXPECT_FALSE(editMode());
}

TEST_F(PatientListActionsTest, AContactWithoutContactExtensionReceivesNothingAndTheQueueIsEmptied) {
    SmartPointer<ContactNode> bare(new ContactNode(tree));
    SmartPointer<ContactNode> noItem(new ContactNode(tree));
    bare->m_private->m_datum = new Datum();
    for (ContactNode* row : {bare.get(), noItem.get()}) {
        list->appendToShareQueue(test::rowOf(test::firstPatientChild(patientRow("PID-ANN")), ann[0]));
        ASSERT_EQ(list->m_queuedShareItems.size(), 1u);
        list->selectTab(PatientList::ContactsTab);
        list->slotSelect(row);
        EXPECT_TRUE(recorder->calls.empty());
        EXPECT_TRUE(list->m_queuedShareItems.empty());
    }
    list->sendQueuedShareItems(nullptr);
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(PatientListActionsTest, AQueuedItemRemovedMeanwhileIsNotSent) {
    PatientNode* study = test::firstPatientChild(patientRow("PID-ANN"));
    list->appendToShareQueue(test::rowOf(study, ann[0]));
    list->appendToShareQueue(test::rowOf(study, ann[1]));
    // ann[0] leaves the repository: nobody may see it any more.
    const SmartPointer<Datum> gone(ann[0]);
    ann[0]->denyAccessToAll();
    ASSERT_TRUE(logic->m_repository->unmergeNotAvailableDatums());
    ASSERT_EQ(logic->m_repository->getDatum(gone->datumGUID), nullptr);
    list->switchToContactsTabAtRoot();
    settle(5);
    tapRow(contactRow(c1));
    EXPECT_EQ(recorder->calls, (std::vector<Compose>{shared(ann[1], c1)}));
    EXPECT_TRUE(list->m_queuedShareItems.empty());
}

// ------------------------------------------------------------------------------------------------
// Downloads and delete

TEST_F(PatientListActionsTest, DownloadsStartAndStopForTheItemsUnderTheMarks) {
    PatientNode* study = openStudy("PID-BOB");
    ASSERT_NE(study, nullptr);
    struct Case {
        const char* name;
        GadgetButton* button;
        int32_t mask;
    };
    const Case cases[] = {
        {"start", list->m_startDownloadButton.get(), -1},
        {"stop", list->m_stopDownloadButton.get(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark({test::rowOf(study, bob[0])});
        c.button->signalClicked.send();
        EXPECT_EQ(bob[0]->downloadMask, c.mask);
        EXPECT_EQ(bob[1]->downloadMask, 0) << "not marked";
        EXPECT_EQ(markedRows(), 0u);
        EXPECT_FALSE(editMode());
    }
    // Marks on the patient level reach every item below them.
    tapTab(PatientList::InboxTab);
    mark({patientRow("PID-BOB")});
    list->m_startDownloadButton->signalClicked.send();
    EXPECT_EQ(bob[0]->downloadMask, -1);
    EXPECT_EQ(bob[1]->downloadMask, -1);
}

TEST_F(PatientListActionsTest, DeleteClosesTheViewsAndDeletesTheCacheFilesButKeepsTheMeta) {
    const std::string file0 = ann[0]->ext->cube->m_cacheFilePath.c_str();
    const std::string file1 = ann[1]->ext->cube->m_cacheFilePath.c_str();
    ASSERT_TRUE(std::filesystem::exists(file0));
    ASSERT_TRUE(std::filesystem::exists(file1));
    shell->getActiveView()->setDatum(ann[0], View::ViewParameters());
    list->selectInbox();
    PatientNode* study = openStudy("PID-ANN");
    ASSERT_NE(study, nullptr);
    mark({test::rowOf(study, ann[0])});
    list->m_deleteButton->signalClicked.send();
    settle(5);
    EXPECT_NE(shell->getActiveView()->getDatum(), ann[0]);
    EXPECT_FALSE(std::filesystem::exists(file0));
    EXPECT_FALSE(ann[0]->hasLocalData());
    EXPECT_EQ(logic->m_repository->getDatum(ann[0]->datumGUID), ann[0]) << "the item stays listed";
    EXPECT_EQ(ann[0]->ext->dicom->patientID, "PID-ANN");
    EXPECT_TRUE(std::filesystem::exists(file1)) << "not marked";
    EXPECT_EQ(markedRows(), 0u);
    EXPECT_FALSE(editMode());
}

// ------------------------------------------------------------------------------------------------
// Swipes

TEST_F(PatientListActionsTest, ASwipedPatientIsHiddenForTheUserOnlyAndTheHintComesOnce) {
    const GUID second = test::guidOf(0x5E, 2);
    for (Datum* item : bob)
        item->grantAccess(second);
    // A view shows bob[0] and its download is wanted. When the download is stopped the item is
    // already hidden and the view still open: hide, stop, close, in that order.
    ASSERT_TRUE(bob[0]->startDownload(-1));
    ASSERT_EQ(bob[0]->downloadMask, -1);
    shell->getActiveView()->setDatum(bob[0], View::ViewParameters());
    list->selectInbox();
    settle(5);
    struct AtStop {
        bool hidden;
        bool shown;
    };
    std::vector<AtStop> atStop;
    logic->m_repository->signalDownloadChanged.connect([&] {
        if (bob[0]->downloadMask == 0 && atStop.empty())
            atStop.push_back({bob[0]->isHiddenByUser(user), shell->getActiveView()->getDatum() == bob[0]});
    });
    ASSERT_EQ(hintFlag(), -1);

    swipe(patientRow("PID-BOB"));
    for (Datum* item : bob) {
        EXPECT_TRUE(item->isHiddenByUser(user));
        EXPECT_FALSE(item->isHiddenByUser(second)) << "the other user still sees it";
        EXPECT_EQ(item->downloadMask, 0);
    }
    ASSERT_EQ(atStop.size(), 1u);
    EXPECT_TRUE(atStop[0].hidden);
    EXPECT_TRUE(atStop[0].shown);
    EXPECT_NE(shell->getActiveView()->getDatum(), bob[0]);
    EXPECT_FALSE(ann[0]->isHiddenByUser(user));
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(hint()->dialogLayout, 5);
    EXPECT_EQ(hintFlag(), 1);
    tapGadget(hint()->okButton.get());
    settle(10);
    EXPECT_FALSE(hint()->isActive());
    logic->m_repository->signalDownloadChanged.clear();

    // The next swipe hides without a hint.
    swipe(patientRow("PID-ANN"));
    EXPECT_TRUE(ann[0]->isHiddenByUser(user));
    EXPECT_TRUE(state->isHiddenByUser(user));
    EXPECT_FALSE(hint()->isActive());
}

TEST_F(PatientListActionsTest, TheHintStaysShownAfterARestartOfTheLogic) {
    list->slotSwipeOutNode(patientRow("PID-BOB"));
    EXPECT_TRUE(hintShown());
    ASSERT_EQ(hintFlag(), 1);
    hint()->setActiveSkipAnim(false);
    const GUID item = ann[0]->datumGUID;
    const GUID signedIn = user;
    ann[0] = ann[1] = bob[0] = bob[1] = state = nullptr;

    // The program ends and starts again over the same directories; U signs in.
    list = nullptr;
    tree = nullptr;
    ZadiviVavivu::releaseSingleton();
    system().processEvents(0);
    start();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(user, signedIn);
    Datum* again = logic->m_repository->getDatum(item);
    ASSERT_NE(again, nullptr);
    settle(5);
    EXPECT_EQ(hintFlag(), 1);
    list->slotSwipeOutNode(patientRow("PID-ANN"));
    EXPECT_TRUE(again->isHiddenByUser(user));
    EXPECT_FALSE(hint()->isActive());
}

TEST_F(PatientListActionsTest, SwipesOnTheFavouritesOnlyTakeTheFavouriteMarks) {
    for (Datum* item : ann)
        ASSERT_TRUE(item->addFavoriteOfUser(user));
    list->slotServerListUpdated();
    tapTab(PatientList::FavoritesTab);
    settle(5);
    swipe(patientRow("PID-ANN", list->m_favoritesRoot.get()));
    for (Datum* item : ann) {
        EXPECT_FALSE(item->isFavoriteOfUser(user));
        EXPECT_FALSE(item->isHiddenByUser(user));
    }
    EXPECT_FALSE(hint()->isActive());
    EXPECT_EQ(hintFlag(), -1);
}

TEST_F(PatientListActionsTest, SwipesThatDoNothing) {
    SmartPointer<PatientNode> patient(patientRow("PID-BOB"));
    ASSERT_TRUE(patient);
    struct Case {
        const char* name;
        std::function<void()> swipe;
    };
    const Case cases[] = {
        {"no row", [&] { list->slotSwipeOutNode(nullptr); }},
        {"no signed-in user",
         [&] {
             logic->m_localUserGUID = GUID();
             list->slotSwipeOutNode(patient.get());
             logic->m_localUserGUID = user;
         }},
        {"the contacts tab",
         [&] {
             list->selectTab(PatientList::ContactsTab, true);
             list->slotSwipeOutNode(patient.get());
             list->selectTab(PatientList::InboxTab, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.swipe();
        for (Datum* item : bob)
            EXPECT_FALSE(item->isHiddenByUser(user));
        EXPECT_FALSE(hint()->isActive());
        EXPECT_EQ(hintFlag(), -1);
    }
}

TEST_F(PatientListActionsTest, SwipeAllAsksBeforeEveryPatientOfTheLevelIsHidden) {
    // Cancelled: nothing happens.
    list->slotSwipeAll();
    settle(5);
    ASSERT_TRUE(question()->isActive());
    EXPECT_EQ(question()->messageText->getText(), String(Object::tr("really-hide")));
    EXPECT_EQ(question()->dialogLayout, 7);
    tapGadget(question()->cancelButton.get());
    settle(10);
    EXPECT_FALSE(question()->isActive());
    for (Datum* item : {ann[0], ann[1], bob[0], bob[1]})
        EXPECT_FALSE(item->isHiddenByUser(user));
    EXPECT_FALSE(hint()->isActive());

    // Three fingers across the three patient rows ask again; confirmed, every patient of the
    // level is hidden, with one hint.
    Datum* third = smallSeries("PID-CAT", "DOE^CAT", "3.1", "1", 7, 300);
    list->slotServerListUpdated();
    settle(5);
    swipeThree(patientRow("PID-CAT"), patientRow("PID-BOB"), patientRow("PID-ANN"), true);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(active(), list->m_inboxRoot.get());
    ASSERT_TRUE(question()->isActive());
    EXPECT_EQ(question()->messageText->getText(), String(Object::tr("really-hide")));
    for (Datum* item : {ann[0], ann[1], bob[0], bob[1]})
        EXPECT_FALSE(item->isHiddenByUser(user)) << "not before the answer";
    tapGadget(question()->okButton.get());
    for (Datum* item : {ann[0], ann[1], state, bob[0], bob[1], third})
        EXPECT_TRUE(item->isHiddenByUser(user));
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(hintFlag(), 1);
}

TEST_F(PatientListActionsTest, SwipeAllActsOnTheLevelShownWhenTheAnswerComes) {
    list->slotSwipeAll();
    settle(5);
    ASSERT_TRUE(question()->isActive());
    // A third patient arrives while the question is open; the inbox is rebuilt under it.
    Datum* late = smallSeries("PID-CAT", "DOE^CAT", "3.1", "1", 7, 300);
    SmartPointer<InboxNode> before = list->m_inboxRoot;
    list->slotServerListUpdated();
    settle(5);
    ASSERT_NE(list->m_inboxRoot, before);
    ASSERT_NE(patientRow("PID-CAT"), nullptr);
    tapGadget(question()->okButton.get());
    for (Datum* item : {ann[0], ann[1], bob[0], bob[1], late})
        EXPECT_TRUE(item->isHiddenByUser(user));
}

TEST_F(PatientListActionsTest, ThreeFingersOverSeriesRowsAskToHideAllAndOpenNothing) {
    // Series rows take taps: the fingers lifting after the gesture began, together or one by one,
    // must not open a series, and no row is swiped away on its own.
    Datum* third = smallSeries("PID-ANN", "DOE^ANN", "1.1", "3", 8, 100);
    list->slotServerListUpdated();
    settle(5);
    PatientNode* study = openStudy("PID-ANN");
    ASSERT_NE(study, nullptr);
    std::vector<GadgetTreeListNode*> seriesRows = {test::rowOf(study, ann[0]), test::rowOf(study, ann[1]),
                                                   test::rowOf(study, third)};
    for (GadgetTreeListNode* row : seriesRows) {
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->m_tappable);
    }
    std::vector<GadgetTreeListNode*> swiped;
    tree->signalNodeSwiped.connect([&](GadgetTreeListNode* row) { swiped.push_back(row); });
    for (const bool oneByOne : {false, true}) {
        SCOPED_TRACE(oneByOne ? "lifted one by one" : "lifted together");
        swipeThree(seriesRows[0], seriesRows[1], seriesRows[2], oneByOne);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(tree->isActive()) << "a lift opened a series";
        EXPECT_EQ(active(), study);
        EXPECT_TRUE(swiped.empty());
        ASSERT_TRUE(question()->isActive());
        EXPECT_EQ(question()->messageText->getText(), String(Object::tr("really-hide")));
        for (Datum* item : {ann[0], ann[1], third})
            EXPECT_FALSE(item->isHiddenByUser(user)) << "not before the answer";
        for (GadgetTreeListNode* row : seriesRows)
            EXPECT_TRUE(row->isActive());
        // Cancelled, the rows stay as they were for the next gesture.
        tapGadget(question()->cancelButton.get());
        settle(10);
        EXPECT_FALSE(question()->isActive());
    }
}

// The shell's window is 800 x 600 and its theme's bars are thinner than their items: the last
// series row of a level ends at the bottom of the rows, and a tap low on it opens it.
TEST_F(PatientListActionsTest, ATapLowOnTheLastRowOfTheWindowOpensIt) {
    Datum* third = smallSeries("PID-ANN", "DOE^ANN", "1.1", "3", 8, 100);
    list->slotServerListUpdated();
    settle(5);
    PatientNode* study = openStudy("PID-ANN");
    ASSERT_NE(study, nullptr);
    PatientNode* last = test::rowOf(study, third);
    ASSERT_NE(last, nullptr);
    const float bottom = tree->m_rowsArea.rightBottom.y;
    ASSERT_GT(last->getBounds().rightBottom.y, bottom - 20) << "the row reaches the rows' bottom";
    std::vector<Datum*> opened;
    SmartPointer<InboxHost> host(InboxHost::get());
    ASSERT_NE(host, nullptr);
    host->signalOpenItem.connect([&](Datum* item) { opened.push_back(item); });
    // Above the bar's own strip (which takes touches up to E above it), inside the row.
    tap(Float2(400, bottom - 15));
    settle(5);
    EXPECT_EQ(opened, std::vector<Datum*>{third});
    EXPECT_FALSE(tree->isActive());
}

// U signed in for the first time and has never reached a server: no message log exists yet,
// which is no fault. The inbox and its rows were built (SetUp) and the chats read.
TEST_F(PatientListActionsTest, AFreshUserWithoutMessageLogsLogsNoError) {
    tapTab(PatientList::ContactsTab);
    tapRow(contactRow(c1));
    settle(5);
    tapTab(PatientList::InboxTab);
    settle(5);
    for (const test::LogLines::Line& line : log->lines())
        EXPECT_NE(line.level, logging::Error) << line.text;

    // Logs that exist but whose end cannot be read are a fault, and say so.
    MessagingLogic* messaging = logic->m_messagingLogic.get();
    const SyncClientHandler logs(messaging->m_userTableKey, messaging->m_userGUID, messaging->m_deviceGUID);
    logs.initializeDB();
    Item end = logs.getOutbox().getKey();
    end.addString("endPosition");
    Item text;
    text.addString("not a position");
    end.store(text);
    list->m_contactsRoot->loadLatestOutboxMessages();
    EXPECT_EQ(log->count(logging::Error, "[CHAT.SyncEventDB] can not read endposition"), 1);
}

} // namespace
} // namespace patient_list_actions_test
