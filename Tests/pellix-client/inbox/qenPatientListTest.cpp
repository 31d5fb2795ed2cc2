// The list window in the booted shell, driven through the Linux input path (taps on rows and tabs,
// Escape for back) with a signed-in local user, two patients of one study and two series each
// (one series failed to import) and two contacts:
// - Construction: owner, tabs, bars, message field, demo picture per language.
// - LazyRebuild: a change storm gives one rebuild in the next frame; hidden trees wait for their
//   tab; nothing without a signed-in user; the server-information row heads the inbox.
// - Tabs, Select, Buttons, Back, ExtraNode, Reset.
#include "pellix-client/inbox/qenPatientList.h"

#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxHost.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/inbox/qenSrvInfoNode.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetSidemenu.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenRepository.h"
#include "support/qenGLTestContext.h"
#include "support/qenGoldenImage.h"
#include "support/qenListWindowFixture.h"
#include "support/qenPhantomDatum.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTheme.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

namespace patient_list_test {
namespace {

using namespace qen;

// Counts what reaches it.
class Recorder : public Object {
public:
    void hit() { ++hits; }
    void badges(int data, int messages) {
        lastData = data;
        lastMessages = messages;
    }
    int hits = 0;
    int lastData = -1;
    int lastMessages = -1;
};

class PatientListTest : public test::PatientListShellTest {
protected:
    void SetUp() override {
        PatientListShellTest::SetUp();
        if (HasFatalFailure())
            return;
        ann[0] = series("P1", "DOE^ANN", "1.1", "1", 1, 100);
        ann[1] = series("P1", "DOE^ANN", "1.1", "2", 2, 100);
        bob[0] = series("P2", "ROE^BOB", "2.1", "1", 3, 200);
        bob[1] = series("P2", "ROE^BOB", "2.1", "2", 4, 200);
        bob[1]->ext->meta->importFailed = 1;
        contact(test::guidOf(0xC0, 1), "Carol", false, 11);
        contact(test::guidOf(0xC0, 2), "Team", true, 12);
        list->slotServerListUpdated();
        list->slotContactListUpdated();
        tree->activate();
        settle();
    }

    // A tap on a row shown by the list. Rows may be rebuilt in any frame: callers look them up
    // right before and compare levels by key afterwards.
    void tapRow(GadgetTreeListNode* row) {
        ASSERT_NE(row, nullptr);
        tap(centre(row->getBounds()));
    }
    static std::string keyOf(GadgetTreeListNode* node) {
        auto* row = dynamic_cast<PatientNode*>(node);
        return row ? std::string(row->m_private->m_key.c_str()) : std::string();
    }
    void tapTab(int tab) {
        GadgetTabBar::Tab* t = tree->m_tabBar->tabAt(tab);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->isActive());
        tap(centre(t->getBounds()));
        settle(5);
    }
    void escape() {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = Window;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = SDLK_ESCAPE;
        frame({e});
        settle(5);
    }
    // The study row of the patient (patient rows show their studies inline).
    PatientNode* studyRow(const char* id) { return test::firstPatientChild(patientRow(id)); }
    // Opens the patient's study through a tap; the study level.
    PatientNode* openStudy(const char* id) {
        settle(5);
        const std::string key = keyOf(studyRow(id));
        tapRow(studyRow(id));
        EXPECT_EQ(keyOf(active()), key);
        return dynamic_cast<PatientNode*>(active());
    }

