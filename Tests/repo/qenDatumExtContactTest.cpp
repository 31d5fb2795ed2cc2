// qen::DatumExtContact: the group bit of the user flags, and a record without a name.
#include "repo/qenDatumExtContact.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using qen::DatumExtContact;
using qen::Packet;
using qen::SmartPointer;

TEST(DatumExtContactTest, GroupIsBitZeroOfTheUserFlags) {
    struct Row {
        int32_t flags;
        bool group;
    };
    // Only the lowest bit decides: 3 is binary 11 and counts as a group, 2 is binary 10 and does
    // not. In two's complement -1 has every bit set and -2 lacks just bit 0, so a check for a
    // positive value or for equality with 1 would fail here.
    for (const Row& row :
         {Row{3, true}, Row{2, false}, Row{1, true}, Row{0, false}, Row{-2, false}, Row{-1, true}}) {
        SmartPointer<Packet> sent(new Packet(qen::RepositoryProtocol::DatumExtContact, -1));
        sent->setInteger("userFlags", row.flags);
        // Nothing but the flags was set, so a record must also be created without a GUID or name.
        SmartPointer<DatumExtContact> contact =
            DatumExtContact::createFromPacket(qen::test::asReceived(*sent).get());
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->userFlags, row.flags);
        EXPECT_EQ(contact->isGroup(), row.group) << row.flags;
    }
}

TEST(DatumExtContactTest, RecordWithoutNameGivesAnEmptyNameQuietly) {
    SmartPointer<Packet> sent(new Packet(qen::RepositoryProtocol::DatumExtContact, -1));
    const qen::GUID user = qen::test::guidOf(3, 4);
    sent->set("userGUID", &user, 1, typeid(qen::GUID));
    // Capturing starts once the packet is filled, so the empty log covers only the reading, not
    // the later serialize().
    qen::test::LogCapture log;
    SmartPointer<DatumExtContact> contact =
        DatumExtContact::createFromPacket(qen::test::asReceived(*sent).get());
    EXPECT_EQ(log.text(), "");
    ASSERT_NE(contact, nullptr);
    EXPECT_STREQ(contact->getDynamicClassName(), "DatumExtContact");
    EXPECT_EQ(contact->userName, "");
    // The missing name must not keep the GUID from being read.
    EXPECT_EQ(contact->userGUID, user);
    // Written again, the name is the empty text.
    EXPECT_STREQ(contact->serialize()->getString("userName"), "");
}

} // namespace
