// qen::Item: byte-exact element encodings, decoders that stay inside hostile bytes, the total
// order, the text form, key shape, and navigation through a memory store.
#include "core/types/qenItem.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "support/qenAllocationCounter.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the item encoding from raw bytes up to whole packets. Items are built by the add methods
// or by itemOf, which takes raw bytes so that a test can set up encodings the add methods do not
// write. The ordering tests hold Item::compare and ProbeKey against two walks written out here,
// plainCompare and reference::compare, on fixed and on seeded random keys. The store tests move
// through keys in a memory store, and the packet tests write a packet's members as child keys and
// read them back.
qen::Item itemOf(const Bytes& bytes) {
    qen::Item item;
    item.setData(bytes.data(), uint32_t(bytes.size()));
    return item;
}

Bytes bytesOf(const qen::Item& item) {
    return Bytes(item.data(), item.data() + item.length());
}

// Comparing hex texts instead of byte vectors makes a failed expectation print both encodings in a
// form that can be read against the tag numbers.
std::string hex(const Bytes& bytes) {
    return qen::String::encodeBase16fromBuffer(bytes.data(), bytes.size());
}

qen::GUID guidWithWords(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3) {
    qen::GUID guid;
    guid.setWord(0, w0);
    guid.setWord(1, w1);
    guid.setWord(2, w2);
    guid.setWord(3, w3);
    return guid;
}

// A key of string elements, e.g. key({"a", "b"}) is STR(a) STR(b).
qen::Item key(std::initializer_list<const char*> texts, qen::Store* store = nullptr) {
    qen::Item item(store);
    for (const char* text : texts)
        item.addString(text);
    return item;
}

