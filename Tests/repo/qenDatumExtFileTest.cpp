// qen::DatumExtFile: defaults, the signatures stored and forwarded as a set, the no-file flag
// read as any nonzero value and written as 1, and deleting the local files the signatures name:
// only regular files directly in the owning repository's cache directory go, everything else
// named by the server survives with a warning.
#include "repo/qenDatumExtFile.h"
#include "core/types/qenPacket.h"
#include "repo/qenDatum.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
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

// How often the needle occurs in the text.
size_t countOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

class DatumExtFileDeleteTest : public qen::test::TemporaryDirectoryTest {
protected:
    void SetUp() override {
        temp.makeDirectory("cache");
        temp.makeDirectory("cache/sub");
        temp.makeDirectory("outside");
        for (const char* name :
             {"cache/a.qen", "cache/b#c.qen", "cache/keep.qen", "cache/sub/d.qen", "outside/e.qen"})
            temp.write(name, "data");
        repository->cacheDirectory = temp / "cache";
        repository->addDatum(datum.get());
    }

    // A file extension of the item with these signatures.
    SmartPointer<DatumExtFile> fileWith(const std::vector<std::string>& signatures) {
        SmartPointer<DatumExtFile> file(new DatumExtFile(datum.get()));
        for (const std::string& signature : signatures)
            file->signatures.insert(signature);
        return file;
    }

    SmartPointer<qen::Repository> repository{new qen::Repository(qen::Repository::Usage::Main)};
    SmartPointer<qen::Datum> datum{new qen::Datum()};
};

TEST_F(DatumExtFileDeleteTest, DeletesOnlyRegularFilesDirectlyInTheCacheDirectory) {
    ASSERT_EQ(symlink((temp / "outside/e.qen").c_str(), (temp / "cache/link.qen").c_str()), 0);
    ASSERT_EQ(symlink((temp / "outside").c_str(), (temp / "cache/away").c_str()), 0);
    const std::vector<std::string> refused = {
        "s1#" + temp / "outside/e.qen",             // another directory
        "s2#" + temp / "cache/../outside/e.qen",    // out through ".."
        "s3#" + temp / "cache/sub/../keep.qen",     // ".." even when it leads back
        "s4#" + temp / "cache\\..\\outside\\e.qen", // the same with backslashes
        "s5#" + temp / "cache/link.qen",            // a link to a file outside
        "s6#" + temp / "cache/away/e.qen",          // through a linked directory
        "s7#" + temp / "cache/sub/d.qen",           // a subdirectory
        "s8#" + temp / "cache/sub",                 // a directory
        "s9#" + temp / "cache/",                    // the cache directory itself
        "sA#cache/a.qen",                           // relative
        "sB#a.qen",                                 // a bare name
        "no hash at all",                           // no path
        "sC#",                                      // an empty path
        "sF#" + temp / "cache/gone.qen",            // no file at all
    };
    std::vector<std::string> signatures = refused;
    signatures.push_back("sD#" + temp / "cache/a.qen");
    // Everything after the first "#" is the path, a second "#" included.
    signatures.push_back("sE#" + temp / "cache/b#c.qen");
    SmartPointer<DatumExtFile> file = fileWith(signatures);
    {
        qen::test::WorkingDirectory here(temp.path());
        qen::test::LogCapture log;
        file->deleteFiles();
        EXPECT_EQ(countOf(log.text(), "[WARNING] refusing to delete file outside cache directory"),
                  refused.size());
        EXPECT_EQ(log.text().find("could not be deleted"), std::string::npos);
    }
    EXPECT_FALSE(temp.exists("cache/a.qen"));
    EXPECT_FALSE(temp.exists("cache/b#c.qen"));
    for (const char* name :
         {"outside/e.qen", "cache/keep.qen", "cache/sub/d.qen", "cache/sub", "cache", "outside"})
        EXPECT_TRUE(temp.exists(name)) << name;
    EXPECT_TRUE(std::filesystem::is_symlink(temp / "cache/link.qen"));
    EXPECT_EQ(file->signatures.size(), signatures.size());
}

TEST_F(DatumExtFileDeleteTest, CacheDirectoryNamedThroughALinkStillMatches) {
    ASSERT_EQ(symlink((temp / "cache").c_str(), (temp / "cachelink").c_str()), 0);
    repository->cacheDirectory = temp / "cachelink/";
    fileWith({"s#" + temp / "cache/a.qen", "t#" + temp / "cachelink/b#c.qen"})->deleteFiles();
    EXPECT_FALSE(temp.exists("cache/a.qen"));
    EXPECT_FALSE(temp.exists("cache/b#c.qen"));
}

TEST_F(DatumExtFileDeleteTest, WithoutRepositoryOrCacheDirectoryNothingIsDeleted) {
    const std::vector<std::string> signatures = {"s#" + temp / "cache/a.qen", "t#" + temp / "outside/e.qen"};
    qen::test::LogCapture log;
    // An item in no repository.
    SmartPointer<qen::Datum> loose(new qen::Datum());
    SmartPointer<DatumExtFile> file(new DatumExtFile(loose.get()));
    file->signatures.insert(signatures.begin(), signatures.end());
    file->deleteFiles();
    // No item at all.
    DatumExtFile(nullptr).deleteFiles();
    // A repository without a cache directory, and one whose directory does not exist.
    repository->cacheDirectory.clear();
    fileWith(signatures)->deleteFiles();
    repository->cacheDirectory = temp / "missing";
    fileWith({"s#" + temp / "missing/a.qen"})->deleteFiles();
    EXPECT_TRUE(temp.exists("cache/a.qen"));
    EXPECT_TRUE(temp.exists("outside/e.qen"));
    EXPECT_EQ(log.text().find("could not be deleted"), std::string::npos);
}

} // namespace
