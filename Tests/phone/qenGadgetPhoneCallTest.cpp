// qen::GadgetPhoneCall: the call control as scenarios of steps (call, announcement, accept,
// cancel, relink), each checked against what the window then shows and holds and against the
// partners it named to the server; and the starting state.
#include "phone/qenGadgetPhoneCall.h"

#include "core/gui/qenGadgetActorProxy.h"

#include "phone/qenPhoneFixture.h"
#include "support/qenLayoutTestSupport.h"
#include "support/qenLogLines.h"
#include "support/qenWidgetTestFixture.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::test::PhoneTest;

// The partners a scenario can speak of. guidOf() turns them into GUIDs, with Nobody as the default
// GUID(), which is also how the window reports that it has no partner or no caller.
enum class Who { Nobody, Alice, Bob };
enum class Action { Call, Announce, Accept, Cancel, Relink };

// One action and the state expected right after it. The tables fill this struct by position, so
// the order of the fields is part of their meaning: swapping two of the bools would still compile
// and quietly check the wrong thing.
struct Step {
    Action action;
    // Read only for Call and Announce. The rows for Accept, Cancel and Relink put Nobody here and
    // run() ignores it. An Announce of Nobody sends the all-zero GUID, by which the other side
    // ends the call.
    Who who; // whom to call, or who is announced
    // What the window then shows and holds.
    bool shown;
    // Texts and the accept button, checked only while shown (null status: hidden).
    const char* status;
    // Must be set whenever status is, because the two are compared under the same condition and a
    // std::string cannot be compared with a null pointer.
    const char* name;
    // Checked on hidden windows too, unlike the texts. It is true only once both sides have named
    // each other, so a step that shows "Calling" or "Incoming call" expects false.
    bool inCall;
    Who partner;
    // Can be set together with a different partner: calling Alice while Bob rings expects partner
    // Alice and caller Bob, and Bob stays the caller even after Alice establishes the call.
    Who caller;
    bool acceptActive;
    // Compared in hidden steps as well, where it depends on how the window was closed: true after
    // a cancel, but still false after an all-zero announcement that ended an established call.
    bool backdrop;
    // The partners named to the server during the step.
    std::vector<Who> named;
};

// Steps build on each other, each starting from the state the one before it left. Scenarios do
// not, since the loop in the test resets the window before each.
struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

// Drives the window over the fixture's client and server, so announcements arrive as packets and
// the partners it names are observed on the server side.
class GadgetPhoneCallTest : public PhoneTest {
protected:
    GUID guidOf(Who who) const { return who == Who::Alice ? alice : who == Who::Bob ? bob : GUID(); }
    // Performs only the step's action and then pumps, so that packets in either direction have
    // been handled before the caller compares the window and the announcements. Local actions go
    // straight to the window's slots, while Announce takes the way through the server.
    void run(const Step& step) {
        switch (step.action) {
        case Action::Call:
            window->slotInitiateCall(guidOf(step.who));
            break;
        case Action::Announce:
            fromServer(qen::test::selectPartnerPacket(guidOf(step.who)).get());
            break;
        case Action::Accept:
            window->slotAccept();
            break;
        case Action::Cancel:
            window->slotCancel();
            break;
        case Action::Relink:
            // The assignment releases the query of an earlier Relink. By then the window no longer
            // uses that one, because each scenario starts by linking the window to the fixture's
            // query again.
            relinked = new qen::PhoneClient::PhoneQuery(client.get());
            window->linkToQuery(relinked.get());
            break;
        }
        pump(3);
    }
    // Kept in the fixture and not in run(), so that the query is still alive while the step's
    // results are checked and until the next scenario links the window elsewhere.
    qen::SmartPointer<qen::PhoneClient::PhoneQuery> relinked;
};

// A second window is created here, apart from the fixture's, so that neither a link nor an earlier
// call can colour the starting values.
TEST_F(GadgetPhoneCallTest, StartsHiddenWithoutACall) {
    qen::SmartPointer<qen::GadgetPhoneCall> fresh(new qen::GadgetPhoneCall);
    EXPECT_FALSE(fresh->isActive());
    EXPECT_FALSE(fresh->isInCall());
    EXPECT_EQ(fresh->getPartner(), GUID());
    EXPECT_EQ(fresh->getIncomingCaller(), GUID());
    EXPECT_EQ(fresh->getQuery(), nullptr);
    // The window is linked to the query in the fixture, and the query to it.
    EXPECT_EQ(window->getQuery(), query.get());
    // The link has to hold in both directions: the window names partners through the query, and
    // the query hands the announcements it receives to its window.
    EXPECT_EQ(query->getGadget(), window.get());
}

