// qen::PellixViewerLogic's small services: the download text over the connection's state, the
// active downloads, the translations and the transfer-sample ring; the call notice's fields; and
// loading, unloading and deleting an item for a view.
#include "pellix/qenPellixViewerLogic.h"

#include "net/qenPeer.h"
#include "pellix/qenMessagingLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumUser.h"
#include "repo/qenRepository.h"
#include "support/qenLogLines.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include "pellix/qenPellixLogicFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::GUID;
using qen::Peer;
using qen::SmartPointer;
using qen::String;

// The tests use nothing of this view but its address, which they look for in an item's datumUsers;
// the constant slice and axis merely complete the class.
class FakeView : public qen::DatumUserView {
public:
    int DatumUserView_getSlice() override { return 0; }
    int DatumUserView_getAxis() override { return 0; }
};

class PellixViewerLogicServicesTest : public qen::test::PellixLogicTest {
protected:
    // The translations are set through the class and not through the logic, so they would outlast
    // the test; nullptr takes both back before the base fixture tears down.
    void TearDown() override {
        qen::Object::setTr("down-active", nullptr);
        qen::Object::setTr("downs-active", nullptr);
        PellixLogicTest::TearDown();
    }
    // The ring with the oldest sample at index 5 and the newest just before it.
    void samples(uint64_t oldBytes, uint32_t oldTime, uint64_t newBytes, uint32_t newTime) {
        // Filling the whole ring with the old sample leaves no value from the previous case
        // behind, whichever slot is read as the oldest.
        for (auto& sample : logic->m_transferSamples)
            sample = {oldBytes, oldTime};
        // The index names the slot written next, which in a full ring of 16 also holds the oldest
        // sample; slot 4 was therefore written last.
        logic->m_transferSampleIndex = 5;
        logic->m_transferSamples[4] = {newBytes, newTime};
    }
};

// Each row sets the peer, the number of downloads and the two end samples, then compares the
// finished text. The number picks the single or the plural translation, and the rate is bytes ×
// 8000 / milliseconds between oldest and newest sample, put in parentheses when it is worth
// showing.
TEST_F(PellixViewerLogicServicesTest, DownloadStatus) {
    enum Connection { None, Connecting, Muted, Ready };
    struct Case {
        const char* name;
        Connection connection;
        int active;
        uint64_t oldBytes, newBytes;
        uint32_t oldTime, newTime;
        const char* one;  // translation of "down-active"
        const char* many; // translation of "downs-active"
        std::string expected;
    };
    // 125000 bytes in 1000 ms are 1,000,000 bit/s. Expected texts use the same formatter as the
    // logic's result is compared with, so the rows test the number and not the unit's spelling.
    const String megabit = String::formatWithBitsUnit1000(1000000);
    const String rounded = String::formatWithBitsUnit1000(2667); // (1 × 8000 + 1) / 3
    // In the wrapped row 0xFFFFFE0C lies 500 ms before the 32-bit clock returns to 0, so unsigned
    // subtraction from 1000 gives 1500 ms, and 125000 × 8000 / 1500 rounds to 666667. The row with
    // equal times guards the division by zero. A translation whose conversions do not fit yields
    // its own key instead of being formatted.
    const std::vector<Case> cases = {
        {"no connection", None, 2, 0, 125000, 1000, 2000, "one", "%d downs", ""},
        {"not ready", Connecting, 2, 0, 125000, 1000, 2000, "one", "%d downs", ""},
        {"muted", Muted, 2, 0, 125000, 1000, 2000, "one", "%d downs", ""},
        {"nothing active", Ready, 0, 0, 125000, 1000, 2000, "one", "%d downs", ""},
        {"one, no byte movement", Ready, 1, 500, 500, 1000, 2000, "one", "%d downs", "one"},
        {"many with rate", Ready, 3, 0, 125000, 1000, 2000, "one", "%d downs",
         "3 downs (" + std::string(megabit.c_str()) + "/s)"},
        {"rate rounds to nearest", Ready, 1, 0, 1, 1000, 1003, "one", "%d downs",
         "one (" + std::string(rounded.c_str()) + "/s)"},
        {"8 bit/s is not shown", Ready, 2, 0, 1, 1000, 2000, "one", "%d downs", "2 downs"},
        {"no time passed", Ready, 2, 0, 100, 1000, 1000, "one", "%d downs", "2 downs"},
        {"clock wrapped (1500 ms)", Ready, 2, 0, 125000, 0xFFFFFE0C, 1000, "one", "%d downs",
         "2 downs (" + std::string(String::formatWithBitsUnit1000(666667).c_str()) + "/s)"},
        {"percent sign kept", Ready, 2, 0, 0, 0, 0, "one", "%d%% downs", "2% downs"},
        {"text conversion refused", Ready, 2, 0, 0, 0, 0, "one", "%s downs", "downs-active"},
        {"two conversions refused", Ready, 2, 0, 0, 0, 0, "one", "%d of %d", "downs-active"},
        {"conversion in the single text refused", Ready, 1, 0, 0, 0, 0, "%d one", "%d downs", "down-active"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qen::Object::setTr("down-active", c.one);
        qen::Object::setTr("downs-active", c.many);
        // Dropping the previous row's peer first gives the rows without connection a null peer.
        logic->m_peer = nullptr;
        if (c.connection != None) {
            logic->m_peer = new Peer(nullptr, nullptr, true);
            // A muted peer is made Ready as well, so its empty text can come from mutedCode alone
            // and not from the state.
            if (c.connection != Connecting)
                logic->m_peer->state = Peer::Ready;
            if (c.connection == Muted)
                logic->m_peer->mutedCode = qen::AuthenticationCode::AuthenticationFailed;
        }
        logic->m_activeDownloads = c.active;
        samples(c.oldBytes, c.oldTime, c.newBytes, c.newTime);
        EXPECT_EQ(std::string(logic->getDownloadStatus().c_str()), c.expected);
    }
    logic->m_peer = nullptr;
}

// The call notice reaches the outbox with the fields of a call notice.
TEST_F(PellixViewerLogicServicesTest, CallNotice) {
    const GUID ann = signIn();
    // The user's message tables, as the first connection as that user makes them.
    qen::SyncClientHandler(logic->m_clientUserListItem, ann, GUID()).initializeDB();
    const GUID partner = system().generateGUID();
    // Holding the messages by smart pointer keeps them readable after the signal has returned.
    std::vector<SmartPointer<qen::SyncMessage>> sent;
    logic->m_messagingLogic->signalOutboxMessage.connect(
        [&](qen::SyncEvent* event) { sent.emplace_back(event->message); });
    logic->sendCallMessage(partner);
    ASSERT_EQ(sent.size(), 1u);
    // This refers to the message itself, not to the vector's element, so it stays valid when the
    // second call makes the vector grow.
    const qen::SyncMessage& notice = *sent[0];
    EXPECT_NE(notice.messageGUID, GUID());
    EXPECT_EQ(notice.groupGUID, GUID());
    EXPECT_EQ(notice.senderGUID, ann);
    EXPECT_EQ(notice.receiverGUID, partner);
    // Exact equality needs a clock that stands still between the call and this line.
    EXPECT_EQ(notice.createTime, system().getUTCDateTime());
    EXPECT_EQ(notice.postTime, notice.createTime);
    EXPECT_EQ(notice.status, 1);
    EXPECT_EQ(notice.flags, 0x100);
    EXPECT_TRUE(notice.body.empty());
    EXPECT_EQ(notice.attachedDatumGUID, GUID());
    // A second call to the same partner must be a message of its own, with a new GUID.
    logic->sendCallMessage(partner);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1]->messageGUID, notice.messageGUID);
}

