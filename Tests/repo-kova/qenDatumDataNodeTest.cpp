// qen::Datum with the volume node builder installed: the first user builds the node once, later
// users share it, the last one to leave releases it; without the builder (or over a record that is
// no volume) the user is refused; voxel changes reach the node's image and the views as one redraw.
#include "repo/qenDatum.h"

#include "core-kova/kovaImage.h"
#include "core/system/qenAlarm.h"
#include "core/system/qenSystem.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo-kova/qenVolumeNodeFixture.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenVolumeDataNodeBuilder.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>
#include <itkEventObject.h>

#include <vector>

namespace qen::test {
namespace {

namespace logging = qen::logging;

// Runs on a controlled clock, with items made by the volume fixture and two fake views as users.
// The base class is set up before the items and torn down after them.
class DatumDataNode : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        items.setUp();
    }
    // The builder's registration is shared beyond a single test, and one test here removes it, so
    // it is put back even for tests that never touched it.
    void TearDown() override {
        // Every test leaves the builder installed, as the layers above expect it.
        installVolumeDataNodes();
        items.tearDown();
        FrameClockTest::TearDown();
    }

    VolumeItems items;
    FakeVolumeView first, second;
};

// Follows one item through its users: the first builds the node, the second shares it, and the
// node goes only when both have left.
TEST_F(DatumDataNode, AddUser) {
    Datum* datum = items.imageItem({{128, 128, 48}});
    ASSERT_FALSE(datum->ext->cube);
    EXPECT_TRUE(datum->addDatumUser(&first));
    ASSERT_TRUE(datum->ext->cube) << "made for the node";
    kova::DataNode* node = datum->getDataNode();
    ASSERT_TRUE(node);
    EXPECT_TRUE(dynamic_cast<kova::Image*>(node->GetData()));
    EXPECT_EQ(datum->datumUsers.size(), 1u);

    // Held here as well, to see the item give its reference back.
    kova::DataNode::Pointer held = node;
    // A second user must not build again: the same node pointer is expected while the user count
    // goes from 1 to 2.
    EXPECT_TRUE(datum->addDatumUser(&second));
    EXPECT_EQ(datum->getDataNode(), node) << "built once";
    EXPECT_EQ(datum->datumUsers.size(), 2u);
    datum->removeDatumUser(&first);
    EXPECT_EQ(datum->getDataNode(), node);
    datum->removeDatumUser(&second);
    EXPECT_EQ(datum->getDataNode(), nullptr) << "the last user released it";
    // Only the pointer held here is left. A count of 2 would mean that the item still kept its
    // reference after its last user left.
    EXPECT_EQ(held->GetReferenceCount(), 1);

    // The next first user builds a new one.
    EXPECT_TRUE(datum->addDatumUser(&first));
    EXPECT_TRUE(datum->getDataNode());
    // The old node is still held, so its address cannot be reused, and a different pointer really
    // does mean a new node.
    EXPECT_NE(datum->getDataNode(), held.GetPointer());
}

// The item is destroyed while a user is still registered, so the reference has to be given back by
// its destruction and not by removeDatumUser.
TEST_F(DatumDataNode, TheItemGivesItsReferenceBackWhenItGoes) {
    SmartPointer<Datum> datum(new Datum());
    datum->ext->image = imageExtension(32, 32, 4, 104);
    ASSERT_TRUE(datum->addDatumUser(&first));
    kova::DataNode::Pointer held = datum->getDataNode();
    ASSERT_TRUE(held);
    // One reference is the item's and one is held here.
    EXPECT_EQ(held->GetReferenceCount(), 2);
    datum = nullptr;
    EXPECT_EQ(held->GetReferenceCount(), 1);
}

// A user is refused when an item with an image gets no node. A refusal must leave neither a user
// nor a node behind, though the cube made on the way stays.
TEST_F(DatumDataNode, AddUserWithoutBuilderOrVolume) {
    installVolumeDataNodes();
    installVolumeDataNodes();
    EXPECT_TRUE(items.imageItem({{16, 16, 4}}, 1)->addDatumUser(&first)) << "installing twice is harmless";

    struct Row {
        const char* name;
        bool builder;
        VolumeShape shape;
    };
    // The first shape is a good one, so only the absent builder can cause its refusal. The others
    // have the builder and fail by shape: 65536 * 65536 * 2 is 2^33 voxels, more than 4 GiB even
    // at one byte each.
    const Row rows[] = {
        {"no builder", false, {{128, 128, 48}}},
        {"zero extent", true, {{128, 0, 48}}},
        {"2^31 slices", true, {{128, 128, INT32_MIN}}},
        {"voxels beyond 4 GiB", true, {{65536, 65536, 2}}},
        {"spacing not a number", true, {{128, 128, 48}, {1, 1, std::numeric_limits<double>::quiet_NaN()}}},
    };
    // Number 1 is taken by the item above; counting up before use gives the rows 2 to 6, so each
    // gets a fresh item.
    uint64_t n = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row first, so the builder's state never depends on the row before.
        registerVolumeDataNodeBuilder(nullptr);
        if (row.builder)
            installVolumeDataNodes();
        Datum* datum = items.imageItem(row.shape, ++n);
        LogLines log;
        EXPECT_FALSE(datum->addDatumUser(&first));
        EXPECT_TRUE(datum->datumUsers.empty());
        EXPECT_EQ(datum->getDataNode(), nullptr);
        EXPECT_EQ(log.count(logging::Error, "cant retrieve datanode (cube)"), 1);
        EXPECT_TRUE(datum->ext->cube) << "made on the way";
    }

    // Items without an image need no node.
    registerVolumeDataNodeBuilder(nullptr);
    // This succeeds with no builder registered, which shows that a missing node is a reason for
    // refusal only when there is an image.
    Datum* plain = items.repository->acquireDatum(guidOf(0x9A1));
    EXPECT_TRUE(plain->addDatumUser(&first));
    EXPECT_EQ(plain->getDataNode(), nullptr);
}