// The least obvious scenario is calling Alice while Bob rings. Bob's announcement makes him the
// caller; the call names Alice to the server and leaves Bob as caller; Bob's second announcement
// does not match the partner, so Alice is named once more; Alice's own announcement does match, so
// the call is established and nothing further is named.
TEST_F(GadgetPhoneCallTest, CallControlScenarios) {
    const Scenario scenarios[] = {
        {"incoming call, the caller hangs up before it is accepted",
         {{Action::Announce,
           Who::Alice,
           true,
           "Incoming call",
           "Alice",
           false,
           Who::Nobody,
           Who::Alice,
           true,
           true,
           {}},
          {Action::Announce,
           Who::Nobody,
           false,
           nullptr,
           nullptr,
           false,
           Who::Nobody,
           Who::Nobody,
           false,
           true,
           {}}}},
        {"incoming call accepted",
         {{Action::Announce,
           Who::Bob,
           true,
           "Incoming call",
           "Bob",
           false,
           Who::Nobody,
           Who::Bob,
           true,
           true,
           {}},
          {Action::Accept,
           Who::Nobody,
           true,
           "Call established",
           "Bob",
           true,
           Who::Bob,
           Who::Nobody,
           false,
           false,
           {Who::Bob}}}},
        {"calling A while B rings: B kept, B re-announces A, A establishes",
         {{Action::Announce,
           Who::Bob,
           true,
           "Incoming call",
           "Bob",
           false,
           Who::Nobody,
           Who::Bob,
           true,
           true,
           {}},
          {Action::Call,
           Who::Alice,
           true,
           "Calling",
           "Alice",
           false,
           Who::Alice,
           Who::Bob,
           false,
           true,
           {Who::Alice}},
          {Action::Announce,
           Who::Bob,
           true,
           "Calling",
           "Alice",
           false,
           Who::Alice,
           Who::Bob,
           false,
           true,
           {Who::Alice}},
          {Action::Announce,
           Who::Alice,
           true,
           "Call established",
           "Alice",
           true,
           Who::Alice,
           Who::Bob,
           false,
           false,
           {}}}},
        {"accept with no caller does nothing",
         {{Action::Accept,
           Who::Nobody,
           false,
           nullptr,
           nullptr,
           false,
           Who::Nobody,
           Who::Nobody,
           false,
           true,
           {}}}},
        {"cancel in a call names no partner and hides",
         {{Action::Call,
           Who::Alice,
           true,
           "Calling",
           "Alice",
           false,
           Who::Alice,
           Who::Nobody,
           false,
           true,
           {Who::Alice}},
          {Action::Announce,
           Who::Alice,
           true,
           "Call established",
           "Alice",
           true,
           Who::Alice,
           Who::Nobody,
           false,
           false,
           {}},
          {Action::Cancel,
           Who::Nobody,
           false,
           nullptr,
           nullptr,
           false,
           Who::Nobody,
           Who::Nobody,
           false,
           true,
           {Who::Nobody}}}},
        {"a new query hears the partner again",
         {{Action::Call,
           Who::Bob,
           true,
           "Calling",
           "Bob",
           false,
           Who::Bob,
           Who::Nobody,
           false,
           true,
           {Who::Bob}},
          {Action::Relink,
           Who::Nobody,
           true,
           "Calling",
           "Bob",
           false,
           Who::Bob,
           Who::Nobody,
           false,
           true,
           {Who::Bob}}}},
        {"a new query without a partner hears nothing",
         {{Action::Relink,
           Who::Nobody,
           false,
           nullptr,
           nullptr,
           false,
           Who::Nobody,
           Who::Nobody,
           false,
           true,
           {}}}},
        {"an all-zero announcement ends a call in progress, whoever sent it",
         {{Action::Call,
           Who::Alice,
           true,
           "Calling",
           "Alice",
           false,
           Who::Alice,
           Who::Nobody,
           false,
           true,
           {Who::Alice}},
          {Action::Announce,
           Who::Alice,
           true,
           "Call established",
           "Alice",
           true,
           Who::Alice,
           Who::Nobody,
           false,
           false,
           {}},
          {Action::Announce,
           Who::Nobody,
           false,
           nullptr,
           nullptr,
           false,
           Who::Nobody,
           Who::Nobody,
           false,
           false,
           {}}}},
        {"a third user's announcement during a call re-announces the partner only",
         {{Action::Announce,
           Who::Alice,
           true,
           "Incoming call",
           "Alice",
           false,
           Who::Nobody,
           Who::Alice,
           true,
           true,
           {}},
          {Action::Accept,
           Who::Nobody,
           true,
           "Call established",
           "Alice",
           true,
           Who::Alice,
           Who::Nobody,
           false,
           false,
           {Who::Alice}},
          {Action::Announce,
           Who::Bob,
           true,
           "Call established",
           "Alice",
           true,
           Who::Alice,
           Who::Nobody,
           false,
           false,
           {Who::Alice}}}},
    };
    // The scenario's name and the step's index are added to each failure message, as the checks
    // below are the same lines for every row of the table.
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Each scenario starts from a hidden window without a call, on the fixture's query.
        window->slotCancel();
        // An earlier scenario may have left the window on the query of its Relink step. Cancelling
        // first means there is no partner left for this link to name again.
        window->linkToQuery(query.get());
        pump(3);
        // Throws away what the reset itself sent, such as the all-zero partner that a cancel
        // names. Otherwise it would be counted among the partners of the first step.
        takeAnnouncements();
        int index = 0;
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            run(step);
            EXPECT_EQ(window->isActive(), step.shown);
            // A null status marks a step that ends hidden. The texts and the accept button are
            // then left unchecked, so acceptActive in such a row proves nothing.
            if (step.status) {
                EXPECT_EQ(std::string(window->getStatusText()), step.status);
                EXPECT_EQ(std::string(window->getNameText()), step.name);
                EXPECT_EQ(window->isAcceptActive(), step.acceptActive);
            }
            EXPECT_EQ(window->isInCall(), step.inCall);
            EXPECT_EQ(window->getPartner(), guidOf(step.partner));
            EXPECT_EQ(window->getIncomingCaller(), guidOf(step.caller));
            EXPECT_EQ(window->isBackdropWanted(), step.backdrop);
            // Order and number both count in this comparison. A list holding Nobody expects
            // exactly one all-zero announcement, as after a cancel in a call, while an empty list
            // expects that nothing was sent.
            std::vector<GUID> expected;
            for (Who who : step.named)
                expected.push_back(guidOf(who));
            EXPECT_EQ(takeAnnouncements(), expected);
        }
    }
}