// A comparison may return values other than -1, 0 and 1, such as the distance between two element
// kinds. Tests that care about order alone reduce both sides with this first.
int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(ItemTest, AddIntegerWritesTheShortestForm) {
    struct Case {
        int64_t value;
        Bytes expected;
    };
    // Tags 8, 7, 6 and 1 stand for integers of one, two, four and eight bytes, stored low byte
    // first. The rows sit on both sides of each width limit. 127 fits a signed byte, while 128
    // needs tag 7 with the bytes 80 00; -129 is 0xFF7F in 16 bits and is written 7F FF.
    const Case cases[] = {
        {0, {8, 0}},
        {127, {8, 0x7F}},
        {-128, {8, 0x80}},
        {128, {7, 0x80, 0}},
        {-129, {7, 0x7F, 0xFF}},
        {-32768, {7, 0x00, 0x80}},
        {32767, {7, 0xFF, 0x7F}},
        {32768, {6, 0x00, 0x80, 0, 0}},
        {2147483647, {6, 0xFF, 0xFF, 0xFF, 0x7F}},
        {-2147483648LL, {6, 0, 0, 0, 0x80}},
        {2147483648LL, {1, 0, 0, 0, 0x80, 0, 0, 0, 0}},
        {-2147483649LL, {1, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
        {INT64_MIN, {1, 0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.value);
        qen::Item item;
        ASSERT_TRUE(item.addInteger(row.value));
        EXPECT_EQ(hex(bytesOf(item)), hex(row.expected));
        int pos = 0;
        int64_t decoded = 0;
        ASSERT_TRUE(item.decodeElementAsInteger(pos, decoded));
        EXPECT_EQ(decoded, row.value);
        EXPECT_EQ(pos, int(item.length()));
    }
}

TEST(ItemTest, EncodesEveryOtherElementKindByteExactly) {
    const uint8_t payload[] = {0xAA, 0xBB};
    qen::Item nested;
    nested.addInteger(5);
    const qen::GUID guid = guidWithWords(0x0706050403020100ULL, 0, 0, 0xFF00000000000001ULL);
    struct Case {
        const char* name;
        std::function<bool(qen::Item&)> add;
        Bytes expected;
    };
    // Strings end in a NUL and carry no length, so a text with a NUL inside is cut there. Buffers
    // and nested items carry a four-byte length, low byte first, that counts the content without
    // the five leading bytes. The float 1.0 is the bit pattern 0x3FF0000000000000, again low byte
    // first, which puts F0 3F at the end.
    const Case cases[] = {
        {"string", [](qen::Item& i) { return i.addString("ab"); }, {3, 'a', 'b', 0}},
        {"empty string", [](qen::Item& i) { return i.addString(""); }, {3, 0}},
        {"string cut at NUL", [](qen::Item& i) { return i.addString(qen::String("a\0b", 3)); }, {3, 'a', 0}},
        {"float", [](qen::Item& i) { return i.addFloat(1.0); }, {2, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"buffer", [&](qen::Item& i) { return i.addBuffer(payload, 2); }, {4, 2, 0, 0, 0, 0xAA, 0xBB}},
        {"empty buffer", [](qen::Item& i) { return i.addBuffer(nullptr, 0); }, {4, 0, 0, 0, 0}},
        {"nested item", [&](qen::Item& i) { return i.addSubItem(nested); }, {9, 2, 0, 0, 0, 8, 5}},
        {"meta", [](qen::Item& i) { return i.addMeta(); }, {0xC0}},
        {"end", [](qen::Item& i) { return i.addEnd(); }, {0xFF}},
        {"guid", [&](qen::Item& i) { return i.addGUID(guid); }, {10, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0,
                                                                 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                 0,  0, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        qen::Item item;
        ASSERT_TRUE(row.add(item));
        EXPECT_EQ(hex(bytesOf(item)), hex(row.expected));
    }
}

TEST(ItemTest, DecodesWhatWasWrittenInOrder) {
    qen::Item nested;
    nested.addString("inner");
    const qen::GUID guid = guidWithWords(1, 2, 3, 4);
    const uint8_t bytes[] = {1, 2, 3};
    qen::Item item;
    item.addInteger(-7);
    item.addInteger(4000000000LL);
    item.addFloat(-2.5);
    item.addString("text");
    item.addBuffer(bytes, 3);
    item.addSubItem(nested);
    item.addGUID(guid);
    item.addMeta();
    item.addEnd();

    // One position runs through the whole test: a decoder that succeeds moves it past its element,
    // so the calls have to follow the order in which the elements were written. A decoder of the
    // wrong kind would refuse and leave the position where it was.
    int pos = 0;
    int small = 0;
    int64_t large = 0;
    double real = 0;
    qen::String text;
    qen::Buffer buffer;
    qen::Item inner;
    qen::GUID decodedGuid;
    ASSERT_TRUE(item.decodeElementAsInteger(pos, small));
    EXPECT_EQ(small, -7);
    ASSERT_TRUE(item.decodeElementAsInteger(pos, large));
    EXPECT_EQ(large, 4000000000LL);
    ASSERT_TRUE(item.decodeElementAsFloat(pos, real));
    EXPECT_EQ(real, -2.5);
    ASSERT_TRUE(item.decodeElementAsString(pos, text));
    EXPECT_EQ(text, "text");
    ASSERT_TRUE(item.decodeElementAsBuffer(pos, buffer));
    EXPECT_EQ(Bytes(buffer.data(), buffer.data() + buffer.length()), Bytes({1, 2, 3}));
    ASSERT_TRUE(item.decodeElementAsSubItem(pos, inner));
    EXPECT_EQ(inner, nested);
    ASSERT_TRUE(item.decodeElementAsGUID(pos, decodedGuid));
    EXPECT_EQ(decodedGuid, guid);
    // META and END carry no value, so they are passed with decodeSkipElement. It returns the new
    // position, one further for each of these single-byte elements, and at the end of the item it
    // returns the position unchanged.
    const int metaPos = pos;
    EXPECT_EQ(item.decodeSkipElement(pos), metaPos + 1);
    EXPECT_EQ(item.decodeSkipElement(pos), metaPos + 2);
    EXPECT_EQ(pos, int(item.length()));
    EXPECT_EQ(item.decodeSkipElement(pos), int(item.length())) << "the end is not an element";
}

TEST(ItemTest, IntegerDecodersWidenAndNarrowLikeTheirTargets) {
    qen::Item item;
    item.addInteger(0x123456789LL);
    item.addInteger(-1);
    int pos = 0;
    int low = 0;
    ASSERT_TRUE(item.decodeElementAsInteger(pos, low));
    // The element holds 0x123456789, which needs eight bytes. Decoding into an int keeps the low
    // 32 bits and drops the leading 1 without reporting it. In the other direction -1 is
    // sign-extended, which as an unsigned 64-bit number is the largest value.
    EXPECT_EQ(low, 0x23456789);
    uint64_t unsignedValue = 0;
    ASSERT_TRUE(item.decodeElementAsInteger(pos, unsignedValue));
    EXPECT_EQ(unsignedValue, UINT64_MAX);

    // A decoder asked for another kind of element refuses instead of converting. The variable
    // starts at 7 so that a write by the refused decoder would show.
    qen::Item number;
    number.addInteger(3);
    pos = 0;
    double real = 7;
    EXPECT_FALSE(number.decodeElementAsFloat(pos, real)) << "an integer is not a double";
    EXPECT_EQ(real, 7);
    EXPECT_EQ(number.decodeElementAsCStr(pos), nullptr);
    EXPECT_EQ(pos, 0);
}

TEST(ItemTest, DecodersRefuseBadBytesAndLeavePositionAndOutputAlone) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The lengths are chosen to catch sums done in 32 bits. A buffer length of 0xFFFFFFFC plus the
    // five leading bytes is 0x100000001, which cut to 32 bits is 1 and would seem to fit. The
    // nested rows have an outer frame that is whole and bad bytes inside, so a decoder must check
    // the content of a nested item, at every level, before it accepts the element.
    const Case cases[] = {
        {"tag 0", {0}},
        {"tag 11", {11, 1, 2}},
        {"tag 0xBF", {0xBF}},
        {"tag 0xC2", {0xC2}},
        {"tag 0xFD", {0xFD}},
        {"string without NUL", {3, 'a', 'b'}},
        {"bare string tag", {3}},
        {"short 8-bit integer", {8}},
        {"short 16-bit integer", {7, 1}},
        {"short 32-bit integer", {6, 1, 2, 3}},
        {"short 64-bit integer", {1, 1, 2, 3, 4, 5, 6, 7}},
        {"short float", {2, 0, 0}},
        {"short GUID", {10, 1, 2, 3}},
        {"buffer length missing bytes", {4, 1, 0}},
        {"buffer length past end", {4, 3, 0, 0, 0, 1, 2}},
        {"buffer length 0xFFFFFFFF", {4, 0xFF, 0xFF, 0xFF, 0xFF, 1}},
        {"buffer length that wraps in 32 bits", {4, 0xFC, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
        {"nested length 0xFFFFFFFF", {9, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"nested bad tag", {9, 1, 0, 0, 0, 0x55}},
        {"nested string without NUL", {9, 2, 0, 0, 0, 3, 'x'}},
        {"nested buffer past its item", {9, 6, 0, 0, 0, 4, 5, 0, 0, 0, 1, 0}},
        {"doubly nested bad bytes", {9, 7, 0, 0, 0, 9, 2, 0, 0, 0, 0x55, 0}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const qen::Item item = itemOf(row.bytes);
        int pos = 0;
        EXPECT_EQ(item.decodeSkipElement(pos), 0);
        // Each output starts with a value of its own. The checks after the calls can then tell a
        // decoder that refused cleanly from one that wrote part of a result before it gave up.
        int small = 11;
        int64_t large = 12;
        uint64_t unsignedLarge = 13;
        double real = 14;
        qen::String text = "kept";
        qen::Buffer buffer;
        qen::Item inner = itemOf({8, 1});
        qen::Item view = itemOf({8, 2});
        qen::GUID guid = guidWithWords(1, 1, 1, 1);
        EXPECT_FALSE(item.decodeElementAsInteger(pos, small));
        EXPECT_FALSE(item.decodeElementAsInteger(pos, large));
        EXPECT_FALSE(item.decodeElementAsInteger(pos, unsignedLarge));
        EXPECT_FALSE(item.decodeElementAsFloat(pos, real));
        EXPECT_FALSE(item.decodeElementAsString(pos, text));
        EXPECT_EQ(item.decodeElementAsCStr(pos), nullptr);
        EXPECT_FALSE(item.decodeElementAsBuffer(pos, buffer));
        EXPECT_FALSE(item.decodeElementAsGUID(pos, guid));
        EXPECT_FALSE(item.decodeElementAsSubItem(pos, inner));
        EXPECT_FALSE(item.decodeElementAsSubItemExternalBuffer(pos, view));
        EXPECT_EQ(pos, 0);
        EXPECT_EQ(small, 11);
        EXPECT_EQ(large, 12);
        EXPECT_EQ(unsignedLarge, 13u);
        EXPECT_EQ(real, 14);
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(buffer.length(), 0u);
        EXPECT_EQ(guid, guidWithWords(1, 1, 1, 1));
        EXPECT_EQ(hex(bytesOf(inner)), "0801");
        EXPECT_EQ(hex(bytesOf(view)), "0802");
        // The first element is already invalid, so no leading element counts and the depth is zero
        // however many bytes follow.
        EXPECT_EQ(item.depth(), 0);
    }
}

TEST(ItemTest, DecodersRefusePositionsOutsideTheItem) {
    qen::Item item;
    item.addInteger(1);
    // The item is two bytes long, so position 2 is its end and 3 is past it. Negative and extreme
    // positions must be refused before they are used as an index, and decodeSkipElement hands back
    // the position it was given.
    for (int start : {-1, -100, 2, 3, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(start);
        int pos = start;
        int64_t value = 9;
        EXPECT_FALSE(item.decodeElementAsInteger(pos, value));
        EXPECT_EQ(item.decodeSkipElement(pos), start);
        EXPECT_EQ(value, 9);
    }
}

TEST(ItemTest, TotalOrderRanksKindsAndComparesValues) {
    auto i = [](std::initializer_list<int64_t> values) {
        qen::Item item;
        for (int64_t v : values)
            item.addInteger(v);
        return item;
    };
    auto f = [](double value) {
        qen::Item item;
        item.addFloat(value);
        return item;
    };
    auto buf = [](const Bytes& bytes) {
        qen::Item item;
        item.addBuffer(bytes.data(), uint32_t(bytes.size()));
        return item;
    };
    auto guidItem = [](const qen::GUID& guid) {
        qen::Item item;
        item.addGUID(guid);
        return item;
    };
    auto nest = [](const qen::Item& inner) {
        qen::Item item;
        item.addSubItem(inner);
        return item;
    };
    auto with = [](qen::Item item, std::function<void(qen::Item&)> add) {
        add(item);
        return item;
    };
    const qen::Item empty;
    const qen::Item x = key({"x"});
    struct Case {
        const char* name;
        qen::Item a;
        qen::Item b;
        int expected;
    };
    // Kinds rank by their tag number, except that the four integer tags share rank 1 and compare
    // by value. A missing or invalid element ranks 0, which puts a key before its extensions. ANY
    // (0xFE) is passed over together with whatever stands opposite, even nothing: STR(x) ANY
    // equals STR(x), but with one more element after the ANY it sorts later.
    const Case cases[] = {
        {"8-bit and 32-bit five", itemOf({8, 5}), itemOf({6, 5, 0, 0, 0}), 0},
        {"16-bit and 64-bit minus one", itemOf({7, 0xFF, 0xFF}),
         itemOf({1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0},
        {"integers by value", i({-1}), i({1}), -1},
        {"integers across widths", i({100}), i({100000}), -1},
        {"integer before float", i({1000000}), f(0.5), -1},
        {"floats by value", f(-1), f(0.25), -1},
        {"float before string", f(-1), key({""}), -1},
        {"a before ab", key({"a"}), key({"ab"}), -1},
        {"ab before b", key({"ab"}), key({"b"}), -1},
        {"high bytes are unsigned", key({"\x7F"}), key({"\x80"}), -1},
        {"string before buffer", key({"zzz"}), buf({}), -1},
        {"buffer prefix first", buf({1, 2}), buf({1, 2, 0}), -1},
        {"buffer bytes unsigned", buf({0x7F}), buf({0x80}), -1},
        {"opaque bytes after buffer", buf({9}), itemOf({5, 0, 0, 0, 0}), -1},
        {"nested after opaque", itemOf({5, 0, 0, 0, 0}), nest(empty), -1},
        {"nested compared recursively", nest(i({1, 2})), nest(i({1, 3})), -1},
        {"nested equal then outer decides", with(nest(i({1})), [](qen::Item& k) { k.addInteger(1); }),
         with(nest(i({1})), [](qen::Item& k) { k.addInteger(2); }), -1},
        {"nested prefix first", nest(i({1})), nest(i({1, 0})), -1},
        {"nested before GUID", nest(i({9})), guidItem(qen::GUID()), -1},
        {"GUID word 3 decides first", guidItem(guidWithWords(9, 9, 9, 1)),
         guidItem(guidWithWords(0, 0, 0, 2)), -1},
        {"GUID word 0 decides last", guidItem(guidWithWords(1, 5, 5, 5)), guidItem(guidWithWords(2, 5, 5, 5)),
         -1},
        {"GUID words unsigned", guidItem(guidWithWords(0, 0, 0, 1)),
         guidItem(guidWithWords(0, 0, 0, UINT64_MAX)), -1},
        {"GUID before META", guidItem(guidWithWords(0, 0, 0, UINT64_MAX)), itemOf({0xC0}), -1},
        {"META before long bytes", itemOf({0xC0}), itemOf({0xC1, 0, 0, 0, 0}), -1},
        {"long bytes before END", itemOf({0xC1, 1, 0, 0, 0, 0xFF}), itemOf({0xFF}), -1},
        {"META equals META", itemOf({0xC0}), itemOf({0xC0}), 0},
        {"END equals END", itemOf({0xFF}), itemOf({0xFF}), 0},
        {"empty first", empty, i({INT64_MIN}), -1},
        {"empty equals empty", empty, qen::Item(), 0},
        {"key before extension", x, key({"x", ""}), -1},
        {"x then INT(0)", x, with(x, [](qen::Item& k) { k.addInteger(0); }), -1},
        {"INT child before STR child", with(x, [](qen::Item& k) { k.addInteger(0); }), key({"x", "zz"}), -1},
        {"child before META", key({"x", "zz"}), with(x, [](qen::Item& k) { k.addMeta(); }), -1},
        {"META before END", with(x, [](qen::Item& k) { k.addMeta(); }),
         with(x, [](qen::Item& k) { k.addEnd(); }), -1},
        {"END after deep descendant", with(key({"x", "a", "b"}), [](qen::Item& k) { k.addEnd(); }),
         with(x, [](qen::Item& k) { k.addEnd(); }), -1},
        {"ANY matches a missing element", itemOf({3, 'x', 0, 0xFE}), x, 0},
        {"ANY matches an integer", itemOf({3, 'x', 0, 0xFE}), with(x, [](qen::Item& k) { k.addInteger(7); }),
         0},
        {"ANY then more sorts after key", x, itemOf({3, 'x', 0, 0xFE, 3, 'y', 0}), -1},
        {"invalid tail after key", x, itemOf({3, 'x', 0, 0x55}), -1},
        {"invalid tails bytewise", itemOf({3, 'x', 0, 0x55, 1}), itemOf({3, 'x', 0, 0x55, 2}), -1},
        {"invalid tail before integer", itemOf({0x55}), i({0}), -1},
        {"wrapping buffer length is invalid", itemOf({4, 0xFC, 0xFF, 0xFF, 0xFF, 1}), i({0}), -1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sign(qen::Item::compare(row.a, row.b)), row.expected);
        // Swapping the sides must turn the sign around. A sorted store relies on that, since it
        // may meet a pair of keys in either order.
        EXPECT_EQ(sign(qen::Item::compare(row.b, row.a)), -row.expected);
        // The probe stands for the right-hand side: a ProbeKey made from b and compared with a
        // gives the sign of compare(a, b), not the reverse.
        EXPECT_EQ(sign(qen::ProbeKey(row.b).compareWith(row.a)), row.expected);
        EXPECT_EQ(sign(qen::ProbeKey(row.a).compareWith(row.b)), -row.expected);
    }
}

// Keys that share their leading bytes: the decision must come from the element values, not
// from the first byte that differs.
TEST(ItemTest, CompareDecidesByValueAfterIdenticalLeadingBytes) {
    qen::GUID guid = guidWithWords(0x0102030405060708, 0x1112131415161718, 0x2122232425262728, 7);
    auto inbox = [&](std::function<void(qen::Item&)> last) {
        qen::Item item;
        item.addString("Inbox");
        item.addGUID(guid);
        item.addString("events");
        item.addInteger(1700000000);
        last(item);
        return item;
    };
    // Appends raw bytes because addInteger writes the shortest form. The row that compares 5 in
    // one byte with 5 in four bytes could not be built with it.
    auto appended = [](const qen::Item& item, const Bytes& bytes) {
        Bytes all = bytesOf(item);
        all.insert(all.end(), bytes.begin(), bytes.end());
        return itemOf(all);
    };
    const qen::Item prefix = inbox([](qen::Item&) {});
    struct Case {
        const char* name;
        qen::Item a;
        qen::Item b;
        int expected;
    };
    // Integers are stored low byte first and signed, so the first differing byte alone would often
    // give the wrong order. After the shared prefix, -1 is the byte FF and 1 is the byte 01; by
    // bytes -1 would come last, by value it comes first.
    const Case cases[] = {
        {"last integer decides", appended(prefix, {8, 41}), appended(prefix, {8, 42}), -1},
        {"negative integer below positive", appended(prefix, {8, 0xFF}), appended(prefix, {8, 1}), -1},
        {"same value in other widths", appended(prefix, {8, 5}), appended(prefix, {6, 5, 0, 0, 0}), 0},
        {"shorter key first", prefix, appended(prefix, {8, 0}), -1},
        {"long strings differ past the first word", key({"abcdefghijklmnopq"}), key({"abcdefghijklmnopr"}),
         -1},
        {"long texts share 40 bytes", key({"0123456789012345678901234567890123456789a", "x"}),
         key({"0123456789012345678901234567890123456789a", "y"}), -1},
        {"long texts differ after 40 bytes", key({"0123456789012345678901234567890123456789a"}),
         key({"0123456789012345678901234567890123456789b"}), -1},
        {"strings differ on a word boundary", key({"abcdefg", "a"}), key({"abcdefg", "b"}), -1},
        {"identical nested item with bad bytes, then integers",
         appended(itemOf({9, 1, 0, 0, 0, 0x55}), {8, 1}), appended(itemOf({9, 1, 0, 0, 0, 0x55}), {8, 2}),
         -1},
        {"identical ANY, then integers", itemOf({0xFE, 8, 1}), itemOf({0xFE, 8, 2}), -1},
        {"identical ANY, then same value", itemOf({0xFE, 8, 1}), itemOf({0xFE, 6, 1, 0, 0, 0}), 0},
        {"identical invalid tails", itemOf({3, 'x', 0, 0x55, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         itemOf({3, 'x', 0, 0x55, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 0},
        {"invalid tails differ late", itemOf({3, 'x', 0, 0x55, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         itemOf({3, 'x', 0, 0x55, 1, 2, 3, 4, 5, 6, 7, 8, 10}), -1},
        {"identical prefix, then string before buffer", appended(prefix, {3, 'z', 0}),
         appended(prefix, {4, 0, 0, 0, 0}), -1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sign(qen::Item::compare(row.a, row.b)), row.expected);
        EXPECT_EQ(sign(qen::Item::compare(row.b, row.a)), -row.expected);
        EXPECT_EQ(sign(qen::ProbeKey(row.b).compareWith(row.a)), row.expected);
        EXPECT_EQ(sign(qen::ProbeKey(row.a).compareWith(row.b)), -row.expected);
    }
    // Word 0 differs in its first byte (a smaller), but word 3 is compared first (a larger).
    qen::Item a = key({"k"}), b = key({"k"});
    a.addGUID(guidWithWords(1, 5, 5, 5));
    b.addGUID(guidWithWords(2, 5, 5, 4));
    EXPECT_GT(qen::Item::compare(a, b), 0);
    EXPECT_LT(qen::Item::compare(b, a), 0);
}

// The order walked element by element from the first byte with nothing skipped: the yardstick
// for the comparison, which starts at the first differing byte.
uint64_t plainElementSize(const Bytes& d, uint64_t end, uint64_t pos) {
    // Zero serves both for the end of the data and for an invalid element. The caller treats the
    // two alike, as a side that has no further element to offer.
    if (pos >= end)
        return 0;
    const uint64_t rest = end - pos;
    uint64_t size = 0;
    switch (d[pos]) {
    case 1:
    case 2:
        size = 9;
        break;
    case 6:
        size = 5;
        break;
    case 7:
        size = 3;
        break;
    case 8:
        size = 2;
        break;
    case 10:
        size = 33;
        break;
    case 0xC0:
    case 0xFE:
    case 0xFF:
        size = 1;
        break;
    case 3:
        // The text has no stored length, so its NUL is searched for within the bounds. The size
        // counts the tag and the NUL: 03 61 62 00 gives 4. Without a NUL before the end the
        // element is invalid.
        for (uint64_t i = pos + 1; i < end; ++i)
            if (d[i] == 0)
                return i + 1 - pos;
        return 0;
    case 4:
    case 5:
    case 9:
    case 0xC1:
        if (rest < 5)
            return 0;
        // The sum is made in 64 bits. The largest length, 0xFFFFFFFF, plus 5 does not wrap there
        // and is then refused by the check against the remaining bytes.
        size = 5 + (uint64_t(d[pos + 1]) | uint64_t(d[pos + 2]) << 8 | uint64_t(d[pos + 3]) << 16 |
                    uint64_t(d[pos + 4]) << 24);
        break;
    default:
        return 0;
    }
    return size <= rest ? size : 0;
}

// Puts the bytes together by shifting, so the result does not depend on the byte order of the
// machine. The value comes back unsigned; integerAt casts it to the signed type of the element's
// width, which restores the sign.
uint64_t plainLE(const Bytes& d, uint64_t pos, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t(d[pos + uint64_t(i)]) << (8 * i);
    return value;
}

int plainCompareBytes(const Bytes& a, uint64_t pa, uint64_t la, const Bytes& b, uint64_t pb, uint64_t lb) {
    for (uint64_t i = 0; i < la && i < lb; ++i)
        if (a[pa + i] != b[pb + i])
            return a[pa + i] < b[pb + i] ? -1 : 1;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

int plainCompare(const Bytes& a, uint64_t pa, uint64_t ea, const Bytes& b, uint64_t pb, uint64_t eb) {
    auto isInteger = [](int tag) { return tag == 1 || tag == 6 || tag == 7 || tag == 8; };
    auto integerAt = [](const Bytes& d, uint64_t pos) -> int64_t {
        switch (d[pos]) {
        case 8:
            return int8_t(d[pos + 1]);
        case 7:
            return int16_t(plainLE(d, pos + 1, 2));
        case 6:
            return int32_t(plainLE(d, pos + 1, 4));
        default:
            return int64_t(plainLE(d, pos + 1, 8));
        }
    };
    for (;;) {
        // Sizes are taken against the end of the current range, not of the whole key. Inside a
        // nested item that end is the item's own, so an element that runs out of its nested item
        // is invalid even if more bytes follow in the outer one.
        const uint64_t sa = plainElementSize(a, ea, pa), sb = plainElementSize(b, eb, pb);
        const int ta = sa ? a[pa] : 0, tb = sb ? b[pb] : 0;
        // The side without an element has size 0 and stays where it is, while the ANY moves its
        // own side on by one byte. The loop therefore still comes to an end when an ANY stands
        // opposite nothing.
        if (ta == 0xFE || tb == 0xFE) {
            pa += sa;
            pb += sb;
            continue;
        }
        // All integer widths share one rank so that the width does not decide. Otherwise the
        // difference of the tags is the result: a string against an integer gives 3 - 1 = 2.
        const int ra = isInteger(ta) ? 1 : ta, rb = isInteger(tb) ? 1 : tb;
        if (ra != rb)
            return ra - rb;
        int c = 0;
        if (ra == 0) {
            // Neither side has a valid element left. What remains, which may be nothing or an
            // invalid tail, is compared as plain bytes, and two keys that both end here are equal.
            return plainCompareBytes(a, pa, ea - pa, b, pb, eb - pb);
        } else if (ra == 1) {
            const int64_t x = integerAt(a, pa), y = integerAt(b, pb);
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else if (ra == 2) {
            double x, y;
            const uint64_t xb = plainLE(a, pa + 1, 8), yb = plainLE(b, pb + 1, 8);
            std::memcpy(&x, &xb, 8);
            std::memcpy(&y, &yb, 8);
            // A NaN is neither smaller nor larger than another number, so it counts as equal here
            // and the following elements decide. The same holds for 0.0 and -0.0 although their
            // bytes differ.
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else if (ra == 3) {
            // The size includes the tag and the NUL, so the text itself is two bytes shorter and
            // begins one byte after the tag.
            c = plainCompareBytes(a, pa + 1, sa - 2, b, pb + 1, sb - 2);
        } else if (ra == 4 || ra == 5 || ra == 0xC1) {
            c = plainCompareBytes(a, pa + 5, sa - 5, b, pb + 5, sb - 5);
        } else if (ra == 9) {
            // Recursion limits both sides to the content of their nested items. If these are
            // equal, the walk goes on after them at the outer level. The random keys nest at most
            // two levels, so the recursion stays shallow.
            c = plainCompare(a, pa + 5, pa + sa, b, pb + 5, pb + sb);
        } else if (ra == 10) {
            for (int word = 3; word >= 0 && c == 0; --word) {
                const uint64_t x = plainLE(a, pa + 1 + 8 * uint64_t(word), 8);
                const uint64_t y = plainLE(b, pb + 1 + 8 * uint64_t(word), 8);
                c = x < y ? -1 : (x > y ? 1 : 0);
            }
        }
        if (c != 0)
            return c;
        pa += sa;
        pb += sb;
    }
}

// Random keys of every kind, texts of lengths around the word and scan boundaries; now and then
// a byte is broken or the key cut short.
class KeyMaker {
public:
    // The generator is seeded by the caller and not by the clock, so a failing round comes up
    // again on the next run with the same keys.
    explicit KeyMaker(uint32_t seed)
        : m_random(seed) {}
    // Gives a number from 0 to n - 1. n must be positive, since a modulus of zero is undefined;
    // callers whose bound comes from a size or a depth either add 1 to it or test for an empty key
    // first.
    int below(int n) { return int(m_random() % uint32_t(n)); }
    std::string text() {
        // The lengths gather around multiples of 8, 16, 32 and 64, one below and one above, where
        // a comparison that reads whole words changes from one loop to another.
        static const int lengths[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 72, 80, 130};
        std::string t(size_t(lengths[below(int(std::size(lengths)))]), 'a');
        // Few letters, so texts often share long runs; bytes past 0x7F as in UTF-8 names.
        static const char letters[] = {'a', 'b', char(0xC3), char(0x80)};
        for (char& c : t)
            c = letters[below(4)];
        return t;
    }
    void addElement(qen::Item& item, int depth) {
        // With the smaller bound the last case cannot be drawn, so nesting stops at two levels.
        // Strings take three of the numbers and are the most frequent kind.
        switch (below(depth < 2 ? 11 : 10)) {
        case 0:
        case 1:
        case 2:
            item.addString(text());
            break;
        case 3: {
            static const int64_t values[] = {0,        1, -1, 127, 128, -129, 40000, -70000, int64_t(1) << 40,
                                             INT64_MIN};
            // The added 0 or 1 moves some values over a width limit: 127 becomes 128 and needs two
            // bytes, -129 becomes -128 and needs one. None of the listed values overflows by it.
            item.addInteger(values[below(int(std::size(values)))] + below(2));
            break;
        }
        case 4:
            item.addFloat(below(2) ? -1.5 : double(below(4)));
            break;
        case 5:
            item.addGUID(guidWithWords(uint64_t(below(2)), 7, uint64_t(below(2)), uint64_t(below(2))));
            break;
        case 6: {
            const std::string t = text();
            item.addBuffer(t.data(), uint32_t(t.size()));
            break;
        }
        case 7:
            item.addMeta();
            break;
        case 8:
            item.addEnd();
            break;
        case 9: {
            // The ANY is put in as a raw byte, and the item is then rebuilt from the longer byte
            // string.
            const uint8_t any = 0xFE;
            Bytes all = bytesOf(item);
            all.push_back(any);
            item = itemOf(all);
            break;
        }
        default: {
            qen::Item nested;
            for (int n = below(4); n > 0; --n)
                addElement(nested, depth + 1);
            item.addSubItem(nested);
            break;
        }
        }
    }
    qen::Item key() {
        qen::Item item;
        for (int n = 1 + below(6); n > 0; --n)
            addElement(item, 0);
        return item;
    }
    // b: a's leading elements, then elements of its own; or a with one byte changed or cut.
    qen::Item relative(const qen::Item& a) {
        // Two keys drawn independently would mostly differ in their first bytes and test little.
        // Deriving the second from the first gives pairs that share long runs: one with a single
        // bit flipped, one cut at a random byte, and in two of four cases one that keeps some
        // leading elements and goes its own way after them.
        Bytes bytes = bytesOf(a);
        switch (below(4)) {
        case 0:
            if (!bytes.empty())
                bytes[size_t(below(int(bytes.size())))] ^= uint8_t(1 << below(8));
            return itemOf(bytes);
        case 1:
            bytes.resize(size_t(below(int(bytes.size()) + 1)));
            return itemOf(bytes);
        default: {
            qen::Item b;
            int pos = 0;
            for (int n = below(a.depth() + 1); n > 0; --n) {
                const int before = pos;
                // A position that did not move means that the next element cannot be decoded. The
                // copy then ends at the last whole element, so that b starts with valid elements
                // before its own are added.
                if (a.decodeSkipElement(pos) == before)
                    break;
            }
            b.setData(a.data(), uint32_t(pos));
            for (int n = below(3); n > 0; --n)
                addElement(b, 0);
            return b;
        }
        }
    }

private:
    std::mt19937 m_random;
};

TEST(ItemTest, CompareOrdersRandomKeysAsTheWalkFromTheFirstByte) {
    KeyMaker maker(20261214);
    for (int round = 0; round < 20000; ++round) {
        const qen::Item a = maker.key();
        const qen::Item b = maker.relative(a);
        const Bytes x = bytesOf(a), y = bytesOf(b);
        // Reduced to the sign because this test checks the order alone. The tests that use
        // expectReferenceOrder compare the returned numbers themselves.
        const int expected = sign(plainCompare(x, 0, x.size(), y, 0, y.size()));
        // The assertion ends the test at the first pair that fails and prints both keys in hex,
        // which is enough to turn the pair into a fixed row.
        ASSERT_EQ(sign(qen::Item::compare(a, b)), expected) << hex(x) << " / " << hex(y);
        ASSERT_EQ(sign(qen::Item::compare(b, a)), -expected) << hex(x) << " / " << hex(y);
    }
}

// The comparison as it was before keys compared with many others kept their element ends:
// the stored order (the database's row order) was made by it, so the present one must give the
// same value, not only the same sign, for every pair of byte strings.
namespace reference {

uint64_t loadLE(const uint8_t* in, unsigned bytes) {
    uint64_t value = 0;
    for (unsigned i = 0; i < bytes; ++i)
        value |= uint64_t(in[i]) << (8 * i);
    return value;
}

bool isInteger(uint8_t tag) {
    return tag == qen::Item::TagInteger64 || tag == qen::Item::TagInteger32 ||
           tag == qen::Item::TagInteger16 || tag == qen::Item::TagInteger8;
}

// The value of a valid integer element at `element`, sign-extended.
int64_t readInteger(const uint8_t* element) {
    // The element must already have been accepted by elementSize, as nothing is checked here. The
    // narrow signed casts carry the sign: the byte FF under the 8-bit tag becomes -1, not 255.
    switch (element[0]) {
    case qen::Item::TagInteger8:
        return int8_t(element[1]);
    case qen::Item::TagInteger16:
        return int16_t(loadLE(element + 1, 2));
    case qen::Item::TagInteger32:
        return int32_t(loadLE(element + 1, 4));
    default:
        return int64_t(loadLE(element + 1, 8));
    }
}

// Size of the element at pos in bytes [0, end), or 0 when it is invalid. The bytes inside a
// nested item are not looked at here.
uint64_t elementSize(const uint8_t* data, uint64_t end, uint64_t pos) {
    if (pos >= end)
        return 0;
    const uint64_t rest = end - pos;
    uint64_t size = 0;
    switch (data[pos]) {
    case qen::Item::TagInteger64:
    case qen::Item::TagFloat:
        size = 9;
        break;
    case qen::Item::TagInteger32:
        size = 5;
        break;
    case qen::Item::TagInteger16:
        size = 3;
        break;
    case qen::Item::TagInteger8:
        size = 2;
        break;
    case qen::Item::TagGUID:
        size = 1 + qen::GUID::Size;
        break;
    // ANY counts as a valid element of one byte here, so that the walk can step over it. The text
    // form treats the same byte as the start of an undecoded tail.
    case qen::Item::TagMeta:
    case qen::Item::TagAny:
    case qen::Item::TagEnd:
        size = 1;
        break;
    case qen::Item::TagString: {
        // The search covers the bytes after the tag. When the tag is the last byte the count is
        // zero, nothing is found, and the element is invalid like any other text without its NUL.
        const void* nul = std::memchr(data + pos + 1, 0, size_t(rest - 1));
        return nul ? uint64_t(static_cast<const uint8_t*>(nul) - (data + pos)) + 1 : 0;
    }
    case qen::Item::TagBuffer:
    case qen::Item::TagOpaque:
    case qen::Item::TagSubItem:
    case qen::Item::TagLongBytes:
        if (rest < 5)
            return 0;
        size = 5 + loadLE(data + pos + 1, 4);
        break;
    default:
        return 0;
    }
    return size <= rest ? size : 0;
}

// Tags double as ranks, with the integer widths folded into rank 1. The value 0, used for a side
// without a valid element, passes through and sorts before every kind.
int rankOf(int tag) {
    return isInteger(uint8_t(tag)) ? 1 : tag;
}

int compareUnsigned(uint64_t x, uint64_t y) {
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The shared length decides first, and the shorter run wins a tie. memcmp promises no more than a
// sign, so its result is turned into -1 or 1: the tests compare the returned numbers exactly. It
// is not called for a length of zero, where an empty vector may supply a null pointer.
int compareBytes(const uint8_t* a, uint64_t aLength, const uint8_t* b, uint64_t bLength) {
    const uint64_t common = aLength < bLength ? aLength : bLength;
    if (common != 0) {
        const int c = std::memcmp(a, b, size_t(common));
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return compareUnsigned(aLength, bLength);
}

// The enclosing ends of both sides while comparing nested items; deep nesting spills to the heap
// so a hostile item cannot exhaust the stack.
class EndStack {
public:
    bool empty() const { return m_size == 0; }
    // The first 16 levels live in the fixed array and later ones go to the vector as two numbers,
    // a before b. pop must therefore take b off the vector before a. The counter covers both
    // places: the 17th push finds 16 entries and goes to the vector, and the matching pop counts
    // back to 16 and looks there as well.
    void push(uint64_t a, uint64_t b) {
        if (m_size < InlineDepth) {
            m_inline[m_size][0] = a;
            m_inline[m_size][1] = b;
        } else {
            m_spill.push_back(a);
            m_spill.push_back(b);
        }
        ++m_size;
    }
    // There must be an entry to take off, because the counter is unsigned and is reduced without a
    // check. The walk asks empty() before it calls this.
    void pop(uint64_t& a, uint64_t& b) {
        --m_size;
        if (m_size < InlineDepth) {
            a = m_inline[m_size][0];
            b = m_inline[m_size][1];
        } else {
            b = m_spill.back();
            m_spill.pop_back();
            a = m_spill.back();
            m_spill.pop_back();
        }
    }

private:
    static constexpr size_t InlineDepth = 16;
    uint64_t m_inline[InlineDepth][2];
    std::vector<uint64_t> m_spill;
    size_t m_size = 0;
};

// Index of the first byte where a and b differ within their first n bytes, or n.
uint32_t firstDifference(const uint8_t* a, const uint8_t* b, uint32_t n) {
    // n must not exceed the length of either side, as the loops read up to it on both. When the
    // 16-byte loop meets a difference it stops without moving on, so the 8-byte loop looks at the
    // same bytes again and finds the exact place.
    uint32_t i = 0;
    // Two words a step over the long shared runs; the word loop below finds the byte.
    for (; i + 16 <= n; i += 16) {
        uint64_t x[2], y[2];
        std::memcpy(x, a + i, 16);
        std::memcpy(y, b + i, 16);
        if (((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0)
            break;
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            // The bits that are set mark the difference. On a little-endian machine, if the third
            // byte is the first to differ, the lowest set bit lies between 16 and 23, and dividing
            // by 8 gives index 2. memcpy is used for the load because the keys need not be
            // aligned.
            const uint64_t diff = x ^ y;
            // Memory order: on a little-endian load the first differing byte is the lowest set one.
            if constexpr (std::endian::native == std::endian::little)
                return i + uint32_t(std::countr_zero(diff)) / 8;
            else
                return i + uint32_t(std::countl_zero(diff)) / 8;
        }
    }
    // Fewer than eight bytes are left here, so reading a whole word could run past the shorter
    // key.
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Sizes of the elements whose size the tag alone fixes; 0 for the others.
constexpr std::array<uint8_t, 256> fixedElementSizes = [] {
    // Tags that are not listed stay 0. That covers the kinds with a length or a NUL as well as
    // invalid tags, and identicalElementsLength tells these apart afterwards.
    std::array<uint8_t, 256> sizes{};
    sizes[qen::Item::TagInteger64] = 9;
    sizes[qen::Item::TagFloat] = 9;
    sizes[qen::Item::TagInteger32] = 5;
    sizes[qen::Item::TagInteger16] = 3;
    sizes[qen::Item::TagInteger8] = 2;
    sizes[qen::Item::TagGUID] = 1 + qen::GUID::Size;
    sizes[qen::Item::TagMeta] = 1;
    sizes[qen::Item::TagAny] = 1;
    sizes[qen::Item::TagEnd] = 1;
    return sizes;
}();

// Length of the leading whole elements of `bytes` that end within its first n bytes. These are
// the same bytes on both sides of a comparison, so nothing beyond n needs looking at.
uint64_t identicalElementsLength(const uint8_t* bytes, uint64_t n) {
    // The result is always the start of an element and at most n. An element that reaches beyond
    // the identical run is left out, even if it begins inside it, because the two sides may end it
    // differently.
    uint64_t pos = 0;
    while (pos < n) {
        const uint8_t tag = bytes[pos];
        uint64_t size = fixedElementSizes[tag];
        if (size == 0) {
            if (tag == qen::Item::TagString) {
                // The text's NUL, a word at a time while whole words lie in the run. The mask
                // holds the high bit of each zero byte and of no other: no borrow runs between
                // bytes.
                constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
                uint64_t nul = pos + 1;
                for (;;) {
                    // A whole word would reach past the identical run, so the last bytes are
                    // checked one at a time. If no NUL turns up, nul ends at n and the element
                    // counts as unfinished.
                    if (nul + 8 > n) {
                        while (nul < n && bytes[nul] != 0)
                            ++nul;
                        break;
                    }
                    uint64_t word;
                    std::memcpy(&word, bytes + nul, 8);
                    // Worked per byte: 00 gives 00 + 7F = 7F, and combined with 7F and inverted
                    // leaves 80. 01 gives 80 and combined FF, which inverts to 00. 80 also ends as
                    // FF through the middle term. The largest sum is 7F + 7F = FE, so no carry
                    // reaches the next byte.
                    const uint64_t zero = ~(((word & low7) + low7) | word | low7);
                    // The mark is the top bit of its byte, so a NUL in the third byte in memory
                    // sets bit 23 on a little-endian load, and 23 / 8 gives offset 2. Without a
                    // mark the search moves on by one word.
                    if (zero != 0) {
                        if constexpr (std::endian::native == std::endian::little)
                            nul += uint64_t(std::countr_zero(zero)) / 8;
                        else
                            nul += uint64_t(std::countl_zero(zero)) / 8;
                        break;
                    }
                    nul += 8;
                }
                // The NUL lies outside the identical run or is missing. The position stays at the
                // tag, and the full walk judges this text on both sides.
                if (nul >= n)
                    break;
                size = nul + 1 - pos;
            } else if (tag == qen::Item::TagBuffer || tag == qen::Item::TagOpaque ||
                       tag == qen::Item::TagSubItem || tag == qen::Item::TagLongBytes) {
                // The four length bytes are not all inside the identical run, so they may differ
                // between the sides and must not be read as shared.
                if (n - pos < 5)
                    break;
                size = 5 + loadLE(bytes + pos + 1, 4);
            } else {
                break; // invalid: the general walk handles it
            }
        }
        // Subtracting from n keeps the test free of overflow, since pos is below n at this point.
        // An element that ends exactly at n is still accepted.
        if (size > n - pos)
            break;
        pos += size;
    }
    return pos;
}

int compare(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
    // Keys compared in a store usually share long leading runs of bytes. Whole elements inside
    // the identical run are equal on both sides whatever their kind (a nested item or an ANY
    // included), so the walk starts at the element that holds the first differing byte. An
    // element that fits inside the run is valid on both sides or invalid on both.
    const uint32_t same = firstDifference(a, b, aLength < bLength ? aLength : bLength);
    // The walk must start at an element and not at the differing byte, which means nothing by
    // itself. For 03 61 00 08 01 against 03 61 00 08 02 the first difference is at index 4, the
    // whole elements end at 3, and so the walk begins at the integer tag and compares 1 with 2.
    const uint64_t start = identicalElementsLength(a, same);
    uint64_t pa = start, pb = start;
    uint64_t ea = aLength, eb = bLength;
    EndStack enclosing;
    for (;;) {
        const uint64_t sa = elementSize(a, ea, pa);
        const uint64_t sb = elementSize(b, eb, pb);
        // Tag 0 is itself invalid, so 0 can stand for a side that has no element without being
        // mistaken for a real kind.
        const int ta = sa ? a[pa] : 0;
        const int tb = sb ? b[pb] : 0;
        // Stepping over an ANY uses each side's own size: the ANY takes one byte, the element
        // opposite its full length, and a side that has ended takes none. Afterwards the two
        // positions may differ, which is why the walk keeps one for each side.
        if (ta == qen::Item::TagAny || tb == qen::Item::TagAny) {
            pa += sa;
            pb += sb;
            continue;
        }
        const int ra = rankOf(ta);
        const int rb = rankOf(tb);
        // The distance between the ranks is returned as it is, so values such as 2 or -189 occur.
        // They belong to what the tests compare exactly.
        if (ra != rb)
            return ra - rb;
        int c = 0;
        switch (ra) {
        // Both sides have run out of valid elements in the current range, either at its end or at
        // an invalid tail. Inside a nested item equal remains mean that the two items are equal,
        // and the comparison is not over yet: the enclosing ends come back from the stack and the
        // walk goes on behind the items.
        case 0:
            c = compareBytes(a + pa, ea - pa, b + pb, eb - pb);
            if (c != 0 || enclosing.empty())
                return c;
            // Two equal nested items: go on after both in the enclosing items.
            pa = ea;
            pb = eb;
            enclosing.pop(ea, eb);
            continue;
        case 1: {
            const int64_t x = readInteger(a + pa);
            const int64_t y = readInteger(b + pb);
            // Two comparisons instead of a subtraction, which would overflow for values far apart
            // such as INT64_MIN and 1.
            c = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
        case qen::Item::TagFloat: {
            double x, y;
            const uint64_t xb = loadLE(a + pa + 1, 8), yb = loadLE(b + pb + 1, 8);
            std::memcpy(&x, &xb, sizeof x);
            std::memcpy(&y, &yb, sizeof y);
            // Numbers that are neither smaller nor larger give 0, so a NaN matches any float and
            // the next elements decide. Both positions then move past the nine bytes.
            c = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
        case qen::Item::TagString:
            // Both texts end in their NUL, so the common prefix decides or the lengths do.
            c = compareBytes(a + pa + 1, sa - 2, b + pb + 1, sb - 2);
            break;
        case qen::Item::TagBuffer:
        case qen::Item::TagOpaque:
        case qen::Item::TagLongBytes:
            // Five bytes of tag and length are left out on both sides. The lengths take effect
            // through compareBytes, after the shared bytes: 01 02 comes before 01 02 00.
            c = compareBytes(a + pa + 5, sa - 5, b + pb + 5, sb - 5);
            break;
        case qen::Item::TagSubItem:
            // The order of these steps matters. The outer ends are saved first, the new ends are
            // computed from the positions of the tags, and then the positions move over tag and
            // length. Moving them earlier would place the ends five bytes too far.
            enclosing.push(ea, eb);
            ea = pa + sa;
            eb = pb + sb;
            pa += 5;
            pb += 5;
            continue;
        case qen::Item::TagGUID:
            // The loop runs from the most significant word down and stops at the first difference.
            // loadLE builds each word from its stored bytes, since comparing the 32 bytes in
            // memory order would rank word 0 first.
            for (int word = 3; word >= 0 && c == 0; --word)
                c = compareUnsigned(loadLE(a + pa + 1 + 8 * word, 8), loadLE(b + pb + 1 + 8 * word, 8));
            break;
        default: // META and END
            break;
        }
        // An equal pair of elements decides nothing. Each side moves on by its own size, as equal
        // integers may be stored in different widths.
        if (c != 0)
            return c;
        pa += sa;
        pb += sb;
    }
}

} // namespace reference

int referenceCompare(const Bytes& a, const Bytes& b) {
    return reference::compare(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()));
}

// Item::compare and a ProbeKey on either side, each against the reference.
void expectReferenceOrder(const Bytes& a, const Bytes& b) {
    // The numbers are compared and not just their signs, in both directions and with the probe on
    // either side. An assertion that fails here leaves this helper but not the calling test, which
    // goes on with its next pair.
    const int expected = referenceCompare(a, b);
    const uint32_t la = uint32_t(a.size()), lb = uint32_t(b.size());
    ASSERT_EQ(qen::Item::compare(a.data(), la, b.data(), lb), expected) << hex(a) << " / " << hex(b);
    ASSERT_EQ(qen::ProbeKey(b.data(), lb).compareWith(a.data(), la), expected) << hex(a) << " / " << hex(b);
    const int reversed = referenceCompare(b, a);
    ASSERT_EQ(qen::Item::compare(b.data(), lb, a.data(), la), reversed) << hex(b) << " / " << hex(a);
    ASSERT_EQ(qen::ProbeKey(a.data(), la).compareWith(b.data(), lb), reversed) << hex(b) << " / " << hex(a);
}

// Keys of the shapes the stores hold, and a few that break the rules. Each is compared with its
// every prefix, with itself changed in each byte to the values that matter (NUL, the signed and
// unsigned edges), and with its every prefix continued by other elements.
TEST(ItemTest, CompareAndProbeKeepTheReferenceOrderAtEveryLength) {
    // The words put the bytes 00, 80 and FF and both small and large values into one GUID, so
    // cutting or changing the key inside it meets the signed and unsigned limits.
    const qen::GUID guid = guidWithWords(0x0102030405060708, 0x8090A0B0C0D0E0F0, 0, UINT64_MAX);
    auto with = [](qen::Item item, const std::function<void(qen::Item&)>& add) {
        add(item);
        return item;
    };
    qen::Item nested;
    nested.addString("inner");
    nested.addInteger(-70000);
    std::vector<std::pair<const char*, qen::Item>> keys = {
        {"empty", qen::Item()},
        {"item member", with(key({"repository", "data"}),
                             [&](qen::Item& k) {
                                 k.addGUID(guid);
                                 k.addString("ext_image");
                                 k.addString("width");
                             })},
        {"event position", with(key({"Inbox"}),
                                [&](qen::Item& k) {
                                    k.addGUID(guid);
                                    k.addString("events");
                                    k.addInteger(-1);
                                    k.addInteger(1700000000);
                                    k.addInteger(INT64_MIN);
                                })},
        {"texts past 0x7F", key({"\xC3\xA9t\xC3\xA9", "\x80\xFF", "0123456789abcdef0123456789abcdef!"})},
        {"every kind", with(key({"k"}),
                            [&](qen::Item& k) {
                                k.addInteger(127);
                                k.addInteger(-129);
                                k.addFloat(-0.5);
                                k.addBuffer("\x00\x80\xFF", 3);
                                k.addSubItem(nested);
                                k.addGUID(guid);
                                k.addMeta();
                                k.addEnd();
                            })},
        {"ANY inside", itemOf({3, 'a', 0, 0xFE, 8, 5, 3, 'b', 0})},
        {"broken tail", itemOf({3, 'a', 0, 0x55, 3, 'b', 0, 1, 2})},
        {"unterminated text", itemOf({3, 'a', 0, 3, 'b', 'c', 'd'})},
        {"more elements than ends held", with(qen::Item(),
                                              [](qen::Item& k) {
                                                  // Forty short elements: a string at every third
                                                  // index and integers between them. The integers run
                                                  // from 1000 to 38000, so both the two-byte and the
                                                  // four-byte width occur.
                                                  for (int i = 0; i < 40; ++i)
                                                      i % 3 ? k.addInteger(i * 1000) : k.addString("s");
                                              })},
        {"long text", key({std::string(300, 'x').c_str(), "y"})},
    };
    const uint8_t replacements[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    for (const auto& [name, item] : keys) {
        SCOPED_TRACE(name);
        const Bytes whole = bytesOf(item);
        // Length 0 gives the empty key and the last length the whole one, which must compare equal
        // to itself. Most cuts fall inside an element and leave it unfinished on one side.
        for (size_t length = 0; length <= whole.size(); ++length) {
            const Bytes prefix(whole.begin(), whole.begin() + std::ptrdiff_t(length));
            expectReferenceOrder(prefix, whole);
            if (length < whole.size()) {
                for (uint8_t value : replacements) {
                    // One byte is replaced while the length stays, so tags turn into other kinds
                    // or invalid ones, NULs vanish or appear inside a text, and lengths point past
                    // the end.
                    Bytes changed = whole;
                    changed[length] = value;
                    expectReferenceOrder(changed, whole);
                }
                Bytes up = whole, down = whole;
                // Neighbouring values give the smallest possible difference at this byte. The cast
                // lets FF wrap to 00 and 00 to FF, so the extremes meet each other as well.
                up[length] = uint8_t(up[length] + 1);
                down[length] = uint8_t(down[length] - 1);
                expectReferenceOrder(up, whole);
                expectReferenceOrder(down, whole);
            }
            for (const auto& [otherName, other] : keys) {
                // A cut inside an element is followed here by the bytes of another key, which are
                // then taken as the rest of that element. An unfinished text, for example, runs on
                // until the first NUL of the key behind it.
                Bytes continued = prefix;
                continued.insert(continued.end(), other.data(), other.data() + other.length());
                expectReferenceOrder(continued, whole);
            }
        }
    }
}

TEST(ItemTest, CompareAndProbeKeepTheReferenceOrderOnRandomKeys) {
    KeyMaker maker(20261215);
    for (int round = 0; round < 40000; ++round) {
        qen::Item a = maker.key();
        // Now and then a key of more elements than a probe holds ends for.
        for (int n = round % 7 == 0 ? 20 : 0; n > 0; --n)
            maker.addElement(a, 0);
        // The second key is derived after the extra elements were added, so long keys also get
        // partners that share many leading elements with them.
        const qen::Item b = maker.relative(a);
        expectReferenceOrder(bytesOf(a), bytesOf(b));
    }
}

// Keys whose first difference lies in an integer or a GUID after a shared run, as the keys of one
// conversation differ: every width against every other (equal values in different widths go on
// to the next element), GUIDs differing in each word, each cut short inside the element, and
// floats whose different bytes compare equal.
TEST(ItemTest, CompareAtAnIntegerOrGuidKeepsTheReferenceOrder) {
    const int64_t values[] = {0,     1,      -1,         127,           -128,      128,
                              32767, -32769, 2147483647, -2147483649LL, INT64_MAX, INT64_MIN};
    const uint8_t integerTags[] = {qen::Item::TagInteger8, qen::Item::TagInteger16, qen::Item::TagInteger32,
                                   qen::Item::TagInteger64};
    const unsigned widths[] = {1, 2, 4, 8};
    // Every value in every width (cut to the width), as raw elements: equal values in several.
    std::vector<Bytes> integers;
    // Every value is written in all four widths and cut to fit, so the raw element may hold
    // another number: 128 in one byte is the byte 80, which reads as -128. 1 keeps its value in
    // all of them and gives equal integers of unequal size.
    for (int64_t value : values) {
        for (size_t w = 0; w < 4; ++w) {
            Bytes element = {integerTags[w]};
            for (unsigned i = 0; i < widths[w]; ++i)
                element.push_back(uint8_t(uint64_t(value) >> (8 * i)));
            integers.push_back(element);
        }
    }
    std::vector<Bytes> guids;
    // The other three words stay at 7, so two GUIDs from the same round differ in one word. The
    // values lie on both sides of 7, and the one with the top bit set would sort first if words
    // were compared as signed numbers.
    for (int word = 0; word < 4; ++word) {
        for (uint64_t value : {uint64_t(0), uint64_t(1), uint64_t(0x8000000000000000ULL), UINT64_MAX}) {
            uint64_t words[4] = {7, 7, 7, 7};
            words[word] = value;
            qen::Item item;
            item.addGUID(guidWithWords(words[0], words[1], words[2], words[3]));
            guids.push_back(bytesOf(item));
        }
    }
    std::vector<Bytes> floats;
    // 0.0 and -0.0 differ in their sign bit yet compare equal, and a NaN compares equal to each
    // float. The first differing byte therefore lies in an element that decides nothing, and the
    // tails behind it have to.
    for (double value : {0.0, -0.0, std::nan(""), -std::nan(""), 1.0}) {
        qen::Item item;
        item.addFloat(value);
        floats.push_back(bytesOf(item));
    }
    const Bytes shared = bytesOf(key({"messaging", "conversations"}));
    // The tails decide when the elements in front are equal: nothing at all, two different texts,
    // an ANY with a text behind it, and an invalid tag.
    const Bytes tails[] = {{}, bytesOf(key({"body"})), bytesOf(key({"type"})), {0xFE, 3, 'a', 0}, {0x55}};
    for (const std::vector<Bytes>* kind : {&integers, &guids, &floats}) {
        for (const Bytes& x : *kind) {
            for (const Bytes& y : *kind) {
                for (const Bytes& tailX : tails) {
                    for (const Bytes& tailY : tails) {
                        Bytes a = shared, b = shared;
                        a.insert(a.end(), x.begin(), x.end());
                        a.insert(a.end(), tailX.begin(), tailX.end());
                        b.insert(b.end(), y.begin(), y.end());
                        b.insert(b.end(), tailY.begin(), tailY.end());
                        expectReferenceOrder(a, b);
                        // Either side cut inside its element.
                        for (size_t cut = shared.size(); cut < shared.size() + x.size(); ++cut)
                            expectReferenceOrder(Bytes(a.begin(), a.begin() + std::ptrdiff_t(cut)), b);
                    }
                }
            }
        }
    }
}

// Keys whose first difference lies inside a text after a shared run: texts that are prefixes of
// each other, differ in a byte below, at or past 0x80 or in their NUL, end the key or go on to
// other elements, are cut short inside the text, or follow more leading elements than a probe
// holds ends for (so the probe does not know whether its text is whole). A probe decides a
// difference inside two whole texts without searching its own text's end; a text that is not
// whole on either side must still go to the general walk.
TEST(ItemTest, CompareInsideTextsKeepsTheReferenceOrder) {
    // The list contains pairs in which one text is the start of the other, which are decided by
    // the NUL against a letter, and pairs that differ at 80 and FF, which sort after the letters
    // as unsigned bytes. The longest three differ at the 17th byte.
    const std::string texts[] = {"",
                                 "a",
                                 "ab",
                                 "abc",
                                 "abd",
                                 "ab\x80",
                                 "ab\xFF",
                                 "abcdefghijklmnopq",
                                 "abcdefghijklmnopr",
                                 "abcdefghijklmnop"};
    const Bytes tails[] = {
        {},     bytesOf(key({"z"})), {8, 5}, {1, 0, 0, 0, 0, 0, 0, 0, 0x80}, {0xFE, 3, 'a', 0},
        {0x55}, {3, 'u', 'n'}};
    for (const int leading : {0, 1, 15, 16, 17, 24}) {
        SCOPED_TRACE("leading elements " + std::to_string(leading));
        qen::Item shared;
        for (int i = 0; i < leading; ++i)
            i % 2 ? shared.addInteger(i) : shared.addString("s");
        const Bytes prefix = bytesOf(shared);
        for (const std::string& x : texts) {
            for (const std::string& y : texts) {
                for (const Bytes& tailX : tails) {
                    for (const Bytes& tailY : tails) {
                        Bytes a = prefix, b = prefix;
                        // The element is written byte by byte so that the offsets of its tag, text
                        // and NUL are known to the loop that cuts it below.
                        a.push_back(qen::Item::TagString);
                        a.insert(a.end(), x.begin(), x.end());
                        a.push_back(0);
                        a.insert(a.end(), tailX.begin(), tailX.end());
                        b.push_back(qen::Item::TagString);
                        b.insert(b.end(), y.begin(), y.end());
                        b.push_back(0);
                        b.insert(b.end(), tailY.begin(), tailY.end());
                        expectReferenceOrder(a, b);
                        // Either text cut short: its NUL gone, or the key ending inside it.
                        for (size_t cut = prefix.size(); cut < prefix.size() + x.size() + 2; ++cut)
                            expectReferenceOrder(Bytes(a.begin(), a.begin() + std::ptrdiff_t(cut)), b);
                    }
                }
            }
        }
    }
}

TEST(ItemTest, CompareSurvivesDeepNesting) {
    qen::Item a;
    a.addInteger(1);
    qen::Item b;
    b.addInteger(2);
    // Each round wraps the item once more and adds five bytes, so the two-byte integer grows to 2
    // + 2000 * 5 = 10002 bytes. The sole difference sits at the innermost level, and a comparison
    // has to get through all the levels to find it.
    for (int level = 0; level < 2000; ++level) {
        qen::Item wrappedA, wrappedB;
        wrappedA.addSubItem(a);
        wrappedB.addSubItem(b);
        a = wrappedA;
        b = wrappedB;
    }
    EXPECT_LT(qen::Item::compare(a, b), 0);
    EXPECT_EQ(qen::Item::compare(a, qen::Item(a)), 0);
    // Depth counts the elements at the outermost level; what lies inside a nested item does not
    // add to it.
    EXPECT_EQ(a.depth(), 1);
}

TEST(ItemTest, TextFormListsElementsAndCountsUndecodedTail) {
    qen::Item nested;
    nested.addInteger(-3);
    nested.addString("in");
    qen::Item all;
    all.addInteger(42);
    all.addFloat(0.1);
    all.addFloat(1234567.0);
    all.addString("name");
    all.addBuffer("abc", 3);
    all.addSubItem(nested);
    all.addGUID(guidWithWords(0x0706050403020100ULL, 0, 0, 0));
    all.addMeta();
    all.addEnd();
    qen::Item nestedTail;
    // The nested item holds one valid integer and two bytes that are not an element. The text form
    // goes inside, reports that tail there and carries on with the outer integer, although the
    // decoders refuse a nested item with bad bytes.
    nestedTail.addSubItem(itemOf({8, 1, 0x55, 0x56}));
    nestedTail.addInteger(2);
    struct Case {
        qen::Item item;
        const char* expected;
    };
    // TRAIL gives the number of bytes from the first one that is not listed to the end. In 08 01
    // 05 00 00 00 00 08 02 the first integer takes two bytes and the other seven are the trail,
    // including the valid integer at the end. Opaque bytes, long bytes and ANY are not listed and
    // begin a trail too.
    const Case cases[] = {
        {qen::Item(), "{}"},
        {all, "{<INT:42><FLT:0.1><FLT:1.23457e+06><STR:name><BUF:3><ITEM:{<INT:-3><STR:in>}>"
              "<GUID:0001020304050607000000000000000000000000000000000000000000000000><META><END>}"},
        {itemOf({3, 'x', 0, 3, 'a', 'b'}), "{<STR:x><TRAIL:3>}"},
        {itemOf({8, 1, 5, 0, 0, 0, 0, 8, 2}), "{<INT:1><TRAIL:7>}"},
        {itemOf({0xFE, 8, 1}), "{<TRAIL:3>}"},
        {itemOf({0xC1, 0, 0, 0, 0}), "{<TRAIL:5>}"},
        {itemOf({4, 0xFF, 0xFF, 0xFF, 0xFF}), "{<TRAIL:5>}"},
        {nestedTail, "{<ITEM:{<INT:1><TRAIL:2>}><INT:2>}"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(row.item.asString(), row.expected);
    }
}

TEST(ItemTest, KeyShapeUsesOnlyLeadingValidElements) {
    struct Case {
        const char* name;
        Bytes bytes;
        int depth;
        Bytes parent;
        Bytes trail;
        Bytes firstOne;
    };
    // For the row with the invalid tail the depth is 2, and the parent loses the second element
    // and the tail together. The parent of a single element is the empty key, and that counts as
    // success.
    const Case cases[] = {
        {"empty", {}, 0, {}, {}, {}},
        {"one element", {8, 1}, 1, {}, {8, 1}, {8, 1}},
        {"three elements", {8, 1, 3, 'a', 0, 0xC0}, 3, {8, 1, 3, 'a', 0}, {0xC0}, {8, 1}},
        {"invalid tail", {8, 1, 3, 'a', 0, 0x55, 8, 2}, 2, {8, 1}, {3, 'a', 0}, {8, 1}},
        {"invalid first", {0x55, 8, 1}, 0, {}, {}, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const qen::Item item = itemOf(row.bytes);
        EXPECT_EQ(item.depth(), row.depth);
        // The target starts with other content, so the rows without a parent show that a failed
        // call still empties it.
        qen::Item parent = itemOf({8, 9});
        EXPECT_EQ(item.parent(parent), row.depth > 0);
        EXPECT_EQ(hex(bytesOf(parent)), hex(row.parent));
        qen::Item inPlace = item;
        EXPECT_EQ(inPlace.parent(), row.depth > 0);
        EXPECT_EQ(hex(bytesOf(inPlace)), hex(row.parent));
        qen::Item trail;
        EXPECT_EQ(item.trail(trail), row.depth > 0);
        EXPECT_EQ(hex(bytesOf(trail)), hex(row.trail));
        EXPECT_EQ(hex(bytesOf(item.trail())), hex(row.trail));
        qen::Item reduced = item;
        // Reducing also removes bytes that are not an element: the row with the invalid first byte
        // ends up empty. A limit above the present depth, as below, leaves the depth as it is.
        reduced.reduceDepthTo(1);
        EXPECT_EQ(hex(bytesOf(reduced)), hex(row.firstOne));
        qen::Item kept = item;
        kept.reduceDepthTo(10);
        EXPECT_EQ(kept.depth(), row.depth);
    }
}

TEST(ItemTest, ShapeAndNestedDecodesKeepTheStore) {
    qen::MemoryStore store;
    qen::Item nested;
    nested.addInteger(1);
    qen::Item item(&store);
    item.addString("a");
    item.addSubItem(nested);
    qen::Item parent;
    item.parent(parent);
    EXPECT_EQ(parent.getStore(), &store);
    EXPECT_EQ(item.trail().getStore(), &store);

    // The string "a" takes three bytes (tag, letter and NUL), so the nested item begins at 3. Its
    // tag and length take five more, which is why the view's data begins at 8.
    int pos = 3;
    qen::Item owned;
    ASSERT_TRUE(item.decodeElementAsSubItem(pos, owned));
    EXPECT_EQ(owned.getStore(), &store);
    EXPECT_EQ(owned, nested);

    qen::MemoryStore other;
    qen::Item view(&other);
    pos = 3;
    // The view points into the item's own bytes instead of copying them, which the capacity of
    // zero shows. It is valid only while those bytes stay in place, so the item must outlive it
    // and must not grow meanwhile.
    ASSERT_TRUE(item.decodeElementAsSubItemExternalBuffer(pos, view));
    EXPECT_EQ(view.getStore(), &other) << "a bound item keeps its store";
    EXPECT_EQ(view.capacity(), 0u);
    EXPECT_EQ(view.data(), item.data() + 8);
    EXPECT_EQ(view, nested);

    // Writing to a view copies its bytes into storage of its own first.
    view.addInteger(2);
    EXPECT_NE(view.data(), item.data() + 8);
    EXPECT_EQ(view.asString(), "{<INT:1><INT:2>}");
    EXPECT_EQ(item.asString(), "{<STR:a><ITEM:{<INT:1>}>}");
}

TEST(ItemTest, ShortItemsStayInlineAndLongOnesGrowWithSlack) {
    qen::Item item;
    {
        // The counter is limited to this block. The elements add up to 10 + 5 + 33 + 9 + 1 = 58
        // bytes, and neither building the item nor copying it may allocate.
        qen::test::AllocationCounter counter;
        item.addString("patients");
        item.addInteger(123456);
        item.addGUID(qen::GUID());
        item.addFloat(1.5);
        item.addEnd();
        qen::Item copy(item);
        EXPECT_EQ(copy, item);
        EXPECT_EQ(counter.allocations(), 0u);
    }
    EXPECT_FALSE(item.isOnHeap());
    EXPECT_EQ(item.capacity(), qen::Item::InlineCapacity);

    const std::string longText(200, 'q');
    item.addString(longText.c_str());
    EXPECT_TRUE(item.isOnHeap());
    // Once on the heap, the item reserves a fixed slack beyond what it needs, so short additions
    // that follow do not each need new storage.
    EXPECT_EQ(item.capacity(), item.length() + qen::Item::GrowthSlack);
    qen::Item copy(item);
    EXPECT_EQ(copy, item);
    EXPECT_NE(copy.data(), item.data());
    qen::Item moved(std::move(copy));
    EXPECT_EQ(moved, item);
    EXPECT_EQ(moved.asString(), item.asString());
}

TEST(ItemTest, AppendingItselfCopiesTheOldBytes) {
    qen::Item item;
    item.addString(std::string(120, 'r').c_str());
    // The text item is 122 bytes long and grows by 127 with its own copy. The source bytes
    // therefore have to be kept until they are copied, even when the storage is replaced, and the
    // length written must be the one from before the growth.
    item.addSubItem(item); // grows to the heap while reading its own bytes
    int pos = 0;
    item.decodeSkipElement(pos);
    qen::Item inner;
    ASSERT_TRUE(item.decodeElementAsSubItem(pos, inner));
    EXPECT_EQ(inner.asString(), "{<STR:" + std::string(120, 'r') + ">}");
}

TEST(ItemTest, RefusesToGrowPastTheLimit) {
    qen::Item item;
    item.addInteger(1);
    // Standard output is captured because the refusal is reported there. The three refused calls
    // have to give exactly three messages.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(item.resizePlain(qen::Item::MaxLength + 1u));
    EXPECT_FALSE(item.addBuffer(nullptr, 0xFFFFFFF0u)); // refused before any byte is read
    // The data alone would fit. With the two bytes already stored and the five for tag and length
    // the total is MaxLength + 3, so the check has to include them.
    EXPECT_FALSE(item.addBuffer(nullptr, qen::Item::MaxLength - 4));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] item too large\n[ERROR] item too large\n[ERROR] item too large\n");
    EXPECT_EQ(item.asString(), "{<INT:1>}");
}

// Navigation through a memory store that counts its transactions.
class CountingStore : public qen::MemoryStore {
public:
    // Counts the call and passes it on, so that the store keeps its real transaction behaviour
    // while the test sees how often a key operation opened one.
    void begin() override {
        ++begins;
        MemoryStore::begin();
    }
    void commit() override {
        ++commits;
        MemoryStore::commit();
    }
    int begins = 0;
    int commits = 0;
};

std::vector<std::string> storedKeys(qen::Store& store) {
    // Walks the whole store from its first key. The next key is received in a separate item, since
    // the present one is still the input of that call.
    std::vector<std::string> keys;
    qen::Item k;
    bool more = store.first(k);
    while (more) {
        keys.push_back(k.asString());
        qen::Item next;
        more = store.next(k, next);
        k = next;
    }
    return keys;
}

TEST(ItemStoreTest, StoreCreatesMissingAncestorsInOneTransaction) {
    CountingStore store;
    qen::Item value;
    value.addInteger(7);
    // The parent of this key is not stored, so the missing levels are written along with it, up to
    // the empty key at the root. They get empty values, as the fetch of the middle key shows.
    key({"a", "b", "c"}, &store).store(value);
    EXPECT_EQ(storedKeys(store),
              (std::vector<std::string>{"{}", "{<STR:a>}", "{<STR:a><STR:b>}", "{<STR:a><STR:b><STR:c>}"}));
    EXPECT_EQ(store.begins, 1);
    EXPECT_EQ(store.commits, 1);
    EXPECT_EQ(store.getTransactionDepth(), 0u);
    EXPECT_EQ(key({"a", "b"}, &store).fetch()->length(), 0u);
    const qen::Item* fetched = key({"a", "b", "c"}, &store).fetch();
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(*fetched, value);
    EXPECT_EQ(fetched->getStore(), &store);

    key({"a", "b", "d"}, &store).store(value);
    key({"a", "x"}, &store).store(value);
    EXPECT_EQ(store.begins, 1) << "no transaction when the parent is stored";
    // The level y is not there yet, so a second transaction is needed. Counting the root, the
    // store then holds 8 keys: the root, a, a b, a b c, a b d, a x, a y and a y z.
    key({"a", "y", "z"}, &store).store(value);
    EXPECT_EQ(store.begins, 2);
    EXPECT_EQ(storedKeys(store).size(), 8u);
    EXPECT_TRUE(key({"a", "y"}, &store).exists());
    EXPECT_FALSE(key({"b"}, &store).exists());
    EXPECT_EQ(key({"b"}, &store).fetch(), nullptr);
}

TEST(ItemStoreTest, RemoveTakesTheSubtreeOnly) {
    qen::MemoryStore store;
    const qen::Item value;
    // The keys are made without a store and get it inside the loop. That works on a copy, because
    // the elements of a braced list are constant.
    for (auto k : {key({"a"}), key({"a", "b"}), key({"a", "b", "c"}), key({"ab"}), key({"b"})}) {
        k.setStore(&store);
        k.store(value);
    }
    // The key "ab" starts with the same letter but is no descendant of "a": the NUL that ends the
    // text comes into play before the b. A removal that matched on letters alone would take it
    // too.
    key({"a"}, &store).remove();
    EXPECT_EQ(storedKeys(store), (std::vector<std::string>{"{}", "{<STR:ab>}", "{<STR:b>}"}));
}

TEST(ItemStoreTest, ChildNextAndPrevWalkSiblings) {
    qen::MemoryStore store;
    const qen::Item value;
    for (auto k :
         {key({"p", "a"}), key({"p", "a", "deep"}), key({"p", "b"}), key({"p", "c", "x"}), key({"q"})}) {
        k.setStore(&store);
        k.store(value);
    }
    qen::Item out;
    ASSERT_TRUE(key({"p"}, &store).child(out));
    EXPECT_EQ(out.asString(), "{<STR:p><STR:a>}");
    EXPECT_EQ(out.getStore(), &store);
    EXPECT_FALSE(key({"p", "b"}, &store).child(out)) << "no children";
    EXPECT_FALSE(key({"nothing"}, &store).child(out)) << "not stored";
    EXPECT_TRUE(key({"p", "c"}, &store).child(out));

    // Moving to the next sibling leaves out descendants: after p a the store holds p a deep, but
    // the result is p b. When no sibling is left the call returns false and the item keeps its
    // key, so a loop can end without losing its place.
    qen::Item sibling = key({"p", "a"}, &store);
    ASSERT_TRUE(sibling.next());
    EXPECT_EQ(sibling.asString(), "{<STR:p><STR:b>}");
    ASSERT_TRUE(sibling.next());
    EXPECT_EQ(sibling.asString(), "{<STR:p><STR:c>}");
    EXPECT_FALSE(sibling.next()) << "q lies outside p";
    EXPECT_EQ(sibling.asString(), "{<STR:p><STR:c>}");
    EXPECT_FALSE(key({"q"}, &store).next(out)) << "nothing after it";
    qen::Item root(&store);
    EXPECT_FALSE(root.next(out)) << "the empty key has no parent";

    // The stored key directly before p b is p a deep. Its surplus level is removed, which gives
    // the sibling p a.
    ASSERT_TRUE(key({"p", "b"}, &store).prev(out));
    EXPECT_EQ(out.asString(), "{<STR:p><STR:a>}") << "cut to the sibling above its descendants";
    EXPECT_FALSE(key({"p", "a"}, &store).prev(out)) << "first child";
    ASSERT_TRUE(key({"q"}, &store).prev(out));
    EXPECT_EQ(out.asString(), "{<STR:p>}");
    EXPECT_FALSE(root.prev(out));
    qen::Item moving = key({"p", "c"}, &store);
    ASSERT_TRUE(moving.prev());
    ASSERT_TRUE(moving.prev());
    EXPECT_EQ(moving.asString(), "{<STR:p><STR:a>}");
    EXPECT_FALSE(moving.prev());
}

TEST(ItemStoreTest, NavigationIgnoresInvalidTrailingBytes) {
    qen::MemoryStore store;
    const qen::Item value;
    for (auto k : {key({"p", "a"}), key({"p", "b"})}) {
        k.setStore(&store);
        k.store(value);
    }
    // The two leading texts are valid and the last two bytes are not to be counted. Navigation and
    // removal then act on the key p a, and its neighbour p b has to stay.
    qen::Item broken = itemOf({3, 'p', 0, 3, 'a', 0, 0x55, 0xFF});
    broken.setStore(&store);
    qen::Item out;
    ASSERT_TRUE(broken.next(out));
    EXPECT_EQ(out.asString(), "{<STR:p><STR:b>}");
    broken.remove();
    EXPECT_FALSE(key({"p", "a"}, &store).exists());
    EXPECT_TRUE(key({"p", "b"}, &store).exists());
}

// --- Item form of packets ---

using qen::Packet;
using qen::PacketScheme;

// The scheme receives the address of this value, so it lives at namespace level, where it outlasts
// every scheme the tests build.
const int hiddenDefault = 99;

// One member of every kind the item form distinguishes.
struct RecordScheme : PacketScheme {
    // The third argument of add is the number of elements, and the members given -1 take a varying
    // number. The class and flag settings choose the stored form: text becomes a string, raw stays
    // a buffer although it is an integer, hidden is left out, and oddGuid claims to be a GUID
    // while holding eight bytes.
    RecordScheme()
        : PacketScheme("TestProtocol", nullptr, "Record", 21) {
        add<int>("count", 1);
        add<unsigned long long>("big", 1);
        add<unsigned char>("small", 1);
        add<double>("ratio", 1);
        add<float>("level", 1);
        add<char>("name", -1)->typeClass = ClassText;
        add<char>("title", 8)->typeClass = ClassText;
        add<qen::GUID>("owner", 1);
        add<qen::GUID>("guids", -1);
        add<int>("pair", 2);
        add<uint16_t>("words", -1);
        add<uint8_t>("blob", -1)->typeClass = ClassBlob;
        add<int>("raw", 1)->flags = FlagRawInItem;
        add<int>("hidden", 1, &hiddenDefault)->flags = FlagNotInItem;
        add<uint64_t>("oddGuid", 1)->typeClass = ClassGUID;
        closeVersion();
    }
};

qen::SmartPointer<Packet> filledRecord(PacketScheme& scheme) {
    // The packet gets the address of the scheme. In each test the scheme is declared before the
    // packets that use it, so it is destroyed after them.
    qen::SmartPointer<Packet> packet(new Packet(&scheme, 0));
    packet->setInteger("count", -70000);
    // The value has its top bit set and passes through a signed parameter, so the stored integer
    // is negative: -81985529216486896. Reading it back as 64 bits gives the same pattern again.
    packet->setInteger("big", int64_t(0xFEDCBA9876543210ull));
    packet->setInteger("small", 200);
    packet->setFloat("ratio", 2.5);
    packet->setFloat("level", -0.75);
    packet->setString("name", "alice");
    packet->setString("title", "dr");
    const qen::GUID owner = guidWithWords(1, 2, 3, 4);
    packet->set("owner", &owner, 1, typeid(qen::GUID));
    const qen::GUID guids[2] = {guidWithWords(5, 6, 7, 8), guidWithWords(9, 10, 11, 12)};
    packet->set("guids", guids, 2, typeid(qen::GUID));
    const int pair[2] = {-1, 123456};
    packet->set("pair", pair, 2, typeid(int));
    const uint16_t words[3] = {1, 0xFFFF, 300};
    packet->set("words", words, 3, typeid(uint16_t));
    packet->setItem("blob", key({"nested", "key"}));
    packet->setInteger("raw", 0x01020304);
    packet->setInteger("hidden", 5);
    packet->setInteger("oddGuid", 0x1122334455667788);
    return packet;
}

// Counts writes made outside any transaction.
class TransactionWatchingStore : public qen::MemoryStore {
public:
    // Looks at the transaction depth before passing the write on. A count of zero at the end means
    // that the ancestors and each member were written while a transaction was open.
    void set(const qen::Item& k, const qen::Item& value) override {
        if (getTransactionDepth() == 0)
            ++writesOutsideTransaction;
        MemoryStore::set(k, value);
    }
    int writesOutsideTransaction = 0;
};

// A key that is absent gives "(missing)", which cannot be confused with the text "{}" of a stored
// empty value.
std::string storedValueText(qen::Store& store, std::initializer_list<const char*> texts) {
    const qen::Item* value = key(texts, &store).fetch();
    return value ? value->asString() : "(missing)";
}

TEST(ItemPacketTest, StorePacketWritesOneElementPerMemberInOneTransaction) {
    RecordScheme scheme;
    const auto packet = filledRecord(scheme);
    TransactionWatchingStore store;
    key({"records", "r1"}, &store).storePacket(packet.get());

    EXPECT_EQ(store.writesOutsideTransaction, 0);
    EXPECT_EQ(store.getTransactionDepth(), 0u);
    EXPECT_EQ(storedValueText(store, {"records", "r1"}), "{}");
    EXPECT_EQ(storedValueText(store, {"records"}), "{}") << "ancestors are stored too";

    // The buffer sizes follow from the element types: two GUIDs of 32 bytes make 64, two ints 8,
    // three 16-bit numbers 6. The 8-byte member marked as GUID is stored as a buffer, since a GUID
    // element always has 32 bytes.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"big", "{<INT:-81985529216486896>}"},
        {"blob", "{<BUF:" + std::to_string(key({"nested", "key"}).length()) + ">}"},
        {"count", "{<INT:-70000>}"},
        {"guids", "{<BUF:64>}"},
        {"level", "{<FLT:-0.75>}"},
        {"name", "{<STR:alice>}"},
        {"oddGuid", "{<BUF:8>}"},
        {"owner", "{<GUID:" + guidWithWords(1, 2, 3, 4).toString() + ">}"},
        {"pair", "{<BUF:8>}"},
        {"ratio", "{<FLT:2.5>}"},
        {"raw", "{<BUF:4>}"},
        {"small", "{<INT:200>}"},
        {"title", "{<STR:dr>}"},
        {"words", "{<BUF:6>}"},
    };
    // The children in store order are the members in strcmp order, the left-out one missing.
    qen::Item child;
    ASSERT_TRUE(key({"records", "r1"}, &store).child(child));
    for (const auto& [name, expected] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(child.asString(), key({"records", "r1", name}).asString());
        EXPECT_EQ(child.fetch()->asString(), expected);
        child.next();
    }
    EXPECT_FALSE(key({"records", "r1", "hidden"}, &store).exists());
}

TEST(ItemPacketTest, FetchPacketRestoresEveryMemberButTheLeftOutOnes) {
    RecordScheme scheme;
    const auto original = filledRecord(scheme);
    qen::MemoryStore store;
    const qen::Item where = key({"r"}, &store);
    where.storePacket(original.get());

    // A fresh packet starts from the defaults of the scheme, so whatever matches afterwards must
    // have come from the store.
    qen::SmartPointer<Packet> copy(new Packet(&scheme, 0));
    ASSERT_TRUE(where.fetchPacket(copy.get()));
    for (const auto& [name, member] : scheme.getElements()) {
        SCOPED_TRACE(name);
        unsigned originalBytes, copyBytes;
        const unsigned char* a = original->getBuffer(name.c_str(), originalBytes);
        const unsigned char* b = copy->getBuffer(name.c_str(), copyBytes);
        // This member was 5 in the stored packet. The copy shows the scheme's default 99, because
        // the member was left out on storing and no child exists to restore it from.
        if (name == "hidden") {
            EXPECT_EQ(copy->getInteger("hidden"), hiddenDefault);
            continue;
        }
        // The sizes have to agree before the contents are compared, as the comparison reads the
        // first packet's byte count from both buffers.
        ASSERT_EQ(copyBytes, originalBytes);
        EXPECT_EQ(std::memcmp(a, b, originalBytes), 0);
    }
    EXPECT_EQ(qen::Item::compare(copy->getItem("blob"), key({"nested", "key"})), 0);
    EXPECT_EQ(copy->getInteger("big"), int64_t(0xFEDCBA9876543210ull));
}

TEST(ItemPacketTest, FetchPacketTakesIntegersOfAnyWidthAndIgnoresOtherKinds) {
    RecordScheme scheme;
    qen::MemoryStore store;
    const qen::Item where = key({"r"}, &store);
    where.store(qen::Item());
    // count as a full-width integer element holding a small value.
    key({"r", "count"}, &store).store(itemOf({1, 5, 0, 0, 0, 0, 0, 0, 0}));
    qen::Item text;
    text.addString("not a number");
    key({"r", "ratio"}, &store).store(text);
    qen::Item number;
    number.addInteger(3);
    key({"r", "name"}, &store).store(number);
    key({"r", "owner"}, &store).store(number);
    key({"r", "pair"}, &store).store(text);
    key({"r", "level"}, &store).store(number) /* an integer is not a double */;
    key({"r", "small"}, &store).store(itemOf({3, 'x'})); // a string without its NUL is invalid

    // The packet is filled with known values before the fetch. A child of the wrong kind is passed
    // over, so its member must still hold that value, while count, stored in the eight-byte form,
    // changes to 5.
    const auto packet = filledRecord(scheme);
    ASSERT_TRUE(where.fetchPacket(packet.get()));
    EXPECT_EQ(packet->getInteger("count"), 5);
    EXPECT_EQ(packet->getFloat("ratio"), 2.5);
    EXPECT_STREQ(packet->getString("name"), "alice");
    EXPECT_EQ(*static_cast<const qen::GUID*>(packet->singleGet("owner", typeid(qen::GUID))),
              guidWithWords(1, 2, 3, 4));
    EXPECT_EQ(packet->getFloat("level"), -0.75);
    EXPECT_EQ(packet->getInteger("small"), 200);
    unsigned count;
    const int* pair = static_cast<const int*>(packet->get("pair", count, typeid(int)));
    EXPECT_EQ(pair[1], 123456);
    // Missing children leave their members alone.
    EXPECT_EQ(packet->getInteger("big"), int64_t(0xFEDCBA9876543210ull));
    EXPECT_STREQ(packet->getString("title"), "dr");
}

TEST(ItemPacketTest, FetchPacketKeepsMismatchedBuffersWithinTheirMembers) {
    RecordScheme scheme;
    qen::MemoryStore store;
    const qen::Item where = key({"r"}, &store);
    where.store(qen::Item());
    const auto packet = filledRecord(scheme);
    // Runs of four equal bytes make it visible which int they land in. The member pair has room
    // for eight of the twelve, so the 3s must not appear anywhere.
    const uint8_t twelve[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    qen::Item tooLong;
    tooLong.addBuffer(twelve, sizeof twelve);
    key({"r", "pair"}, &store).store(tooLong);
    qen::Item tooShort;
    tooShort.addBuffer(twelve, 3);
    key({"r", "raw"}, &store).store(tooShort);
    key({"r", "words"}, &store).store(tooShort);
    qen::Item longGuid;
    longGuid.addGUID(guidWithWords(1, 1, 1, 1));
    key({"r", "oddGuid"}, &store).store(longGuid);
    // A fill pattern, so that the byte a three-byte buffer does not reach can be recognised. On a
    // little-endian machine the three bytes replace the low part, and the top byte 5A remains.
    const int neighbour = 0x5A5A5A5A;
    packet->set("raw", &neighbour, 1, typeid(int));

    {
        qen::test::LogCapture log;
        ASSERT_TRUE(where.fetchPacket(packet.get()));
        // A single message is expected: the buffer that is too long is logged, while the short
        // ones and the GUID that does not fit its member pass without one.
        EXPECT_EQ(log.text(), "[ERROR] writing too many bytes in a buffer\n");
    }
    unsigned count;
    const int* pair = static_cast<const int*>(packet->get("pair", count, typeid(int)));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(pair[0], 0x01010101);
    EXPECT_EQ(pair[1], 0x02020202) << "cut to the member's 8 bytes";
    // A short buffer replaces the leading bytes of a fixed member only.
    EXPECT_EQ(packet->getInteger("raw"), 0x5A010101);
    // A dynamic member takes whole elements, the last one zero-filled.
    const uint16_t* words = static_cast<const uint16_t*>(packet->get("words", count, typeid(uint16_t)));
    // Three bytes are rounded up to two 16-bit elements. The first takes 01 01, and the second
    // takes the remaining 01 with a zero behind it.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(words[0], 0x0101);
    EXPECT_EQ(words[1], 0x0001);
    // An 8-byte member marked as GUID takes no 32-byte GUID.
    EXPECT_EQ(packet->getInteger("oddGuid"), 0x1122334455667788);
}

TEST(ItemPacketTest, WithoutSchemeOrStoredKeyNothingMoves) {
    RecordScheme scheme;
    qen::MemoryStore store;
    const qen::Item where = key({"r"}, &store);
    // A packet made from a size alone has no scheme, so there are no member names to form child
    // keys from. Both directions log an error, and the store stays empty.
    qen::SmartPointer<Packet> raw(new Packet(16u));
    {
        qen::test::LogCapture log;
        where.storePacket(raw.get());
        EXPECT_FALSE(where.fetchPacket(raw.get()));
        EXPECT_EQ(log.text(), "[ERROR] trying to store packet without scheme\n"
                              "[ERROR] trying to fetch packet without scheme\n");
    }
    qen::Item any;
    EXPECT_FALSE(store.first(any)) << "nothing stored";

    const auto packet = filledRecord(scheme);
    EXPECT_FALSE(where.fetchPacket(packet.get())) << "the key is not stored";
    EXPECT_EQ(packet->getInteger("count"), -70000);
}

TEST(ItemPacketTest, UnterminatedTextIsStoredEmptyAndLogged) {
    RecordScheme scheme;
    qen::MemoryStore store;
    const auto packet = filledRecord(scheme);
    // The eight characters fill the member completely and leave no room for a NUL. Reading it as
    // text would run past the member, so it is logged and an empty string is stored in its place.
    packet->setBuffer("title", reinterpret_cast<const unsigned char*>("12345678"), 8, false);
    qen::test::LogCapture log;
    key({"r"}, &store).storePacket(packet.get());
    EXPECT_NE(log.text().find("Packet::getString: member contents does not end with nullbyte, member=title"),
              std::string::npos);
    EXPECT_EQ(storedValueText(store, {"r", "title"}), "{<STR:>}");
}

} // namespace
