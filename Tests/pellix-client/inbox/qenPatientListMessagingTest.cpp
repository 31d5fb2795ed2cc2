// Messaging from the list window, in the booted shell with a signed-in local user U and the
// contacts C1, C2 and the group G, the contacts tab shown. Taps, typing and keys go through the
// Linux input path; received events through the shell's real messaging logic.
// - Compose: typed text, Return and other end codes, the chat buttons, audio notes, no chat.
// - Call: the call screen gets the partner, then the call notice lies in the outbox.
// - Events: the conversation's row, the newest-first order, the notification rules, calls.
// - Bad input, outbox messages, the reset of the message inbox.
// - End to end: the call notice reaches the partner's inbox on a serving host.
// Every test also checks that no message body, contact name or patient text reached a log line.
#include "pellix-client/inbox/qenPatientList.h"

#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetTabBar.h"
#include "core/gui/qenGadgetTextField.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/system/qenApplication.h"
#include "core/system/qenLogging.h"
#include "core/system/qenNotification.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenGadgetSecureLogin.h"
#include "pellix-client/qenShellLoopbackFixture.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenNotificationManager.h"
#include "pellix/qenPellixViewerLogic.h"
#include "phone/qenGadgetPhoneCall.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenGadgetDatumAudioRecorder.h"
#include "repo/qenRepository.h"
#include "support/qenListWindowFixture.h"
#include "support/qenLogLines.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTheme.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"
#include "tools/qenTestSyncService.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace patient_list_messaging_test {
namespace {

using namespace qen;

GUID numbered(uint64_t high, uint64_t low) {
    GUID g;
    g.setWord(0, low);
    g.setWord(2, high);
    return g;
}

// What reaches the list window's signals and the System's notification delegates.
class Recorder : public Object {
public:
    struct Compose {
        std::string text;
        bool hasText;
        GUID attached;
        Datum* item;
        bool group;
        GUID partner;
        int flags;
    };
    void compose(const char* text, const GUID& attached, Datum* item, bool group, const GUID& partner,
                 int flags) {
        composed.push_back({text ? text : "", text != nullptr, attached, item, group, partner, flags});
    }
    void call(const GUID& partner) {
        calls.push_back(partner);
        if (outboxEnd)
            outboxAtCall = outboxEnd();
    }
    void alert() { ++alerts; }
    void osNotification(Notification* n) { shown.push_back({n->title.c_str(), n->message.c_str()}); }

    std::vector<Compose> composed;
    std::vector<GUID> calls;
    std::function<int64_t()> outboxEnd;
    int64_t outboxAtCall = -1;
    int alerts = 0;
    std::vector<std::pair<std::string, std::string>> shown;
};

// Texts no log line may carry.
const char* const Private[] = {
    "Carol Quist",        "Dave Ortega", "Team Oncology", "tumour board at noon", "Biopsy of Mr Zuckermann",
    "call me back please"};

class PatientListMessagingTest : public test::PatientListShellTest {
protected:
    void prepare() override {
        font = test::useTestTextFont(system().getTheme());
        // Contact rows are three lines of this font high.
        system().getTheme()->m_fontMediumLarge = system().getTheme()->m_fontMedium;
        // Typing reaches the field that holds the keyboard.
        input->attachToSystem();
    }
    void SetUp() override {
        logLines = std::make_unique<test::LogLines>();
        settleFrames = 20;
        PatientListShellTest::SetUp();
        if (HasFatalFailure())
            return;
        messaging = logic->m_messagingLogic.get();
        // The user's messaging logs, as the first sign-in at the server makes them.
        SyncClientHandler(messaging->m_userTableKey, messaging->m_userGUID, messaging->m_deviceGUID)
            .initializeDB();
        notifications = logic->m_notificationManager.get();
        c1 = numbered(0xC0, 1);
        c2 = numbered(0xC0, 2);
        g = numbered(0xC0, 3);
        contact(c1, "Carol Quist", false, 1);
        contact(c2, "Dave Ortega", false, 2);
        contact(g, "Team Oncology", true, 3);
        recorder = new Recorder;
        list->signalComposeMessage.connect(recorder.get(), &Recorder::compose);
        list->signalInitiateCall.connect(recorder.get(), &Recorder::call);
        tree->activate();
        list->selectTab(PatientList::ContactsTab);
        settle();
        ASSERT_EQ(tree->m_rootNode.get(), list->m_contactsRoot.get());
        ASSERT_NE(row(c1), nullptr);
        ASSERT_NE(row(c2), nullptr);
        ASSERT_NE(row(g), nullptr);
    }
    void TearDown() override {
        system().delegateNotificationAlert.clear();
        system().delegateLocalOSNotification.clear();
        system().delegateShowKeyboard.clear();
        system().delegateHideKeyboard.clear();
        system().backgroundMode = false;
        PatientListShellTest::TearDown();
        for (const test::LogLines::Line& line : logLines->lines())
            for (const char* text : Private)
                EXPECT_EQ(line.text.find(text), std::string::npos) << "logged: " << line.text;
        logLines.reset();
    }