// A query on the same client but without a window is addressed by its own port, so the packet
// reaches it and not the query that the fixture's window is linked to.
TEST_F(GadgetPhoneCallTest, AnnouncementWithoutAWindowIsDroppedWithAWarning) {
    // Created before the packet is sent, so that the warning falls within its lifetime.
    qen::test::LogLines log;
    qen::SmartPointer<qen::PhoneClient::PhoneQuery> lone(new qen::PhoneClient::PhoneQuery(client.get()));
    pump(3);
    service->sendTo(serverPeer.get(), lone->getPort(), qen::test::selectPartnerPacket(alice).get());
    pump(2);
    EXPECT_EQ(log.count(qen::logging::Warning, "no call window is linked"), 1);
    // The fixture's window must not pick up an announcement meant for another query, even though
    // both belong to one client.
    EXPECT_FALSE(window->isActive());
    EXPECT_EQ(window->getIncomingCaller(), GUID());
}

// ---- the window's drawing half: layout, drag and the modal backdrop, through real passes in the
// widget theme (A 40, B 8).

using qen::Float2;
using qen::Rect;
using qen::test::rect;
using qen::test::rectIs;

// Distinct numbers give distinct users. Pass a nonzero n, because 0 would give the same value as
// GUID(), which stands for nobody.
GUID someUser(uint64_t n) {
    GUID g;
    g.setWord(0, n);
    return g;
}

