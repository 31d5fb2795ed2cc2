// qen::Buffer: growth and its reserve policy, front erasure, comparison, moves, and loading
// whole files, including the refusal of non-regular and oversized files.
#include "core/types/qenBuffer.h"
#include "core/io/qenResourceLocator.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_view_literals;
using qen::Buffer;
using testing::HasSubstr;
using testing::IsEmpty;

// Builds the test input through resize() on a fresh buffer, which allocates exactly the requested
// length. Tests below rely on this when they expect a capacity of 6 for "abcdef" or 8 for
// "abcdefgh".
Buffer bufferOf(std::string_view bytes) {
    Buffer buffer;
    buffer.resize(uint32_t(bytes.size()));
    // An empty buffer has a null data(), and memcpy must not be given a null pointer even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

// Passes the length explicitly, so zero bytes inside the content survive the conversion and take
// part in comparisons.
std::string contentOf(const Buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length());
}

// --- Resizing ---

TEST(BufferTest, StartsEmptyWithoutABlock) {
    const Buffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.capacity(), 0u);
}

TEST(BufferTest, ResizeToTheSameLengthKeepsTheBlock) {
    Buffer buffer = bufferOf("abcdef");
    // The block's address is remembered so that a reallocation shows even when length and content
    // come out right.
    const unsigned char* block = buffer.data();
    buffer.resize(6);
    buffer.resizeExtraReserve(6);
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(buffer.capacity(), 6u);
    EXPECT_EQ(contentOf(buffer), "abcdef");
}

TEST(BufferTest, ShrinkingAndRegrowingKeepsTheCapacityAndTheBytesBelowTheSmallerLength) {
    Buffer buffer = bufferOf("abcdefgh");
    const unsigned char* block = buffer.data();
    buffer.resize(3);
    EXPECT_EQ(buffer.capacity(), 8u);
    buffer.resize(8);
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(buffer.capacity(), 8u);
    // Only the first three bytes are compared: the bytes from 3 to 7 were given up by the shrink,
    // and the test expects no particular value for them.
    EXPECT_EQ(contentOf(buffer).substr(0, 3), "abc");
}

TEST(BufferTest, GrowthPastTheCapacityAllocatesExactlyTheLengthAndKeepsTheBytesInUse) {
    Buffer buffer = bufferOf("abcdefgh");
    // Shrinks first, so that only three bytes are in use when the block grows. The capacity must
    // then be 20, with no reserve added, unlike resizeExtraReserve().
    buffer.resize(3);
    buffer.resize(20);
    EXPECT_EQ(buffer.capacity(), 20u);
    EXPECT_EQ(buffer.length(), 20u);
    EXPECT_EQ(contentOf(buffer).substr(0, 3), "abc");
}

TEST(BufferTest, ExtraReserveAddsAnEighthAndRoundsAbove4096ToWholePages) {
    // The capacity is the length plus length / 8, rounded up to a multiple of 4096 once that sum
    // exceeds 4096. For 3641 the sum is 3641 + 455 = 4096 and stays; for 3642 it is 4097 and
    // becomes 8192. Below 8 the eighth is zero, so 7 stays 7.
    const struct {
        uint32_t length;
        uint32_t capacity;
    } rows[] = {
        {1, 1},       {7, 7},       {8, 9},       {100, 112},    {3641, 4096},
        {3642, 8192}, {4000, 8192}, {4096, 8192}, {8192, 12288},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        EXPECT_EQ(Buffer::extraReserveCapacity(row.length), row.capacity);
        Buffer buffer;
        buffer.resizeExtraReserve(row.length);
        EXPECT_EQ(buffer.length(), row.length);
        EXPECT_EQ(buffer.capacity(), row.capacity);
    }
}