    void contact(const GUID& with, const char* name, bool group, uint64_t serial) {
        test::addContactItem(*messaging, user, numbered(0xC1, serial), with, name, group);
    }
    ContactNode* row(const GUID& conversation) { return list->m_contactsRoot->findNode(conversation); }
    // The conversations of the contact rows, top to bottom.
    std::vector<GUID> order() {
        std::vector<GUID> out;
        for (const SmartPointer<GadgetTreeListNode>& n : list->m_contactsRoot->m_nodes)
            if (auto* r = dynamic_cast<ContactNode*>(n.get()))
                out.push_back(r->getConversationGUID());
        return out;
    }
    void tap(Gadget* gadget) {
        ASSERT_NE(gadget, nullptr);
        ASSERT_TRUE(gadget->isActive());
        PatientListShellTest::tap(centre(gadget->getBounds()));
        settle(3);
    }
    // Opens the conversation's chat with a tap on its row.
    void openChat(const GUID& conversation) {
        tap(row(conversation));
        ASSERT_EQ(tree->getActiveNode(), row(conversation));
        settle(5);
    }
    void type(const char* text) { frame({textInput(text)}); }
    void key(SDL_Keycode sym) { frame({keyDown(sym)}); }
    std::string field() const { return list->m_messageField->m_content.c_str(); }

    // A message event of the server's inbox; its post time orders the contacts.
    SmartPointer<SyncEvent> event(const GUID& sender, const GUID& receiver, const GUID& group,
                                  const char* body, int32_t flags = 0,
                                  int32_t status = SyncMessage::StatusSent,
                                  SyncEvent::EventType type = SyncEvent::Create) {
        SmartPointer<SyncMessage> message(new SyncMessage());
        message->messageGUID = numbered(0x3E, ++serial);
        message->senderGUID = sender;
        message->receiverGUID = receiver;
        message->groupGUID = group;
        message->createTime = message->postTime = 133590960000000000 + int64_t(serial) * 10000000;
        message->status = status;
        message->body = body;
        message->flags = flags;
        SmartPointer<SyncEvent> e(new SyncEvent(type, message.get()));
        e->position = int64_t(serial);
        return e;
    }
    // Hands the event to the shell's messaging logic as its incoming query does.
    void receive(SyncEvent* e) { messaging->slotEventReceived(user, device(), e); }
    // Stores the event at the end of the user's inbox, as the sync does, then hands it on.
    void storeAndReceive(SyncEvent* e) {
        const SyncClientHandler logs(messaging->m_userTableKey, messaging->m_userGUID,
                                     messaging->m_deviceGUID);
        e->position = logs.getGlobalInboxEndPosition();
        logs.handleEvent(e);
        receive(e);
    }
    GUID device() const { return messaging->m_deviceGUID; }
    int64_t outboxEnd() const {
        return SyncClientHandler(messaging->m_userTableKey, messaging->m_userGUID, messaging->m_deviceGUID)
            .getOutboxEndPosition();
    }
    SmartPointer<SyncEvent> lastOutboxEvent() const {
        const SyncClientHandler handler(messaging->m_userTableKey, messaging->m_userGUID,
                                        messaging->m_deviceGUID);
        SyncEventList events;
        handler.getOutboxEventsRange(handler.getOutboxStartPosition(), handler.getOutboxEndPosition(),
                                     events);
        return events.empty() ? SmartPointer<SyncEvent>() : events.back();
    }