// Exercises the window without a query or a server: the tests call selectPartner() themselves
// where the other fixture would send a packet.
class CallScreenTest : public qen::test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Inserted before the call window and therefore beneath it. Its count of taken touches
        // shows which ones the window let through.
        below = new qen::test::TouchCatcher();
        root->insertChild(below.get());
        // Texts measured in the test font: line height 20, glyphs 10 apart.
        qen::test::useTestTextFont(system().getTheme());
        call = new qen::GadgetPhoneCall();
        call->setLayer(23);
        root->insertChild(call.get());
        resize(800, 600);
    }
    // Sets the window's bounds along with the root's, so that the two always cover the same area.
    // 800 x 600 gives the landscape case and 600 x 800 the portrait one, which differ in how
    // dragging applies.
    void resize(float w, float h) {
        root->setBounds(rect(0, 0, w, h));
        call->setBounds(rect(0, 0, w, h));
        root->validateLayout();
    }
    // Announces a user who was not called, which makes the window show an incoming call, and then
    // runs a frame without touches.
    void ring() {
        call->selectPartner(someUser(7), GUID());
        frame({});
    }
    // One touch over three frames: down at the start point, moved under the same id, then released
    // by an empty list. The layout is validated at the end because the tests read the panel's
    // position straight afterwards.
    void drag(Float2 from, Float2 by) {
        frame({{1, from}});
        frame({{1, from + by}});
        frame({});
        call->validateLayout();
    }

    qen::SmartPointer<qen::test::TouchCatcher> below;
    qen::SmartPointer<qen::GadgetPhoneCall> call;
};

TEST_F(CallScreenTest, ChildrenInOrder) {
    // An ASSERT, since the lines below advance the iterator five times and would run past the end
    // of a shorter list.
    ASSERT_EQ(call->m_children.size(), 5u);
    auto it = call->m_children.begin();
    // The texts are actors wrapped in proxies, whereas the buttons are children themselves. The
    // static_cast is unchecked, so a change in the order of children must be carried over here
    // before the members are read.
    EXPECT_EQ(static_cast<qen::GadgetActorProxy*>(*it++)->m_actor.get(), call->getNameActor());
    EXPECT_EQ(static_cast<qen::GadgetActorProxy*>(*it++)->m_actor.get(), call->getStatusActor());
    EXPECT_EQ(*it++, call->getAcceptButton());
    EXPECT_EQ(*it++, call->getCancelButton());
    EXPECT_EQ(static_cast<qen::GadgetActorProxy*>(*it++)->m_actor.get(), call->getNoticeActor());
    EXPECT_EQ(call->getDynamicClassName(), std::string("GadgetPhoneCall"));
}

TEST_F(CallScreenTest, Layout) {
    ring();
    call->validateLayout();
    // W 7A = 280, H 3A + 6B = 168, centred in 800 x 600.
    EXPECT_TRUE(rectIs(call->getPanelRect(), rect(260, 216, 540, 384)));
    EXPECT_TRUE(rectIs(call->getPanelActor()->m_bounds, call->getPanelRect()));
    EXPECT_TRUE(rectIs(call->getBackdropActor()->m_bounds, rect(0, 0, 800, 600)));
    // From the panel's edge at 260, 216 the texts are inset by 2B = 16, giving 276, 232. Each text
    // row is A = 40 high with B = 8 between rows: name 232 to 272, status 280 to 320, buttons 328
    // to 368, and another 16 down to the panel's bottom at 384.
    EXPECT_TRUE(rectIs(call->getNameActor()->m_bounds, rect(276, 232, 524, 272)));
    EXPECT_TRUE(rectIs(call->getStatusActor()->m_bounds, rect(276, 280, 524, 320)));
    // The buttons are 2A = 80 wide and stand at the two ends of the text width: 276 to 356 and 444
    // to 524.
    EXPECT_TRUE(rectIs(call->getAcceptButton()->getBounds(), rect(276, 328, 356, 368)));
    EXPECT_TRUE(rectIs(call->getCancelButton()->getBounds(), rect(444, 328, 524, 368)));
    EXPECT_EQ(call->getStatusActor()->getText(), "Incoming call");
    EXPECT_TRUE(call->getAcceptButton()->isActive());
}

