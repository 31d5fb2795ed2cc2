// CRC-32C: the portable routine against a bit-at-a-time reference, every routine (and the
// dispatched pointer) against the portable one, the standard check values, split calls and the
// choice of routine per processor.
#include "core/types/qenCRC32C.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using qen::util::CRC32CFunction;

// The definition of the reflected CRC: one bit at a time, no tables.
uint32_t bitwiseReference(uint32_t crc, const unsigned char* data, size_t length) {
    // Works on the bare register: neither the start at all ones nor the final inversion happens
    // here, which is what lets results be chained and compared with the routines directly.
    for (size_t i = 0; i < length; ++i) {
        // In the reflected form the lowest bit is processed first, so the byte enters at the low
        // end. Each step shifts right and folds the polynomial in when the bit shifted out was
        // set.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
    }
    return crc;
}

// Deterministic bytes without structure, so a wrong table entry or a mixed-up stripe shows.
std::vector<unsigned char> noise(size_t length, uint64_t seed = 0x9E3779B97F4A7C15ull) {
    std::vector<unsigned char> bytes(length);
    // The xorshift steps below map zero to zero, so a seed of 0 would yield nothing but zero
    // bytes.
    uint64_t state = seed;
    for (unsigned char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Takes bits 32 to 39 of the state as the next byte. The same seed gives the same bytes,
        // so a failure can be repeated.
        byte = static_cast<unsigned char>(state >> 32);
    }
    return bytes;
}

// Registers the checks start from: the links' all ones, zero, and one without pattern.
constexpr uint32_t kStartRegisters[] = {0xFFFFFFFFu, 0u, 0x5A17C3E9u};

TEST(CRC32CSlicingBy8Test, MatchesBitwiseReferenceOnAllShortLengthsAndOffsets) {
    // Eight spare bytes cover the largest offset: 7 + 300 stays within 308.
    const std::vector<unsigned char> data = noise(300 + 8);
    for (const uint32_t start : kStartRegisters) {
        // Eight consecutive offsets cover every alignment to an 8-byte word, and with the lengths
        // every mix of leading and trailing bytes.
        for (size_t offset = 0; offset < 8; ++offset) {
            for (size_t length = 0; length <= 300; ++length) {
                SCOPED_TRACE("start " + std::to_string(start) + " offset " + std::to_string(offset) +
                             " length " + std::to_string(length));
                ASSERT_EQ(qen::util::crc32cSlicingBy8(start, data.data() + offset, length),
                          bitwiseReference(start, data.data() + offset, length));
            }
        }
    }
}

TEST(CRC32CSlicingBy8Test, TablesHoldRegistersOfOneByteFollowedByZeroBytes) {
    // The order matters: position k must hold the table for a byte followed by k zero bytes,
    // because the loop uses the position as the number of zeros.
    const std::array<uint32_t, 256>* tables[] = {&qen::util::crc_tableil8_o32, &qen::util::crc_tableil8_o40,
                                                 &qen::util::crc_tableil8_o48, &qen::util::crc_tableil8_o56,
                                                 &qen::util::crc_tableil8_o64, &qen::util::crc_tableil8_o72,
                                                 &qen::util::crc_tableil8_o80, &qen::util::crc_tableil8_o88};
    for (size_t zeros = 0; zeros < 8; ++zeros) {
        for (unsigned i = 0; i < 256; ++i) {
            SCOPED_TRACE("table o" + std::to_string(32 + 8 * zeros) + " entry " + std::to_string(i));
            // The array is all zero apart from its first byte, so the length 1 + zeros alone
            // selects how many zero bytes follow. For o56, at position 3, the reference runs over
            // 4 bytes from a zero register.
            unsigned char bytes[8] = {};
            bytes[0] = static_cast<unsigned char>(i);
            ASSERT_EQ((*tables[zeros])[i], bitwiseReference(0, bytes, 1 + zeros));
        }
    }
}

// One routine under test; availability is asked when a test runs, not when tests are listed.
struct Routine {
    // Also becomes the last part of the test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    CRC32CFunction function;
    bool (*available)();
};

// Test names and failure lines show the routine's name.
void PrintTo(const Routine& routine, std::ostream* out) {
    *out << routine.name;
}

bool always() {
    return true;
}