    Datum* ann[2] = {};
    Datum* bob[2] = {};
};

// ------------------------------------------------------------------------------------------------

TEST_F(PatientListTest, Construction) {
    EXPECT_EQ(tree->m_owner.get(), list);
    EXPECT_EQ(tree->getLayer(), PatientList::Layer);
    GadgetTabBar* tabs = tree->m_tabBar.get();
    const char* sprites[] = {"icon-inbox.png", "icon-chat.png", "icon-queryretrieve.png",
                             "icon-star-filled.png", "icon-inbox.png"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(tabs->tabAt(i), nullptr);
        EXPECT_EQ(tabs->tabAt(i)->m_icon->m_sprite.get(), system().getSprite(sprites[i]));
        // No archive is known: the query/retrieve tab hides too.
        EXPECT_EQ(tabs->tabAt(i)->isActive(),
                  i != PatientList::ExtraTab && i != PatientList::QueryRetrieveTab);
    }
    EXPECT_EQ(tabs->tabAt(5), nullptr);
    EXPECT_TRUE(tree->m_tabBarEnabled);
    EXPECT_FALSE(tree->m_tabBarHidesWithKeyboard);
    // The tabs stand in the list's own strip, over whatever the list covers: their bar is opaque.
    EXPECT_EQ(tabs->m_background.m_color.w, 1.0f);

    // The list's own buttons first, then the window's (the browser's follow).
    auto order = [](Gadget& group, size_t n) {
        std::vector<Gadget*> out;
        for (Gadget* g : group.m_children)
            if (out.size() < n)
                out.push_back(g);
        return out;
    };
    EXPECT_EQ(order(tree->m_topBar->m_second, 5),
              (std::vector<Gadget*>{tree->m_closeButton.get(), tree->m_cancelButton.get(),
                                    list->m_shareButton.get(), list->m_callButton.get(),
                                    list->m_showAllButton.get()}));
    EXPECT_EQ(order(tree->m_bottomBar->m_second, 5),
              (std::vector<Gadget*>{list->m_shareWithMultipleButton.get(), list->m_stopDownloadButton.get(),
                                    list->m_startDownloadButton.get(), list->m_deleteButton.get(),
                                    list->m_sendMessageButton.get()}));
    EXPECT_EQ(order(tree->m_bottomBar->m_first, 3),
              (std::vector<Gadget*>{tree->m_editButton.get(), list->m_microphoneButton.get(),
                                    list->m_cameraButton.get()}));
    EXPECT_EQ(order(*tree->m_buttonArea, 2),
              (std::vector<Gadget*>{list->m_photoAsSeriesButton.get(), list->m_barcodeFilterButton.get()}));

    struct Help {
        Gadget* gadget;
        const char* key;
    };
    const Help helps[] = {
        {list->m_shareButton.get(), "help-share-button"},
        {list->m_shareWithMultipleButton.get(), "help-send-message-button"},
        {list->m_stopDownloadButton.get(), "help-stopdownload-button"},
        {list->m_startDownloadButton.get(), "help-startdownload-button"},
        {list->m_deleteButton.get(), "help-delete-button"},
        {list->m_sendMessageButton.get(), "help-send-message-button"},
        {list->m_callButton.get(), "help-init-call-button"},
        {list->m_showAllButton.get(), "help-show-all-button"},
        {list->m_microphoneButton.get(), "help-microphon-button"},
        {list->m_cameraButton.get(), "help-camera-button"},
        {list->m_messageField.get(), "help-message-field"},
        {tree->m_backButton.get(), "help-patientlist-up-button"},
        {tree->m_filterField.get(), "help-patientlist-filter"},
        {tree->m_closeButton.get(), "help-close-window-button"},
    };
    for (const Help& h : helps) {
        SCOPED_TRACE(h.key);
        ASSERT_TRUE(h.gadget->m_infotip);
        EXPECT_EQ(h.gadget->m_infotip->m_resource, h.key);
    }
    EXPECT_EQ(list->m_shareWithMultipleButton->m_text->getText(), Object::tr("send"));
    EXPECT_EQ(list->m_showAllButton->m_text->getText(), Object::tr("show-all"));
    EXPECT_FLOAT_EQ(list->m_shareButton->m_icon->m_scale, 0.85f);
    EXPECT_EQ(list->m_callButton->m_normalFrontColor, ColorPreset::WhiteGreen);
    EXPECT_EQ(list->m_photoAsSeriesButton->m_background->m_sprite.get(),
              system().getSprite("icon-circle.png"));
    EXPECT_EQ(list->m_barcodeFilterButton->m_icon->m_sprite.get(),
              system().getSprite("icon-barcodefilter-tmp.png"));

    EXPECT_EQ(list->m_messageField->m_hintText, Object::tr("message"));
    EXPECT_FLOAT_EQ(list->m_messageField->m_icon->m_scale, 0.75f);
    EXPECT_FALSE(list->m_messageField->m_clearButtonEnabled);
    EXPECT_EQ(list->m_camera->getLayer(), PatientList::CameraLayer);
    EXPECT_FALSE(list->m_camera->isActive());
    EXPECT_EQ(list->m_lastTab, 0);

    // The demo picture: German for German, English for every other language.
    const String language = system().language;
    for (const auto& [lang, sprite] :
         {std::pair{"de", "icon-messaging-demo.de.png"}, std::pair{"en", "icon-messaging-demo.en.png"},
          std::pair{"fr", "icon-messaging-demo.en.png"}}) {
        SCOPED_TRACE(lang);
        system().language = lang;
        SmartPointer<PatientList> other(new PatientList(logic));
        EXPECT_EQ(other->m_messagingDemoNode->m_picture->m_sprite.get(), system().getSprite(sprite));
    }
    system().language = language;
}

TEST_F(PatientListTest, LazyRebuild) {
    ASSERT_EQ(list->currentTab(), PatientList::InboxTab);
    SmartPointer<InboxNode> before = list->m_inboxRoot;
    ASSERT_FALSE(list->m_inboxDirty);
    // The inbox's first row is its server-information row, then the patients newest first.
    ASSERT_EQ(before->m_nodes.size(), 3u);
    EXPECT_EQ(before->m_nodes[0].get(), list->m_inboxServerInfo.get());
    EXPECT_EQ(before->m_nodes[1].get(), patientRow("P2"));
    EXPECT_EQ(before->m_nodes[2].get(), patientRow("P1"));

    // A storm of changes: one rebuild, in the next frame.
    for (int i = 0; i < 50; ++i)
        list->slotServerListUpdated();
    EXPECT_EQ(list->m_inboxRoot, before);
    frame({});
    SmartPointer<InboxNode> rebuilt = list->m_inboxRoot;
    EXPECT_NE(rebuilt, before);
    EXPECT_FALSE(list->m_inboxDirty);
    EXPECT_EQ(rebuilt->m_nodes.front().get(), list->m_inboxServerInfo.get());
    EXPECT_EQ(tree->m_rootNode.get(), rebuilt.get());
    frame({});
    EXPECT_EQ(list->m_inboxRoot, rebuilt) << "nothing changed since";

    // The favourites wait for their tab.
    SmartPointer<InboxNode> favorites = list->m_favoritesRoot;
    list->slotServerListUpdated();
    settle(3);
    EXPECT_EQ(list->m_favoritesRoot, favorites);
    EXPECT_TRUE(list->m_favoritesDirty);
    tapTab(PatientList::FavoritesTab);
    EXPECT_NE(list->m_favoritesRoot, favorites);
    EXPECT_FALSE(list->m_favoritesDirty);
    EXPECT_EQ(list->m_favoritesRoot->m_nodes.front().get(), list->m_favoritesServerInfo.get());

    // Without a signed-in user nothing is rebuilt.
    tapTab(PatientList::InboxTab);
    rebuilt = list->m_inboxRoot;
    logic->m_localLoggedIn = false;
    list->slotServerListUpdated();
    settle(3);
    EXPECT_EQ(list->m_inboxRoot, rebuilt);
    EXPECT_TRUE(list->m_inboxDirty);
    logic->m_localLoggedIn = true;
    frame({});
    EXPECT_NE(list->m_inboxRoot, rebuilt);
    EXPECT_FALSE(list->m_inboxDirty);
}

TEST_F(PatientListTest, ChangeStormGivesOneRebuildPerFrame) {
    // 10 000 changes a second: about 160 per 16 ms frame, each frame rebuilds once.
    for (int f = 0; f < 10; ++f) {
        SmartPointer<InboxNode> before = list->m_inboxRoot;
        for (int i = 0; i < 160; ++i)
            list->slotServerListUpdated();
        frame({});
        EXPECT_NE(list->m_inboxRoot, before);
        EXPECT_FALSE(list->m_inboxDirty);
    }
}

TEST_F(PatientListTest, Tabs) {
    Recorder badges;
    logic->signalBadgeNumbersChanged.connect(&badges, &Recorder::badges);
    openStudy("P1");
    ASSERT_NE(active(), list->m_inboxRoot.get());

    // The current tab again: its root at the top; the search stays.
    list->m_searchText = "doe";
    tree->m_filterField->setText("doe");
    list->m_inboxRoot->m_scrollOffset = -50;
    tapTab(PatientList::InboxTab);
    EXPECT_EQ(active(), list->m_inboxRoot.get());
    EXPECT_EQ(list->m_inboxRoot->m_scrollOffset, 0.0f);
    EXPECT_EQ(list->m_searchText, "doe");

    // A switch with a search: cleared, and only the two trees involved are dirty.
    openStudy("P1");
    ASSERT_NE(active(), list->m_inboxRoot.get());
    const std::string left = dynamic_cast<PatientNode*>(active())->m_private->m_key.c_str();
    logic->slotIncreaseBadgeNumber(3, 4);
    ASSERT_EQ(badges.lastData, 3);
    list->m_inboxDirty = list->m_favoritesDirty = list->m_contactsDirty = false;
    SmartPointer<InboxNode> favorites = list->m_favoritesRoot;
    tapTab(PatientList::FavoritesTab);
    EXPECT_EQ(list->m_searchText, "");
    EXPECT_EQ(tree->m_filterField->m_content, "");
    EXPECT_TRUE(list->m_inboxDirty);
    EXPECT_NE(list->m_favoritesRoot, favorites) << "favourites marked and rebuilt on showing";
    EXPECT_FALSE(list->m_contactsDirty);
    EXPECT_EQ(badges.lastData, 0) << "leaving the inbox clears the data badge";
    EXPECT_EQ(badges.lastMessages, 4);
    EXPECT_EQ(tree->m_rootNode.get(), list->m_favoritesRoot.get());

    tapTab(PatientList::ContactsTab);
    EXPECT_EQ(badges.lastMessages, 0);
    EXPECT_EQ(tree->m_rootNode.get(), list->m_contactsRoot.get());

    // Back on the inbox: the level it was left at (a rebuilt row of the same patient).
    tapTab(PatientList::InboxTab);
    auto* back = dynamic_cast<PatientNode*>(active());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back->m_private->m_key.c_str()), left);

    // The hidden tab left: the last tab stays the one before it.
    tapTab(PatientList::FavoritesTab);
    EXPECT_EQ(list->m_lastTab, PatientList::InboxTab);
    SmartPointer<GadgetTreeListNode> page(new GadgetTreeListNode(tree));
    list->setExtraNode(page.get());
    list->selectTab(PatientList::ExtraTab);
    EXPECT_EQ(list->m_lastTab, PatientList::FavoritesTab);
    EXPECT_EQ(tree->m_rootNode.get(), page.get());
    tapTab(PatientList::InboxTab);
    EXPECT_EQ(list->m_lastTab, PatientList::FavoritesTab);
}