    std::unique_ptr<test::LogLines> logLines;
    MessagingLogic* messaging = nullptr;
    NotificationManager* notifications = nullptr;
    SmartPointer<Recorder> recorder;
    GUID c1, c2, g;
    uint64_t serial = 0;
};

// ------------------------------------------------------------------------------------------------
// Compose

TEST_F(PatientListMessagingTest, TypedTextIsSentToTheOpenChat) {
    openChat(c1);
    ASSERT_TRUE(list->m_messageField->isActive());
    EXPECT_TRUE(list->m_sendMessageButton->isActive());
    EXPECT_TRUE(list->m_microphoneButton->isActive());
    EXPECT_TRUE(list->m_cameraButton->isActive());

    // Typing hides the microphone and the camera; the send button sends.
    tap(list->m_messageField.get());
    type("hi");
    ASSERT_EQ(field(), "hi");
    EXPECT_TRUE(list->m_sendMessageButton->isActive());
    EXPECT_FALSE(list->m_microphoneButton->isActive());
    EXPECT_FALSE(list->m_cameraButton->isActive());
    tap(list->m_sendMessageButton.get());
    ASSERT_EQ(recorder->composed.size(), 1u);
    const Recorder::Compose& sent = recorder->composed[0];
    EXPECT_EQ(sent.text, "hi");
    EXPECT_TRUE(sent.hasText);
    EXPECT_EQ(sent.attached, GUID());
    EXPECT_EQ(sent.item, nullptr);
    EXPECT_FALSE(sent.group);
    EXPECT_EQ(sent.partner, c1);
    EXPECT_EQ(sent.flags, 0);
    EXPECT_EQ(field(), "");
    EXPECT_TRUE(list->m_microphoneButton->isActive());
    EXPECT_TRUE(list->m_cameraButton->isActive());
    // The messaging logic wrote it to the outbox, and the chat's row shows it as its latest.
    SmartPointer<SyncEvent> stored = lastOutboxEvent();
    ASSERT_TRUE(stored && stored->message);
    EXPECT_EQ(std::string(stored->message->body.c_str()), "hi");
    EXPECT_EQ(stored->message->receiverGUID, c1);
    ASSERT_TRUE(row(c1)->m_private->m_latestEvent);
    EXPECT_EQ(row(c1)->m_private->m_latestEvent->message->messageGUID, stored->message->messageGUID);

    // Return sends; Tab (end code 2) and the other end codes do not.
    tap(list->m_messageField.get());
    type("tumour board at noon");
    key(SDLK_TAB);
    list->slotMessageConfirm(0);
    list->slotMessageConfirm(7);
    EXPECT_EQ(recorder->composed.size(), 1u);
    EXPECT_EQ(field(), "tumour board at noon");
    tap(list->m_messageField.get());
    key(SDLK_RETURN);
    ASSERT_EQ(recorder->composed.size(), 2u);
    EXPECT_EQ(recorder->composed[1].text, "tumour board at noon");
    EXPECT_EQ(field(), "");

    // An empty field and Return: nothing sent, nothing changed.
    tap(list->m_messageField.get());
    key(SDLK_RETURN);
    list->slotMessageConfirm(1);
    list->slotSendMsg();
    EXPECT_EQ(recorder->composed.size(), 2u);
}

TEST_F(PatientListMessagingTest, GroupChatSendsToTheGroup) {
    openChat(g);
    tap(list->m_messageField.get());
    type("call me back please");
    key(SDLK_RETURN);
    ASSERT_EQ(recorder->composed.size(), 1u);
    EXPECT_TRUE(recorder->composed[0].group);
    EXPECT_EQ(recorder->composed[0].partner, g);
    // Filed under the group's row, not under a member's.
    ASSERT_TRUE(row(g)->m_private->m_latestEvent);
    EXPECT_FALSE(row(c1)->m_private->m_latestEvent);
    EXPECT_EQ(order().front(), g);
}

TEST_F(PatientListMessagingTest, EditModeHidesSendAndLeavingTheChatHidesItsButtons) {
    openChat(c1);
    ASSERT_TRUE(list->m_sendMessageButton->isActive());
    tree->setEditMode(true);
    settle(3);
    EXPECT_FALSE(list->m_sendMessageButton->isActive());
    EXPECT_FALSE(list->m_messageField->isActive());
    tree->setEditMode(false);
    settle(3);
    EXPECT_TRUE(list->m_sendMessageButton->isActive());

    // Back on the contacts root: no chat, no chat buttons.
    tree->setActiveNode(list->m_contactsRoot.get());
    settle(3);
    for (GadgetButton* b :
         {list->m_sendMessageButton.get(), list->m_microphoneButton.get(), list->m_cameraButton.get()})
        EXPECT_FALSE(b->isActive());
}

TEST_F(PatientListMessagingTest, AudioNotesFromTheRecorder) {
    openChat(c2);
    const GUID note = numbered(0xA0, 1);
    GadgetDatumAudioRecorder* microphone = shell->getAudioRecorder();
    microphone->signalSendEmptyAudioMessage.send(note);
    microphone->signalSendAudioMessage.send(note);
    ASSERT_EQ(recorder->composed.size(), 2u);
    const int flags[] = {MessagingLogic::FlagHiddenAnnouncement, MessagingLogic::FlagAudio};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Recorder::Compose& sent = recorder->composed[i];
        EXPECT_FALSE(sent.hasText);
        EXPECT_EQ(sent.attached, note);
        EXPECT_EQ(sent.item, nullptr);
        EXPECT_FALSE(sent.group);
        EXPECT_EQ(sent.partner, c2);
        EXPECT_EQ(sent.flags, flags[i]);
    }
}

