// qen::CachePath and qen::CacheKey: the ":cache:" form of stored paths both ways (other paths kept
// as they are), the refusal of every path from a record that leads out of the cache directory or
// is not named as the tag's cache file (parent elements, other directories, links, other names),
// and a key that is wiped when replaced, cleared or destroyed.
#include "repo/qenCachePath.h"

#include "core/types/qenString.h"
#include "repo/qenCacheKey.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <unistd.h>

namespace {

using qen::CacheKey;
using qen::CachePath;
using qen::String;

TEST(CachePathTest, TheCacheDirectoryBecomesThePlaceholderAndBack) {
    // The directory is matched as plain text with no separator needed, so /var/cachefile becomes
    // :cache:file and still comes back whole. An empty directory leaves the path alone in both
    // directions.
    const struct {
        const char* path;
        const char* directory;
        const char* stored;
    } rows[] = {
        {"/var/cache/cache_audio_0000002a.qen", "/var/cache", ":cache:/cache_audio_0000002a.qen"},
        {"/var/cachefile", "/var/cache", ":cache:file"},
        {"/elsewhere/cache_audio_1.qen", "/var/cache", "/elsewhere/cache_audio_1.qen"},
        {"/var/cache/x", "", "/var/cache/x"},
        {"", "/var/cache", ""},
        {"/var/cache", "/var/cache", ":cache:"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CachePath::toStored(row.path, row.directory), row.stored) << row.path;
        EXPECT_EQ(CachePath::fromStored(row.stored, row.directory), row.directory[0] ? row.path : row.stored)
            << row.stored;
    }
    EXPECT_EQ(CachePath::fromStored(":cache:/a", ""), ":cache:/a") << "nothing to put in";
    EXPECT_EQ(CachePath::fromStored("x:cache:/a", "/c"), "x:cache:/a") << "only a leading placeholder";
    // A stored text that the expansion turns into one beginning with the directory comes back.
    EXPECT_EQ(CachePath::toStored(CachePath::fromStored(":cache:/../x", "/c"), "/c"), ":cache:/../x");
}

class CachePathFilesTest : public qen::test::TemporaryDirectoryTest {
protected:
    void SetUp() override {
        temp.makeDirectory("cache");
        temp.makeDirectory("other");
        cache = temp / "cache";
    }
    std::string cache;
};

TEST_F(CachePathFilesTest, OnlyTheTagsFilesDirectlyInTheCacheDirectoryAreOwn) {
    temp.write("cache/cache_audio_00000001.qen", "frames");
    temp.write("other/cache_audio_00000002.qen", "foreign");
    // A directory under a valid cache file name: the name alone must not be enough.
    temp.makeDirectory("cache/cache_audio_0000000d.qen");
    // Link and target both have valid names, so the refusal has to come from the link itself or
    // from where it leads.
    ASSERT_EQ(symlink((temp / "other/cache_audio_00000002.qen").c_str(),
                      (cache + "/cache_audio_0000000a.qen").c_str()),
              0);
    // Through this link, cache/sub/x lies below cache by its text but in other on disk. It also
    // makes cache/sub/.. mean the parent of other, not cache, so dropping the .. textually would
    // name a different file.
    ASSERT_EQ(symlink((temp / "other").c_str(), (cache + "/sub").c_str()), 0);
    // A link to the cache directory itself is accepted on the way to a file, unlike a link in the
    // place of the file.
    ASSERT_EQ(symlink(cache.c_str(), (temp / "alias").c_str()), 0);
    const struct {
        std::string path;
        bool own;
    } rows[] = {
        {cache + "/cache_audio_00000001.qen", true},
        {cache + "/cache_audio_0000ffff.qen", true}, // not there yet: may be created
        {temp / "alias/cache_audio_00000001.qen", true},
        {cache + "/./cache_audio_00000001.qen", true},
        {cache + "/cache_image_00000001.qen", false},
        {cache + "/cache_audio_.qen", false},
        {cache + "/cache_audio_00000001.txt", false},
        {cache + "/notes.qen", false},
        {temp / "other/cache_audio_00000002.qen", false},
        {cache + "/../other/cache_audio_00000002.qen", false},
        {cache + "/sub/../cache_audio_00000001.qen", false},
        {cache + "\\..\\other\\cache_audio_00000002.qen", false},
        {cache + "/sub/cache_audio_00000002.qen", false},
        {cache + "/cache_audio_0000000a.qen", false}, // a link
        {cache + "/cache_audio_0000000d.qen", false}, // a directory
        {"cache_audio_00000001.qen", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CachePath::isOwnFile(row.path, cache, "audio"), row.own) << row.path;
    // An empty or missing directory owns nothing, and an empty tag is refused although
    // cache__00000001.qen would fit its pattern. A trailing slash on the directory changes
    // nothing.
    EXPECT_FALSE(CachePath::isOwnFile(cache + "/cache_audio_00000001.qen", "", "audio"));
    EXPECT_FALSE(CachePath::isOwnFile(cache + "/cache_audio_00000001.qen", temp / "missing", "audio"));
    EXPECT_FALSE(CachePath::isOwnFile(cache + "/cache__00000001.qen", cache, ""));
    EXPECT_TRUE(CachePath::isOwnFile(cache + "/cache_audio_00000001.qen", cache + "/", "audio"));
}

TEST(CachePathTest, ParentElementsAreFoundWithEitherSeparator) {
    for (const char* path : {"..", "../a", "a/..", "a/../b", "a\\..\\b", "/x/..", "a/..\\b"})
        EXPECT_TRUE(CachePath::hasParentElement(path)) << path;
    // Only an element that is exactly two dots counts; dots inside or at either end of a longer
    // name do not.
    for (const char* path : {"", "a", "...", "a..b", "/a/.../b", "..a/b", "a/b.."})
        EXPECT_FALSE(CachePath::hasParentElement(path)) << path;
}

class CacheKeyTest : public qen::test::SystemTest {};

TEST_F(CacheKeyTest, KeysAreFreshThirtyTwoBytesOrNone) {
    CacheKey first, second;
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(first.span().length, 0u);
    ASSERT_TRUE(first.generate());
    ASSERT_TRUE(second.generate());
    ASSERT_EQ(first.span().length, 32u);
    EXPECT_FALSE(std::equal(first.span().data, first.span().data + 32, second.span().data)) << "fresh bytes";

    // The array has 33 elements so that the over-long span below still lies inside it; those not
    // listed are zero.
    const unsigned char bytes[33] = {1, 2, 3};
    EXPECT_TRUE(second.assign({bytes, 32}));
    EXPECT_TRUE(std::equal(bytes, bytes + 32, second.span().data));
    // A wrong length returns false and also drops the key held before. Zero length, in contrast,
    // returns true: it is the valid way to have no key.
    EXPECT_FALSE(second.assign({bytes, 33}));
    EXPECT_TRUE(second.empty()) << "a key no cipher could use is dropped";
    EXPECT_FALSE(second.assign({bytes, 16}));
    EXPECT_TRUE(second.empty());
    EXPECT_TRUE(second.assign({nullptr, 0}));
    EXPECT_TRUE(second.empty());
}

TEST(CacheKeyWithoutSystemTest, NoKeyWithoutARandomSource) {
    CacheKey key;
    qen::test::LogCapture log;
    EXPECT_FALSE(key.generate());
    EXPECT_TRUE(key.empty());
}

TEST_F(CacheKeyTest, TheBytesAreWipedWhenReplacedClearedOrDestroyed) {
    // The key is built in a local array so that its bytes can still be searched after the
    // destructor has run; alignas makes the array fit for placement new.
    alignas(CacheKey) unsigned char storage[sizeof(CacheKey)];
    // Looks for the first 8 of the key's 32 bytes anywhere in the object, so a leftover of just
    // those counts as found.
    auto holds = [&](const unsigned char* key) {
        return std::search(storage, storage + sizeof storage, key, key + 8) != storage + sizeof storage;
    };
    unsigned char first[32], second[32];
    // first runs from C0 to DF and second from 40 to 5F: no shared values and no zeros, so neither
    // the other key nor zeroed storage can match.
    for (int i = 0; i < 32; ++i) {
        first[i] = static_cast<unsigned char>(0xC0 + i);
        second[i] = static_cast<unsigned char>(0x40 + i);
    }
    CacheKey* key = new (storage) CacheKey();
    key->assign({first, 32});
    // Without this check, a key kept on the heap would pass every later search unseen.
    ASSERT_TRUE(holds(first)) << "the key lives inline";
    key->assign({second, 32});
    EXPECT_FALSE(holds(first));
    key->assign({first, 16});
    EXPECT_FALSE(holds(second)) << "a refused replacement still wipes";
    // The refused assign left the key empty, so it needs bytes again before clear has anything to
    // wipe.
    key->assign({first, 32});
    key->clear();
    EXPECT_FALSE(holds(first));
    key->assign({second, 32});
    key->~CacheKey();
    EXPECT_FALSE(holds(second));
}

} // namespace
