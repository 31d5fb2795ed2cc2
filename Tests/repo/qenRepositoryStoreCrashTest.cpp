// qen::Repository's write of many changed items under a power loss or a killed writer in the middle
// of it: the items are written in one transaction, so the reopened store holds all of them as
// before the write or all of them as after it, never a mix, and every item still loads.
#include "repo/qenRepository.h"

#include "../glue-sqlite/qenSQLiteCrashVFS.h"
#include "core/types/qenItem.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

    // Every row of the file, key and value bytes, in key order.
    using Rows = std::vector<std::pair<std::string, std::string>>;
    static Rows rowsOf(const std::string& path) {
        qen::test::LogCapture quiet;
        SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(path.c_str(), true, nullptr));
        Rows rows;
        Item key;
        for (bool more = store->first(key); more; more = store->next(Item(key), key)) {
            const Item* value = store->get(key);
            rows.emplace_back(std::string(reinterpret_cast<const char*>(key.data()), key.length()),
                              value
                                  ? std::string(reinterpret_cast<const char*>(value->data()), value->length())
                                  : std::string("(missing)"));
        }
        store->close();
        return rows;
    }
    // The rows of a that b does not hold as they are, and the other way round.
    static size_t differing(Rows a, Rows b) {
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        Rows onlyOne;
        std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyOne));
        return onlyOne.size();
    }
    // A copy of the file (and its write-ahead log) under name.
    std::string copyOf(const std::string& from, const std::string& name) {
        const std::string path = temp / name;
        for (const char* suffix : {"", "-wal"}) {
            std::filesystem::remove(path + suffix);
            if (std::filesystem::exists(from + suffix))
                std::filesystem::copy_file(from + suffix, path + suffix);
        }
        return path;
    }

    qen::test::TemporaryDirectory temp;
};

// A writer killed (SIGKILL) at any write of the batch keeps every byte it wrote, as the operating
// system does: only the single transaction around the batch makes the store come back exactly as
// before it (row for row) until the batch's commit is written, and exactly as after from then on.
TEST_F(RepositoryStoreCrashTest, AWriterKilledInTheMiddleOfABatchedWriteLeavesTheStoreExactlyAsBefore) {
    const std::string first = temp / "first.qen";
    {
        qen::test::LogCapture quiet;
        writeAll(first, 1, true);
    }
    const Rows before = rowsOf(first);
    ASSERT_GT(before.size(), Items);
    // The writes of the batch (and its checkpoint at the close), counted on a copy, which then
    // holds the store as after the batch.
    const std::string counting = copyOf(first, "count.qen");
    uint64_t writes = 0;
    {
        qen::test::LogCapture quiet;
        qen::test::SQLiteCrashVFS vfs(1, 0);
        writeAll(counting, 2, false);
        writes = vfs.writes();
    }
    const Rows after = rowsOf(counting);
    ASSERT_GT(differing(after, before), Items);
    ASSERT_GT(writes, 4u);
    // About twenty kills spread over the writes from a random start. The first and the last write
    // are always among them: the log takes the batch's pages many to a write, so its commit can
    // come before the first spread kill, and the checkpoint's many writes all follow it.
    const uint32_t seed = std::random_device{}();
    std::printf("batched-write kill seed %u\n", seed);
    const uint64_t step = std::max<uint64_t>(1, writes / 20);
    std::vector<uint64_t> kills{1};
    for (uint64_t killAt = 1 + seed % step; killAt < writes; killAt += step)
        if (killAt > 1)
            kills.push_back(killAt);
    kills.push_back(writes);
    int asBefore = 0, asAfter = 0;
    for (const uint64_t killAt : kills) {
        SCOPED_TRACE(testing::Message() << "writer killed at write " << killAt << " of " << writes);
        const std::string path = copyOf(first, "killed.qen");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            qen::test::LogCapture quiet;
            qen::test::SQLiteCrashVFS vfs(0, killAt, qen::test::SQLiteCrashVFS::Failure::ProcessKilled);
            writeAll(path, 2, false);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        const Rows found = rowsOf(path);
        if (found == before) {
            EXPECT_EQ(asAfter, 0) << "the store went back to before after the commit";
            ++asBefore;
            continue;
        }
        EXPECT_TRUE(found == after) << "rows of the batch from before and after it: "
                                    << differing(found, before) << " rows differ from before, "
                                    << differing(found, after) << " from after";
        ++asAfter;
    }
    EXPECT_GT(asBefore, 0);
    EXPECT_GT(asAfter, 0);
}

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
