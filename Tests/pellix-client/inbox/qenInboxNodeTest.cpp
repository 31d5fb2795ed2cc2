// The inbox roots: tab titles, lookups by key, by user and by item (two levels down only), the
// rows carrying data items, the sort of every level, the newest outgoing message of each contact
// (outbox order, groups, no signed-in user), and the contacts tree that the builder makes.
#include "pellix-client/inbox/qenInboxNode.h"

#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include "qenInboxBuilderFixture.h"

#include <gtest/gtest.h>

namespace inbox_node_test {

using qen::ContactNode;
using qen::Datum;
using qen::GadgetTreeListNode;
using qen::GUID;
using qen::InboxNode;
using qen::PatientNode;
using qen::SmartPointer;

// Puts items into the repository, has InboxNode::updateSubTree turn them into rows, and then
// checks what the root can do with those rows. The type of the root in inbox decides whether
// patients or contacts are listed, so the contacts tests replace the fixture's root before they
// build. The order matters: items first, then the rebuild, then loadLatestOutboxMessages, which
// hangs messages on rows that already exist, and last sortChildren, which needs the times those
// messages bring.
class InboxNodeTest : public qen::test::InboxBuilderTest {
protected:
    // A contact item of the repository for that partner.
    Datum* contact(const GUID& partner, const char* name, bool group = false) {
        // bare() has already added the item to the repository and given the user access, so only
        // the contact data is set here. The new contact shows in the tree with the next rebuild.
        Datum* item = bare();
        SmartPointer<qen::DatumExtContact> ext(new qen::DatumExtContact());
        ext->userGUID = partner;
        ext->userName = name;
        ext->userFlags = group ? 1 : 0;
        item->setContact(ext.get());
        return item;
    }
    void rebuildContacts(const char* search = "") {
        InboxNode::updateSubTree(inbox, current, trailing, user, repository.get(), info.get(), "no contacts",
                                 search, false, "", "", "", "", "", nullptr);
    }
    ContactNode* contactRow(size_t i) {
        // Null past the end and for a row of another kind, so a test that uses the result directly
        // has to be sure of the row count first.
        return i < inbox->m_nodes.size() ? dynamic_cast<ContactNode*>(inbox->m_nodes[i].get()) : nullptr;
    }
};

TEST_F(InboxNodeTest, TitlesPerType) {
    // The last case is a value outside the named types: it gets an empty title, and the root still
    // keeps the type it was given.
    const std::pair<InboxNode::Type, const char*> cases[] = {
        {InboxNode::Inbox, "Inbox"},
        {InboxNode::Contacts, "Contacts"},
        {InboxNode::Favorites, "Favourites"},
        {InboxNode::Type(7), ""},
    };
    for (const auto& [type, title] : cases) {
        SmartPointer<InboxNode> root(new InboxNode(list.get(), type));
        EXPECT_EQ(root->getTitleText(), title) << int(type);
        EXPECT_EQ(root->m_type, type);
        EXPECT_TRUE(root->m_nodes.empty());
    }
}

TEST_F(InboxNodeTest, FindsRowsByKeyAndByItemTwoLevelsDown) {
    Datum* series = image("P1", "1.1", "1", 1);
    Datum* ps = state(series, 0, 0, 0, 2);
    // An item with an image but no DICOM data has no patient to belong to. It goes under the
    // patient row whose key is the empty string, which the lookup below finds.
    Datum* plain = bare(3);
    plain->ext->image = qen::test::imageExtension(8, 8, 1, 104);
    rebuild();
    PatientNode* noDicom = inbox->findNode(qen::String(""));
    ASSERT_NE(noDicom, nullptr);
    EXPECT_EQ(inbox->findPatientByDatum(plain), noDicom);
    // The plain patient ID is not the key of the row. A lookup has to use getPatientKey() of the
    // DICOM data.
    EXPECT_EQ(inbox->findNode(qen::String("P1")), nullptr);
    PatientNode* patient = inbox->findNode(series->ext->dicom->getPatientKey());
    ASSERT_NE(patient, nullptr);
    EXPECT_EQ(inbox->findPatientByDatum(series), patient);
    EXPECT_EQ(inbox->findStudyByDatum(series), patient->m_nodes[0].get());
    // The state stands under its series, three levels down: not found.
    ASSERT_NE(inbox->findStudyByDatum(series)->findNode(series)->findNode(ps), nullptr);
    EXPECT_EQ(inbox->findPatientByDatum(ps), nullptr);
    EXPECT_EQ(inbox->findStudyByDatum(ps), nullptr);
    // Lookup by GUID is for contact rows, and this tree has none.
    EXPECT_EQ(inbox->findNode(GUID()), nullptr);

    qen::List<GadgetTreeListNode*> rows;
    // Only rows that carry an item are listed, so the patient and study rows are left out. The
    // order is that of the tree from top to bottom, with the state right after its series.
    inbox->getNodesWithData(rows);
    ASSERT_EQ(rows.size(), 3u);
    auto it = rows.begin();
    EXPECT_EQ(dynamic_cast<PatientNode*>(*it++)->m_private->m_datum.get(), series);
    EXPECT_EQ(dynamic_cast<PatientNode*>(*it++)->m_private->m_datum.get(), ps);
    EXPECT_EQ(dynamic_cast<PatientNode*>(*it++)->m_private->m_datum.get(), plain);
}

TEST_F(InboxNodeTest, SortChildrenOrdersEveryLevelNewestFirst) {
    // P1 has study 1.1 with series at 10 and 20 and study 1.2 with one at 15, and P2 has a single
    // series at 30.
    Datum* old1 = image("P1", "1.1", "1", 10);
    Datum* old2 = image("P1", "1.1", "2", 20);
    Datum* mid = image("P1", "1.2", "1", 15);
    Datum* newest = image("P2", "2.1", "1", 30);
    rebuild();
    // The builder lists P1 first although P2 is newer, so the change of order below is the work of
    // sortChildren.
    ASSERT_EQ(inbox->findPatientByDatum(old1), inbox->m_nodes[0].get());
    inbox->sortChildren();
    EXPECT_EQ(inbox->findPatientByDatum(newest), inbox->m_nodes[0].get());
    PatientNode* p1 = dynamic_cast<PatientNode*>(inbox->m_nodes[1].get());
    // A study counts with its newest series: 1.1 has 20 and goes before 1.2 with 15. Counted by
    // its oldest, 10, it would come second.
    EXPECT_EQ(p1->m_nodes[0].get(), inbox->findStudyByDatum(old1));
    EXPECT_EQ(p1->m_nodes[1].get(), inbox->findStudyByDatum(mid));
    PatientNode* study = inbox->findStudyByDatum(old1);
    EXPECT_EQ(dynamic_cast<PatientNode*>(study->m_nodes[0].get())->m_private->m_datum.get(), old2);
    EXPECT_EQ(dynamic_cast<PatientNode*>(study->m_nodes[1].get())->m_private->m_datum.get(), old1);
}

TEST_F(InboxNodeTest, ContactsTreeSkipsTheUserAndSearchesNamesAndReusesRows) {
    inbox = new InboxNode(list.get(), InboxNode::Contacts);
    // The open row has to move along with the root, or it would still point to the inbox root that
    // was just replaced.
    current = inbox.get();
    contact(qen::test::InboxBuilderTest::guid(1), "Anna Berg");
    contact(qen::test::InboxBuilderTest::guid(2), "Ward 7", true);
    contact(user, "Myself");
    Datum* foreign = contact(qen::test::InboxBuilderTest::guid(3), "Nobody");
    // The item stays in the repository, but without access for the user it gives no row. With the
    // user's own contact skipped too, four items leave two rows.
    foreign->denyAccess(user);
    rebuildContacts();
    ASSERT_EQ(inbox->m_nodes.size(), 2u);
    EXPECT_EQ(inbox->m_type, InboxNode::Contacts);
    ContactNode* anna = contactRow(0);
    ContactNode* ward = contactRow(1);
    EXPECT_EQ(anna->m_private->m_nameText.getText(), "Anna Berg");
    EXPECT_EQ(inbox->findNode(qen::test::InboxBuilderTest::guid(2)), ward);
    EXPECT_EQ(inbox->findNode(qen::test::InboxBuilderTest::guid(3)), nullptr);
    // A contact has no time until a message is loaded for it.
    EXPECT_EQ(anna->getLastEventTime(), 0);

    // The same row objects come back; the open one stays open.
    current = ward;
    rebuildContacts();
    EXPECT_EQ(contactRow(0), anna);
    EXPECT_EQ(contactRow(1), ward);
    EXPECT_EQ(current.get(), ward);

    // The search ignores case and accepts a part of the name: "ward" finds "Ward 7".
    rebuildContacts("ward");
    ASSERT_EQ(inbox->m_nodes.size(), 1u);
    EXPECT_EQ(contactRow(0), ward);
    // Anna's row went with the tree that did not list it: a new row stands for her.
    rebuildContacts("anna berg");
    ASSERT_EQ(inbox->m_nodes.size(), 1u);
    EXPECT_EQ(contactRow(0)->m_private->m_nameText.getText(), "Anna Berg");
    // Ward was the open row, and this search no longer lists it, so the open row falls back to the
    // root.
    EXPECT_EQ(current.get(), inbox.get());
}

TEST_F(InboxNodeTest, ContactsEndWithTheirNewestOutgoingMessage) {
    inbox = new InboxNode(list.get(), InboxNode::Contacts);
    current = inbox.get();
    const GUID anna = guid(1), ward = guid(2), stranger = guid(3), device = guid(0xD0);
    contact(anna, "Anna");
    contact(ward, "Ward", true);
    rebuildContacts();

    qen::Item logs(store.get());
    logs.addString("users");
    // The handler gets the same log item, user and device as the load further down, so that the
    // load reads the outbox filled here.
    const qen::SyncClientHandler handler(logs, user, device);
    handler.initializeDB();
    auto send = [&](const GUID& receiver, const GUID& group, int64_t postTime) {
        SmartPointer<qen::SyncMessage> message(new qen::SyncMessage());
        // The GUID is made from the post time, so messages sent in one test need different times.
        message->messageGUID = guid(0x100 + uint64_t(postTime));
        message->senderGUID = user;
        message->receiverGUID = receiver;
        message->groupGUID = group;
        message->postTime = postTime;
        // A failed ASSERT leaves only this lambda, not the test, and it needs a function that
        // returns void.
        ASSERT_NE(handler.sendMessage(message.get()), nullptr);
    };
    send(anna, GUID(), 500);
    send(anna, GUID(), 300);
    // A message to a group counts for the group, even with Anna as receiver: Ward gets the 400,
    // and Anna stays at 300 although this one was sent after hers.
    send(anna, ward, 400);
    // The receiver has no contact row, so the newest time of all, 900, must not turn up anywhere.
    send(stranger, GUID(), 900);

    // Nobody signed in: nothing changes.
    inbox->loadLatestOutboxMessages(logs, GUID(), device);
    EXPECT_EQ(contactRow(0)->m_private->m_latestEvent, nullptr);
    inbox->loadLatestOutboxMessages();
    EXPECT_EQ(contactRow(0)->m_private->m_latestEvent, nullptr);

    inbox->loadLatestOutboxMessages(logs, user, device);
    ContactNode* annaRow = inbox->findNode(anna);
    ContactNode* wardRow = inbox->findNode(ward);
    ASSERT_NE(annaRow->m_private->m_latestEvent, nullptr);
    // Outbox order, not post time: the later message of the two.
    EXPECT_EQ(annaRow->getLastEventTime(), 300);
    EXPECT_EQ(annaRow->m_private->m_latestEvent->position, -1);
    ASSERT_NE(wardRow->m_private->m_latestEvent, nullptr);
    EXPECT_EQ(wardRow->getLastEventTime(), 400);
    inbox->sortChildren();
    // Ward's 400 is newer than Anna's 300, so the group's row goes first.
    EXPECT_EQ(contactRow(0), wardRow);
}

// The outbox is read from its end in windows: a conversation whose last message lies far back
// gets that message, not an older one and not one from the window it stands in.
TEST_F(InboxNodeTest, OutboxReadFromTheEndFindsMessagesFarBack) {
    inbox = new InboxNode(list.get(), InboxNode::Contacts);
    current = inbox.get();
    const GUID anna = guid(1), ward = guid(2), device = guid(0xD0);
    contact(anna, "Anna");
    contact(ward, "Ward", true);
    rebuildContacts();

    qen::Item logs(store.get());
    logs.addString("users");
    const qen::SyncClientHandler handler(logs, user, device);
    handler.initializeDB();
    // Anna's messages at 0 to 9, then 330 to Ward: hers are read only with the third window.
    for (int64_t i = 0; i < 340; ++i) {
        SmartPointer<qen::SyncMessage> message(new qen::SyncMessage());
        message->messageGUID = guid(0x1000 + uint64_t(i));
        message->senderGUID = user;
        message->receiverGUID = i < 10 ? anna : ward;
        // Times fall while the outbox grows, so the last message of a conversation has its lowest
        // time. Picking by time would give 5000 for Anna and 4990 for Ward.
        message->postTime = 5000 - i;
        ASSERT_NE(handler.sendMessage(message.get()), nullptr);
    }
    inbox->loadLatestOutboxMessages(logs, user, device);
    ContactNode* annaRow = inbox->findNode(anna);
    ContactNode* wardRow = inbox->findNode(ward);
    ASSERT_NE(annaRow->m_private->m_latestEvent, nullptr);
    ASSERT_NE(wardRow->m_private->m_latestEvent, nullptr);
    // Anna's last message is number 9, at 4991, and Ward's is number 339, at 4661. A search that
    // stopped after the first window would leave Anna without a message.
    EXPECT_EQ(annaRow->getLastEventTime(), 5000 - 9);
    EXPECT_EQ(wardRow->getLastEventTime(), 5000 - 339);
}

} // namespace inbox_node_test
