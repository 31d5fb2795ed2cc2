// qen::RecordFields: the records every item has (image, DICOM, meta, access, policy) read from
// their rows in memory straight into their extensions, against the packet's way (fetchRecord, then
// the record's reader): for every member stored as each kind of value in a table, as random
// values, and among rows a walk can not read alone. Read so, a record is exactly what the packet
// gives and nothing is logged (the packet's way logs nothing for it either); whatever it leaves to
// the packet it leaves without a log line. And the check of a member list against its scheme.
#include "repo/qenRecordFields.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenPacketScheme.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"
#include "repo/qenScannedRows.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace Repo = qen::RepositoryProtocol;
namespace Fields = qen::RecordFields;

using qen::Item;
using qen::MemoryStore;
using qen::Packet;
using qen::PacketScheme;
using qen::ScannedRows;
using qen::SmartPointer;
using qen::test::LogCapture;
using qen::test::payloadOf;

// What a read extension holds, as its record's bytes (and what the record does not carry).
template <class Extension>
std::string describe(const Extension& extension) {
    // The bytes come from serialize(), so two extensions count as equal when they would write the
    // same payload. A field that serialize() leaves out would go unseen here, which is why the
    // policy has an overload of its own.
    return payloadOf(*extension.serialize());
}
// The non-template overload wins for a policy and adds cachedDownloadMask as decimal text. It has
// to stand above readFromRows and readThroughPacket: this unnamed namespace is not associated with
// the qen types, so a declaration further down would not be found and the template would be taken
// silently, dropping the mask from the comparison.
std::string describe(const qen::DatumExtPolicy& policy) {
    return payloadOf(*policy.serialize()) + " mask " + std::to_string(policy.cachedDownloadMask);
}

// The two ways of reading the record under key from rows in memory: null when the rows reader left
// it to the packet.
template <class Extension>
std::optional<std::string> readFromRows(ScannedRows& rows, const Item& key) {
    // Null is a regular answer here, meaning the rows reader declined the record. It becomes
    // nullopt rather than a text, so callers can tell a declined record from one whose payload is
    // empty.
    const SmartPointer<Extension> read = Extension::createFromRows(rows, key);
    if (!read)
        return std::nullopt;
    return describe(*read);
}
// The packet is created with the scheme, filled by fetchRecord and then handed to the extension's
// packet reader. Failure of either step returns a marker text instead of dereferencing null, so a
// record that only the rows reader could read shows up as a mismatch in expectSameRead.
template <class Extension>
std::string readThroughPacket(ScannedRows& rows, const Item& key, PacketScheme* scheme) {
    SmartPointer<Packet> packet(new Packet(scheme, -1));
    if (!rows.fetchRecord(key, packet.get()))
        return "(not fetched)";
    const SmartPointer<Extension> read = Extension::createFromPacket(packet.get());
    return read ? describe(*read) : "(no extension)";
}

// A record kind: its scheme, the record as a full item writes it, and its two reads.
struct RecordKind {
    const char* name;
    PacketScheme* scheme;
    // A std::function, because it carries the extension it serializes; the two reads below carry
    // nothing and are plain pointers to template instances. It serializes anew at each call.
    std::function<SmartPointer<Packet>()> written;
    std::optional<std::string> (*fromRows)(ScannedRows&, const Item&);
    std::string (*throughPacket)(ScannedRows&, const Item&, PacketScheme*);
};

std::vector<RecordKind> kinds(const qen::Datum& full) {
    // The generic lambda only spares repeating the RecordKind braces. The inner lambda keeps its
    // own copy of the extension pointer, and each row below must name the same extension type in
    // both reads, since nothing else ties them to the scheme beside them.
    auto kind = [](const char* name, PacketScheme* scheme, auto extension, auto fromRows,
                   auto throughPacket) {
        return RecordKind{name, scheme, [extension] { return extension->serialize(); }, fromRows,
                          throughPacket};
    };
    const qen::DatumExtensions& e = *full.ext;
    return {
        kind("image", Repo::DatumExtImage, e.image, readFromRows<qen::DatumExtImage>,
             readThroughPacket<qen::DatumExtImage>),
        kind("dicom", Repo::DatumExtDICOM, e.dicom, readFromRows<qen::DatumExtDICOM>,
             readThroughPacket<qen::DatumExtDICOM>),
        kind("meta", Repo::DatumExtMeta_V2, e.meta, readFromRows<qen::DatumExtMeta>,
             readThroughPacket<qen::DatumExtMeta>),
        kind("access", Repo::DatumExtAccess, e.access, readFromRows<qen::DatumExtAccess>,
             readThroughPacket<qen::DatumExtAccess>),
        kind("policy", Repo::DatumExtPolicy_V2, e.policy, readFromRows<qen::DatumExtPolicy>,
             readThroughPacket<qen::DatumExtPolicy>),
    };
}

