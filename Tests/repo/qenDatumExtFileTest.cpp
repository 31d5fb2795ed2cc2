// qen::DatumExtFile: defaults, the signatures stored and forwarded as a set, the no-file flag
// read as any nonzero value and written as 1.
#include "repo/qenDatumExtFile.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::DatumExtFile;
using qen::Packet;
using qen::SmartPointer;
using qen::String;

SmartPointer<Packet> fileRecord(const std::string& signatures, int64_t noFileNeeded) {
    SmartPointer<Packet> packet(new Packet(qen::RepositoryProtocol::DatumExtFile, -1));
    packet->setBuffer("signatures", reinterpret_cast<const unsigned char*>(signatures.data()),
                      unsigned(signatures.size()), false);
    packet->setInteger("noFileNeeded", noFileNeeded);
    return qen::test::asReceived(*packet);
}

TEST(DatumExtFileTest, NewExtensionHasTheDefaultsAndItsOwner) {
    auto* owner = reinterpret_cast<qen::Datum*>(0x1000);
    SmartPointer<DatumExtFile> file(new DatumExtFile(owner));
    EXPECT_STREQ(file->getDynamicClassName(), "DatumExtFile");
    EXPECT_EQ(file->getOwner(), owner);
    EXPECT_EQ(file->poolGUID, qen::GUID());
    EXPECT_EQ(file->multiFileID, "");
    EXPECT_EQ(file->numberOfFiles + file->dataType + file->filesWereRefreshed, 0);
    EXPECT_EQ(file->totalByteSize, 0);
    EXPECT_FALSE(file->noFileNeeded);
    EXPECT_TRUE(file->signatures.empty());
}

TEST(DatumExtFileTest, SignaturesAreStoredAsASetAndForwarded) {
    // Out of order and one twice; the last entry lacks its NUL and is not an entry.
    const std::string sent("z9#/b\0a1#/a#2\0z9#/b\0#\0nohash\0tail", 33);
    auto* owner = reinterpret_cast<qen::Datum*>(0x2000);
    SmartPointer<DatumExtFile> file = DatumExtFile::createFromPacket(owner, fileRecord(sent, 0).get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getOwner(), owner);
    EXPECT_EQ(std::vector<String>(file->signatures.begin(), file->signatures.end()),
              (std::vector<String>{"#", "a1#/a#2", "nohash", "z9#/b"}));

    SmartPointer<Packet> packet = file->serialize();
    const qen::ConstByteSpan written = packet->getBuffer("signatures");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data), written.length),
              std::string("#\0a1#/a#2\0nohash\0z9#/b\0", 23));
}

TEST(DatumExtFileTest, NoFileNeededIsAnyNonzeroValueAndWrittenAsOne) {
    for (int64_t value : {0, 1, 2, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(value);
        SmartPointer<DatumExtFile> file =
            DatumExtFile::createFromPacket(nullptr, fileRecord("", value).get());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->noFileNeeded, value != 0);
        EXPECT_EQ(file->serialize()->getInteger("noFileNeeded"), value != 0 ? 1 : 0);
    }
}

} // namespace
