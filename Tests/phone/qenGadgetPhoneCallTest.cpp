// qen::GadgetPhoneCall: the call control as scenarios of steps (call, announcement, accept,
// cancel, relink), each checked against what the window then shows and holds and against the
// partners it named to the server; and the starting state.
#include "phone/qenGadgetPhoneCall.h"

#include "phone/qenPhoneFixture.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::GUID;
using qen::test::PhoneTest;

enum class Who { Nobody, Alice, Bob };
enum class Action { Call, Announce, Accept, Cancel, Relink };

struct Step {
    Action action;
    Who who; // whom to call, or who is announced
    // What the window then shows and holds.
    bool shown;
    // Texts and the accept button, checked only while shown (null status: hidden).
    const char* status;
    const char* name;
    bool inCall;
    Who partner;
    Who caller;
    bool acceptActive;
    bool backdrop;
    // The partners named to the server during the step.
    std::vector<Who> named;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

class GadgetPhoneCallTest : public PhoneTest {
protected:
    GUID guidOf(Who who) const { return who == Who::Alice ? alice : who == Who::Bob ? bob : GUID(); }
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
            relinked = new qen::PhoneClient::PhoneQuery(client.get());
            window->linkToQuery(relinked.get());
            break;
        }
        pump(3);
    }
    qen::SmartPointer<qen::PhoneClient::PhoneQuery> relinked;
};

TEST_F(GadgetPhoneCallTest, StartsHiddenWithoutACall) {
    qen::SmartPointer<qen::GadgetPhoneCall> fresh(new qen::GadgetPhoneCall);
    EXPECT_FALSE(fresh->isActive());
    EXPECT_FALSE(fresh->isInCall());
    EXPECT_EQ(fresh->getPartner(), GUID());
    EXPECT_EQ(fresh->getIncomingCaller(), GUID());
    EXPECT_EQ(fresh->getQuery(), nullptr);
    // The window is linked to the query in the fixture, and the query to it.
    EXPECT_EQ(window->getQuery(), query.get());
    EXPECT_EQ(query->getGadget(), window.get());
}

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
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Each scenario starts from a hidden window without a call, on the fixture's query.
        window->slotCancel();
        window->linkToQuery(query.get());
        pump(3);
        takeAnnouncements();
        int index = 0;
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            run(step);
            EXPECT_EQ(window->isActive(), step.shown);
            if (step.status) {
                EXPECT_EQ(std::string(window->getStatusText()), step.status);
                EXPECT_EQ(std::string(window->getNameText()), step.name);
                EXPECT_EQ(window->isAcceptActive(), step.acceptActive);
            }
            EXPECT_EQ(window->isInCall(), step.inCall);
            EXPECT_EQ(window->getPartner(), guidOf(step.partner));
            EXPECT_EQ(window->getIncomingCaller(), guidOf(step.caller));
            EXPECT_EQ(window->isBackdropWanted(), step.backdrop);
            std::vector<GUID> expected;
            for (Who who : step.named)
                expected.push_back(guidOf(who));
            EXPECT_EQ(takeAnnouncements(), expected);
        }
    }
}

TEST_F(GadgetPhoneCallTest, AnnouncementWithoutAWindowIsDroppedWithAWarning) {
    qen::test::LogLines log;
    qen::SmartPointer<qen::PhoneClient::PhoneQuery> lone(new qen::PhoneClient::PhoneQuery(client.get()));
    pump(3);
    service->sendTo(serverPeer.get(), lone->getPort(), qen::test::selectPartnerPacket(alice).get());
    pump(2);
    EXPECT_EQ(log.count(qen::logging::Warning, "no call window is linked"), 1);
    EXPECT_FALSE(window->isActive());
    EXPECT_EQ(window->getIncomingCaller(), GUID());
}

} // namespace