// Through the process-wide pointer as it stands when the test runs, after the load-time choice.
uint32_t throughDispatch(uint32_t crc, const void* data, size_t length) {
    // Reads the pointer at each call. Had its value been copied into the table below, it could
    // have been taken before the choice was made, as the order of static initialization across
    // source files is not fixed.
    return qen::util::crc32c(crc, data, length);
}

#if defined(__x86_64__)
bool hasSSE42() {
    // The compiler's processor data must be initialized before it is queried; repeating the call
    // does no harm.
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2");
}
bool hasSSE42AndPCLMUL() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul");
}
#endif

// Each row pairs a routine with the features it needs. The variant with tables does without
// PCLMUL, so it can be tested on processors that offer only SSE4.2.
const Routine kRoutines[] = {
    {"SlicingBy8", qen::util::crc32cSlicingBy8, always},
    {"Dispatched", throughDispatch, always},
#if defined(__x86_64__)
    {"Hardware", qen::util::crc32cHardware, hasSSE42},
    {"Hardware3Way", qen::util::crc32cHardware3Way, hasSSE42AndPCLMUL},
    {"Hardware3WayTables", qen::util::crc32cHardware3WayTables, hasSSE42},
#endif
};

class CRC32CRoutineTest : public testing::TestWithParam<Routine> {
protected:
    void SetUp() override {
        // A skip in SetUp() keeps the test body from running, so a routine is not called on a
        // processor that would fault on its instructions.
        if (!GetParam().available())
            GTEST_SKIP() << GetParam().name << " needs processor features this machine lacks";
    }
    uint32_t run(uint32_t crc, const void* data, size_t length) const {
        return GetParam().function(crc, data, length);
    }
};

TEST_P(CRC32CRoutineTest, MatchesSlicingBy8OnAllShortLengthsAndOffsets) {
    const std::vector<unsigned char> data = noise(300 + 8);
    for (const uint32_t start : kStartRegisters) {
        for (size_t offset = 0; offset < 8; ++offset) {
            for (size_t length = 0; length <= 300; ++length) {
                SCOPED_TRACE("start " + std::to_string(start) + " offset " + std::to_string(offset) +
                             " length " + std::to_string(length));
                ASSERT_EQ(run(start, data.data() + offset, length),
                          qen::util::crc32cSlicingBy8(start, data.data() + offset, length));
            }
        }
    }
}

TEST_P(CRC32CRoutineTest, MatchesSlicingBy8OnLongBuffers) {
    // The longest case ends at 2^20 + 7 + 7 bytes, which the 64 spare bytes cover.
    const std::vector<unsigned char> data = noise((1u << 20) + 64);
    // Lengths across many multiples of the interleaved routines' blocks and their remainders.
    std::vector<size_t> lengths;
    // Continues where the short test stops at 300. As 97 leaves remainder 1 when divided by 8,
    // successive lengths pass through every remainder of an 8-byte word.
    for (size_t length = 301; length < 100000; length += 97)
        lengths.push_back(length);
    for (const size_t length : {size_t(65536 + 13), size_t(1u << 20), size_t((1u << 20) + 7)})
        lengths.push_back(length);
    for (const size_t length : lengths) {
        for (size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " length " + std::to_string(length));
            ASSERT_EQ(run(0xFFFFFFFFu, data.data() + offset, length),
                      qen::util::crc32cSlicingBy8(0xFFFFFFFFu, data.data() + offset, length));
        }
    }
}

TEST_P(CRC32CRoutineTest, GivesTheStandardCheckValues) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        uint32_t inverted; // the register after a start at all ones, inverted by the caller
    };
    std::vector<unsigned char> increasing(32), decreasing(32);
    for (unsigned char i = 0; i < 32; ++i) {
        increasing[i] = i;
        decreasing[i] = static_cast<unsigned char>(31 - i);
    }
    const Case cases[] = {
        {"32 zero bytes", std::vector<unsigned char>(32, 0x00), 0x8A9136AAu},
        {"32 bytes 0xFF", std::vector<unsigned char>(32, 0xFF), 0x62A8AB43u},
        {"32 increasing bytes", increasing, 0x46DD794Eu},
        {"32 decreasing bytes", decreasing, 0x113FDB5Cu},
        {"123456789", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xE3069283u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The routines leave the final inversion to their caller, so it is applied here before
        // comparing with the published values.
        EXPECT_EQ(~run(0xFFFFFFFFu, c.bytes.data(), c.bytes.size()), c.inverted);
    }
}

