// qen::SerialIntroduction: the eight bytes this side sends and the version chosen from the
// peer's, with each refusal's text.
#include "net-serial/qenSerialIntroduction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::SerialIntroduction;

// Four magic bytes, the last of them zero, then the lowest and highest version and two reserved
// bytes.
TEST(SerialIntroductionTest, SendsMagicAndVersionsOneToTwo) {
    const std::vector<unsigned char> expected = {'Q', 'E', 'N', 0, 1, 2, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(qen::c_qenTcpProtocolID, qen::c_qenTcpProtocolID + 8), expected);
}

// The choice is the top of the overlap between the peer's range and 1 to 2: a peer offering 2 to 5
// gets 2, one offering 0 to 1 gets 1, and 3 to 4 leaves nothing. Version 0 stands for refusal. A
// reversed range such as 2 to 1 has its own text, distinct from a valid range without overlap.
TEST(SerialIntroductionTest, ChoosesTheHighestCommonVersion) {
    struct Row {
        std::vector<unsigned char> bytes;
        int version;
        const char* error;
    };
    const Row rows[] = {
        {{'Q', 'E', 'N', 0, 1, 2, 0, 0}, 2, nullptr},
        {{'Q', 'E', 'N', 0, 0, 1, 0, 0}, 1, nullptr},
        {{'Q', 'E', 'N', 0, 1, 1, 0, 0}, 1, nullptr},
        {{'Q', 'E', 'N', 0, 2, 5, 0, 0}, 2, nullptr},
        {{'Q', 'E', 'N', 0, 0, 255, 0xAB, 0xCD}, 2, nullptr}, // reserved bytes are not looked at
        {{'Q', 'E', 'N', 0, 3, 4, 0, 0}, 0, "received corrupted stream, no protocol version negotiable"},
        {{'Q', 'E', 'N', 0, 0, 0, 0, 0}, 0, "received corrupted stream, no protocol version negotiable"},
        {{'Q', 'E', 'N', 0, 2, 1, 0, 0}, 0, "received corrupted stream, invalid min max version"},
        {{'Q', 'E', 'X', 0, 1, 2, 0, 0}, 0, "received corrupted stream, invalid intro"},
        {{'Q', 'E', 'N', 1, 1, 2, 0, 0}, 0, "received corrupted stream, invalid intro"},
        {{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T'}, 0, "received corrupted stream, invalid intro"},
    };
    for (const Row& row : rows) {
        // Built from iterators because the bytes contain zeros, at which a C string would end.
        SCOPED_TRACE(std::string(row.bytes.begin(), row.bytes.end()));
        // A non-null start value proves that success sets the error to null rather than leaving it
        // untouched.
        const char* error = "unset";
        EXPECT_EQ(SerialIntroduction::chooseVersion(row.bytes.data(), error), row.version);
        if (row.error)
            EXPECT_STREQ(error, row.error);
        else
            EXPECT_EQ(error, nullptr);
    }
}

} // namespace