// An item without image extension is loaded for a view, which holds it until unloaded; an
// image item waits for its data node and is not loaded; nothing happens without item or view.
TEST_F(PellixViewerLogicServicesTest, LoadAndUnload) {
    // The view lives on the stack, so it has to be off the item's list before the test ends.
    FakeView view;
    Datum* plain = logic->m_repository->createDatum();
    EXPECT_FALSE(logic->loadDatum(nullptr, &view));
    EXPECT_FALSE(logic->loadDatum(plain, nullptr));
    // A refused load must leave no entry behind, or an unload would be owed for it.
    EXPECT_TRUE(plain->datumUsers.empty());
    ASSERT_TRUE(logic->loadDatum(plain, &view));
    ASSERT_EQ(plain->datumUsers.size(), 1u);
    EXPECT_EQ(plain->datumUsers.front(), &view);
    logic->unloadDatum(plain, &view);
    EXPECT_TRUE(plain->datumUsers.empty());
    // Unloading without an item is accepted and does nothing.
    logic->unloadDatum(nullptr, &view);

    Datum* image = logic->m_repository->createDatum();
    // The cube extension is what makes this an image item here; it has no data node, so loading
    // returns false and the view is not entered.
    image->ext->cube = new qen::DatumExtCube(image);
    EXPECT_FALSE(logic->loadDatum(image, &view));
    EXPECT_TRUE(image->datumUsers.empty());
}

// Deleting an item's local data drops it from the repository when nobody may see it any more.
TEST_F(PellixViewerLogicServicesTest, DeleteImageLocal) {
    const GUID owner = system().generateGUID();
    Datum* kept = logic->m_repository->createDatum();
    kept->ext->access = new qen::DatumExtAccess;
    // One user with access is enough to keep the item: its cube goes, but the repository still
    // finds it under its GUID.
    kept->ext->access->users = {owner};
    kept->ext->cube = new qen::DatumExtCube(kept);
    logic->deleteImageLocal(kept);
    EXPECT_FALSE(kept->ext->cube);
    EXPECT_EQ(logic->m_repository->getDatum(kept->datumGUID), kept);

    // No access is granted to this item, so deleting its local data also removes it from the
    // repository. The weak pointer watches the object without keeping it alive.
    qen::WeakPointer<Datum> orphan(logic->m_repository->createDatum());
    // The GUID is copied beforehand so that the lookup afterwards does not depend on the item
    // still existing.
    const GUID orphanGUID = orphan->datumGUID;
    logic->deleteImageLocal(orphan.get());
    EXPECT_EQ(logic->m_repository->getDatum(orphanGUID), nullptr);
    // Leaving the repository does not destroy the object within the call, so a caller's pointer is
    // still good right after it.
    EXPECT_TRUE(orphan);
    logic->deleteImageLocal(nullptr);
}

} // namespace