TEST(BufferTest, ExtraReserveNearFourGibibytesNeverFallsBelowTheLength) {
    // Worked in 32 bits, these sums could wrap to a capacity smaller than the length, so the
    // result is held at UINT32_MAX instead. In the first row 0xE0000000 + 0x1C000000 is
    // 0xFC000000, already a whole page. In the second the sum is 0xFFFFF600, and rounding it up
    // would reach 2^32.
    const struct {
        uint32_t length;
        uint32_t capacity;
    } rows[] = {
        {0xE0000000u, 0xFC000000u}, // the eighth still fits: rounded as usual
        {0xE38E3000u, UINT32_MAX},  // the eighth fits, but the rounding passes 2^32
        {0xF0000000u, UINT32_MAX},  // the eighth alone passes 2^32
        {UINT32_MAX, UINT32_MAX},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        // Only the calculation is checked at these lengths; resizing a buffer would request
        // gigabytes of memory.
        EXPECT_EQ(Buffer::extraReserveCapacity(row.length), row.capacity);
    }
}

TEST(BufferTest, ExtraReserveGrowthWithinTheCapacityKeepsTheBlockAndTheBytes) {
    Buffer buffer;
    buffer.resizeExtraReserve(100);
    std::memset(buffer.data(), 'x', 100);
    const unsigned char* block = buffer.data();
    // 100 bytes reserved 100 + 12 = 112, so growing to 112 uses up the reserve without an
    // allocation. One byte more reallocates with 113 + 14 = 127.
    buffer.resizeExtraReserve(112);
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(buffer.capacity(), 112u);
    buffer.resizeExtraReserve(113);
    EXPECT_EQ(buffer.capacity(), 127u);
    // The first 100 bytes must have been copied to the new block; the rest were never written by
    // the test.
    EXPECT_EQ(contentOf(buffer).substr(0, 100), std::string(100, 'x'));
}

// --- Erasing from the front ---

TEST(BufferTest, EraseFrontMovesTheRestDownOrEmptiesAndKeepsTheBlock) {
    // Counts at and past the length of 5 both empty the buffer. With 6 or UINT32_MAX an unchecked
    // length - count would wrap around to a huge remainder.
    const struct {
        uint32_t count;
        const char* remaining;
    } rows[] = {{0, "abcde"}, {1, "bcde"}, {4, "e"}, {5, ""}, {6, ""}, {UINT32_MAX, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        Buffer buffer = bufferOf("abcde");
        const unsigned char* block = buffer.data();
        buffer.eraseFront(row.count);
        EXPECT_EQ(contentOf(buffer), row.remaining);
        // Erasing moves bytes within the block, so address and capacity stay as they were, even
        // when nothing remains.
        EXPECT_EQ(buffer.data(), block);
        EXPECT_EQ(buffer.capacity(), 5u);
    }
}

TEST(BufferTest, EraseFrontOfAnEmptyBufferDoesNothing) {
    Buffer buffer;
    // There is no block at all here, so the call must cope with a null data() as well as with a
    // count above the length.
    buffer.eraseFront(3);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.data(), nullptr);
}

// --- Comparison ---

TEST(BufferTest, ComparesUnsignedBytesThenLengths) {
    // The first differing byte decides before the length does, so "b" sorts after "abc". The rows
    // with \x80 and \xff would change sign if bytes were compared as signed char. The last row
    // differs only behind a zero byte; its sv suffix keeps the literal from being cut there.
    const struct {
        std::string_view first;
        std::string_view second;
        int sign;
    } rows[] = {
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"ab", "ab", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"b", "abc", 1},
        {"abc", "b", -1},
        {"\x80", "\x7f", 1},
        {"\x7f", "\xff", -1},
        {"a\0b"sv, "a\0c"sv, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.first) + " <=> " + testing::PrintToString(row.second));
        const int result = Buffer::compare(bufferOf(row.first), bufferOf(row.second));
        // Reduces the result to -1, 0 or 1, since only its sign matters for these rows.
        EXPECT_EQ((result > 0) - (result < 0), row.sign);
    }
}

// When one buffer is a prefix of the other, the result is first length minus second: 5 - 2 = 3 and
// 0 - 4 = -4.
TEST(BufferTest, CompareOfEqualBytesGivesTheDifferenceOfTheLengths) {
    EXPECT_EQ(Buffer::compare(bufferOf("abcde"), bufferOf("ab")), 3);
    EXPECT_EQ(Buffer::compare(bufferOf(""), bufferOf("abcd")), -4);
}