// A call without sound devices: the notice stands between the status and the buttons, within
// the texts' width, and the panel grows by its height and B; it goes with the call.
TEST_F(CallScreenTest, ASoundNoticeGrowsThePanelBetweenTheStatusAndTheButtons) {
    // 41 characters: two lines of at most 24 glyphs in the texts' width of 248 pixels.
    qen::Object::setTr("call-no-sound", "No microphone or speaker could be opened.");
    const GUID partner = someUser(8);
    // Calling the partner and then receiving that partner's announcement establishes the call, so
    // the notice is tested in a running call.
    call->slotInitiateCall(partner);
    call->selectPartner(partner, GUID());
    call->setSoundDevices(false, false);
    // The replaced text is shared by the whole program, so it is taken back at once. The window
    // already took it over in setSoundDevices(), which the check of the notice's text below
    // confirms.
    qen::Object::setTr("call-no-sound", nullptr);
    frame({});
    call->validateLayout();
    ASSERT_TRUE(call->getNoticeActor()->m_visible);
    EXPECT_EQ(call->getNoticeText(), "No microphone or speaker could be opened.");
    const Rect notice = call->getNoticeActor()->m_bounds;
    const float h = notice.height();
    // Two lines of 20 pixels. The text width is the panel's 280 less 16 on either side, 248, which
    // has room for 24 glyphs of 10 pixels.
    EXPECT_FLOAT_EQ(h, 40);
    EXPECT_LE(call->getNoticeActor()->getActualSize().x, 248) << "wider than the texts";
    // H = 168 + 40 + 8 = 216, centred in 800 x 600.
    const Rect panel = call->getPanelRect();
    // The top is (600 - 216) / 2 = 192. Going down from there, the status ends at 296, the notice
    // takes 304 to 344, the buttons 352 to 392, and 16 remain to the bottom at 408.
    EXPECT_TRUE(rectIs(panel, rect(260, 192, 540, 408)));
    EXPECT_FLOAT_EQ(notice.leftTop.x, 276);
    EXPECT_FLOAT_EQ(notice.rightBottom.x, 524);
    EXPECT_FLOAT_EQ(notice.leftTop.y, call->getStatusActor()->m_bounds.rightBottom.y + 8);
    EXPECT_FLOAT_EQ(call->getAcceptButton()->getBounds().leftTop.y, notice.rightBottom.y + 8);
    EXPECT_FLOAT_EQ(call->getCancelButton()->getBounds().rightBottom.y, panel.rightBottom.y - 16);

    // Both devices there, or the call over: no notice, the panel as before.
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp);
        // Run at the start of both passes to bring a notice back before it is removed. The pass
        // with hangUp false comes first because it leaves the call standing for the second one.
        call->setSoundDevices(false, true);
        EXPECT_EQ(call->getNoticeText(), qen::Object::tr("call-no-microphone"));
        if (hangUp) {
            call->selectPartner(GUID(), GUID());
            // Hanging up hides the window, so a new call shows it again. A notice left over from
            // the previous call would appear here and enlarge the panel.
            call->slotInitiateCall(partner);
        } else {
            call->setSoundDevices(true, true);
        }
        EXPECT_FALSE(call->getNoticeActor()->m_visible);
        EXPECT_EQ(call->getNoticeText(), "");
        call->validateLayout();
        EXPECT_TRUE(rectIs(call->getPanelRect(), rect(260, 216, 540, 384)));
    }
}

// The devices are asked for a while after the call's window last changed, when the program may
// already be idle: a notice that comes or goes is a change on screen, so that a frame draws it.
TEST_F(CallScreenTest, ANoticeThatComesOrGoesIsAChangeOnScreen) {
    // The devices reported as present, and whether reporting them should count as a change. The
    // result depends on the state left by the case before, so the order of the list matters.
    struct Case {
        bool microphone;
        bool speaker;
        bool changed;
    };
    // No frame runs inside the loop, so this time stays the current one and can be compared with
    // the stamp in every case.
    const uint32_t now = system().frameTime.load();
    // In order: a notice comes, changes, is set again, goes, and stays gone.
    for (const Case& c : {Case{false, true, true}, Case{false, false, true}, Case{false, false, true},
                          Case{true, true, true}, Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.microphone << c.speaker);
        // Moved into the past so that a fresh stamp can be told from an untouched one. Setting the
        // same notice again still stamps the time; only going from no notice to no notice leaves
        // it alone.
        system().changeStamp = now - 5000;
        call->setSoundDevices(c.microphone, c.speaker);
        EXPECT_EQ(system().changeStamp, c.changed ? now : now - 5000);
    }
}

