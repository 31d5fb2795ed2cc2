// qen::SchemeMember: a member looked up once sets a record's bytes exactly as the packet's setter
// taking the member's name does, for every member of every record an item's write builds, with
// values of each kind and of several lengths; a packet of another scheme and a name the scheme
// lacks go through the setter by name, which reports them as before.
#include "repo/qenSchemeMember.h"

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
using qen::SchemeMember;
using qen::SmartPointer;
using qen::test::hexOf;
using qen::test::payloadOf;

class SchemeMemberTest : public qen::test::SystemTest {};

// Bytes of the given length that differ from member to member, and an element more behind them: a
// buffer is set in whole elements, read up to the next element's end.
std::string bytesFor(const std::string& name, size_t length, size_t elementSize) {
    std::string bytes(length + elementSize + 64, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(name.size() * 31 + i * 7 + 1);
    return bytes;
}

TEST_F(SchemeMemberTest, EveryMemberOfTheWrittenRecordsIsSetAsByItsName) {
    PacketScheme* const schemes[] = {Repo::Datum,           Repo::DatumExtImage,  Repo::DatumExtThumb,
                                     Repo::DatumExtMeta_V2, Repo::DatumExtAccess, Repo::DatumExtPolicy_V2,
                                     Repo::DatumExtCube,    Repo::DatumExtDICOM};
    for (PacketScheme* scheme : schemes) {
        for (const auto& [name, member] : scheme->getElements()) {
            SCOPED_TRACE(std::string(scheme->getName()) + "." + name);
            const SchemeMember looked(scheme, name.c_str());
            // Each setter with values of each length the member can and cannot hold.
            for (const size_t length :
                 {size_t(0), size_t(1), size_t(member.elementSize), size_t(17), size_t(1000)}) {
                SmartPointer<Packet> byName(new Packet(scheme, -1)), byMember(new Packet(scheme, -1));
                const std::string bytes = bytesFor(name, length, member.elementSize);
                const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
                const int count = member.elementSize ? int(length / member.elementSize) : 0;
                byName->set(name.c_str(), data, count, *member.type);
                looked.set(*byMember, data, count, *member.type);
                EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName))) << "set " << length;

                byName->setBuffer(name.c_str(), data, unsigned(length), length % 2 == 0);
                looked.setBuffer(*byMember, data, unsigned(length), length % 2 == 0);
                EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName))) << "buffer " << length;

                // Texts and items go into members of bytes only, as the writers put them: a wider
                // member would read whole elements past their end.
                if (member.elementSize != 1)
                    continue;
                const qen::String text(bytes.substr(0, length % 40).c_str());
                byName->setString(name.c_str(), text);
                looked.setString(*byMember, text);
                EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName))) << "text " << length;

                qen::Item item;
                item.addString(text.c_str());
                item.addInteger(int64_t(length));
                byName->setItem(name.c_str(), item);
                looked.setItem(*byMember, item);
                EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName))) << "item " << length;
            }
            for (const int64_t number : {int64_t(0), int64_t(-1), int64_t(300), int64_t(1) << 40}) {
                SmartPointer<Packet> byName(new Packet(scheme, -1)), byMember(new Packet(scheme, -1));
                byName->setInteger(name.c_str(), number);
                looked.setInteger(*byMember, number);
                byName->setFloat(name.c_str(), double(number) / 3);
                looked.setFloat(*byMember, double(number) / 3);
                EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName))) << number;
            }
        }
    }
}

TEST_F(SchemeMemberTest, AnotherSchemeOrAMissingNameGoesThroughTheNamedSetter) {
    // A member of the image record used on a thumbnail packet: set there by its name, as the
    // thumbnail's own member of that name, or refused with the setter's report.
    const SchemeMember width(Repo::DatumExtThumb, "width");
    SmartPointer<Packet> byName(new Packet(Repo::DatumExtThumb, -1)),
        byMember(new Packet(Repo::DatumExtThumb, -1));
    byName->setInteger("width", 64);
    width.setInteger(*byMember, 64);
    EXPECT_EQ(hexOf(payloadOf(*byMember)), hexOf(payloadOf(*byName)));

    const SchemeMember external(Repo::DatumExtImage, "externalFormat");
    SmartPointer<Packet> thumbByName(new Packet(Repo::DatumExtThumb, -1)),
        thumbByMember(new Packet(Repo::DatumExtThumb, -1));
    std::string expectedLog, log;
    {
        qen::test::LogCapture capture;
        thumbByName->setInteger("externalFormat", 7);
        expectedLog = capture.text();
    }
    {
        qen::test::LogCapture capture;
        external.setInteger(*thumbByMember, 7);
        log = capture.text();
    }
    EXPECT_EQ(hexOf(payloadOf(*thumbByMember)), hexOf(payloadOf(*thumbByName)));
    EXPECT_FALSE(expectedLog.empty());
    EXPECT_EQ(log, expectedLog);

    const SchemeMember missing(Repo::DatumExtThumb, "noSuchMember");
    {
        qen::test::LogCapture capture;
        thumbByName->setBuffer("noSuchMember", nullptr, 0, false);
        expectedLog = capture.text();
    }
    {
        qen::test::LogCapture capture;
        missing.setBuffer(*thumbByMember, nullptr, 0, false);
        log = capture.text();
    }
    EXPECT_FALSE(expectedLog.empty());
    EXPECT_EQ(log, expectedLog);
    EXPECT_EQ(hexOf(payloadOf(*thumbByMember)), hexOf(payloadOf(*thumbByName)));
}

} // namespace