std::vector<uint8_t> bytesOfItem(const Item& item) {
    return std::vector<uint8_t>(item.data(), item.data() + item.length());
}

// A BUFFER element declaring `declared` bytes and holding `held` (1, 2, 3, ...).
std::vector<uint8_t> buffer(uint32_t declared, uint32_t held) {
    // The element is the tag, the declared length as four little-endian bytes, then the content.
    // The two lengths are separate so that they can disagree: buffer(9, 4) gives the tag, 9 0 0 0,
    // then 1 2 3 4, five bytes short of what it declares. Buffer(5000, 5000) starts its length
    // with 0x88 0x13.
    std::vector<uint8_t> bytes = {Item::TagBuffer, uint8_t(declared), uint8_t(declared >> 8),
                                  uint8_t(declared >> 16), uint8_t(declared >> 24)};
    for (uint32_t i = 0; i < held; ++i)
        bytes.push_back(uint8_t(i + 1));
    return bytes;
}

// Encodes a value with Item's own add functions, so the tables below need raw bytes only for
// elements these would not produce, such as a text without its end or a cut integer.
template <class Add>
std::vector<uint8_t> valueOf(Add add) {
    Item value;
    add(value);
    return bytesOfItem(value);
}

// The tests differ only in the Change they hand to expectSameRead. That writes the record into a
// fresh store with write(), reads it both ways under the same recordKey, and compares bytes and
// log lines; full supplies the unchanged record.
class RecordFieldsTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        full = qen::test::fullDatum(nullptr, 4);
        // A reference into the extension, so the assignments change full itself and reach every
        // record that kinds() serializes later. The leap day and, below, a negative year give the
        // date comparison values with more to lose than zeros.
        qen::GregorianDate& date = full->ext->dicom->date;
        date.year = 2024;
        date.month = 2;
        date.day = 29;
        date.hour = 13;
        date.minute = 14;
        date.second = 15;
        qen::GregorianDate& studyDate = full->ext->dicom->studyDate;
        studyDate.year = -1999;
        studyDate.month = 12;
        studyDate.day = 31;
        full->ext->policy->deadlineEnabled = 1;
        full->ext->policy->deadlineTime = 2.5;
        full->ext->policy->policies.addString(qen::DatumExtPolicy::AutodownloadMobile);
    }

    // The record written under a key of its own, then changed: members stored with other values
    // (an empty list removes the member), and rows written with these tails after the key.
    struct Change {
        // Applied in order, so a name listed twice ends with its later value. In the calls, the
        // outer braces are the Change, the next the list and the inner ones a pair: {{{name, {}}}}
        // removes one member, while {{}, rows} changes no member and only adds rows.
        std::vector<std::pair<std::string, std::vector<uint8_t>>> members = {};
        std::vector<std::vector<uint8_t>> rawRows = {};
    };
    // The key's bytes are the same for whichever store it is bound to: write() binds it to the
    // MemoryStore, the reads to their ScannedRows. All kinds share this key, which works because
    // each expectSameRead starts with an empty store.
    static Item recordKey(qen::Store* store) {
        Item key(store);
        key.addString("repository");
        key.addString("data");
        key.addGUID(qen::test::guidOf(0x42));
        key.addString("ext_record");
        return key;
    }
    static void write(MemoryStore& store, const RecordKind& kind, const Change& change) {
        const Item key = recordKey(&store);
        // The full record goes in first and the changes follow. The other way round, storing the
        // packet would put the original members back over the changed ones.
        key.storePacket(kind.written().get());
        for (const auto& [name, bytes] : change.members) {
            Item member = key;
            member.addString(name.c_str());
            // An empty list can not stand for a stored value, since it is the sign for removal.
            // Generated values must therefore hold at least one byte.
            if (bytes.empty()) {
                member.remove();
                continue;
            }
            Item value;
            value.setData(bytes.data(), uint32_t(bytes.size()));
            store.set(member, value);
        }
        // The tail is appended to the key's raw bytes, so a row can get a key that is no plain
        // member name: the tail {TagInteger8, 1} makes an integer element directly below the
        // record. What matters is the key; the value is 7 for all of these rows.
        for (const std::vector<uint8_t>& tail : change.rawRows) {
            std::vector<uint8_t> bytes(key.data(), key.data() + key.length());
            bytes.insert(bytes.end(), tail.begin(), tail.end());
            Item row(&store);
            row.setData(bytes.data(), uint32_t(bytes.size()));
            Item value;
            value.addInteger(7);
            store.set(row, value);
        }
    }

    // Reads the record both ways from rows held as loading holds them (members viewed or copied
    // into the packet); returns whether the rows reader read it.
    static bool expectSameRead(const RecordKind& kind, const Change& change) {
        SmartPointer<MemoryStore> store(new MemoryStore());
        write(*store, kind, change);
        // Stays true only if the rows reader took the record both with members viewed and with
        // members copied; one refusal is enough for false.
        bool read = true;
        for (bool viewed : {true, false}) {
            SCOPED_TRACE(viewed ? "members viewed" : "members copied");
            // Each reader gets rows of its own, so whatever one read does to them can not
            // influence the other. Both options are set before appendItemRows, so the rows are
            // taken in under them; the 5000 byte buffer case counts on large values being held
            // apart.
            auto rowsOf = [&] {
                SmartPointer<ScannedRows> rows(new ScannedRows);
                rows->holdLargeValuesApart(true);
                rows->viewMembersInPackets(viewed);
                rows->appendItemRows(recordKey(store.get()));
                return rows;
            };
            SmartPointer<ScannedRows> forRows = rowsOf(), forPacket = rowsOf();
            Item rowsKey = recordKey(forRows.get()), packetKey = recordKey(forPacket.get());
            LogCapture rowsLog;
            const std::optional<std::string> fromRows = kind.fromRows(*forRows, rowsKey);
            // Copied out before the packet is read, because rowsLog is still alive during that
            // read and its lines should be those of the rows reader alone.
            const std::vector<std::string> rowsLines = rowsLog.lines();
            LogCapture packetLog;
            const std::string throughPacket = kind.throughPacket(*forPacket, packetKey, kind.scheme);
            const std::vector<std::string> packetLines = packetLog.lines();
            // Checked even when the rows reader declined: falling back to the packet must be
            // silent, too.
            EXPECT_EQ(rowsLines, std::vector<std::string>()) << "the rows reader logs nothing";
            // A declined record is not compared at all, and the packet may then log what it likes.
            // Callers have to check the returned flag where a read is required, or a reader that
            // declines everything would pass.
            if (fromRows) {
                EXPECT_EQ(qen::test::hexOf(*fromRows), qen::test::hexOf(throughPacket));
                EXPECT_EQ(packetLines, std::vector<std::string>())
                    << "read from the rows, but the packet logs";
            }
            read = read && fromRows.has_value();
        }
        return read;
    }

    // Every member name of the kind's scheme.
    static std::vector<std::string> memberNames(const RecordKind& kind) {
        // Names come from the scheme and not from a list here, so a member added to a scheme is
        // covered by the tests without a change to them.
        std::vector<std::string> names;
        for (const auto& [name, member] : kind.scheme->getElements())
            names.push_back(name);
        return names;
    }

    SmartPointer<qen::Datum> full;
};

