// qen::PellixViewerLogic's badge numbers: increases stored in one transaction, the publication to
// the application icon (the sum) and to the shell (data first), the clears, the sign-in's
// publication, nothing touched while nobody is signed in, and mistyped or negative counts.
#include "pellix/qenPellixViewerLogic.h"

#include "pellix/qenNotificationManager.h"
#include "support/qenLogLines.h"

#include "pellix/qenPellixFailingStore.h"
#include "pellix/qenPellixLogicFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

using qen::Item;
using qen::SmartPointer;
using qen::test::childKey;
using qen::test::integerItem;
using qen::test::storedInteger;
using Pair = std::pair<int, int>;

class PellixViewerLogicBadgesTest : public qen::test::PellixLogicTest {
protected:
    void SetUp() override {
        PellixLogicTest::SetUp();
        logic->signalBadgeNumbersChanged.connect(
            [this](int data, int messages) { sent.emplace_back(data, messages); });
    }
    Item countKey(const char* name) const {
        return childKey(childKey(logic->m_localUserItem, "badgeNumbers"), name);
    }
    void signInQuietly() {
        signIn();
        sent.clear();
        badges.clear();
    }
    std::vector<Pair> sent;
};

// The cases of each operation: stored counts before, the call, stored counts, badge and signal
// after. Counts are (data, messages); nullopt is an absent key.
TEST_F(PellixViewerLogicBadgesTest, OperationsStoreAndPublish) {
    using Stored = std::optional<int64_t>;
    struct Case {
        const char* name;
        Stored data, messages;
        std::function<void(qen::PellixViewerLogic&)> call;
        int64_t dataAfter, messagesAfter;
        int badge;
    };
    const int32_t max = std::numeric_limits<int32_t>::max();
    const std::vector<Case> cases = {
        {"first increase", {}, {}, [](auto& l) { l.slotIncreaseBadgeNumber(2, 3); }, 2, 3, 5},
        {"increase adds", 1, 4, [](auto& l) { l.slotIncreaseBadgeNumber(1, 0); }, 2, 4, 6},
        {"publish creates zeros", {}, {}, [](auto& l) { l.badgeNumbersChanged(); }, 0, 0, 0},
        {"clear messages", 1, 4, [](auto& l) { l.clearMessageBadgeNumber(); }, 1, 0, 1},
        {"clear data", 1, 4, [](auto& l) { l.clearDataBadgeNumber(); }, 0, 4, 4},
        {"negative counts as 0", -5, 2, [](auto& l) { l.slotIncreaseBadgeNumber(1, 1); }, 1, 3, 4},
        {"sums saturate", max, max - 1, [](auto& l) { l.slotIncreaseBadgeNumber(5, 5); }, max, max, max},
    };
    signInQuietly();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        countKey("data").remove();
        countKey("messages").remove();
        if (c.data)
            countKey("data").store(integerItem(*c.data));
        if (c.messages)
            countKey("messages").store(integerItem(*c.messages));
        sent.clear();
        badges.clear();
        c.call(*logic);
        EXPECT_EQ(storedInteger(countKey("data")), c.dataAfter);
        EXPECT_EQ(storedInteger(countKey("messages")), c.messagesAfter);
        EXPECT_EQ(badges, std::vector<int>{c.badge});
        EXPECT_EQ(sent, (std::vector<Pair>{{int(c.dataAfter), int(c.messagesAfter)}}));
    }
}

// The notification manager's report reaches the counts with data first.
TEST_F(PellixViewerLogicBadgesTest, NotificationShownIncreasesDataFirst) {
    signInQuietly();
    logic->m_notificationManager->signalNotificationShown.send(2, 3);
    EXPECT_EQ(storedInteger(countKey("data")), 2);
    EXPECT_EQ(storedInteger(countKey("messages")), 3);
    EXPECT_EQ(sent, (std::vector<Pair>{{2, 3}}));
}

// The sign-in publishes the user's own counts; signed out, nothing is touched.
TEST_F(PellixViewerLogicBadgesTest, SignInPublishesAndNobodySignedInTouchesNothing) {
    signIn("ann");
    logic->slotIncreaseBadgeNumber(1, 2);
    const Item annData = countKey("data");
    logic->localLogout();
    signIn("bob");
    EXPECT_EQ(sent.back(), (Pair{0, 0}));
    EXPECT_EQ(badges.back(), 0);
    logic->localLogout();
    sent.clear();
    badges.clear();
    logic->slotIncreaseBadgeNumber(7, 7);
    logic->badgeNumbersChanged();
    logic->clearDataBadgeNumber();
    logic->clearMessageBadgeNumber();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(badges.empty());
    EXPECT_EQ(storedInteger(annData), 1);
    EXPECT_FALSE(childKey(Item(logic->m_store.get()), "badgeNumbers").exists());
    signIn("ann");
    EXPECT_EQ(sent.back(), (Pair{1, 2}));
    EXPECT_EQ(badges.back(), 3);
}

// A mistyped count reads as 0 with one warning naming the key, and is replaced by 0.
TEST_F(PellixViewerLogicBadgesTest, MistypedCountReadsAsZero) {
    signInQuietly();
    Item text;
    text.addString("9");
    countKey("messages").store(text);
    countKey("data").store(integerItem(2));
    qen::test::LogLines log;
    logic->badgeNumbersChanged();
    EXPECT_EQ(sent, (std::vector<Pair>{{2, 0}}));
    EXPECT_EQ(storedInteger(countKey("messages")), 0);
    EXPECT_EQ(log.count(qen::logging::Warning, "'messages'"), 1);
    EXPECT_EQ(log.count(qen::logging::Warning, "9"), 0);
}

// A failed second write of an increase leaves neither count changed.
TEST_F(PellixViewerLogicBadgesTest, FailedWriteLeavesNeitherApplied) {
    signInQuietly();
    countKey("data").store(integerItem(1));
    countKey("messages").store(integerItem(1));
    SmartPointer<qen::test::FailingStore> failing(new qen::test::FailingStore(logic->m_store.get()));
    logic->m_localUserItem.setStore(failing.get());
    failing->failWrite = failing->writes + 1;
    logic->slotIncreaseBadgeNumber(5, 5);
    EXPECT_EQ(storedInteger(countKey("data")), 1);
    EXPECT_EQ(storedInteger(countKey("messages")), 1);
    EXPECT_EQ(sent, (std::vector<Pair>{{1, 1}}));
}

} // namespace