// --- Moves ---

TEST(BufferTest, MoveTakesTheBlockAndLeavesTheSourceEmpty) {
    Buffer source = bufferOf("abc");
    const unsigned char* block = source.data();
    Buffer moved(std::move(source));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(contentOf(moved), "abc");
    // Reading a moved-from buffer is intended: Buffer promises the state of a fresh one, with null
    // data, zero length and zero capacity.
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.length(), 0u);
    EXPECT_EQ(source.capacity(), 0u);

    // Move assignment differs from construction in that the target already has content. It must
    // end up with the block of the source, not with a copy in its own.
    Buffer target = bufferOf("old content");
    target = std::move(moved);
    EXPECT_EQ(target.data(), block);
    EXPECT_EQ(contentOf(target), "abc");
    EXPECT_EQ(moved.data(), nullptr);
    EXPECT_EQ(moved.capacity(), 0u);
}

// --- Loading files ---

class BufferFileTest : public ::testing::Test {
protected:
    // Gives each test its own directory, so that files of one test or of a parallel run cannot be
    // seen by another.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qenBufferTest.XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs writable storage, and pattern
        // holds the real name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_directory = pattern;
    }
    void TearDown() override {
        // The overload with an error code does not throw on file system errors, so a failed
        // cleanup does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }

    std::string path(const char* name) const { return (m_directory / name).string(); }

    std::string writeFile(const char* name, std::string_view content) const {
        const std::string filePath = path(name);
        const int fd = ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Expectations rather than assertions, because a fatal assertion returns without a value
        // and cannot be used in a function that returns a string.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
        ::close(fd);
        return filePath;
    }

    // Loads into a buffer that holds "previous" and returns the result and the printed lines.
    bool load(Buffer& buffer, const char* filePath, bool quiet, std::string& output) const {
        // The known eight bytes let a test tell a buffer left alone from one that was cleared or
        // partly overwritten.
        buffer = bufferOf("previous");
        // The log lines go to standard output. The capture must be ended by GetCapturedStdout()
        // before another begins, so nothing between the two calls may return early.
        testing::internal::CaptureStdout();
        const bool loaded = buffer.loadFromFile(filePath, quiet);
        output = testing::internal::GetCapturedStdout();
        return loaded;
    }

    std::filesystem::path m_directory;
};

TEST_F(BufferFileTest, LoadsTheWholeFileInPlaceOfTheContent) {
    // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats. The file thus
    // contains zero bytes and line ends, which a text-minded read would damage.
    std::string content;
    for (int i = 0; i < 100000; ++i)
        content += char(i * 7);
    const std::string filePath = writeFile("data.bin", content);
    Buffer buffer;
    std::string output;
    // Asserted, since comparing 100000 bytes after a failed load would only add noise to the
    // failure.
    ASSERT_TRUE(load(buffer, filePath.c_str(), false, output));
    EXPECT_EQ(buffer.length(), content.size());
    EXPECT_EQ(contentOf(buffer), content);
    EXPECT_THAT(output, IsEmpty());
}

TEST_F(BufferFileTest, LoadingAShorterFileDropsTheOldContent) {
    const std::string filePath = writeFile("short.bin", "xy");
    Buffer buffer;
    std::string output;
    ASSERT_TRUE(load(buffer, filePath.c_str(), false, output));
    // Without the new length being set, the old content would show through as "xyevious".
    EXPECT_EQ(contentOf(buffer), "xy");
}

TEST_F(BufferFileTest, LoadsAnEmptyFileAsAnEmptyBuffer) {
    const std::string filePath = writeFile("empty.bin", "");
    Buffer buffer;
    std::string output;
    // An empty file is a success with length 0, not a failure, and it replaces the previous
    // content too.
    ASSERT_TRUE(load(buffer, filePath.c_str(), false, output));
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_THAT(output, IsEmpty());
}

