// qen::test::PellixLogicTest: one application logic over a real database in a fresh working
// directory, a frame clock and a calendar the test sets, a user signed in locally on request,
// and records of the messages the logic shows and of the application badge.
#pragma once

#include "net/qenClientUserTable.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenFakeLoginUI.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTemporaryDirectory.h"

#include "pellix/qenPellixTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qen::test {

class PellixLogicTest : public FrameClockTest {
protected:
    static constexpr const char* Server = "qsp://pacs.example.org";
    static constexpr const char* Password = "ann's local password";

    void SetUp() override {
        FrameClockTest::SetUp();
        setUTC(133590960000000000); // 2024-05-01
        readClock(1000);
        temp.makeDirectory("work");
        work = temp / "work";
        s_badges = &badges;
        // A delegate takes plain functions only: the badge goes through the fixture's pointer.
        system().delegateSetApplicationBadgeNumber.connect(+[](int badge) { s_badges->push_back(badge); });
        logic = makeLogic();
    }
    void TearDown() override {
        logic = nullptr;
        system().delegateSetApplicationBadgeNumber.clear();
        system().processEvents(0);
        FrameClockTest::TearDown();
    }

    SmartPointer<PellixViewerLogic> makeLogic() {
        SmartPointer<PellixViewerLogic> made(new PellixViewerLogic(work.c_str(), nullptr, &loginUI));
        made->signalShowMessage.connect([this](AuthenticationCode code, const char* message) {
            messages.emplace_back(int(code), message ? message : "(null)");
        });
        return made;
    }

    // Signs the user in locally (made with a password when new), unlocked; the user's GUID.
    GUID signIn(const char* username = "ann") {
        const std::string full = std::string(Server) + ":" + username;
        GUID user;
        String error;
        if (!logic->m_clientUserTable->mappingFind(full.c_str(), user, error)) {
            user = system().generateGUID();
            Item entry;
            EXPECT_TRUE(logic->m_clientUserTable->userCreate(user, entry, error)) << error;
            EXPECT_TRUE(logic->m_clientUserTable->userSetPassword(entry, Password, error)) << error;
            EXPECT_TRUE(logic->m_clientUserTable->mappingCreate(full.c_str(), user));
        }
        logic->m_username = username;
        logic->m_localFullUsername = full.c_str();
        logic->m_localPassword = Password;
        logic->m_localLoginRequested = true;
        logic->m_localLoginTrusted = false;
        logic->m_localLocked = false;
        logic->localLogin();
        EXPECT_TRUE(logic->m_localLoggedIn);
        return user;
    }

    TemporaryDirectory temp;
    std::string work;
    FakeLoginUI loginUI;
    SmartPointer<PellixViewerLogic> logic;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<int> badges;
    static inline std::vector<int>* s_badges = nullptr;
};

} // namespace qen::test