TEST_F(PatientListMessagingTest, WithoutAChatNothingIsSent) {
    const GUID note = numbered(0xA0, 2);
    // The contacts root: no chat. The text is still cleared.
    list->m_messageField->setText("Biopsy of Mr Zuckermann");
    list->slotSendMsg();
    EXPECT_EQ(field(), "");
    list->slotSendAudioMsg(note);
    list->slotSendEmptyAudioMsg(note);
    list->slotInitCall();

    // A contact row whose item has no contact extension, and one without an item.
    for (bool withItem : {true, false}) {
        SCOPED_TRACE(withItem);
        SmartPointer<ContactNode> bare(new ContactNode(tree));
        if (withItem)
            bare->m_private->m_datum = new Datum();
        list->m_contactsRoot->insertNode(bare.get());
        tree->setActiveNode(bare.get());
        list->m_messageField->setText("Biopsy of Mr Zuckermann");
        list->slotSendMsg();
        EXPECT_EQ(field(), "");
        list->slotSendAudioMsg(note);
        list->slotSendEmptyAudioMsg(note);
        list->slotInitCall();
        list->m_contactsRoot->removeNode(bare.get());
        tree->setActiveNode(list->m_contactsRoot.get());
    }
    EXPECT_TRUE(recorder->composed.empty());
    EXPECT_TRUE(recorder->calls.empty());
}

// ------------------------------------------------------------------------------------------------
// Call

TEST_F(PatientListMessagingTest, CallButtonCallsThenSendsTheCallNotice) {
    setOption("enable_phone_call", 1);
    openChat(c1);
    ASSERT_TRUE(list->m_callButton->isActive());
    const int64_t before = outboxEnd();
    recorder->outboxEnd = [this] { return outboxEnd(); };
    tap(list->m_callButton.get());
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0], c1);
    EXPECT_EQ(shell->getCallScreen()->getPartner(), c1);
    EXPECT_EQ(recorder->outboxAtCall, before) << "the call starts before the notice is written";
    EXPECT_EQ(outboxEnd(), before + 1);
    SmartPointer<SyncEvent> notice = lastOutboxEvent();
    ASSERT_TRUE(notice && notice->message);
    EXPECT_EQ(notice->message->flags, MessagingLogic::FlagCallNotice);
    EXPECT_EQ(notice->message->receiverGUID, c1);
    EXPECT_EQ(notice->message->senderGUID, user);
    EXPECT_TRUE(recorder->composed.empty());
}

// ------------------------------------------------------------------------------------------------
// Events

TEST_F(PatientListMessagingTest, EventsGoToTheirConversationNewestFirst) {
    ASSERT_EQ(list->m_contactsRoot->m_nodes.front().get(), list->m_contactsServerInfo.get());
    struct Case {
        const char* name;
        GUID sender, receiver, group;
        GUID conversation;
    };
    const Case cases[] = {
        {"received from C2", c2, user, GUID(), c2},
        {"U wrote to C1 on another device", user, c1, GUID(), c1},
        {"C2 wrote in the group", c2, GUID(), g, g},
        {"U wrote in the group", user, GUID(), g, g},
        {"received from C1", c1, user, GUID(), c1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPointer<SyncEvent> e = event(c.sender, c.receiver, c.group, "tumour board at noon");
        receive(e.get());
        ContactNode* r = row(c.conversation);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->m_private->m_latestEvent.get(), e.get());
        EXPECT_EQ(order().front(), c.conversation) << "the newest on top";
        EXPECT_EQ(list->m_contactsRoot->m_nodes.front().get(), list->m_contactsServerInfo.get());
    }
    EXPECT_EQ(order(), (std::vector<GUID>{c1, g, c2}));
}

// A message that comes while another tab is shown is in the chat when its tab is shown again:
// the chat was not the list's active node meanwhile, so only its contact row took the message.
TEST_F(PatientListMessagingTest, AChatShownAgainHoldsWhatCameWhileAnotherTabWasShown) {
    SmartPointer<SyncEvent> first = event(c1, user, GUID(), "first");
    storeAndReceive(first.get());
    openChat(c1);
    ASSERT_EQ(row(c1)->m_nodes.size(), 1u);

    list->selectTab(PatientList::InboxTab);
    SmartPointer<SyncEvent> meanwhile = event(c1, user, GUID(), "meanwhile");
    storeAndReceive(meanwhile.get());
    list->selectTab(PatientList::ContactsTab);
    settle(3);

    ASSERT_EQ(tree->getActiveNode(), row(c1)) << "the chat is shown again";
    ASSERT_EQ(row(c1)->m_nodes.size(), 2u);
    auto* last = dynamic_cast<MessageNode*>(row(c1)->m_nodes.back().get());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::string(last->m_event->message->body.c_str()), "meanwhile");
}