// Each member in turn stored as each kind of value. Values of another element kind, and whole
// elements of any length, are read from the rows (as the packet leaves or sets the member); the
// rest is compared only when read so.
TEST_F(RecordFieldsTest, EveryMemberStoredAsAnyValueReadsAsThroughThePacket) {
    struct Value {
        const char* what;
        std::vector<uint8_t> bytes;
        // True demands that the rows reader takes this value for every member of every kind. False
        // demands nothing, as a buffer may suit one member's form and not another's; equality is
        // still checked if it is read.
        bool readFromRows;
    };
    const std::vector<Value> values = {
        {"a META element", {Item::TagMeta}, true},
        {"a small integer", valueOf([](Item& v) { v.addInteger(7); }), true},
        {"a negative integer", valueOf([](Item& v) { v.addInteger(-300); }), true},
        {"an integer past 32 bits", valueOf([](Item& v) { v.addInteger(5000000000LL); }), true},
        {"an integer of 32 bits with its top bit set", valueOf([](Item& v) { v.addInteger(0x80000001LL); }),
         true},
        {"a float", valueOf([](Item& v) { v.addFloat(-2.75); }), true},
        {"a text", valueOf([](Item& v) { v.addString("text"); }), true},
        {"an empty text", valueOf([](Item& v) { v.addString(""); }), true},
        {"a text without its NUL", {Item::TagString, 'a', 'b'}, true},
        {"a GUID", valueOf([](Item& v) { v.addGUID(qen::test::guidOf(9, 10)); }), true},
        {"a sub item", valueOf([](Item& v) {
             Item inner;
             inner.addString("x");
             v.addSubItem(inner);
         }),
         true},
        {"an empty buffer", buffer(0, 0), true},
        {"a buffer declared longer than held", buffer(9, 4), true},
        {"a buffer of 1 byte", buffer(1, 1), false},
        {"a buffer of 3 bytes", buffer(3, 3), false},
        {"a buffer of 4 bytes", buffer(4, 4), false},
        {"a buffer of 5 bytes", buffer(5, 5), false},
        {"a buffer of 7 bytes", buffer(7, 7), false},
        {"a buffer of 8 bytes", buffer(8, 8), false},
        {"a buffer of 9 bytes", buffer(9, 9), false},
        {"a buffer of 16 bytes", buffer(16, 16), false},
        {"a buffer of 17 bytes", buffer(17, 17), false},
        {"a buffer of 24 bytes", buffer(24, 24), false},
        {"a buffer of 48 bytes", buffer(48, 48), false},
        {"a buffer and an integer after it",
         [] {
             // Two elements in one value: 13 bytes of buffer (tag, four length bytes, eight of
             // content) followed by a two byte integer.
             std::vector<uint8_t> bytes = buffer(8, 8);
             bytes.insert(bytes.end(), {Item::TagInteger8, 3});
             return bytes;
         }(),
         false},
        {"a buffer of 5000 bytes, held apart", buffer(5000, 5000), false},
        {"ANY", {Item::TagAny}, true},
        {"a broken element", {Item::TagInteger32, 1}, true},
    };
    for (const RecordKind& kind : kinds(*full)) {
        SCOPED_TRACE(kind.name);
        // The untouched record must be read from the rows; otherwise the comparisons below could
        // pass merely because nothing was compared.
        EXPECT_TRUE(expectSameRead(kind, {})) << "the record as written";
        for (const std::string& name : memberNames(kind)) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(expectSameRead(kind, {{{name, {}}}})) << "the member missing";
            for (const Value& value : values) {
                SCOPED_TRACE(value.what);
                const bool read = expectSameRead(kind, {{{name, value.bytes}}});
                if (value.readFromRows) {
                    EXPECT_TRUE(read);
                }
            }
        }
    }
}