TEST_F(CallScreenTest, NameIsShownLiterally) {
    // Connected before the call is started, because the name is checked right after
    // slotInitiateCall() with no frame in between.
    call->delegateContactName.connect([](const GUID&) { return qen::String("Evil{color:red}"); });
    call->slotInitiateCall(someUser(7));
    EXPECT_EQ(call->getNameActor()->getText(), "Evil{color:red}");
    // The text alone would not prove it: with the markup parser the same string could be stored
    // and yet be drawn as formatting.
    EXPECT_NE(call->getNameActor()->getParser(), qen::TextActor::ParserMarkup);
    EXPECT_FALSE(call->getAcceptButton()->isActive()) << "nothing to accept while calling";
}

TEST_F(CallScreenTest, Drag) {
    ring();
    // Starts at the panel's centre and asks for far more than there is room for. With a panel of
    // 280 in a width of 800, the offset can be at most (800 - 280) / 2 = 260.
    drag(Float2(400, 300), Float2(1000, 0));
    // Clamped so the panel stays inside: offset 260, panel x 520 to 800.
    EXPECT_FLOAT_EQ(call->getDragOffset(true).x, 260);
    EXPECT_FLOAT_EQ(call->getPanelRect().leftTop.x, 520);
    EXPECT_FLOAT_EQ(call->getPanelRect().rightBottom.x, 800);
    // The argument selects the landscape offset when true and the portrait one when false.
    // Dragging in landscape must leave the other at zero.
    EXPECT_TRUE(call->getDragOffset(false) == Float2(0, 0)) << "portrait stays centred";
    // In portrait the panel is centred.
    resize(600, 800);
    call->validateLayout();
    // (600 - 280) / 2 = 160, with nothing of the landscape offset of 260 added.
    EXPECT_FLOAT_EQ(call->getPanelRect().leftTop.x, 160);
    resize(800, 600);
    // Showing the window again re-centres it.
    call->slotCancel();
    call->slotInitiateCall(someUser(7));
    frame({});
    call->validateLayout();
    EXPECT_TRUE(rectIs(call->getPanelRect(), rect(260, 216, 540, 384)));
}

TEST_F(CallScreenTest, ModalUntilEstablished) {
    const GUID partner = someUser(8);
    call->slotInitiateCall(partner);
    frame({});
    // The point lies well outside the panel, which begins at 260, 216, so only the modal backdrop
    // can claim the touch.
    tapAt(Float2(10, 10));
    EXPECT_EQ(below->taken, 0) << "calling: a touch anywhere is claimed";
    call->selectPartner(partner, GUID());
    EXPECT_TRUE(call->isInCall());
    frame({});
    tapAt(Float2(10, 10));
    EXPECT_EQ(below->taken, 1) << "established: the rest of the screen is usable";
    // 60 above the centre is 400, 240, on the name's row and clear of the buttons, which begin at
    // 328. The tap therefore tests the panel itself and presses nothing.
    tapAt(centre(call->getPanelRect()) + Float2(0, -60));
    EXPECT_EQ(below->taken, 1) << "touches on the panel stay with it";
}

TEST_F(CallScreenTest, ButtonsAcceptAndCancel) {
    const GUID caller = someUser(9);
    call->selectPartner(caller, GUID());
    frame({});
    // The buttons have no dependable bounds to aim at until the layout has been validated.
    call->validateLayout();
    tapAt(centre(call->getAcceptButton()->getBounds()));
    // Accepting establishes the call at once, without a further announcement: the caller has
    // already named this side, and moves from incoming caller to partner.
    EXPECT_TRUE(call->isInCall());
    EXPECT_EQ(call->getPartner(), caller);
    EXPECT_EQ(call->getStatusActor()->getText(), "Call established");
    tapAt(centre(call->getCancelButton()->getBounds()));
    EXPECT_FALSE(call->isActive());
    EXPECT_FALSE(call->isInCall());
}

} // namespace