// Starts with one user on the item, so a node and its image exist, and counts the image's modified
// events and the repository's redraw requests separately.
class DatumVoxelChange : public DatumDataNode {
protected:
    void SetUp() override {
        DatumDataNode::SetUp();
        // Connected before the item is made, so a redraw sent while the node is being built would
        // be counted too. The tests that expect exactly one redraw rely on there being none.
        items.repository->signalNeedRerender.connect([this](Datum* datum) { redraws.push_back(datum); });
        datum = items.imageItem({{64, 64, 32}});
        ASSERT_TRUE(datum->addDatumUser(&first));
        image = dynamic_cast<kova::Image*>(datum->getDataNode()->GetData());
        ASSERT_TRUE(image);
        image->AddObserver(itk::ModifiedEvent(), [this](const itk::EventObject&) { ++modifications; });
    }

    Datum* datum = nullptr;
    // Borrowed from the node and not counted here, so it must not be used once the last user has
    // left and the node is released.
    kova::Image* image = nullptr;
    int modifications = 0;
    std::vector<Datum*> redraws;
};

// Several calls close together become one modification and one redraw. The first call sets the due
// time and later ones do not move it: calls at 200000 and 200100 fire just after 200250, not after
// 200350.
TEST_F(DatumVoxelChange, AnnouncedOnceIn250Milliseconds) {
    beginStep(200000);
    const itk::ModifiedTimeType before = image->GetMTime();
    datum->postKovaImageModified(false);
    beginStep(200100);
    datum->postKovaImageModified(false);
    datum->postKovaImageModified(false);
    system().processEvents(0);
    EXPECT_EQ(modifications, 0);
    EXPECT_TRUE(redraws.empty());

    // Alarms fire on the first step past their due time, 250 ms after the first call.
    setClock(200250);
    system().processEvents(0);
    EXPECT_EQ(modifications, 0);
    // Zeroed just before the alarm can fire, so the stamp checked below must come from it.
    system().changeStamp = 0;
    setClock(200251);
    system().processEvents(0);
    EXPECT_EQ(modifications, 1);
    EXPECT_GT(image->GetMTime(), before);
    EXPECT_EQ(redraws, std::vector<Datum*>{datum});
    EXPECT_EQ(system().changeStamp, 200251u) << "the next frame is drawn in full";

    // Long after the alarm the counts are unchanged: it fires once, and the calls at 200100 left
    // no second one waiting.
    setClock(201000);
    system().processEvents(0);
    EXPECT_EQ(modifications, 1);
    EXPECT_EQ(redraws.size(), 1u);
}

// An immediate call also covers the deferred one before it, so the change from 300000 is not
// announced again when its alarm would have been due.
TEST_F(DatumVoxelChange, ImmediatelyAppliesAtOnceAndCancelsTheAlarm) {
    beginStep(300000);
    datum->postKovaImageModified(false);
    beginStep(300100);
    datum->postKovaImageModified(true);
    EXPECT_EQ(modifications, 1);
    EXPECT_EQ(redraws.size(), 1u);
    EXPECT_EQ(system().changeStamp, 300100u);
    EXPECT_FALSE(datum->imageModifiedAlarm->isScheduled());

    // The time the alarm was due, the first step on which it would have fired, and one well past
    // it.
    for (uint64_t ms : {300250, 300251, 300600}) {
        setClock(ms);
        system().processEvents(0);
    }
    EXPECT_EQ(modifications, 1) << "the alarm was cancelled";
    EXPECT_EQ(redraws.size(), 1u);
}

// Without a node both the immediate and the deferred call have no effect: no redraw, no new change
// stamp, and no pending mark left once the alarm's time has passed.
TEST_F(DatumVoxelChange, AnItemWithoutNodeSendsNothing) {
    datum->removeDatumUser(&first);
    ASSERT_EQ(datum->getDataNode(), nullptr);
    beginStep(400000);
    system().changeStamp = 0;
    datum->postKovaImageModified(true);
    datum->postKovaImageModified(false);
    for (uint64_t ms : {400251, 400600}) {
        setClock(ms);
        system().processEvents(0);
    }
    EXPECT_FALSE(datum->imageModifiedPending);
    EXPECT_TRUE(redraws.empty());
    EXPECT_EQ(modifications, 0);
    EXPECT_EQ(system().changeStamp, 0u);
}

} // namespace
} // namespace qen::test