TEST_F(BufferFileTest, AFileThatCannotBeOpenedLeavesTheBufferAndIsLoggedUnlessQuiet) {
    const std::string missing = path("missing.bin");
    // An empty line stands for no output at all. An empty path and a null path count as files that
    // cannot be opened, and the null one is logged as (null).
    const struct {
        const char* path;
        bool quiet;
        std::string line;
    } rows[] = {
        {missing.c_str(), false, "[ERROR] cant open file '" + missing + "'\n"},
        {missing.c_str(), true, ""},
        {"", false, "[ERROR] cant open file ''\n"},
        {"", true, ""},
        {nullptr, false, "[ERROR] cant open file '(null)'\n"},
        {nullptr, true, ""},
    };
    for (const auto& row : rows) {
        // A std::string must not be built from a null pointer, so the trace substitutes a text for
        // it.
        SCOPED_TRACE(std::string(row.path ? row.path : "(null)") + (row.quiet ? " quiet" : ""));
        Buffer buffer;
        std::string output;
        EXPECT_FALSE(load(buffer, row.path, row.quiet, output));
        EXPECT_EQ(contentOf(buffer), "previous");
        if (row.line.empty()) {
            EXPECT_THAT(output, IsEmpty());
        } else {
            // Compares only the end of the output, which leaves room for anything printed before
            // the line.
            EXPECT_THAT(output, testing::EndsWith(row.line));
        }
    }
}

TEST_F(BufferFileTest, RefusesDirectoriesFifosAndDevicesEvenWhenQuiet) {
    const std::string directory = path("folder");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); // no writer: a blocking open would never return
    // The three kinds can be opened or looked at, but have no usable size. /dev/null in particular
    // reads as empty and could be mistaken for an empty file.
    for (const std::string& special : {directory, fifo, std::string("/dev/null")}) {
        // quiet silences only the failure to open. A path that exists but is refused is logged in
        // both modes.
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(special + (quiet ? " quiet" : ""));
            Buffer buffer;
            std::string output;
            EXPECT_FALSE(load(buffer, special.c_str(), quiet, output));
            EXPECT_EQ(contentOf(buffer), "previous");
            EXPECT_THAT(output, HasSubstr("[ERROR] cant read file '" + special + "'"));
        }
    }
}

TEST_F(BufferFileTest, RefusesFilesOfFourGibibytesOrMore) {
    // Sparse files: their size is real, their blocks are not. 2^32 + 5 would load as 5 bytes
    // if the size were cut to 32 bits.
    for (const uint64_t size : {uint64_t(1) << 32, (uint64_t(1) << 32) + 5}) {
        SCOPED_TRACE(size);
        const std::string filePath = path("huge.bin");
        const int fd = ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // The result is kept until the descriptor is closed, so that skipping the test does not
        // leak it.
        const bool sized = ::ftruncate(fd, off_t(size)) == 0;
        ::close(fd);
        if (!sized)
            GTEST_SKIP() << "the temporary directory holds no sparse file of " << size << " bytes";
        Buffer buffer;
        std::string output;
        // Loaded quietly, yet the refusal must still be logged, with the full 64-bit size in the
        // message.
        EXPECT_FALSE(load(buffer, filePath.c_str(), true, output));
        EXPECT_EQ(contentOf(buffer), "previous");
        EXPECT_THAT(output, HasSubstr("[ERROR] cant read file '" + filePath + "' of " + std::to_string(size) +
                                      " bytes"));
    }
}

