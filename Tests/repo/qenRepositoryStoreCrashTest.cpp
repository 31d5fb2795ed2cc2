// qen::Repository's write of many changed items under a power loss in the middle of it: the items
// are written in one transaction, so the reopened store holds all of them as before the write or
// all of them as after it, never a mix, and every item still loads.
#include "repo/qenRepository.h"

#include "../glue-sqlite/qenSQLiteCrashVFS.h"
#include "core/types/qenItem.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

namespace {

using qen::Datum;
using qen::GUID;
using qen::Item;
using qen::Repository;
using qen::SmartPointer;
using qen::test::guidOf;

constexpr uint64_t Items = 24;

class RepositoryStoreCrashTest : public qen::test::FrameClockTest {
protected:
    static Item rootOf(qen::Store* store) {
        Item root(store);
        root.addString("repository");
        return root;
    }
    // Opens the repository on the file and writes every item at version, marking each changed.
    static void writeAll(const std::string& path, int32_t version, bool create) {
        SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(path.c_str(), true, nullptr));
        SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
        repository->storeItem = rootOf(store.get());
        repository->loadFromStore();
        for (uint64_t n = 1; n <= Items; ++n) {
            Datum* datum =
                create ? repository->acquireDatum(guidOf(0xC7, n)) : repository->getDatum(guidOf(0xC7, n));
            if (!datum)
                continue;
            datum->version = version;
            if (create) {
                datum->ext->meta = new qen::DatumExtMeta;
                datum->ext->thumb = qen::test::thumbExtension(32, int(n));
            }
            datum->ext->meta->importTime = version * 1000 + int64_t(n);
            datum->markForUpdateInStore();
        }
        repository->slotSyncUnsaved();
        store->close();
    }
    // The version of every item that loads from the file.
    static std::map<GUID, int32_t> versions(const std::string& path) {
        SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(path.c_str(), true, nullptr));
        SmartPointer<Repository> repository(new Repository(Repository::Usage::Main));
        repository->storeItem = rootOf(store.get());
        repository->loadFromStore();
        std::map<GUID, int32_t> found;
        for (const SmartPointer<Datum>& datum : repository->datums) {
            found[datum->datumGUID] = datum->version;
            // The item's other rows belong to the same write.
            EXPECT_EQ(datum->ext->meta ? datum->ext->meta->importTime : -1,
                      datum->version * 1000 + int64_t(datum->datumGUID.getWord(0)));
        }
        return found;
    }

    qen::test::TemporaryDirectory temp;
};

TEST_F(RepositoryStoreCrashTest, APowerLossInTheMiddleOfABatchedWriteLeavesTheStoreAsBefore) {
    const std::string first = temp / "first.qen";
    {
        qen::test::LogCapture quiet;
        writeAll(first, 1, true);
    }
    ASSERT_EQ(versions(first).size(), Items);
    auto copyOf = [&](const std::string& name) {
        const std::string path = temp / name;
        for (const char* suffix : {"", "-wal"}) {
            if (std::filesystem::exists(first + suffix))
                std::filesystem::copy_file(first + suffix, path + suffix,
                                           std::filesystem::copy_options::overwrite_existing);
        }
        return path;
    };
    // The writes of the batch (and its checkpoint at the close), counted on a copy.
    uint64_t writes = 0;
    {
        qen::test::LogCapture quiet;
        const std::string counting = copyOf("count.qen");
        qen::test::SQLiteCrashVFS vfs(1, 0);
        writeAll(counting, 2, false);
        writes = vfs.writes();
    }
    ASSERT_GT(writes, 4u);
    const uint32_t seed = std::random_device{}();
    std::printf("batched-write power-loss seed %u\n", seed);
    std::mt19937 random(seed);
    int before = 0, after = 0;
    for (uint64_t crashAt = 1; crashAt <= writes; crashAt += 1 + random() % 3) {
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << ", power lost at write " << crashAt << " of " << writes);
        const std::string path = copyOf("crash" + std::to_string(crashAt) + ".qen");
        {
            qen::test::LogCapture quiet;
            qen::test::SQLiteCrashVFS vfs(seed + uint32_t(crashAt), crashAt);
            writeAll(path, 2, false);
            ASSERT_TRUE(vfs.hasCrashed());
        }
        std::map<GUID, int32_t> found;
        {
            qen::test::LogCapture quiet;
            found = versions(path);
        }
        ASSERT_EQ(found.size(), Items);
        const int32_t version = found.begin()->second;
        for (const auto& [guid, itemVersion] : found)
            EXPECT_EQ(itemVersion, version) << "items of one write from before and after it";
        (version == 1 ? before : after) += 1;
    }
    // Lost at the first write, nothing of the batch can be there.
    EXPECT_GT(before, 0);
}

} // namespace
