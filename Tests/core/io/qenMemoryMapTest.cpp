// qen::MemoryMap: page-aligned windows, writes through a read-write map, refused windows and
// directories, the recorded file size, invalidation, and concurrent windows.
#include "core/io/qenMemoryMap.h"

#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using qen::MemoryMap;

// Writes files with a known pattern and keeps the same bytes in memory, so that tests can compare
// any mapped window with what the file should hold there.
class MemoryMapTest : public qen::test::TemporaryDirectoryTest {
protected:
    // A file whose byte i is i * 31 + i / 256 (mod 256), so windows can be checked anywhere.
    std::string writeNumbered(const char* name, size_t size) {
        std::string content(size, 0);
        // i * 31 alone repeats every 256 bytes, which would hide a window shifted by a whole page.
        // The second term changes each block: byte 0 is 0, while byte 256 is 7937 mod 256 = 1. The
        // pattern as a whole repeats only after 65536 bytes.
        for (size_t i = 0; i < size; ++i)
            content[i] = char(i * 31 + i / 256);
        temp.write(name, content);
        return content;
    }

    // Asked from the system because pages are not 4096 bytes everywhere; the offsets of the next
    // test are built from it.
    const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
};

// The system maps files only from page boundaries, yet map() must return the address of the
// requested byte. The address therefore has the same remainder as the offset: with 4096-byte
// pages, offset 4196 lies 100 bytes into its page. unmap() is given the same offset and length as
// map().
TEST_F(MemoryMapTest, WindowStartsAtItsOffsetInsideAPageAlignedMapping) {
    const std::string content = writeNumbered("file", 3 * pageSize);
    MemoryMap map((temp / "file").c_str(), MemoryMap::ReadOnly);
    ASSERT_TRUE(map.isValid());
    struct Case {
        unsigned long long offset;
        unsigned length;
    };
    // The rows cover a start inside a page, the whole file, a start exactly on a boundary, the
    // last byte, and a window that touches three pages: with 4096-byte pages, 7 + 8192 bytes end
    // at byte 8198, in the third page.
    const Case cases[] = {{pageSize + 100, 10},
                          {0, unsigned(3 * pageSize)},
                          {pageSize, 1},
                          {3 * pageSize - 1, 1},
                          {7, 2 * unsigned(pageSize)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        unsigned char* window = map.map(c.offset, c.length);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(window) % pageSize, c.offset % pageSize);
        EXPECT_EQ(std::memcmp(window, content.data() + c.offset, c.length), 0);
        map.unmap(window, c.offset, c.length);
    }
}

TEST_F(MemoryMapTest, ReadWriteWindowsChangeTheFile) {
    // With 4096-byte pages, the window from 4090 to 4099 crosses a boundary: six bytes fall on the
    // first page and four on the second.
    writeNumbered("file", 5000);
    {
        // Lives in an inner scope, so the window is unmapped and the map destroyed before the file
        // is read back. The size must still be 5000 then, not rounded up to whole pages.
        MemoryMap map((temp / "file").c_str(), MemoryMap::ReadWrite);
        unsigned char* window = map.map(4090, 10);
        ASSERT_NE(window, nullptr);
        std::memcpy(window, "0123456789", 10);
        map.unmap(window, 4090, 10);
    }
    EXPECT_EQ(temp.read("file").substr(4090, 10), "0123456789");
    EXPECT_EQ(temp.read("file").size(), 5000u);
}