TEST_F(BufferFileTest, AFileShorterThanItsSizeLeavesTheBufferUnchanged) {
    // Kernel attribute files claim a page but hold a few bytes: the read ends early, as it does
    // for a file cut short while being read.
    const char* candidates[] = {"/sys/kernel/uevent_seqnum", "/sys/kernel/profiling",
                                "/sys/kernel/mm/transparent_hugepage/enabled"};
    const char* shortFile = nullptr;
    struct stat status;
    for (const char* candidate : candidates) {
        // Takes the first candidate that is a regular file, claims exactly 4096 bytes and is
        // readable. The size must match because the expected message names it.
        if (::stat(candidate, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 4096 &&
            ::access(candidate, R_OK) == 0) {
            shortFile = candidate;
            break;
        }
    }
    if (!shortFile)
        GTEST_SKIP() << "no kernel attribute file to read";
    Buffer buffer;
    std::string output;
    EXPECT_FALSE(load(buffer, shortFile, true, output));
    // The failure shows only after reading has begun, so the old content must not be touched
    // before the whole file has arrived. The capacity of 8 confirms that the buffer was not grown
    // to 4096 on the way.
    EXPECT_EQ(contentOf(buffer), "previous");
    EXPECT_EQ(buffer.capacity(), 8u);
    EXPECT_THAT(output, HasSubstr(std::string("[ERROR] cant read file '") + shortFile + "' of 4096 bytes\n"));
}

} // namespace

namespace {

// Resources are found through the system's locator.
class BufferResourceTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        // The base class must run first, because the next line uses the locator of the system it
        // sets up.
        SystemTest::SetUp();
        ASSERT_TRUE(system().resourceLocator->addResourceDirectory(m_temp.path().c_str(), 0));
    }
    // A member, so the directory exists before SetUp() registers its path and is still there
    // during TearDown().
    qen::test::TemporaryDirectory m_temp;
};

TEST_F(BufferResourceTest, LoadsTheFileTheLocatorFinds) {
    m_temp.write("greeting.txt", "hello");
    qen::Buffer buffer;
    // Only the bare name is passed; the directory comes from the locator registered in SetUp().
    ASSERT_TRUE(buffer.loadFromResource("greeting.txt", false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length()), "hello");
}

TEST_F(BufferResourceTest, UnknownResourceIsLoggedUnlessQuiet) {
    qen::Buffer buffer;
    {
        // The inner scope ends this capture before the next one starts, so the second log holds
        // only what the quiet calls print.
        qen::test::LogCapture log;
        EXPECT_FALSE(buffer.loadFromResource("absent.txt", false));
        EXPECT_EQ(log.text(), "[ERROR] cant resolve path for resource 'absent.txt'\n");
    }
    qen::test::LogCapture log;
    EXPECT_FALSE(buffer.loadFromResource("absent.txt", true));
    // A null name is treated as a resource that is not found, and quiet suppresses its message as
    // well.
    EXPECT_FALSE(buffer.loadFromResource(nullptr, true));
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(buffer.length(), 0u);
}

TEST_F(BufferResourceTest, RefusesAResourceLargerThanTheResourceBound) {
    const std::string large = m_temp / "large.bin";
    const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // One byte past the bound, the smallest size that must be refused. The conversion comes before
    // the addition, so the sum is formed in off_t.
    const bool sized = ::ftruncate(fd, off_t(qen::Buffer::MaxResourceLength) + 1) == 0;
    ::close(fd);
    if (!sized)
        GTEST_SKIP() << "the temporary directory holds no sparse file";
    qen::Buffer buffer;
    qen::test::LogCapture log;
    // As with plain files, quiet does not hide a refusal for size. The message names both the
    // actual size and the bound.
    EXPECT_FALSE(buffer.loadFromResource("large.bin", true));
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(log.text(), "[ERROR] cant read file '" + large + "' of " +
                              std::to_string(uint64_t(qen::Buffer::MaxResourceLength) + 1) +
                              " bytes: more than " + std::to_string(qen::Buffer::MaxResourceLength) + "\n");
}

// A plain TEST without the SystemTest fixture, so this test sets up no system and no locator. The
// lookup must then fail like an unknown name, with the same message, instead of reaching through
// an absent system.
TEST(BufferResourceWithoutSystemTest, FindsNothing) {
    qen::Buffer buffer;
    qen::test::LogCapture log;
    EXPECT_FALSE(buffer.loadFromResource("any.txt", false));
    EXPECT_EQ(log.text(), "[ERROR] cant resolve path for resource 'any.txt'\n");
}

} // namespace