// Opening the list shows its current tab: the count of that tab is seen, as on picking it, and
// the other tab keeps its own. A message that came while the list was closed and is read in the
// chat the list opens on must not stay counted in the window title.
TEST_F(PatientListTest, OpeningTheListClearsTheCountOfItsTab) {
    Recorder badges;
    logic->signalBadgeNumbersChanged.connect(&badges, &Recorder::badges);
    struct Row {
        int tab;
        int data;
        int messages;
    };
    const Row rows[] = {
        {PatientList::ContactsTab, 2, 0},
        {PatientList::InboxTab, 0, 3},
        {PatientList::FavoritesTab, 2, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tab);
        tapTab(row.tab);
        tree->deactivate();
        logic->clearDataBadgeNumber();
        logic->clearMessageBadgeNumber();
        logic->slotIncreaseBadgeNumber(2, 3);
        ASSERT_EQ(badges.lastData, 2);
        ASSERT_EQ(badges.lastMessages, 3);
        tree->activate();
        EXPECT_EQ(badges.lastData, row.data);
        EXPECT_EQ(badges.lastMessages, row.messages);
    }
}

TEST_F(PatientListTest, TabIndexOutsideTheTabsChangesNothing) {
    GadgetTreeListNode* root = tree->m_rootNode.get();
    const int lastTab = list->m_lastTab;
    for (int bad : {-1, 5, 99}) {
        SCOPED_TRACE(bad);
        list->slotTabSelected(bad, 0);
        list->slotTabSelected(0, bad);
        list->selectTab(bad);
        EXPECT_EQ(tree->m_rootNode.get(), root);
        EXPECT_EQ(list->m_lastTab, lastTab);
        EXPECT_EQ(list->rootOfTab(bad), nullptr);
    }
}

