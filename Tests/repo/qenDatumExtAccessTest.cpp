// qen::DatumExtAccess: a record of the first version has no hidden set; GUIDs listed twice are
// held once; the sets are written in GUID order.
#include "repo/qenDatumExtAccess.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::DatumExtAccess;
using qen::GUID;
using qen::Packet;
using qen::SmartPointer;
using qen::test::guidOf;

std::string bytesOfGUIDs(const std::vector<GUID>& guids) {
    std::string bytes;
    for (const GUID& guid : guids)
        bytes.append(reinterpret_cast<const char*>(guid.data()), GUID::Size);
    return bytes;
}

TEST(DatumExtAccessTest, NewExtensionIsEmpty) {
    DatumExtAccess access;
    EXPECT_STREQ(access.getDynamicClassName(), "DatumExtAccess");
    EXPECT_EQ(access.lastAccess, 0);
    EXPECT_TRUE(access.users.empty() && access.favorites.empty() && access.hides.empty() &&
                access.viewed.empty());
}

// The first version by hand: lastAccess, three counts, no hides, the suffix of 20 bytes.
TEST(DatumExtAccessTest, FirstVersionRecordHasNoHiddenSet) {
    const std::string users = bytesOfGUIDs({guidOf(2), guidOf(1)});
    const std::string viewed = bytesOfGUIDs({guidOf(1)});
    std::string fixed(20, '\0');
    fixed[0] = 0x2a;
    fixed.replace(8, 4, qen::test::le32(2));
    fixed.replace(16, 4, qen::test::le32(1));
    // The GUID arrays start on 8-byte boundaries: 4 bytes of padding after the fixed part.
    SmartPointer<Packet> packet = qen::test::received(
        210, Packet::FlagVersionSuffix, fixed + std::string(4, '\0') + users + viewed + qen::test::le32(20));
    SmartPointer<DatumExtAccess> access = DatumExtAccess::createFromPacket(packet.get());
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->lastAccess, 0x2a);
    EXPECT_EQ(access->users, (qen::Set<GUID>{guidOf(1), guidOf(2)}));
    EXPECT_TRUE(access->favorites.empty());
    EXPECT_EQ(access->viewed, (qen::Set<GUID>{guidOf(1)}));
    EXPECT_TRUE(access->hides.empty());
}

TEST(DatumExtAccessTest, GuidsListedTwiceAreHeldOnceAndWrittenInOrder) {
    SmartPointer<Packet> sent(new Packet(qen::RepositoryProtocol::DatumExtAccess, -1));
    const std::vector<GUID> hides = {guidOf(9, 1), guidOf(3), guidOf(9, 1), guidOf(9, 0), guidOf(3)};
    sent->set("hides", hides.data(), int(hides.size()), typeid(GUID));
    SmartPointer<DatumExtAccess> access =
        DatumExtAccess::createFromPacket(qen::test::asReceived(*sent).get());
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->hides.size(), 3u);

    SmartPointer<Packet> packet = access->serialize();
    const qen::ConstByteSpan written = packet->getBuffer("hides");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data), written.length),
              bytesOfGUIDs({guidOf(3), guidOf(9, 0), guidOf(9, 1)}));
}

} // namespace