// Rows other than the record's members: names between and around them, a member with rows below
// it, and rows that a walk over the rows can not read alone, which leave the record to the packet.
TEST_F(RecordFieldsTest, RowsBesideTheMembersReadAsThroughThePacket) {
    const uint8_t text = Item::TagString, any = Item::TagAny, integer = Item::TagInteger8;
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> rawRows;
        // Stricter than in the test above: the result must equal this flag, so the last two cases
        // fail if the rows reader takes a record it should leave to the packet.
        bool readFromRows;
    };
    // Builds a key tail: the text tag, the characters, a closing NUL, then further elements. For
    // example name("origin", {any}) is nine bytes: the tag, six letters, the NUL and the ANY tag.
    auto name = [&](std::string first, std::vector<uint8_t> after = {}) {
        std::vector<uint8_t> bytes = {text};
        bytes.insert(bytes.end(), first.begin(), first.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), after.begin(), after.end());
        return bytes;
    };
    // The same rows are added to the record of each kind, whether or not that kind has a member of
    // the name. In the second case the outer name is followed by a complete second one, which puts
    // the row one level deeper.
    const std::vector<Case> cases = {
        {"names before, between and after the members",
         {name("a"), name("extraTagsx"), name("importTim"), name("lastAccessz"), name("zzz")},
         true},
        {"rows below a member",
         {name("extents", name("nested")), name("users", name("x")), name("policies", name("y"))},
         true},
        {"an integer below the record", {{integer, 1}}, false},
        {"ANY after a member's name", {name("origin", {any}), name("lastAccess", {any})}, false},
    };
    for (const RecordKind& kind : kinds(*full)) {
        SCOPED_TRACE(kind.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const bool read = expectSameRead(kind, {{}, c.rawRows});
            EXPECT_EQ(read, c.readFromRows);
        }
    }
}