TEST_F(MemoryMapTest, RefusesWindowsOutsideTheFile) {
    writeNumbered("file", 5000);
    MemoryMap map((temp / "file").c_str(), MemoryMap::ReadOnly);
    struct Case {
        unsigned long long offset;
        unsigned length;
    };
    // Empty windows are refused wherever they start. The last two rows catch sums that overflow:
    // ~0 + 2 wraps to 1 in 64 bits, and 4096 + 4294967295 wraps to 4095 in 32 bits, both of which
    // would seem to lie inside the 5000 bytes.
    const Case cases[] = {
        {0, 0}, {4999, 2}, {5000, 1}, {0, 5001}, {5001, 0}, {1ull << 40, 1}, {~0ull, 2}, {4096, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        qen::test::LogCapture log;
        EXPECT_EQ(map.map(c.offset, c.length), nullptr);
        EXPECT_EQ(log.text().rfind("[ERROR] memorymap window of ", 0), 0u) << log.text();
    }
    unsigned char* last = map.map(4999, 1); // the very end is still inside
    ASSERT_NE(last, nullptr);
    // 154969 + 19 = 154988, which is 108 after the cast, as in the byte that writeNumbered()
    // stored.
    EXPECT_EQ(*last, static_cast<unsigned char>(4999 * 31 + 4999 / 256));
    map.unmap(last, 4999, 1);
}

// A failed open does not throw. The object stays usable, and map() answers with null. Only the
// start of the log is compared, so further messages from map() are allowed.
TEST_F(MemoryMapTest, MissingFileGivesAnInvalidMap) {
    qen::test::LogCapture log;
    MemoryMap map((temp / "missing").c_str(), MemoryMap::ReadOnly);
    EXPECT_FALSE(map.isValid());
    EXPECT_EQ(map.map(0, 1), nullptr);
    EXPECT_EQ(log.text().rfind("[ERROR] memorymap file could not be opened\n", 0), 0u) << log.text();
}

// On POSIX systems a directory can be opened for reading, so a successful open alone does not show
// that there is a file to map. Such a map must be invalid, report size 0 and log a single line.
TEST_F(MemoryMapTest, ADirectoryIsNoFileToMap) {
    temp.makeDirectory("folder");
    qen::test::LogCapture log;
    MemoryMap map((temp / "folder").c_str(), MemoryMap::ReadOnly);
    EXPECT_FALSE(map.isValid());
    EXPECT_EQ(map.getFileSize(), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[ERROR] memorymap file could not be opened"});
}

TEST_F(MemoryMapTest, RecordsTheFileSize) {
    writeNumbered("file", 1234);
    MemoryMap map((temp / "file").c_str(), MemoryMap::ReadOnly);
    EXPECT_EQ(map.getFileSize(), 1234u);
}

// invalidateAll() only marks the map; the file is cut to zero bytes when the map is destroyed, and
// it is not deleted. The second file, never invalidated, shows that destruction by itself leaves
// the contents alone.
TEST_F(MemoryMapTest, InvalidatedFileIsEmptiedAtDestruction) {
    writeNumbered("kept", 5000);
    writeNumbered("emptied", 5000);
    {
        MemoryMap kept((temp / "kept").c_str(), MemoryMap::ReadWrite);
        MemoryMap emptied((temp / "emptied").c_str(), MemoryMap::ReadWrite);
        emptied.invalidateAll();
        EXPECT_EQ(temp.read("emptied").size(), 5000u); // only at destruction
    }
    EXPECT_EQ(temp.read("kept").size(), 5000u);
    EXPECT_EQ(temp.read("emptied").size(), 0u);
    EXPECT_TRUE(temp.exists("emptied"));
}

TEST_F(MemoryMapTest, InvalidatedReadOnlyMapReportsThatItCannotEmptyTheFile) {
    writeNumbered("file", 100);
    // Must outlive the map, because the error is logged by its destructor at the end of the inner
    // scope.
    qen::test::LogCapture log;
    {
        MemoryMap map((temp / "file").c_str(), MemoryMap::ReadOnly);
        map.invalidateAll();
    }
    EXPECT_EQ(log.text(), "[ERROR] file could not be truncated correctly\n");
    EXPECT_EQ(temp.read("file").size(), 100u);
}

// Four threads share one map without a lock of their own, and each maps, compares and unmaps its
// own windows, which may overlap those of the others.
TEST_F(MemoryMapTest, ThreadsMapWindowsAtOnce) {
    const std::string content = writeNumbered("file", 64 * 1024);
    MemoryMap map((temp / "file").c_str(), MemoryMap::ReadOnly);
    std::vector<std::thread> threads;
    // One counter per thread, so the increments need no lock. The vector must not be resized while
    // the threads run.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // rest is shared by reference and outlives them through the joins below.
        threads.emplace_back([&, t] {
            for (unsigned i = 0; i < 200; ++i) {
                // Every window stays inside the file: the offset is at most 61439 and the length
                // at most 100 + 199 * 13 = 2687, which ends at 64126, below 65536.
                const unsigned long long offset = (i * 977u + unsigned(t) * 131u) % (60 * 1024);
                const unsigned length = 100 + i * 13 % 3000;
                unsigned char* window = map.map(offset, length);
                if (!window || std::memcmp(window, content.data() + offset, length) != 0)
                    ++mismatches[size_t(t)];
                map.unmap(window, offset, length);
            }
        });
    }
    // All threads must have ended before the counters are read; an unjoined std::thread would also
    // terminate the program when destroyed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