TEST_F(PatientListMessagingTest, MessageNotifications) {
    struct Case {
        const char* name;
        GUID openChat; // zero: the contacts root
        bool listOpen;
        bool locked;
        GUID sender, receiver, group;
        int32_t flags;
        int32_t status;
        SyncEvent::EventType type;
        bool notifies;
    };
    const GUID none;
    const GUID stranger = numbered(0xEE, 1);
    const Case cases[] = {
        {"reading that chat", c1, true, false, c1, user, none, 0, 1, SyncEvent::Create, false},
        {"that chat, the list closed", c1, false, false, c1, user, none, 0, 1, SyncEvent::Create, true},
        {"that chat, the user locked out", c1, true, true, c1, user, none, 0, 1, SyncEvent::Create, true},
        {"another chat open", c2, true, false, c1, user, none, 0, 1, SyncEvent::Create, true},
        {"no chat open", none, true, false, c1, user, none, 0, 2, SyncEvent::Create, true},
        {"already read", none, true, false, c1, user, none, 0, 3, SyncEvent::Create, false},
        {"a status update", none, true, false, c1, user, none, 0, 1, SyncEvent::UpdateReceiverInbox, false},
        {"U on another device", none, true, false, user, c1, none, 0, 1, SyncEvent::Create, false},
        {"a sender without contact item", none, true, false, stranger, user, none, 0, 1, SyncEvent::Create,
         false},
        {"in the group while reading it", g, true, false, c2, none, g, 0, 1, SyncEvent::Create, false},
        {"in the group, another chat open", c1, true, false, c2, none, g, 0, 1, SyncEvent::Create, true},
        {"a markup message", none, true, false, c2, user, none, 1, 1, SyncEvent::Create, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree->activate();
        tree->setActiveNode(c.openChat != GUID() ? static_cast<GadgetTreeListNode*>(row(c.openChat))
                                                 : list->m_contactsRoot.get());
        if (!c.listOpen)
            tree->setActiveSkipAnim(false);
        logic->m_localLocked = c.locked;
        const int32_t before = notifications->m_newMessages;
        SmartPointer<SyncEvent> e =
            event(c.sender, c.receiver, c.group, "Biopsy of Mr Zuckermann", c.flags, c.status, c.type);
        receive(e.get());
        EXPECT_EQ(notifications->m_newMessages - before, c.notifies ? 1 : 0);
        logic->m_localLocked = false;
    }
}

TEST_F(PatientListMessagingTest, CallNoticeNotifiesEvenWhileItsChatIsOpen) {
    system().delegateNotificationAlert.connect(recorder.get(), &Recorder::alert);
    system().delegateLocalOSNotification.connect(recorder.get(), &Recorder::osNotification);
    openChat(c2);
    ASSERT_TRUE(tree->isActive());
    const int32_t before = notifications->m_newMessages;
    logLines->clear();
    SmartPointer<SyncEvent> call = event(c2, user, GUID(), "", MessagingLogic::FlagCallNotice);
    receive(call.get());
    EXPECT_EQ(recorder->alerts, 1);
    EXPECT_EQ(logLines->count(logging::Info, "partnerGUID=" + std::string(c2.toString().c_str())), 1);
    EXPECT_EQ(notifications->m_newMessages, before) << "a call is no message";
    EXPECT_FALSE(row(c2)->m_private->m_latestEvent) << "the row shows no call notice";

    // In the background the notification names the contact.
    system().backgroundMode = true;
    SmartPointer<SyncEvent> again = event(c2, user, GUID(), "", MessagingLogic::FlagCallNotice);
    receive(again.get());
    ASSERT_EQ(recorder->shown.size(), 1u);
    EXPECT_EQ(recorder->shown[0].first, std::string(Object::tr("incoming-call")));
    EXPECT_EQ(recorder->shown[0].second, "Dave Ortega");

    // U's own call notice from another device: nothing.
    SmartPointer<SyncEvent> own = event(user, c2, GUID(), "", MessagingLogic::FlagCallNotice);
    receive(own.get());
    EXPECT_EQ(recorder->shown.size(), 1u);
    EXPECT_EQ(recorder->alerts, 1);
}

TEST_F(PatientListMessagingTest, BadEventsChangeNothingAndNeverNotifyHiddenNotes) {
    system().delegateNotificationAlert.connect(recorder.get(), &Recorder::alert);
    const std::vector<GUID> before = order();
    const int32_t messages = notifications->m_newMessages;
    list->slotEventReceived(user, device(), nullptr);
    SmartPointer<SyncEvent> bare(new SyncEvent(SyncEvent::Create, nullptr));
    list->slotEventReceived(user, device(), bare.get());
    list->slotShowOutboxMessage(nullptr);
    list->slotShowOutboxMessage(bare.get());

    const GUID zero;
    for (int32_t status : {INT_MIN, -1, 0, 4, 99, INT_MAX}) {
        SCOPED_TRACE(status);
        SmartPointer<SyncEvent> e = event(zero, zero, zero, "Biopsy of Mr Zuckermann", 0, status);
        list->slotEventReceived(zero, zero, e.get());
        list->slotEventReceived(user, zero, e.get());
        list->slotShowOutboxMessage(e.get());
        SmartPointer<SyncEvent> odd = event(c1, user, zero, "", 0, status, SyncEvent::EventType(77));
        list->slotEventReceived(user, device(), odd.get());
    }
    EXPECT_EQ(order(), before);
    EXPECT_EQ(notifications->m_newMessages, messages);

    // Every flag bit set, also a just-started audio note: flag 4 keeps them silent, even when
    // the messaging logic's own filter is passed by (its signal sent directly).
    for (int32_t flags : {int32_t(-1), int32_t(MessagingLogic::FlagHiddenAnnouncement),
                          int32_t(MessagingLogic::FlagHiddenAnnouncement | MessagingLogic::FlagCallNotice)}) {
        SCOPED_TRACE(flags);
        SmartPointer<SyncEvent> e = event(c1, user, zero, "Biopsy of Mr Zuckermann", flags);
        messaging->signalEventReceived.send(user, device(), e.get());
    }
    EXPECT_EQ(notifications->m_newMessages, messages);
    EXPECT_EQ(recorder->alerts, 0);
}

TEST_F(PatientListMessagingTest, OutboxMessagesGoToTheirConversation) {
    SmartPointer<SyncEvent> toC2 = event(user, c2, GUID(), "tumour board at noon");
    list->slotShowOutboxMessage(toC2.get());
    EXPECT_EQ(row(c2)->m_private->m_latestEvent.get(), toC2.get());
    EXPECT_EQ(order().front(), c2);
    // In a group the receiver does not count.
    SmartPointer<SyncEvent> inGroup = event(user, c1, g, "tumour board at noon");
    list->slotShowOutboxMessage(inGroup.get());
    EXPECT_EQ(row(g)->m_private->m_latestEvent.get(), inGroup.get());
    EXPECT_FALSE(row(c1)->m_private->m_latestEvent);
    ASSERT_EQ(order().size(), 3u);
    EXPECT_EQ(order()[0], g);
    EXPECT_EQ(order()[1], c2);
    // Nobody's row: nothing.
    SmartPointer<SyncEvent> elsewhere = event(user, numbered(0xEE, 2), GUID(), "tumour board at noon");
    list->slotShowOutboxMessage(elsewhere.get());
    EXPECT_EQ(order().front(), g);
}

// ------------------------------------------------------------------------------------------------
// Reset of the message inbox

TEST_F(PatientListMessagingTest, ResetMessagingGivesANewContactsRootRebuiltNextFrame) {
    openChat(c1);
    tree->setEditMode(true);
    SmartPointer<InboxNode> old = list->m_contactsRoot;
    list->resetMessaging();
    EXPECT_NE(list->m_contactsRoot, old);
    EXPECT_EQ(list->m_contactsRoot->m_type, InboxNode::Contacts);
    EXPECT_EQ(tree->m_rootNode.get(), list->m_contactsRoot.get());
    EXPECT_EQ(tree->getActiveNode(), list->m_contactsRoot.get());
    EXPECT_EQ(list->m_savedActiveNodes[PatientList::ContactsTab].get(), list->m_contactsRoot.get());
    EXPECT_FALSE(tree->m_editColor.wantsOpaque());
    EXPECT_TRUE(list->m_contactsDirty);
    EXPECT_TRUE(list->m_contactsRoot->m_nodes.empty());
    EXPECT_FALSE(list->m_messageField->isActive());
    frame({});
    EXPECT_FALSE(list->m_contactsDirty);
    EXPECT_NE(row(c1), nullptr);
    EXPECT_NE(row(g), nullptr);

    // On another tab the shown tree stays; the contacts wait for their tab.
    list->selectTab(PatientList::InboxTab);
    settle(3);
    GadgetTreeListNode* inbox = tree->m_rootNode.get();
    old = list->m_contactsRoot;
    list->resetMessaging();
    EXPECT_EQ(tree->m_rootNode.get(), inbox);
    EXPECT_NE(list->m_contactsRoot, old);
    EXPECT_EQ(list->m_savedActiveNodes[PatientList::ContactsTab].get(), list->m_contactsRoot.get());
    settle(3);
    EXPECT_TRUE(list->m_contactsDirty);
    list->selectTab(PatientList::ContactsTab);
    EXPECT_FALSE(list->m_contactsDirty);
    EXPECT_EQ(tree->m_rootNode.get(), list->m_contactsRoot.get());
    EXPECT_NE(row(c2), nullptr);
}

// ------------------------------------------------------------------------------------------------
// The call notice end to end: the shell signs in over loopback TCP to a serving host whose sync
// service keeps the users' inboxes; the call button's notice reaches the partner's inbox there.

namespace end_to_end {

constexpr const char* AlicePassword = "Alice-Call-Secret-2024!";

class PatientListCallEndToEnd : public test::ShellInputSteps<test::ShellLoopbackTest> {
protected:
    void beforeShellBoots() override {
        serverHost->unregisterService(services["SyncEventLog"].get());
        sync = new test::TestSyncService;
        ASSERT_TRUE(serverHost->registerService(sync.get()));
    }
    void SetUp() override {
        ShellInputSteps::SetUp();
        if (HasFatalFailure())
            return;
        // Contact rows are three lines of this font high.
        system().getTheme()->m_fontMediumLarge = system().getTheme()->m_fontMedium;
        alice = serverUsers->add("alice", secrets.secret(AlicePassword));
        bob = serverUsers->add("bob", "Bob-Call-Secret-2024!");
        // The bars lay out their buttons in the render pass.
        renderer = new test::RecordingRenderer;
        system().getApplication()->setRenderer(renderer.get());
        list = shell->getPatientList();
        tree = list->m_treeList.get();
    }
    void TearDown() override {
        list = nullptr;
        tree = nullptr;
        ShellInputSteps::TearDown();
        sync = nullptr;
    }
    // Types the server, the user and the password into the sign-in screen and waits (bounded)
    // until the logic may show its screens.
    void signIn() {
        GadgetSecureLogin* screen = shell->getSignInScreen();
        system().changeStamp = system().getTime();
        pump();
        ASSERT_TRUE(screen->isActive());
        screen->serverForm->urlField->showKeyboard();
        keyboard->type((serverURI() + "\n").c_str());
        keyboard->type("alice\n");
        keyboard->type((std::string(AlicePassword) + "\n").c_str());
        ASSERT_TRUE(logic->m_remoteLoginWanted);
        now += PellixViewerLogic::ConnectAttemptInterval + 1;
        setClock(now);
        pump();
        adoptLogicNetwork();
        ASSERT_TRUE(pumpUntil([&] { return logic->userCanAccessUI() || !logic->m_remoteLoginWanted; }));
        ASSERT_TRUE(logic->userCanAccessUI());
        logic->acceptCurrentEnviroment();
        shell->getEnvironmentWarning()->setActiveSkipAnim(false);
    }
    void tap(Gadget* gadget) {
        ASSERT_NE(gadget, nullptr);
        ASSERT_TRUE(gadget->isActive());
        const Rect r = gadget->getBounds();
        const Float2 p((r.leftTop.x + r.rightBottom.x) / 2, (r.leftTop.y + r.rightBottom.y) / 2);
        frame({mouseButton(SDL_MOUSEBUTTONDOWN, p)}, 600);
        frame({mouseButton(SDL_MOUSEBUTTONUP, p)}, 40);
        for (int i = 0; i < 3; ++i)
            frame({});
    }

    // Bob among alice's contacts.
    void addBob() {
        SmartPointer<Datum> item(new Datum());
        item->datumGUID = numbered(0xC1, 9);
        item->ext->meta = new DatumExtMeta();
        SmartPointer<DatumExtContact> ext(new DatumExtContact());
        ext->userGUID = bob;
        ext->userName = "Bob";
        item->setContact(ext.get());
        item->grantAccess(alice);
        logic->m_messagingLogic->m_contactsRepository->addDatum(item.get());
    }

    SmartPointer<test::TestSyncService> sync;
    PatientList* list = nullptr;
    GadgetTreeList* tree = nullptr;
    GUID alice, bob;
};

TEST_F(PatientListCallEndToEnd, CallNoticeReachesThePartnersInboxOnTheServer) {
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(logic->m_localUserGUID, alice);
    ASSERT_TRUE(pumpUntil([&] { return remoteReady() && logic->m_messagingLogic->m_outgoingQuery; }));
    // Bob among alice's contacts, and calls allowed.
    addBob();
    logic->m_options.addString("enable_phone_call");
    logic->m_options.addInteger(1);
    logic->signalOptionsChanged.send();
    tree->activate();
    list->selectTab(PatientList::ContactsTab);
    for (int i = 0; i < 10; ++i)
        frame({});
    ContactNode* row = list->m_contactsRoot->findNode(bob);
    ASSERT_NE(row, nullptr);
    tap(row);
    ASSERT_EQ(tree->getActiveNode(), list->m_contactsRoot->findNode(bob));
    for (int i = 0; i < 10; ++i)
        frame({});

    SmartPointer<Recorder> calls(new Recorder);
    list->signalInitiateCall.connect(calls.get(), &Recorder::call);
    tap(list->m_callButton.get());
    ASSERT_EQ(calls->calls.size(), 1u);
    EXPECT_EQ(calls->calls[0], bob);
    ASSERT_TRUE(pumpUntil([&] { return !sync->inboxOf(bob).empty(); }));
    const SyncMessage& notice = *sync->inboxOf(bob).front()->message;
    EXPECT_EQ(notice.flags, MessagingLogic::FlagCallNotice);
    EXPECT_EQ(notice.senderGUID, alice);
    EXPECT_EQ(notice.receiverGUID, bob);
}

// A share tells what happened to its message: connected, it goes out now; with the server out of
// reach (the connection lost, the session dialling again), it waits in the outbox.
TEST_F(PatientListCallEndToEnd, AShareSaysItsMessageGoesOutNowWhileConnectedAndWaitsOnlyWithout) {
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pumpUntil([&] { return remoteReady() && logic->m_messagingLogic->m_outgoingQuery; }));
    addBob();
    SmartPointer<Datum> series(new Datum());
    series->datumGUID = numbered(0x5E, 1);
    series->grantAccess(alice);
    logic->m_repository->addDatum(series.get());
    tree->activate();
    list->selectTab(PatientList::ContactsTab);
    for (int i = 0; i < 10; ++i)
        frame({});
    GadgetDialog* dialog = shell->getMessageDialog();
    const auto shareWithBob = [&] {
        SmartPointer<PatientNode> row(new PatientNode(nullptr, PatientNode::Series));
        row->m_private->m_datum = series;
        list->appendToShareQueue(row.get());
        ContactNode* contact = list->m_contactsRoot->findNode(bob);
        ASSERT_NE(contact, nullptr);
        list->slotSelect(contact);
        ASSERT_TRUE(dialog->isActive());
    };
    shareWithBob();
    EXPECT_EQ(std::string(dialog->messageText->getText().c_str()),
              std::string(String::formatTranslated("share-sent", "s", "Bob").utf8_capitalize().c_str()));
    dialog->closeAndNotifyCaller(1);

    logic->m_peer->close(NetCode::ClosedLocally);
    frame({});
    ASSERT_TRUE(logic->m_remoteLoginWanted);
    ASSERT_FALSE(logic->isCompletelyConnectedAndAuthenticated());
    shareWithBob();
    EXPECT_EQ(std::string(dialog->messageText->getText().c_str()),
              std::string(String::formatTranslated("share-queued", "s", "Bob").utf8_capitalize().c_str()));
}

} // namespace end_to_end