// Records of random member values: each member as written, missing, or a value of a random kind,
// width and length.
TEST_F(RecordFieldsTest, RandomRecordsReadAsThroughThePacket) {
    // The seed is fixed so that a failing round, named by the trace, comes back on the next run.
    // Adding or reordering a draw changes all values after it.
    std::mt19937 random(20240229);
    auto pick = [&](uint32_t below) { return uint32_t(random() % below); };
    auto randomValue = [&]() -> std::vector<uint8_t> {
        switch (pick(7)) {
        case 0: {
            // Integers of every width, negative ones too.
            const uint64_t bits = (uint64_t(random()) << 32) | random();
            // The shift is unsigned and spreads the widths: by 60 it leaves 0 to 15, by 32 at most
            // 32 bits. Only a shift of 0 can keep the top bit, so negative integers are rare here.
            return valueOf([&](Item& v) { v.addInteger(int64_t(bits >> pick(64))); });
        }
        case 1:
            // Division by 64 is exact in a double, so no rounding blurs a comparison.
            return valueOf([&](Item& v) { v.addFloat(double(int32_t(random())) / 64.0); });
        case 2: {
            std::string t(pick(20), 'a');
            for (char& c : t)
                c = char('a' + pick(26));
            return valueOf([&](Item& v) { v.addString(t.c_str()); });
        }
        case 3:
            return valueOf([&](Item& v) { v.addGUID(qen::test::guidOf(random(), random())); });
        case 4: {
            std::vector<uint8_t> bytes(pick(50));
            for (uint8_t& b : bytes)
                b = uint8_t(random());
            return valueOf([&](Item& v) { v.addBuffer(bytes.data(), uint32_t(bytes.size())); });
        }
        case 5: {
            // Any bytes at all.
            std::vector<uint8_t> bytes(1 + pick(12));
            // One to twelve bytes, each from 0 to 11. The length is never zero, because an empty
            // list would remove the member instead of storing bytes.
            for (uint8_t& b : bytes)
                b = uint8_t(pick(12));
            return bytes;
        }
        default:
            return {Item::TagMeta};
        }
    };
    // Five kinds of 150 rounds make a total of 750, and 750 / 4 is 187, so at least 188 records
    // must be read from the rows in both modes for the final check to hold.
    int readCount = 0, total = 0;
    for (const RecordKind& kind : kinds(*full)) {
        SCOPED_TRACE(kind.name);
        const std::vector<std::string> names = memberNames(kind);
        for (int round = 0; round < 150; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            Change change;
            for (const std::string& name : names) {
                // 0 keeps the member as written, 1 removes it, 2 and 3 store a random value: about
                // a quarter, a quarter and half of the members.
                const uint32_t choice = pick(4);
                if (choice == 1)
                    change.members.push_back({name, {}});
                else if (choice > 1)
                    change.members.push_back({name, randomValue()});
            }
            readCount += expectSameRead(kind, change) ? 1 : 0;
            ++total;
        }
    }
    // The rows reader must not leave nearly everything to the packet.
    EXPECT_GT(readCount, total / 4);
}

