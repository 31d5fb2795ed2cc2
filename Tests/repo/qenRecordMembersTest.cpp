// qen::RecordMembers: a member looked up once sets a record's bytes exactly as the packet's setter
// taking the member's name does, and its lenient readers read them as RepositoryProtocol's readers
// by name do, for every member of every record an item's read and write go through, with values
// of each kind and of several lengths; a name the scheme lacks is logged once when it is looked
// for, then sets nothing and reads as a missing member.
#include "repo/qenRecordMembers.h"

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Repo = qen::RepositoryProtocol;
using qen::Packet;
using qen::PacketScheme;
using qen::SmartPointer;
using qen::test::hexOf;
using qen::test::payloadOf;

class RecordMembersTest : public qen::test::SystemTest {};

// Bytes of the given length that differ from member to member, and an element more behind them: a
// buffer is set in whole elements, read up to the next element's end.
std::string bytesFor(const std::string& name, size_t length, size_t elementSize) {
    std::string bytes(length + elementSize + 64, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(name.size() * 31 + i * 7 + 1);
    return bytes;
}

TEST_F(RecordMembersTest, EveryMemberOfTheRecordsIsSetAndReadAsByItsName) {
    PacketScheme* const schemes[] = {Repo::Datum,           Repo::DatumExtImage,  Repo::DatumExtThumb,
                                     Repo::DatumExtMeta_V2, Repo::DatumExtAccess, Repo::DatumExtPolicy_V2,
                                     Repo::DatumExtCube,    Repo::DatumExtDICOM};
    for (PacketScheme* scheme : schemes) {
        for (const auto& [name, member] : scheme->getElements()) {
            SCOPED_TRACE(std::string(scheme->getName()) + "." + name);
            const PacketScheme::Element& looked = qen::RecordMembers::find(scheme, name.c_str());
            EXPECT_EQ(&looked, &member);
            // Each setter with values of each length the member can and cannot hold.
            for (const size_t length :
                 {size_t(0), size_t(1), size_t(member.elementSize), size_t(17), size_t(1000)}) {
                SmartPointer<Packet> byName(new Packet(scheme, -1)), byMember(new Packet(scheme, -1));
                const std::string bytes = bytesFor(name, length, member.elementSize);
                const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
                const int count = member.elementSize ? int(length / member.elementSize) : 0;
                byName->set(name.c_str(), data, count, *member.type);
                qen::RecordMembers::set(*byMember, looked, data, count);
                EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName))) << "set " << length;

                byName->setBuffer(name.c_str(), data, unsigned(length), length % 2 == 0);
                qen::RecordMembers::setBuffer(*byMember, looked, data, unsigned(length), length % 2 == 0);
                EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName))) << "buffer " << length;
                // Read back leniently, whatever the member's type, as by its name.
                EXPECT_EQ(std::string(qen::RecordMembers::text(*byName, looked).c_str()),
                          std::string(Repo::readText(*byName, name.c_str()).c_str()))
                    << "text read " << length;
                EXPECT_EQ(qen::RecordMembers::item(*byName, looked), Repo::readItem(*byName, name.c_str()))
                    << "item read " << length;
                EXPECT_EQ(qen::RecordMembers::guid(*byName, looked), Repo::readGUID(*byName, name.c_str()))
                    << "GUID read " << length;
                EXPECT_EQ(qen::RecordMembers::guids(*byName, looked), Repo::readGUIDs(*byName, name.c_str()))
                    << "GUIDs read " << length;

                // Texts and items go into members of bytes only, as the writers put them: a wider
                // member would read whole elements past their end.
                if (member.elementSize != 1)
                    continue;
                const qen::String text(bytes.substr(0, length % 40).c_str());
                byName->setString(name.c_str(), text);
                qen::RecordMembers::setString(*byMember, looked, text);
                EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName))) << "text " << length;

                qen::Item item;
                item.addString(text.c_str());
                item.addInteger(int64_t(length));
                byName->setItem(name.c_str(), item);
                qen::RecordMembers::setItem(*byMember, looked, item);
                EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName))) << "item " << length;
            }
            for (const int64_t number : {int64_t(0), int64_t(-1), int64_t(300), int64_t(1) << 40}) {
                SmartPointer<Packet> byName(new Packet(scheme, -1)), byMember(new Packet(scheme, -1));
                byName->setInteger(name.c_str(), number);
                qen::RecordMembers::setInteger(*byMember, looked, number);
                byName->setFloat(name.c_str(), double(number) / 3);
                qen::RecordMembers::setFloat(*byMember, looked, double(number) / 3);
                EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName))) << number;
            }
        }
    }
}

TEST_F(RecordMembersTest, AMissingNameIsLoggedOnceThenSetsNothingAndReadsAsMissing) {
    std::string log;
    const PacketScheme::Element* missing = nullptr;
    {
        qen::test::LogCapture capture;
        missing = &qen::RecordMembers::find(Repo::DatumExtThumb, "noSuchMember");
        log = capture.text();
    }
    EXPECT_NE(log.find("RecordMembers: no member noSuchMember in"), std::string::npos) << log;
    EXPECT_FALSE(qen::RecordMembers::found(*missing));

    SmartPointer<Packet> untouched(new Packet(Repo::DatumExtThumb, -1)),
        written(new Packet(Repo::DatumExtThumb, -1));
    const unsigned char bytes[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    qen::Item item;
    item.addString("value");
    {
        qen::test::LogCapture capture;
        qen::RecordMembers::set(*written, *missing, bytes, 3);
        qen::RecordMembers::setBuffer(*written, *missing, bytes, sizeof bytes, true);
        qen::RecordMembers::setInteger(*written, *missing, 7);
        qen::RecordMembers::setFloat(*written, *missing, 0.5);
        qen::RecordMembers::setString(*written, *missing, "text");
        qen::RecordMembers::setItem(*written, *missing, item);
        log = capture.text();
    }
    EXPECT_EQ(log, "");
    EXPECT_EQ(hexOf(payloadOf(*written)), hexOf(payloadOf(*untouched)));
    EXPECT_EQ(std::string(qen::RecordMembers::text(*written, *missing).c_str()), "");
    EXPECT_EQ(qen::RecordMembers::item(*written, *missing).length(), 0u);
    EXPECT_EQ(qen::RecordMembers::guid(*written, *missing), qen::GUID());
    EXPECT_TRUE(qen::RecordMembers::guids(*written, *missing).empty());
    EXPECT_EQ(written->getInteger(*missing), 0);
}

} // namespace