TEST_F(PatientListTest, Select) {
    // A series opens in every view of the active set, and the list closes.
    PatientNode* study = openStudy("P1");
    ASSERT_NE(study, nullptr);
    tapRow(test::rowOf(active(), ann[1]));
    EXPECT_EQ(shell->getActiveView()->getDatum(), ann[1]);
    EXPECT_FALSE(tree->isActive());

    // The failed import shows why and the list stays open.
    list->selectInbox();
    settle();
    tapTab(PatientList::InboxTab);
    ASSERT_EQ(active(), list->m_inboxRoot.get());
    openStudy("P2");
    tapRow(test::rowOf(active(), bob[1]));
    EXPECT_TRUE(tree->isActive());
    GadgetDialog* dialog = shell->getMessageDialog();
    EXPECT_TRUE(dialog->isActive());
    EXPECT_EQ(dialog->messageText->getText(), String(Object::tr("series-corrupted")).utf8_capitalize());
    EXPECT_EQ(shell->getActiveView()->getDatum(), ann[1]);
    dialog->setActiveSkipAnim(false);
}

TEST_F(PatientListTest, SelectServerInfoAndSearchClearing) {
    Recorder selected;
    list->signalServerInfoSelected.connect(&selected, &Recorder::hit);
    // The server-information row is not selected itself.
    list->slotSelect(list->m_inboxServerInfo.get());
    EXPECT_EQ(selected.hits, 1);
    EXPECT_EQ(active(), list->m_inboxRoot.get());

    // A data row: the search is cleared one main-loop step later, after the row acted.
    ASSERT_TRUE(openStudy("P1"));
    list->m_searchText = "doe";
    tree->m_filterField->setText("doe");
    list->slotSelect(test::rowOf(active(), ann[0]));
    EXPECT_EQ(list->m_searchText, "doe");
    EXPECT_EQ(shell->getActiveView()->getDatum(), ann[0]);
    frame({});
    EXPECT_EQ(list->m_searchText, "");
    EXPECT_EQ(tree->m_filterField->m_content, "");

    // On the query/retrieve tab rows go to the browser only: no search clearing, no row action.
    tree->activate();
    list->selectTab(PatientList::QueryRetrieveTab);
    ASSERT_EQ(list->currentTab(), PatientList::QueryRetrieveTab);
    list->m_searchText = "doe";
    SmartPointer<PatientNode> row(test::rowOf(test::firstPatientChild(patientRow("P1")), ann[1]));
    ASSERT_TRUE(row);
    list->slotSelect(row.get());
    list->slotSelect(list->m_inboxServerInfo.get());
    frame({});
    EXPECT_EQ(list->m_searchText, "doe");
    EXPECT_EQ(shell->getActiveView()->getDatum(), ann[0]);
    EXPECT_TRUE(tree->isActive());
    EXPECT_EQ(selected.hits, 1);
}