// ------------------------------------------------------------------------------------------------
// The chat's last bubble

// The chat keeps its newest message at the bottom of the rows; that bubble ends above the compose
// field, whose line stands out of the list's bottom bar in this theme (F below A).
TEST_F(PatientListMessagingTest, TheNewestBubbleEndsAboveTheComposeField) {
    // The conversation's log as the incoming query leaves it: more messages than the rows show.
    const SyncClientHandler logs(messaging->m_userTableKey, messaging->m_userGUID, messaging->m_deviceGUID);
    for (int i = 0; i < 12; ++i)
        logs.handleEvent(event(i % 2 ? user : c1, i % 2 ? c1 : user, GUID(), "tumour board at noon").get());
    settle();
    openChat(c1);
    if (HasFatalFailure())
        return;
    settle(60);
    MessageNode* newest = nullptr;
    for (const SmartPointer<GadgetTreeListNode>& n : row(c1)->m_nodes)
        if (auto* message = dynamic_cast<MessageNode*>(n.get()))
            newest = message;
    ASSERT_NE(newest, nullptr);
    ASSERT_TRUE(list->m_messageField->isActive());
    const Rect bubble = newest->m_bubble.m_bounds;
    const Rect field = list->m_messageField->getBounds();
    EXPECT_GT(bubble.rightBottom.y, tree->m_rowsArea.leftTop.y) << "the newest bubble is in view";
    EXPECT_LE(bubble.rightBottom.y, field.leftTop.y);
}

} // namespace
} // namespace patient_list_messaging_test