TEST_P(CRC32CRoutineTest, SplitCallsGiveTheSameRegister) {
    const std::vector<unsigned char> shortData = noise(600);
    const uint32_t whole = run(0xFFFFFFFFu, shortData.data(), shortData.size());
    // Both ends are included: a split at 0 or at 600 makes one of the two calls empty, and it must
    // pass the register through.
    for (size_t split = 0; split <= shortData.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        const uint32_t first = run(0xFFFFFFFFu, shortData.data(), split);
        ASSERT_EQ(run(first, shortData.data() + split, shortData.size() - split), whole);
    }

    // Chunks of growing, uneven sizes across a buffer long enough for every block size.
    const std::vector<unsigned char> longData = noise(65536 * 3 + 13);
    uint32_t chunked = 0xFFFFFFFFu;
    size_t position = 0;
    // The chunks are 1, 4, 13, 40, 121 and so on up to 88573, and the last is cut to the 63767
    // bytes that remain. Starting positions thus become uneven, and a large chunk may follow a
    // short one.
    for (size_t chunk = 1; position < longData.size(); chunk = chunk * 3 + 1) {
        const size_t length = std::min(chunk, longData.size() - position);
        chunked = run(chunked, longData.data() + position, length);
        position += length;
    }
    EXPECT_EQ(chunked, run(0xFFFFFFFFu, longData.data(), longData.size()));
}

TEST_P(CRC32CRoutineTest, ZeroBytesLeaveTheRegisterUnchanged) {
    const std::vector<unsigned char> data = noise(16);
    for (const uint32_t start : kStartRegisters) {
        SCOPED_TRACE("start " + std::to_string(start));
        // A null pointer is allowed when the length is zero, so a routine must check the length
        // before it touches the data.
        EXPECT_EQ(run(start, nullptr, 0), start);
        EXPECT_EQ(run(start, data.data() + 3, 0), start);
    }
}

// The routine's name replaces the default index in the test name. Rows the processor cannot run
// are still listed and show up as skipped.
INSTANTIATE_TEST_SUITE_P(Routines, CRC32CRoutineTest, testing::ValuesIn(kRoutines),
                         [](const testing::TestParamInfo<Routine>& info) { return info.param.name; });

TEST(CRC32CDispatchTest, ChoosesTheFastestRoutineTheProcessorHas) {
    struct Case {
        bool sse42;
        bool pclmul;
        const char* expected;
    };
#if defined(__x86_64__)
    // PCLMUL alone is not enough: without SSE4.2 the choice falls back to the portable routine.
    // SSE4.2 alone selects the 3-way routine with tables.
    const Case cases[] = {
        {false, false, "slicing-by-8"},
        {false, true, "slicing-by-8"},
        {true, false, "sse4.2 3-way tables"},
        {true, true, "sse4.2 3-way pclmul"},
    };
#else
    // Elsewhere the flags make no difference, and even with both set the portable routine is
    // chosen.
    const Case cases[] = {
        {false, false, "slicing-by-8"},
        {true, true, "slicing-by-8"},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("sse4.2 ") + (c.sse42 ? "yes" : "no") + ", pclmul " +
                     (c.pclmul ? "yes" : "no"));
        // Passes the flags in as arguments, so every combination can be checked on one machine.
        // The chosen routine is only named, not run, and so need not be supported here.
        EXPECT_STREQ(qen::util::crc32cName(qen::util::crc32cSelect(c.sse42, c.pclmul)), c.expected);
    }
}

TEST(CRC32CDispatchTest, PointerIsSetBeforeMainToThisProcessorsChoice) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    // Repeats the choice from the live processor features and compares function addresses, so a
    // pointer left at another routine fails even though its checksums would be equal.
    const CRC32CFunction expected =
        qen::util::crc32cSelect(__builtin_cpu_supports("sse4.2"), __builtin_cpu_supports("pclmul"));
#else
    const CRC32CFunction expected = qen::util::crc32cSlicingBy8;
#endif
    EXPECT_EQ(qen::util::crc32c, expected);
    EXPECT_STRNE(qen::util::crc32cName(), "unknown");
}

} // namespace