TEST_F(PatientListTest, PostedSearchClearingIsSkippedWhenTheWindowIsGone) {
    SmartPointer<PatientList> own(new PatientList(logic));
    SmartPointer<InboxNode> root(new InboxNode(own->m_treeList.get(), InboxNode::Inbox));
    own->m_searchText = "doe";
    // A data row of its own tree; the list is not the shell's, so its tap does not open a view.
    PatientNode* patient = patientRow("P1");
    PatientNode* study = test::firstPatientChild(patient);
    SmartPointer<PatientNode> row(test::rowOf(study, ann[0]));
    ASSERT_TRUE(row);
    own->slotSelect(row.get());
    own = nullptr;
    root = nullptr;
    frame({}); // the posted call finds no window (asan checks the freed one is not touched)
    SUCCEED();
}

TEST_F(PatientListTest, RebuildInsideTheTapOfARow) {
    // A row whose tap dirties and rebuilds the tree it stands in, within the touch pass.
    PatientNode* study = openStudy("P1");
    ASSERT_NE(study, nullptr);
    Recorder opened;
    class Rebuilder : public Object {
    public:
        void rebuild(Datum*) {
            list->slotServerListUpdated();
            list->updateList();
        }
        PatientList* list = nullptr;
    };
    SmartPointer<Rebuilder> rebuilder(new Rebuilder);
    rebuilder->list = list;
    InboxHost::get()->signalOpenItem.connect(rebuilder.get(), &Rebuilder::rebuild);
    SmartPointer<InboxNode> before = list->m_inboxRoot;
    tapRow(test::rowOf(active(), ann[0]));
    EXPECT_NE(list->m_inboxRoot, before);
    EXPECT_EQ(shell->getActiveView()->getDatum(), ann[0]);
    InboxHost::get()->signalOpenItem.disconnect(rebuilder.get(), &Rebuilder::rebuild);
}