// A member list is used only for a scheme of exactly those members in exactly those forms.
TEST_F(RecordFieldsTest, AMemberListHoldsOnlyForTheSchemeItDescribes) {
    using Form = Fields::Form;
    struct Case {
        const char* what;
        std::function<void(PacketScheme&)> declare;
        bool holds;
    };
    const int32_t one = 1;
    // The baseline that matches names and forms below. The class is part of a form: "a" and "d"
    // are both one int32_t, and only ClassOther makes "d" a Format rather than an Int32.
    auto declareAll = [](PacketScheme& s) {
        s.add<int32_t>("a", 1);
        s.add<char>("b", -1)->typeClass = PacketScheme::ClassText;
        s.add<qen::GUID>("c", -1);
        s.add<int32_t>("d", 1)->typeClass = PacketScheme::ClassOther;
        s.add<qen::GregorianDate>("e", 1);
        s.add<unsigned char>("f", -1)->typeClass = PacketScheme::ClassBlob;
    };
    const std::vector<Case> cases = {
        {"exactly the members", declareAll, true},
        {"declared in another order",
         [](PacketScheme& s) {
             // The baseline backwards, still expected to hold: the order of declaration in the
             // scheme does not matter, unlike the order of the list passed to schemeHolds.
             s.add<unsigned char>("f", -1)->typeClass = PacketScheme::ClassBlob;
             s.add<qen::GregorianDate>("e", 1);
             s.add<int32_t>("d", 1)->typeClass = PacketScheme::ClassOther;
             s.add<qen::GUID>("c", -1);
             s.add<char>("b", -1)->typeClass = PacketScheme::ClassText;
             s.add<int32_t>("a", 1);
         },
         true},
        {"a member more",
         [&](PacketScheme& s) {
             declareAll(s);
             s.add<int32_t>("g", 1);
         },
         false},
        {"a member less",
         [](PacketScheme& s) {
             s.add<int32_t>("a", 1);
             s.add<char>("b", -1)->typeClass = PacketScheme::ClassText;
             s.add<qen::GUID>("c", -1);
             s.add<int32_t>("d", 1)->typeClass = PacketScheme::ClassOther;
             s.add<qen::GregorianDate>("e", 1);
         },
         false},
        {"an integer of 64 bits",
         [&](PacketScheme& s) {
             // This and the following cases declare one name a second time to alter a single
             // property. The second declaration has to take effect, as otherwise the scheme would
             // equal the baseline and the check would hold.
             declareAll(s);
             s.add<int64_t>("a", 1);
         },
         false},
        {"an integer of two elements",
         [&](PacketScheme& s) {
             declareAll(s);
             s.add<int32_t>("a", 2);
         },
         false},
        {"an integer array",
         [&](PacketScheme& s) {
             declareAll(s);
             s.add<int32_t>("a", -1);
         },
         false},
        {"an integer with a default",
         [&](PacketScheme& s) {
             declareAll(s);
             s.add<int32_t>("a", 1, &one);
         },
         false},
        {"an integer left out of the item form",
         [&](PacketScheme& s) {
             declareAll(s);
             s.add<int32_t>("a", 1)->flags = PacketScheme::FlagNotInItem;
         },
         false},
        {"an integer kept raw",
         [&](PacketScheme& s) {
             declareAll(s);
             s.add<int32_t>("a", 1)->flags = PacketScheme::FlagRawInItem;
         },
         false},
        {"bytes instead of a text",
         [&](PacketScheme& s) {
             declareAll(s);
             s.add<char>("b", -1);
         },
         false},
        {"one GUID instead of an array",
         [&](PacketScheme& s) {
             declareAll(s);
             s.add<qen::GUID>("c", 1);
         },
         false},
        {"a format of the integer class",
         [&](PacketScheme& s) {
             declareAll(s);
             s.add<int32_t>("d", 1);
         },
         false},
        {"a date of 8 plain bytes",
         [&](PacketScheme& s) {
             declareAll(s);
             // Class and count are those of the date, so only the element type tells the two
             // apart.
             s.add<uint64_t>("e", 1)->typeClass = PacketScheme::ClassOther;
         },
         false},
        {"a blob of the key class",
         [&](PacketScheme& s) {
             declareAll(s);
             s.add<unsigned char>("f", -1)->typeClass = PacketScheme::ClassKey;
         },
         false},
    };
    // Names and forms are parallel arrays matched by index, and the names must be in ascending
    // order.
    const std::string_view names[] = {"a", "b", "c", "d", "e", "f"};
    const Form forms[] = {Form::Int32, Form::Text, Form::Guids, Form::Format, Form::Date, Form::Blob};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scheme for each case, so no declaration carries over, and closed before it is
        // checked.
        PacketScheme scheme("Test", nullptr, "Record", 1);
        c.declare(scheme);
        scheme.closeVersion();
        EXPECT_EQ(Fields::schemeHolds(&scheme, names, forms, std::size(names)), c.holds);
    }
    PacketScheme scheme("Test", nullptr, "Record", 1);
    declareAll(scheme);
    scheme.closeVersion();
    // "b" and "c" are swapped together with their forms, so each name still has its right form and
    // the order alone is the reason for the refusal.
    const std::string_view unordered[] = {"a", "c", "b", "d", "e", "f"};
    const Form unorderedForms[] = {Form::Int32,  Form::Guids, Form::Text,
                                   Form::Format, Form::Date,  Form::Blob};
    EXPECT_FALSE(Fields::schemeHolds(&scheme, unordered, unorderedForms, std::size(unordered)))
        << "a list out of the names' order";
    // A null scheme is answered with false, so a caller need not test for it first.
    EXPECT_FALSE(Fields::schemeHolds(nullptr, names, forms, std::size(names)));
}

} // namespace