TEST_F(PatientListTest, Buttons) {
    // Held: the cases' frames may rebuild the inbox.
    SmartPointer<PatientNode> patient(patientRow("P1"));
    SmartPointer<PatientNode> study(test::firstPatientChild(patient.get()));
    auto show = [&](int tab, GadgetTreeListNode* node) {
        list->selectTab(tab, true);
        tree->setRootNode(list->rootOfTab(tab), node);
    };
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool photo, share, search, close, call, showAll, contactsTab;
    };
    ContactNode* person = nullptr;
    ContactNode* group = nullptr;
    auto contacts = [&] {
        list->selectTab(PatientList::ContactsTab);
        settle(3);
        person = contactRow(false);
        group = contactRow(true);
        ASSERT_NE(person, nullptr);
        ASSERT_NE(group, nullptr);
    };
    SmartPointer<GadgetTreeListNode> page(new GadgetTreeListNode(tree));
    const Case cases[] = {
        {"inbox root", [&] { show(0, list->m_inboxRoot.get()); }, true, false, true, false, false, false,
         true},
        {"patient level", [&] { show(0, patient.get()); }, false, false, true, false, false, false, true},
        {"patient level, a series marked",
         [&] {
             show(0, study.get());
             study->m_nodes.back()->m_marked = true;
         },
         false, true, true, false, false, false, true},
        {"favourites root", [&] { show(3, list->m_favoritesRoot.get()); }, false, false, true, false, false,
         false, true},
        {"messaging disabled, a series marked",
         [&] {
             setOption("disable_messaging", 1);
             show(0, study.get());
             study->m_nodes.back()->m_marked = true;
         },
         false, false, true, false, false, false, false},
        {"a chat without calls",
         [&] {
             contacts();
             show(1, person);
         },
         false, false, false, false, false, false, true},
        {"a chat with calls",
         [&] {
             setOption("enable_phone_call", 1);
             contacts();
             show(1, person);
         },
         false, false, false, false, true, false, true},
        {"a group chat with calls",
         [&] {
             setOption("enable_phone_call", 1);
             contacts();
             show(1, group);
         },
         false, false, false, false, false, false, true},
        {"the extra node",
         [&] {
             list->setExtraNode(page.get());
             show(4, page.get());
         },
         false, false, false, true, false, false, true},
        {"external app on the inbox",
         [&] {
             logic->m_externalAppMode = 1;
             show(0, patient.get());
         },
         false, false, true, false, false, true, true},
        {"external app on the favourites",
         [&] {
             logic->m_externalAppMode = 1;
             show(3, list->m_favoritesRoot.get());
         },
         false, false, true, false, false, true, true},
        {"external app in edit mode",
         [&] {
             logic->m_externalAppMode = 1;
             show(0, patient.get());
             tree->setEditMode(true);
         },
         false, false, true, false, false, false, true},
        {"external app on the contacts",
         [&] {
             logic->m_externalAppMode = 1;
             show(1, list->m_contactsRoot.get());
         },
         false, false, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logic->m_options.clear();
        logic->m_externalAppMode = 0;
        tree->setEditMode(false);
        c.setUp();
        if (HasFatalFailure())
            return;
        list->m_needButtonUpdate = true;
        list->updateButtons();
        EXPECT_EQ(list->m_photoAsSeriesButton->isActive(), c.photo);
        EXPECT_EQ(list->m_shareButton->isActive(), c.share);
        EXPECT_EQ(tree->m_filterField->isActive(), c.search);
        EXPECT_EQ(tree->m_closeButton->isActive(), c.close);
        EXPECT_EQ(list->m_callButton->isActive(), c.call);
        EXPECT_EQ(list->m_showAllButton->isActive(), c.showAll);
        EXPECT_EQ(tree->m_tabBar->tabAt(PatientList::ContactsTab)->isActive(), c.contactsTab);
        for (GadgetButton* hidden : {list->m_deleteButton.get(), list->m_startDownloadButton.get(),
                                     list->m_stopDownloadButton.get(), list->m_barcodeFilterButton.get()})
            EXPECT_FALSE(hidden->isActive());
        for (const SmartPointer<GadgetTreeListNode>& n : study->m_nodes)
            n->m_marked = false;
    }
    tree->setEditMode(false);

    // The archives' count shows and hides the query/retrieve tab.
    list->slotAutoHideQRButton(0);
    EXPECT_FALSE(tree->m_tabBar->tabAt(PatientList::QueryRetrieveTab)->isActive());
    list->slotAutoHideQRButton(2);
    EXPECT_TRUE(tree->m_tabBar->tabAt(PatientList::QueryRetrieveTab)->isActive());
}

TEST_F(PatientListTest, BackToViewButtonShowsTheShownItem) {
    GadgetButton* back = shell->getCloseListButton();
    auto update = [&] {
        list->m_needButtonUpdate = true;
        list->updateButtons();
    };
    update();
    EXPECT_FALSE(back->isActive()) << "the view shows nothing";

    shell->getActiveView()->setDatum(ann[0], View::ViewParameters());
    tree->activate();
    update();
    EXPECT_TRUE(back->isActive());
    EXPECT_EQ(back->m_icon->m_sprite.get(), system().getSprite("icon-arrow-left.png"));

    ann[0]->ext->structuredReport = new DatumExtStructuredReport();
    update();
    EXPECT_EQ(back->m_icon->m_sprite.get(), system().getSprite("icon-page.png"));
    ann[0]->ext->structuredReport = nullptr;

    tree->deactivate();
    EXPECT_FALSE(back->isActive()) << "closing the list hides it";
    update();
    EXPECT_FALSE(back->isActive());
}

TEST_F(PatientListTest, Back) {
    // The back-to-view button shown: clicked, the list closes.
    shell->getActiveView()->setDatum(ann[0], View::ViewParameters());
    list->selectInbox();
    settle();
    ASSERT_TRUE(shell->getCloseListButton()->isActive());
    escape();
    EXPECT_FALSE(tree->isActive());
    shell->closeAllViews();
    settle();

    // Else the up button.
    tree->activate();
    list->selectInbox();
    settle();
    ASSERT_FALSE(shell->getCloseListButton()->isActive());
    openStudy("P1");
    ASSERT_NE(active(), list->m_inboxRoot.get());
    escape();
    EXPECT_EQ(active(), list->m_inboxRoot.get());

    // Else the close button (the extra page).
    SmartPointer<GadgetTreeListNode> page(new GadgetTreeListNode(tree));
    list->setExtraNode(page.get());
    list->selectTab(PatientList::ExtraTab);
    settle(5);
    ASSERT_TRUE(tree->m_closeButton->isActive());
    escape();
    EXPECT_NE(list->currentTab(), PatientList::ExtraTab);

    // Else another tab goes to the inbox; at the inbox root, the System's back.
    tree->activate();
    list->selectTab(PatientList::FavoritesTab);
    settle(5);
    escape();
    EXPECT_EQ(list->currentTab(), PatientList::InboxTab);
    Recorder atRoot;
    system().delegateBackAtRoot.connect(&atRoot, &Recorder::hit);
    escape();
    EXPECT_EQ(atRoot.hits, 1);
    system().delegateBackAtRoot.clear();
}

TEST_F(PatientListTest, ShellBarsTakeTheirTapsWhileTheListIsShown) {
    // The list lies between the shell's bars (as high as a theme unit here): a click on one of
    // their buttons reaches it, one on the list's panel stays with the list.
    system().getTheme()->m_sizeF = system().getTheme()->m_sizeA;
    for (Gadget* child : shell->getRoot()->m_children)
        child->postLayout();
    shell->getActiveView()->setDatum(ann[0], View::ViewParameters());
    list->selectInbox();
    settle();
    GadgetButton* back = shell->getCloseListButton();
    ASSERT_TRUE(back->isActive());
    tap(centre(tree->m_contentArea));
    EXPECT_TRUE(tree->isActive()) << "a tap on the panel stays with the list";
    tap(centre(back->getBounds()));
    settle(5);
    EXPECT_FALSE(tree->isActive()) << "the button back to the view closes the list";

    tree->activate();
    settle();
    ASSERT_FALSE(shell->getSidemenu()->isActive());
    tap(centre(shell->getMainMenuButton()->getBounds()));
    settle(5);
    EXPECT_TRUE(shell->getSidemenu()->isActive()) << "the main menu opens over the list";
    shell->closeAllViews();
}

TEST_F(PatientListTest, ExtraNode) {
    SmartPointer<GadgetTreeListNode> page(new GadgetTreeListNode(tree));
    tapTab(PatientList::FavoritesTab);
    list->setExtraNode(page.get());
    EXPECT_TRUE(list->m_listWasOpen);
    list->selectTab(PatientList::ExtraTab);
    EXPECT_EQ(tree->m_rootNode.get(), page.get());
    list->closeClicked();
    EXPECT_EQ(list->currentTab(), PatientList::FavoritesTab);
    EXPECT_EQ(tree->m_rootNode.get(), list->m_favoritesRoot.get());
    EXPECT_TRUE(tree->isActive());

    // closeClicked elsewhere does nothing.
    list->closeClicked();
    EXPECT_EQ(list->currentTab(), PatientList::FavoritesTab);

    // Null keeps the page.
    list->setExtraNode(nullptr);
    EXPECT_EQ(list->m_extraNode.get(), page.get());

    // The list closed over the view before the page was shown: it stays closed.
    tree->deactivate();
    list->setExtraNode(page.get());
    EXPECT_FALSE(list->m_listWasOpen);
    list->selectTab(PatientList::ExtraTab);
    tree->deactivate();
    list->closeClicked();
    EXPECT_FALSE(tree->isActive());
}

TEST_F(PatientListTest, Reset) {
    tapTab(PatientList::FavoritesTab);
    list->m_searchText = "doe";
    tree->m_filterField->setText("doe");
    list->appendToShareQueue(patientRow("P1"));
    SmartPointer<InboxNode> inbox = list->m_inboxRoot, favorites = list->m_favoritesRoot,
                            contacts = list->m_contactsRoot;
    list->resetAll();
    EXPECT_NE(list->m_inboxRoot, inbox);
    EXPECT_NE(list->m_favoritesRoot, favorites);
    EXPECT_NE(list->m_contactsRoot, contacts);
    EXPECT_EQ(list->currentTab(), PatientList::InboxTab);
    EXPECT_EQ(tree->m_rootNode.get(), list->m_inboxRoot.get());
    EXPECT_EQ(list->m_searchText, "");
    EXPECT_EQ(tree->m_filterField->m_content, "");
    EXPECT_TRUE(list->m_queuedShareItems.empty());
    EXPECT_TRUE(list->m_inboxDirty && list->m_favoritesDirty && list->m_contactsDirty);
    for (int tab = 0; tab < PatientList::TabCount; ++tab)
        EXPECT_EQ(list->m_savedActiveNodes[tab].get(), list->rootOfTab(tab));
}

// ------------------------------------------------------------------------------------------------
// Picture

class PatientListPictureTest : public test::ShellTest {
protected:
    void TearDown() override {
        ZadiviVavivu::releaseSingleton();
        Object::setTr("inbox", nullptr);
        Object::setTr("study-noid", nullptr);
        system().delegateBindFramebuffer.clear();
        system().signalFreeCaches.send();
        context.close();
        ShellTest::TearDown();
    }
    test::GLTestContext context;
};

// The inbox tab of the signed-in shell at 512 x 384, two patients of one study with two series
// each and the server line "scanning", drawn by the shell's own OpenGL renderer.
TEST_F(PatientListPictureTest, Inbox) {
    std::string why;
    if (!context.open(why))
        QEN_SKIP_WITHOUT_DRAWING(why);
    context.setTarget(512, 384);
    system().processFramebufferSizeChange(512, 384);
    system().delegateBindFramebuffer.connect(&context, &test::GLTestContext::bindTarget);
    test::useGeneratedFonts(system());
    // The bars as tall as the program's theme makes them (A + B), so the title and the filter
    // field stand in bars of their own.
    test::setWidgetTheme(system().getTheme(), {.f = 48});
    // The calendar stands still and the texts are the test's own, so the picture stays the same
    // whatever the day and the shipped wording.
    constexpr int64_t Now = 133000000000000000LL;
    constexpr int64_t Hour = 36000000000LL;
    setUTC(Now);
    Object::setTr("inbox", "Inbox");
    Object::setTr("study-noid", "no study ID");
    ZadiviVavivu* shell = boot(false);
    PellixViewerLogic* logic = shell->getLogic();
    signInLocally(logic);
    logic->acceptCurrentEnviroment();
    shell->getEnvironmentWarning()->setActiveSkipAnim(false);
    const GUID user = logic->m_localUserGUID;
    const char* names[] = {"DOE^ANN", "ROE^BOB"};
    for (uint64_t i = 0; i < 4; ++i) {
        test::PhantomDatumOptions small;
        small.size = {8, 8, 2};
        small.withCubes = false;
        Datum* item = test::addPhantomDatum(*logic->m_repository, user, small, i + 1);
        DatumExtDICOM& dicom = *item->ext->dicom;
        dicom.patientID = i < 2 ? "P1" : "P2";
        dicom.patientName = names[i / 2];
        dicom.patientBirth = "19700101";
        dicom.studyInstanceUID = i < 2 ? "1.1" : "2.1";
        dicom.seriesNumber = String::format("%d", int(i % 2 + 1));
        dicom.seriesInstanceUID = dicom.studyInstanceUID + "." + dicom.seriesNumber;
        item->ext->meta = new DatumExtMeta();
        item->ext->meta->importTime = Now - int64_t(3 - i / 2) * Hour;
    }
    PatientList* list = shell->getPatientList();
    list->slotServerListUpdated();
    for (uint64_t ms = 1000; ms <= 2000; ms += 100)
        activeStep(ms);
    list->m_inboxServerInfo->setLine(1, "scanning");
    for (uint64_t ms = 2100; ms <= 3000; ms += 100)
        activeStep(ms);
    ASSERT_EQ(list->m_inboxRoot->m_nodes.size(), 3u);
    const test::RGBAPicture picture = context.readPixels();
    EXPECT_TRUE(test::matchesGolden("patient_list_inbox", picture));

    // Probes: the list's panel is drawn over the black of the empty view, and the server row's
    // text and the rows' titles leave light pixels in their rows.
    GadgetTreeList* tree = list->m_treeList.get();
    // Within the picture: a row may reach past the window's edge, scrolled partly out of view.
    auto lightIn = [&](const Rect& r) {
        int light = 0;
        const int x0 = std::max(0, int(r.leftTop.x)), x1 = std::min(picture.width, int(r.rightBottom.x));
        const int y0 = std::max(0, int(r.leftTop.y)), y1 = std::min(picture.height, int(r.rightBottom.y));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const test::RGBA p = picture.pixel(x, y);
                if (p[0] > 160 && p[1] > 160 && p[2] > 160)
                    ++light;
            }
        return light;
    };
    const Rect rows = tree->m_rowsArea;
    ASSERT_GT(rows.width(), 0);
    const test::RGBA panel = picture.pixel(int(rows.rightBottom.x) - 3, int(rows.rightBottom.y) - 3);
    EXPECT_GT(panel[0] + panel[1] + panel[2], 0) << "the panel, not the black view";
    for (const SmartPointer<GadgetTreeListNode>& row : list->m_inboxRoot->m_nodes) {
        SCOPED_TRACE(row->getDynamicClassName());
        EXPECT_GT(lightIn(row->getBounds()), 20);
    }
}

} // namespace
} // namespace patient_list_test
