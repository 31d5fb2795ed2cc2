// qen::Datum's records. The Datum record read from bytes written member by member (the flags of a
// version-0 record read as 0); a sequence applied record by record, with the answer of every id of
// the extension table, of a repeated, a misfitting and an unknown record; the sequence sent for
// each mask bit, in table order, with the given policy and never the access or audio data; the
// store subtree with exactly the children of the layout and the kinds of their values; an item
// with every extension read back the same through the memory store and through the local database
// in a temporary directory; stored children that are missing or of another kind; and an item read
// from its scanned rows member by member as from the store's own search.
#include "repo/qenDatum.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"
#include "repo/qenScannedRows.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Repo = qen::RepositoryProtocol;

using qen::Datum;
using qen::DatumExtensions;
using qen::GUID;
using qen::Item;
using qen::MemoryStore;
using qen::Packet;
using qen::Repository;
using qen::SmartPointer;
using qen::Store;
using qen::test::CollectingWriter;
using qen::test::guidOf;
using qen::test::hexOf;
using qen::test::LogCapture;
using qen::test::payloadOf;
using qen::test::received;

// Builds a second packet from the id, flags and payload bytes of the first. The code under test
// then has to decode the bytes itself and can't lean on anything else the written packet object
// carries.
SmartPointer<Packet> asReceived(const Packet& packet) {
    return received(packet.getID(), packet.getFlags(), payloadOf(packet));
}

// Each test starts with its own temporary directory, repository and full item. The helpers fit
// together as a round trip: keyIn makes the key to write at, subtree and childNames show what rows
// the write left, and expectSameItem compares an item read back with the one written.
class DatumRecordsTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        temp.makeDirectory("cache");
        repository = new Repository(Repository::Usage::Main);
        // The cache directory is set before the full item is built on this repository. The paths
        // in the item's volume and audio records lie below it, and the tests expect them back as
        // temp/cache/... after a read.
        repository->cacheDirectory = temp / "cache";
        full = qen::test::fullDatum(repository.get(), 20);
    }

    // repository/"data"/GUID in the store.
    static Item keyIn(Store* store, const GUID& guid) {
        // The key is bound to the store, so a test can call store, fetch and remove on it or on a
        // copy with more names added, as well as pass it to writeToStore and createFromStore.
        Item key(store);
        key.addString("repository");
        key.addString("data");
        key.addGUID(guid);
        return key;
    }

    // Every stored key below key (not key itself) with its value, as readable text, in store order.
    static std::vector<std::pair<Item, Item>> subtree(Store& store, const Item& key) {
        std::vector<std::pair<Item, Item>> entries;
        // The walk starts from the key itself and asks for what follows, so the key's own row is
        // left out and needs no row to exist.
        Item at = key;
        Item next;
        while (store.next(at, next)) {
            // The length is compared first, so memcmp stays within the shorter key. The walk ends
            // at the first key without the prefix, which relies on the store's order keeping all
            // keys below one key together.
            if (next.length() < key.length() || std::memcmp(next.data(), key.data(), key.length()) != 0)
                break;
            // The value is copied out of the store here, so the entries stay valid when a test
            // changes the store afterwards.
            entries.emplace_back(next, *store.get(next));
            at = next;
        }
        return entries;
    }

    // The names of key's direct children.
    static std::set<std::string> childNames(Store& store, const Item& key) {
        // Decodes the one name that follows the key in each row and keeps it if the row's key ends
        // there. For the row key/"ext_cube"/"cubeFlags" the decoding stops behind "ext_cube",
        // short of the end, so the row adds no name; the row key/"ext_cube" does.
        std::set<std::string> names;
        for (const auto& [child, value] : subtree(store, key)) {
            int position = int(key.length());
            qen::String name;
            if (child.decodeElementAsString(position, name) && position == int(child.length()))
                names.insert(name);
        }
        return names;
    }

    // Compares the identity and status members one by one and the extensions as serialized bytes.
    // The repository pointer and storeUpdatePending are left out, as they belong to the object in
    // memory; tests that care check them on their own.
    void expectSameItem(const Datum& back, const Datum& from) {
        EXPECT_EQ(back.datumGUID, from.datumGUID);
        EXPECT_EQ(back.creatorUserGUID, from.creatorUserGUID);
        EXPECT_EQ(back.version, from.version);
        EXPECT_EQ(back.finalVersion, from.finalVersion);
        EXPECT_EQ(back.flags, from.flags);
        EXPECT_EQ(back.uploadMetaUserGUID, from.uploadMetaUserGUID);
        EXPECT_EQ(back.uploadDataUserGUID, from.uploadDataUserGUID);
        EXPECT_EQ(back.downloadMetaUserGUID, from.downloadMetaUserGUID);
        EXPECT_EQ(back.downloadDataUserGUID, from.downloadDataUserGUID);
        EXPECT_EQ(back.downloadMask, from.downloadMask);
        EXPECT_EQ(back.autodownloadUsed, from.autodownloadUsed);
        const auto records = qen::test::extensionRecords(back);
        const auto expected = qen::test::extensionRecords(from);
        // Guards the index into expected below. A failed ASSERT leaves this helper but not the
        // test that called it.
        ASSERT_EQ(records.size(), expected.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].first, expected[i].first);
            // Not printed: the volume's and the note's records hold keys.
            EXPECT_TRUE(records[i].second == expected[i].second) << records[i].first;
        }
    }

    qen::test::TemporaryDirectory temp;
    SmartPointer<Repository> repository;
    SmartPointer<Datum> full;
};

TEST_F(DatumRecordsTest, TheDatumRecordCarriesIdentityAndStatus) {
    SmartPointer<Packet> written(new Packet(Repo::Datum, -1));
    const GUID guid = guidOf(0xD1, 0xD2), creator = guidOf(0xC1);
    written->set("datumGUID", &guid, 1, typeid(GUID));
    written->set("creatorUserGUID", &creator, 1, typeid(GUID));
    written->setInteger("version", -1);
    // The numbers are picked to tell reading from defaulting: 5 for a member that is read as a
    // bool, and flags with bits set in both of the low two bytes.
    written->setInteger("finalVersion", 5);
    written->setInteger("flags", 0x7F02);
    SmartPointer<Datum> datum = Datum::createFromPacket(asReceived(*written).get());
    ASSERT_NE(datum, nullptr);
    EXPECT_EQ(datum->datumGUID, guid);
    EXPECT_EQ(datum->creatorUserGUID, creator);
    EXPECT_EQ(datum->version, -1);
    EXPECT_TRUE(datum->finalVersion) << "any non-zero value";
    EXPECT_EQ(datum->flags, 0x7F02);
    EXPECT_EQ(datum->repository, nullptr);
    EXPECT_EQ(datum->downloadMask, 0) << "the other fields at their defaults";
    // The bool was read from 5 but is written back as 1, so the expected record gets a 1 before
    // the bytes are compared. Left at 5, the payloads would differ in that member.
    written->setInteger("finalVersion", 1);
    EXPECT_EQ(hexOf(payloadOf(*datum->serialize())), hexOf(payloadOf(*written)));

    // A version-0 record has no flags.
    std::string version0 = payloadOf(*written);
    // Two GUIDs of four 64-bit words take 2 * 32 bytes, version and finalVersion 2 * 4: 72 in all.
    // Cutting there drops the flags, and the appended 72 replaces the size suffix, so the reader
    // sees the shorter layout.
    const uint32_t staticSize = 2 * 32 + 2 * 4;
    version0 = version0.substr(0, staticSize) + qen::test::le32(staticSize);
    datum = Datum::createFromPacket(received(200, Packet::FlagVersionSuffix, version0).get());
    ASSERT_NE(datum, nullptr);
    EXPECT_EQ(datum->datumGUID, guid);
    EXPECT_EQ(datum->flags, 0);

    LogCapture log;
    EXPECT_EQ(Datum::createFromPacket(nullptr), nullptr);
    // The payload has 72 + 4 = 76 bytes. Without its first five, 67 bytes stand before a suffix
    // that still says 72, so the record doesn't fit and no item is made.
    EXPECT_EQ(Datum::createFromPacket(received(200, Packet::FlagVersionSuffix, version0.substr(5)).get()),
              nullptr);
    EXPECT_EQ(Datum::createFromPacket(asReceived(*full->ext->image->serialize()).get()), nullptr)
        << "an extension before the Datum record";
    EXPECT_EQ(Datum::createFromPacket(received(201, Packet::FlagVersionSuffix, qen::test::le32(0)).get()),
              nullptr)
        << "an EndOfDatum without Datum";
}

// One row per extension record: its id, the field and the builder's log name.
struct ExtensionRow {
    // The packet id that updateFromDatumExtPacket chooses the field by; the tests also use it to
    // fetch the matching record of the full item through recordOf.
    int16_t id;
    // Goes into the expected warning text "overwriting ext->" + logName, so it has to match the
    // log letter by letter.
    const char* logName;
    std::function<bool(const DatumExtensions&)> present;
};

// Holds the access (210), policy (213) and audio data (220) records too. An item takes them from a
// received sequence, although sendSequence leaves out access and audio data and sends a policy
// just when it is given one.
std::vector<ExtensionRow> extensionRows() {
    return {
        {202, "image", [](const DatumExtensions& e) { return e.image != nullptr; }},
        {203, "dicom", [](const DatumExtensions& e) { return e.dicom != nullptr; }},
        {205, "file", [](const DatumExtensions& e) { return e.file != nullptr; }},
        {206, "cube", [](const DatumExtensions& e) { return e.cube != nullptr; }},
        {207, "thumb", [](const DatumExtensions& e) { return e.thumb != nullptr; }},
        {209, "meta", [](const DatumExtensions& e) { return e.meta != nullptr; }},
        {210, "access", [](const DatumExtensions& e) { return e.access != nullptr; }},
        {213, "policy", [](const DatumExtensions& e) { return e.policy != nullptr; }},
        {214, "uidIndexMap", [](const DatumExtensions& e) { return e.uidIndexMap != nullptr; }},
        {215, "presentationState", [](const DatumExtensions& e) { return e.presentationState != nullptr; }},
        {218, "contact", [](const DatumExtensions& e) { return e.contact != nullptr; }},
        {219, "audioInfo", [](const DatumExtensions& e) { return e.audioInfo != nullptr; }},
        {220, "audioData", [](const DatumExtensions& e) { return e.audioData != nullptr; }},
        {230, "structuredReport", [](const DatumExtensions& e) { return e.structuredReport != nullptr; }},
    };
}

// The record of that id of the full item, as received.
SmartPointer<Packet> recordOf(const Datum& full, int16_t id) {
    // Serializes all extensions of the item and picks the one whose child name maps to the id. A
    // name missing from the map makes at() throw, so a new extension has to be entered here as
    // well as in extensionRows.
    for (const auto& [name, bytes] : qen::test::extensionRecords(full)) {
        const std::map<std::string, int16_t> ids = {{"ext_file", 205},
                                                    {"ext_cube", 206},
                                                    {"ext_image", 202},
                                                    {"ext_dicom", 203},
                                                    {"ext_meta", 209},
                                                    {"ext_thumb", 207},
                                                    {"ext_access", 210},
                                                    {"ext_policy", 213},
                                                    {"ext_uidIndexMap", 214},
                                                    {"ext_presentationState", 215},
                                                    {"ext_structuredReport", 230},
                                                    {"ext_contact", 218},
                                                    {"ext_audioInfo", 219},
                                                    {"ext_audioData", 220}};
        if (ids.at(name) == id)
            return received(id, Packet::FlagVersionSuffix, bytes);
    }
    // Reached when the item has no such extension or the id is not in the map. Most callers
    // dereference the result, so they need an item that has the extension, as the full item does.
    return nullptr;
}

TEST_F(DatumRecordsTest, EveryExtensionRecordFillsItsFieldAndARepeatReplacesItWithAWarning) {
    for (const ExtensionRow& row : extensionRows()) {
        SmartPointer<Datum> datum(new Datum());
        datum->datumGUID = guidOf(0xE0);
        repository->addDatum(datum.get());
        // A volume record is checked against the image's cube grid, so an image has to be there
        // first. In cubes of 32 voxels a side, 512 x 512 x 128 makes 16 * 16 * 4 = 1024 cubes. The
        // image row itself takes the image away again, or its first record would already count as
        // a repeat.
        datum->ext->image = qen::test::imageExtension(512, 512, 128, 104);
        if (row.id == 202)
            datum->ext->image = nullptr;
        {
            LogCapture log;
            // False means that the sequence goes on, not that the record was refused; the field
            // and the empty log show that it was taken.
            EXPECT_FALSE(datum->updateFromDatumExtPacket(recordOf(*full, row.id).get())) << row.logName;
            EXPECT_TRUE(log.text().empty()) << row.logName << ": " << log.text();
        }
        ASSERT_TRUE(row.present(*datum->ext)) << row.logName;
        // A new capture, opened after the first one has ended, so that lines() below can be
        // compared as a whole: the repeat logs this one warning and nothing else.
        LogCapture log;
        EXPECT_FALSE(datum->updateFromDatumExtPacket(recordOf(*full, row.id).get())) << row.logName;
        EXPECT_TRUE(row.present(*datum->ext)) << row.logName;
        const std::string warning =
            "[WARNING] " + datum->asLogTag(false) + "overwriting ext->" + std::string(row.logName);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{warning})) << row.logName;
    }
}

TEST_F(DatumRecordsTest, ARecordThatDoesNotFitLeavesItsFieldEmpty) {
    for (const ExtensionRow& row : extensionRows()) {
        SmartPointer<Datum> datum(new Datum());
        datum->ext->image = qen::test::imageExtension(512, 512, 128, 104);
        // Fills the field first. Without that, a misfitting record that left the old extension in
        // place could not be told from one that releases it.
        ASSERT_FALSE(datum->updateFromDatumExtPacket(recordOf(*full, row.id).get()));
        // Six bytes are too few for the members of any of these records, whatever the last four of
        // them say when read as the size suffix.
        const std::string cut = payloadOf(*recordOf(*full, row.id)).substr(0, 6);
        LogCapture log;
        EXPECT_FALSE(datum->updateFromDatumExtPacket(received(row.id, Packet::FlagVersionSuffix, cut).get()));
        // The volume differs from the other rows: the misfit leaves an extension object behind
        // instead of null, so the check looks at its contents and not at row.present.
        if (row.id == 206) {
            // The field holds a new volume extension that read nothing.
            ASSERT_NE(datum->ext->cube, nullptr);
            EXPECT_TRUE(datum->ext->cube->m_cacheFilePath.empty());
            EXPECT_EQ(datum->ext->cube->m_storedCubeCount, 0u);
        } else {
            EXPECT_FALSE(row.present(*datum->ext)) << row.logName << ": the earlier one is released";
        }
        const bool audio = row.id == 219 || row.id == 220;
        const std::vector<std::string> lines = log.lines();
        // Counts lines that are exactly "ERROR"; a line that merely begins with "[ERROR]" is not
        // counted. The two audio records log such a line once when they don't fit, the others
        // don't.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR"), audio ? 1 : 0) << row.logName;
    }
}

TEST_F(DatumRecordsTest, ASequenceEndsOnlyWithEndOfDatum) {
    // Two image records that differ in their size: the second is 64 voxels wide, so extents[0]
    // shows which of them the item kept.
    SmartPointer<Packet> first = recordOf(*full, 202);
    SmartPointer<Datum> other = qen::test::fullDatum(repository.get());
    other->ext->image = qen::test::imageExtension(64, 48, 3, 203);
    SmartPointer<Packet> second = asReceived(*other->ext->image->serialize());
    // Made from the Datum record alone, so the item has no extension yet and the first image is no
    // repeat. That is why just one overwriting warning is expected.
    SmartPointer<Datum> datum = Datum::createFromPacket(asReceived(*full->serialize()).get());
    ASSERT_NE(datum, nullptr);
    LogCapture log;
    EXPECT_FALSE(datum->updateFromDatumExtPacket(first.get()));
    EXPECT_FALSE(datum->updateFromDatumExtPacket(second.get()));
    // EndOfDatum is the one record here answered with true, which tells the caller that the item
    // is complete. The null packet below answers false like an ordinary record.
    EXPECT_TRUE(datum->updateFromDatumExtPacket(asReceived(Packet(Repo::EndOfDatum, -1)).get()));
    EXPECT_EQ(datum->ext->image->extents[0], 64) << "the second image";
    EXPECT_EQ(log.count(datum->asLogTag(false) + "overwriting ext->image"), 1);
    EXPECT_FALSE(datum->updateFromDatumExtPacket(nullptr));
}

TEST_F(DatumRecordsTest, IdsOutsideTheTableAreIgnoredWithAWarning) {
    SmartPointer<Datum> datum = Datum::createFromPacket(asReceived(*full->serialize()).get());
    // The ids cover the gaps between the table's entries, both neighbours of its range, the Datum
    // record (200) and the cube data (312), which belong to a sequence but are no extensions, and
    // -1. EndOfDatum (201) is left out because it is answered with true.
    for (int16_t id : {100, 200, 204, 208, 211, 212, 216, 217, 221, 225, 229, 231, 312, -1}) {
        LogCapture log;
        EXPECT_FALSE(
            datum->updateFromDatumExtPacket(received(id, Packet::FlagVersionSuffix, "\x01\x02").get()))
            << id;
        EXPECT_EQ(log.count("[WARNING] " + datum->asLogTag(false) + "unknown DatumExt (" +
                            std::to_string(id) + ") encountered, ignoring"),
                  1)
            << id;
    }
    // The same item took all these records, so an unknown id that filled a field at any turn would
    // show up here.
    EXPECT_EQ(qen::test::extensionRecords(*datum).size(), 0u);
}

TEST_F(DatumRecordsTest, TheSequenceSendsWhatTheMaskSelectsInTableOrder) {
    // The cube data rows code every cube of the volume: a volume of eight cubes shows their place
    // in the sequence as well as one of a thousand.
    full = qen::test::fullDatum(repository.get(), 20, {64, 64, 64});
    // Cubes of 32 voxels a side: 64 / 32 = 2 along each axis, 2 * 2 * 2 = 8 cubes. The expected
    // sequences below insert that many cube data packets.
    ASSERT_EQ(full->ext->cube->m_totalCubes, 8u);
    // The order in which the records are sent, which is not the order of their ids: the file (205)
    // goes before the image (202) and the structured report (230) before the contact (218). Access
    // (210) and audio data (220) are absent because no mask selects them, the policy (213) because
    // it comes from the argument.
    const int16_t all[] = {205, 202, 206, 203, 209, 207, 214, 215, 230, 218, 219};
    const struct {
        int mask;
        // The extension ids the mask selects, in sending order, without the frame of 200 and 201,
        // the cube data or the policy, which the loop adds. For 0xD639 the bits 0x0001, 0x0008,
        // 0x0020, 0x0010, 0x0200, 0x4000, 0x0400 and 0x1000 give the eight ids; its bit 0x8000
        // adds none to this column.
        std::vector<int> ids;
    } rows[] = {
        {0, {}},
        {0x0002, {205}},
        {0x0001, {202}},
        {0x0004, {206}},
        {0x0008, {203}},
        {0x0020, {209}},
        {0x0010, {207}},
        {0x0100, {214}},
        {0x0200, {215}},
        {0x4000, {230}},
        {0x0400, {218}},
        {0x1000, {219}},
        {0x0800 | 0x2000 | 0x0040 | 0x0080, {}}, // bits without a row
        {0x7FFF, std::vector<int>(std::begin(all), std::end(all))},
        {-1, std::vector<int>(std::begin(all), std::end(all))},
        {0xD639, {202, 203, 209, 207, 215, 230, 218, 219}}, // the meta upload
    };
    // The pool GUID makes this policy differ from the one the full item has, so the byte
    // comparison below can tell which of the two was sent.
    SmartPointer<qen::DatumExtPolicy> given(new qen::DatumExtPolicy());
    given->poolGUID = guidOf(0x600D);
    for (const auto& row : rows) {
        // Each mask is sent without and with a policy. The item has a policy of its own in both
        // rounds, and without a given one no 213 may appear, not even for mask -1.
        for (qen::DatumExtPolicy* policy : {static_cast<qen::DatumExtPolicy*>(nullptr), given.get()}) {
            CollectingWriter writer;
            full->sendSequence(&writer, row.mask, policy, false);
            std::vector<int> expected = {200};
            expected.insert(expected.end(), row.ids.begin(), row.ids.end());
            // The volume's cubes follow its record (or the image record), one packet each.
            if (row.mask & qen::Datum::SendCubeData) {
                // The cube data follows the volume record if that is sent, otherwise the image
                // record. A row whose mask has the cube data bit must select one of the two, or
                // the search ends at end() and at + 1 is no valid place to insert.
                auto at = std::find(expected.begin(), expected.end(), 206);
                if (at == expected.end())
                    at = std::find(expected.begin(), expected.end(), 202);
                // Inserts 312 eight times, directly behind the record found, so the ids of the
                // remaining extensions move back by eight places.
                expected.insert(at + 1, full->ext->cube->m_totalCubes, 312);
            }
            if (policy)
                expected.push_back(213);
            expected.push_back(201);
            EXPECT_EQ(writer.ids(), expected) << std::hex << row.mask << " policy " << (policy != nullptr);
            if (policy) {
                // The policy is the last record before EndOfDatum, so it stands second from the
                // end whatever the mask selected.
                EXPECT_EQ(hexOf(payloadOf(*writer.packets[writer.packets.size() - 2])),
                          hexOf(payloadOf(*given->serialize())))
                    << "the given policy, not the item's";
            }
        }
    }
    // Each sent record is the extension's own.
    CollectingWriter writer;
    full->sendSequence(&writer, -1, nullptr, false);
    EXPECT_EQ(hexOf(payloadOf(*writer.packets.front())), hexOf(payloadOf(*full->serialize())));
    // Runs over what lies between the Datum record at the front and EndOfDatum at the back, which
    // are checked on their own.
    for (size_t i = 1; i + 1 < writer.packets.size(); ++i) {
        const int16_t id = writer.packets[i]->getID();
        if (id == 312)
            continue; // cube data, coded for upload
        SmartPointer<Packet> own = recordOf(*full, id);
        if (id == 206) {
            // The record was rebuilt from bytes and has to be fitted to its scheme before its
            // members can be reached by name.
            ASSERT_TRUE(own->fit(Repo::DatumExtCube));
            // Shows that the item's record does hold a key of 32 bytes. Otherwise the empty key in
            // the sent packet would prove nothing.
            EXPECT_EQ(own->getBuffer("encryptionKey").length, 32u);
            EXPECT_EQ(writer.packets[i]->getBuffer("encryptionKey").length, 0u)
                << "the key stays on the device";
            // With the key emptied on this side too, the whole records can be compared byte for
            // byte: the key is then the one member in which the sent volume record differs from
            // the item's own.
            own->setBuffer("encryptionKey", nullptr, 0, false);
        }
        EXPECT_TRUE(payloadOf(*writer.packets[i]) == payloadOf(*own)) << id;
    }
    EXPECT_EQ(writer.packets.back()->getScheme(), Repo::EndOfDatum);
    // A null writer has to be accepted; the call passes if it returns.
    full->sendSequence(nullptr, -1, nullptr, false);
}

TEST_F(DatumRecordsTest, ThePresentationStateFlagSelectsItsOlderLayout) {
    for (bool flag : {false, true}) {
        CollectingWriter writer;
        // The mask selects the presentation state alone, so its packet stands at index 1 between
        // the Datum record and EndOfDatum.
        full->sendSequence(&writer, 0x0200, nullptr, flag);
        ASSERT_EQ(writer.ids(), (std::vector<int>{200, 215, 201}));
        EXPECT_EQ(hexOf(payloadOf(*writer.packets[1])),
                  hexOf(payloadOf(*full->ext->presentationState->serialize(flag))));
        // Both layouts go out under the same id, 215, so the ids can't tell them apart; the scheme
        // and the bytes can.
        EXPECT_EQ(writer.packets[1]->getScheme(),
                  flag ? Repo::DatumExtPresentationState_FIXIT : Repo::DatumExtPresentationState);
    }
}

TEST_F(DatumRecordsTest, TheStoreSubtreeHasTheChildrenOfTheLayout) {
    SmartPointer<MemoryStore> store(new MemoryStore());
    const Item key = keyIn(store.get(), full->datumGUID);
    full->writeToStore(key);
    // The transactions the write opened are closed again when it returns.
    EXPECT_EQ(store->getTransactionDepth(), 0u);
    // Two of the four marker GUIDs are listed, those the full item has set. uploadMetaUserGUID and
    // downloadDataUserGUID are zero in it and must leave no child.
    const std::set<std::string> expected = {"datumGUID",
                                            "creatorUserGUID",
                                            "version",
                                            "finalVersion",
                                            "flags",
                                            "uploadDataUserGUID",
                                            "downloadMetaUserGUID",
                                            "autodownloadUsed",
                                            "downloadMask",
                                            "ext_file",
                                            "ext_cube",
                                            "ext_image",
                                            "ext_dicom",
                                            "ext_meta",
                                            "ext_thumb",
                                            "ext_access",
                                            "ext_policy",
                                            "ext_uidIndexMap",
                                            "ext_presentationState",
                                            "ext_structuredReport",
                                            "ext_contact",
                                            "ext_audioInfo",
                                            "ext_audioData"};
    EXPECT_EQ(childNames(*store, key), expected) << "markers only when set";

    auto valueOf = [&](const char* name) {
        Item child = key;
        child.addString(name);
        const Item* value = store->get(child);
        // A missing child gives an empty item, so the comparison below fails with a message
        // instead of dereferencing null.
        return value ? *value : Item();
    };
    // The expected values are built with the same add calls that make a stored value, so a GUID
    // stored as a buffer or a bool stored as a text fails as well as a wrong number. The numbers
    // are written out and have to follow the full item of the fixture.
    const struct {
        const char* name;
        std::function<void(Item&)> value;
    } scalars[] = {
        {"datumGUID", [&](Item& v) { v.addGUID(full->datumGUID); }},
        {"creatorUserGUID", [&](Item& v) { v.addGUID(full->creatorUserGUID); }},
        {"uploadDataUserGUID", [&](Item& v) { v.addGUID(full->uploadDataUserGUID); }},
        {"downloadMetaUserGUID", [&](Item& v) { v.addGUID(full->downloadMetaUserGUID); }},
        {"version", [](Item& v) { v.addInteger(4); }},
        {"finalVersion", [](Item& v) { v.addInteger(1); }},
        {"autodownloadUsed", [](Item& v) { v.addInteger(1); }},
        {"downloadMask", [](Item& v) { v.addInteger(3); }},
        {"flags", [](Item& v) { v.addInteger(0x50); }},
    };
    for (const auto& scalar : scalars) {
        Item expectedValue;
        scalar.value(expectedValue);
        EXPECT_EQ(valueOf(scalar.name).asString(), expectedValue.asString()) << scalar.name;
    }
    // Each extension child holds its record field by field.
    Item cubeKey = key;
    cubeKey.addString("ext_cube");
    EXPECT_EQ(childNames(*store, cubeKey),
              (std::set<std::string>{"fileSize", "usedLossyCompression", "improvedDataHandling",
                                     "cacheFilePath", "cubeFlags", "cubeInfo", "encryptionKey"}));
    Item pathKey = cubeKey;
    pathKey.addString("cacheFilePath");
    Item storedPath;
    // The path is stored with ":cache:" in place of the repository's cache directory. Reading puts
    // the directory of the reading repository back in, so stored items stay usable when that
    // directory is another one.
    storedPath.addString(":cache:/cache_image_0000abcd.qen");
    EXPECT_EQ(store->get(pathKey)->asString(), storedPath.asString()) << "the placeholder, not the directory";
    Item fileKey = key;
    fileKey.addString("ext_file");
    EXPECT_EQ(childNames(*store, fileKey).count("filesWereRefreshed"), 0u);
}

// The composed write stores, byte for byte, what storing the Datum record, the item's fields and
// each extension record one after another leaves.
// The rows a full item's write stores, pinned by a digest of their keys, values and lengths in
// store order taken from the writer that set every record member by its name: the records' members
// looked up once write the same bytes. The volume key is made anew for each item: its row is
// counted, its value left out.
TEST_F(DatumRecordsTest, TheStoredRowsAreThoseTheWriterByNameStored) {
    SmartPointer<MemoryStore> store(new MemoryStore());
    full->writeToStore(keyIn(store.get(), full->datumGUID));
    // An FNV-1a hash of 64 bits: each byte is xored in, then the state is multiplied. Each step
    // depends on all bytes before it, so rows in another order give another digest.
    uint64_t digest = 14695981039346656037ull;
    auto mix = [&digest](const void* data, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            digest ^= static_cast<const uint8_t*>(data)[i];
            digest *= 1099511628211ull;
        }
    };
    // A text element in a key ends with a zero byte, so this suffix matches keys whose last name
    // is encryptionKey.
    const std::string volumeKey = std::string("encryptionKey") + '\0';
    size_t rows = 0;
    Item key;
    // next writes its result into key, so it gets a copy of key as the place to start from.
    for (bool more = store->first(key); more; more = store->next(Item(key), key)) {
        ++rows;
        const std::string keyBytes = qen::test::bytesOf(key);
        const std::string valueBytes = qen::test::bytesOf(*store->get(key));
        // The lengths go in before the bytes, so a byte that moves from a key to its value changes
        // the digest although the joined bytes stay the same. They are mixed as they lie in
        // memory, so the digest depends on the machine's byte order.
        const uint32_t lengths[] = {uint32_t(keyBytes.size()), uint32_t(valueBytes.size())};
        mix(lengths, sizeof lengths);
        mix(keyBytes.data(), keyBytes.size());
        // The key differs from run to run, so its bytes would change the digest each time. Its
        // length was mixed in above, so a key of another size is still noticed.
        if (!keyBytes.ends_with(volumeKey))
            mix(valueBytes.data(), valueBytes.size());
    }
    // The count and the digest hang on the full item of the fixture as well as on the writer.
    // Changing a member of that item or the layout of a record changes them, and then both have to
    // be taken anew.
    EXPECT_EQ(rows, 123u);
    EXPECT_EQ(digest, 5706411986100128640ull);
}

TEST_F(DatumRecordsTest, TheWriteStoresWhatEachRecordStoredInTurnStores) {
    SmartPointer<MemoryStore> store(new MemoryStore());
    full->writeToStore(keyIn(store.get(), full->datumGUID));

    // The second store is filled row by row with the plain calls and serves as the reference; the
    // item's own writer is not used for it.
    SmartPointer<MemoryStore> inTurn(new MemoryStore());
    const Item key = keyIn(inTurn.get(), full->datumGUID);
    // Stores the members of the Datum record as children of the key. Version, finalVersion, flags
    // and the creator are stored again below under the same names, which replaces those rows and
    // adds none.
    key.storePacket(full->serialize().get());
    auto child = [&](const char* name) {
        Item childKey = key;
        childKey.addString(name);
        return childKey;
    };
    auto storeGUID = [&](const char* name, const GUID& guid) {
        Item value;
        value.addGUID(guid);
        child(name).store(value);
    };
    auto storeInteger = [&](const char* name, int64_t number) {
        Item value;
        value.addInteger(number);
        child(name).store(value);
    };
    for (const auto& [name, marker] :
         std::vector<std::pair<const char*, GUID>>{{"uploadMetaUserGUID", full->uploadMetaUserGUID},
                                                   {"uploadDataUserGUID", full->uploadDataUserGUID},
                                                   {"downloadMetaUserGUID", full->downloadMetaUserGUID},
                                                   {"downloadDataUserGUID", full->downloadDataUserGUID}}) {
        // A zero GUID means that the marker is not set and gets no row, as in the item's writer.
        if (marker != GUID())
            storeGUID(name, marker);
    }
    storeInteger("version", full->version);
    storeInteger("finalVersion", full->finalVersion ? 1 : 0);
    storeInteger("autodownloadUsed", full->autodownloadUsed);
    storeInteger("downloadMask", full->downloadMask);
    storeGUID("creatorUserGUID", full->creatorUserGUID);
    storeInteger("flags", full->flags);
    // The extensions are dereferenced without a check, so the full item has to have all fourteen
    // of them.
    const DatumExtensions& e = *full->ext;
    child("ext_file").storePacket(e.file->serialize().get());
    child("ext_cube").storePacket(e.cube->serialize().get());
    child("ext_image").storePacket(e.image->serialize().get());
    child("ext_dicom").storePacket(e.dicom->serialize().get());
    child("ext_meta").storePacket(e.meta->serialize().get());
    child("ext_thumb").storePacket(e.thumb->serialize().get());
    child("ext_access").storePacket(e.access->serialize().get());
    child("ext_policy").storePacket(e.policy->serialize().get());
    child("ext_uidIndexMap").storePacket(e.uidIndexMap->serialize().get());
    // False selects the current layout; the older one is for sending and is not what the store
    // holds.
    child("ext_presentationState").storePacket(e.presentationState->serialize(false).get());
    child("ext_structuredReport").storePacket(e.structuredReport->serialize().get());
    child("ext_contact").storePacket(e.contact->serialize().get());
    child("ext_audioInfo").storePacket(e.audioInfo->serialize().get());
    child("ext_audioData").storePacket(e.audioData->serialize().get());

    auto rowsOf = [](Store& from) {
        std::vector<std::pair<std::string, std::string>> rows;
        Item row;
        for (bool more = from.first(row); more; more = from.next(Item(row), row))
            rows.emplace_back(qen::test::bytesOf(row), qen::test::bytesOf(*from.get(row)));
        return rows;
    };
    const auto rows = rowsOf(*store);
    // Two empty stores would be equal too, so the number of rows is checked before their contents.
    EXPECT_GT(rows.size(), 60u);
    EXPECT_TRUE(rows == rowsOf(*inTurn)) << "not printed: the volume's and the note's records hold keys";
}

TEST_F(DatumRecordsTest, AnItemWithEveryExtensionComesBackTheSameFromTheMemoryStore) {
    SmartPointer<MemoryStore> store(new MemoryStore());
    const Item key = keyIn(store.get(), full->datumGUID);
    full->writeToStore(key);
    LogCapture log;
    SmartPointer<Datum> back = Datum::createFromStore(key, repository.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->repository, repository.get());
    expectSameItem(*back, *full);
    // The stored path began with ":cache:"; the full directory shows that the placeholder was
    // resolved through the repository given to createFromStore.
    EXPECT_EQ(back->ext->cube->m_cacheFilePath, temp.path() + "/cache/cache_image_0000abcd.qen");
    EXPECT_EQ(back->ext->audioData->cacheFilePath, temp.path() + "/cache/cache_audio_00001234.qen");
    // The extensions that point back to their item must point to the item just read, not to the
    // one that was written.
    EXPECT_EQ(back->ext->audioData->getOwner(), back.get());
    EXPECT_EQ(back->ext->cube->m_datum, back.get());
    EXPECT_FALSE(back->storeUpdatePending) << "reading does not mark";
    // Covers what the comparison of members can't show: a record that was read with complaints
    // would still fail here.
    EXPECT_EQ(log.count("[ERROR]") + log.count("[WARNING]"), 0) << log.text();
}

TEST_F(DatumRecordsTest, AnItemWithEveryExtensionComesBackTheSameFromTheLocalDatabase) {
    const std::string path = temp / "rirodu.qen";
    {
        SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(path.c_str(), true, nullptr));
        ASSERT_TRUE(store->good());
        full->writeToStore(keyIn(store.get(), full->datumGUID));
        EXPECT_EQ(store->getDepth(), 0);
        // The first store is closed and released before the second is opened on the same path, so
        // the item has to come from the database file and not from anything the first one held in
        // memory.
        store->close();
    }
    SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(path.c_str(), true, nullptr));
    ASSERT_TRUE(store->good());
    SmartPointer<Datum> back = Datum::createFromStore(keyIn(store.get(), full->datumGUID), repository.get());
    ASSERT_NE(back, nullptr);
    expectSameItem(*back, *full);
}

TEST_F(DatumRecordsTest, WritingReplacesTheWholeSubtree) {
    SmartPointer<MemoryStore> store(new MemoryStore());
    const Item key = keyIn(store.get(), full->datumGUID);
    full->writeToStore(key);
    // Takes away two extensions and two markers that the first write stored. A writer that just
    // sets the rows of the present members would leave the old ones behind, and the item read back
    // would have them again.
    full->ext->thumb = nullptr;
    full->ext->audioData = nullptr;
    full->uploadDataUserGUID = GUID();
    full->downloadMetaUserGUID = GUID();
    full->writeToStore(key);
    const std::set<std::string> names = childNames(*store, key);
    EXPECT_EQ(names.count("ext_thumb") + names.count("ext_audioData"), 0u);
    EXPECT_EQ(names.count("uploadDataUserGUID") + names.count("downloadMetaUserGUID"), 0u);
    SmartPointer<Datum> back = Datum::createFromStore(key, repository.get());
    ASSERT_NE(back, nullptr);
    expectSameItem(*back, *full);
    EXPECT_EQ(back->uploadDataUserGUID, GUID());
    // A sibling item is not touched.
    SmartPointer<Datum> sibling = qen::test::fullDatum(repository.get());
    // Shares everything but the GUID with the other item, so its rows lie in the same store under
    // a key that differs in the GUID alone.
    sibling->datumGUID = guidOf(0x1234, 0x5679);
    sibling->writeToStore(keyIn(store.get(), sibling->datumGUID));
    // Writing clears the old rows of the item first. With the sibling now stored, this write shows
    // that the clearing stops at the item's own key and leaves the neighbour's thumbnail in place.
    full->writeToStore(key);
    EXPECT_NE(Datum::createFromStore(keyIn(store.get(), sibling->datumGUID), repository.get()), nullptr);
    EXPECT_EQ(childNames(*store, keyIn(store.get(), sibling->datumGUID)).count("ext_thumb"), 1u);
}

TEST_F(DatumRecordsTest, StoredChildrenThatAreMissingOrOfAnotherKindLeaveTheDefaults) {
    SmartPointer<MemoryStore> store(new MemoryStore());
    const Item key = keyIn(store.get(), full->datumGUID);
    // Asked before anything is written: a key without rows gives null, not an item of defaults.
    EXPECT_EQ(Datum::createFromStore(key, repository.get()), nullptr) << "nothing stored";
    EXPECT_EQ(Datum::createFromStore(Item(), repository.get()), nullptr) << "no store";
    full->writeToStore(key);
    // Overwrites one stored child directly, past the item's writer. The path is relative to the
    // item's key, so {"ext_cube", "cubeFlags"} reaches a member of the volume record.
    auto replace = [&](std::vector<const char*> path, std::function<void(Item&)> value) {
        Item child = key;
        for (const char* name : path)
            child.addString(name);
        Item stored;
        value(stored);
        store->set(child, stored);
    };
    replace({"version"}, [](Item& v) { v.addString("seven"); });
    replace({"finalVersion"}, [](Item& v) { v.addGUID(guidOf(1)); });
    replace({"downloadMask"}, [](Item& v) { v.addFloat(2.5); });
    replace({"datumGUID"}, [](Item& v) { v.addInteger(5); });
    // A buffer where a GUID is expected, and far shorter than the 32 bytes of one.
    replace({"creatorUserGUID"}, [](Item& v) { v.addBuffer("short", 5); });
    // The function adds nothing, so the row exists with an empty value. That differs from a
    // missing row.
    replace({"flags"}, [](Item&) {});
    // Two bytes are no flag array for the full item's volume, so the record contradicts itself and
    // is logged as inconsistent.
    replace({"ext_cube", "cubeFlags"}, [](Item& v) { v.addBuffer("\x01\x01", 2); });
    // With a text for its extents the image has no size any more, which in turn leaves the volume
    // without a cube grid.
    replace({"ext_image", "extents"}, [](Item& v) { v.addString("wide"); });
    Item removed = key;
    removed.addString("ext_thumb");
    // Removes the record's row together with its members, so the thumbnail is absent, while the
    // removal below takes a single member and leaves the audio record present.
    removed.remove();
    Item audioPath = key;
    audioPath.addString("ext_audioData");
    audioPath.addString("cacheFilePath");
    audioPath.remove();

    LogCapture log;
    SmartPointer<Datum> back = Datum::createFromStore(key, repository.get());
    // Damaged members cost just themselves: the item is still made, and the untouched dicom record
    // checked last is read as usual.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->datumGUID, GUID()) << "a member that does not decode keeps the record's default";
    EXPECT_EQ(back->creatorUserGUID, GUID());
    // The record's member and the scalar child are the same stored child: neither decodes.
    EXPECT_EQ(back->version, 0);
    EXPECT_FALSE(back->finalVersion);
    EXPECT_EQ(back->downloadMask, 0);
    EXPECT_EQ(back->flags, 0);
    EXPECT_EQ(back->ext->thumb, nullptr);
    ASSERT_NE(back->ext->cube, nullptr) << "present, though its record does not fit the volume";
    EXPECT_EQ(back->ext->cube->m_storedCubeCount, 0u);
    EXPECT_EQ(log.count("[ERROR] datumextcube inconsistency"), 1);
    EXPECT_EQ(log.count("cube grid refused"), 1) << "the image lost its extents";
    ASSERT_NE(back->ext->audioData, nullptr);
    EXPECT_TRUE(back->ext->audioData->cacheFilePath.empty()) << "a missing text is empty";
    EXPECT_NE(back->ext->dicom, nullptr);
}

// The rows of the item at key (in its store) held in memory as an item's reader holds them:
// large values apart or among the rows, the records' members viewed or copied.
SmartPointer<qen::ScannedRows> scannedRowsOf(const Item& key, bool apart, bool viewed) {
    // The caller chooses how values are held, and both choices are made before the rows are
    // appended. The key has to be bound to the store the rows are taken from.
    SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
    rows->holdLargeValuesApart(apart);
    rows->viewMembersInPackets(viewed);
    rows->appendItemRows(key);
    return rows;
}

// Loading reads an item from its rows in memory, member after member from where the last was
// found; the store's own search (the memory store's) must give the same item and the same log,
// with members missing, rows no record knows between them, and members of another kind.
TEST_F(DatumRecordsTest, AnItemReadFromItsScannedRowsIsWhatTheStoresSearchReads) {
    struct Case {
        // Shown in the trace of a failure. The other members are edits to the stored rows of a
        // full item, applied in the order removed, added, values, raw; paths are relative to the
        // item's key.
        const char* what;
        std::vector<std::vector<const char*>> removed;
        // Each of these rows gets the text "extra" as its value. A path that names a real member
        // therefore replaces it by one of another kind, as {"ext_thumb", "data"} does.
        std::vector<std::vector<const char*>> added;
        // Rows no name path writes: the item's key and the bytes after it.
        std::vector<std::vector<uint8_t>> raw = {};
        // Members stored with these bytes as their values.
        std::vector<std::pair<std::vector<const char*>, std::vector<uint8_t>>> values = {};
    };
    const uint8_t any = Item::TagAny, integer = Item::TagInteger8, text = Item::TagString;
    // The thumbnail's pixels as stored: a BUFFER element of their bytes. Loading hands them to
    // the thumbnail where the rows hold them, without the packet on the way.
    unsigned pixelCount = 0;
    const SmartPointer<Packet> thumbRecord = full->ext->thumb->serialize();
    const unsigned char* pixels = thumbRecord->getBuffer("data", pixelCount);
    // Makes sure there are pixels to work with, as the cases below use pixelCount - 1, which would
    // wrap around at zero.
    ASSERT_GT(pixelCount, 8u);
    // Builds the stored bytes of a buffer element: the tag, the declared length in four bytes from
    // the lowest up, then the bytes really held. Declaring 17 gives 17, 0, 0, 0. Declared and held
    // may differ, to make values that claim more than they have.
    auto bufferOf = [&](uint32_t declared, uint32_t held, std::vector<uint8_t> after = {}) {
        std::vector<uint8_t> bytes = {Item::TagBuffer, uint8_t(declared), uint8_t(declared >> 8),
                                      uint8_t(declared >> 16), uint8_t(declared >> 24)};
        // Takes the real pixels as far as they go and continues with the low byte of the index, so
        // a buffer longer than the thumbnail has defined contents.
        for (uint32_t i = 0; i < held; ++i)
            bytes.push_back(i < pixelCount ? pixels[i] : uint8_t(i));
        // Appends further elements behind the buffer, for a value that goes on after its first
        // element.
        bytes.insert(bytes.end(), after.begin(), after.end());
        return bytes;
    };
    // The cases ask for no particular outcome. What counts is that the item read from the rows
    // equals the one the store's own search gives, even where both end up with defaults or logged
    // errors.
    const std::vector<Case> cases = {
        {"as written", {}, {}},
        {"members missing: first, last, in a run and a whole record",
         {{"autodownloadUsed"},
          {"version"},
          {"ext_dicom", "patientName"},
          {"ext_dicom", "patientID"},
          {"ext_cube", "cubeFlags"},
          {"ext_thumb"},
          {"ext_image", "origin"},
          {"ext_access", "viewed"}},
         {}},
        {"rows between, before and after the members",
         {},
         {{"aaa"},
          {"datumGUIDx"},
          {"flags", "below"},
          {"ext_image", "a"},
          {"ext_image", "extents", "nested"},
          {"ext_meta", "zzz"},
          {"zzz"},
          {"ext_zzz", "x"}}},
        {"both",
         {{"creatorUserGUID"}, {"ext_policy", "poolGUID"}, {"uploadDataUserGUID"}},
         {{"creatorUserGUID", "x"}, {"ext_policy", "poolGUIDa"}, {"uploadDataUserGUI"}, {"ext_cube", "0"}}},
        {"rows a walk over the rows can not read alone: an integer below the item, ANY after a "
         "member's name, an integer below a record",
         {{"flags"}, {"ext_thumb", "width"}},
         {},
         {{integer, 3},
          {text, 'f', 'l', 'a', 'g', 's', 0, any},
          {text, 'e', 'x', 't', '_', 't', 'h', 'u', 'm', 'b', 0, text, 'w', 'i', 'd', 't', 'h', 0, any},
          {text, 'e', 'x', 't', '_', 'i', 'm', 'a', 'g', 'e', 0, integer, 1}}},
        {"only the records' rows below a record walked alone",
         {},
         {},
         {{text, 'e', 'x', 't', '_', 'm', 'e', 't', 'a', 0, integer, 1}}},
        {"the thumbnail's pixels as stored, with rows around and below them",
         {},
         {{"ext_thumb", "dat"}, {"ext_thumb", "data", "below"}, {"ext_thumb", "datb"}, {"ext_thumb", "a"}}},
        {"the thumbnail's pixels and sizes out of the walk's reach: ANY after the pixels' name",
         {{"ext_thumb", "height"}},
         {},
         {{text, 'e', 'x', 't', '_', 't', 'h', 'u', 'm', 'b', 0, text, 'd', 'a', 't', 'a', 0, any}}},
        {"the thumbnail's pixels of another kind", {}, {{"ext_thumb", "data"}}},
        {"texts and byte arrays of another kind or length",
         {},
         {},
         {},
         {{{"ext_dicom", "patientName"}, bufferOf(5, 5)},
          {{"ext_dicom", "modality"}, {text, 0}},
          {{"ext_access", "users"}, bufferOf(17, 17)},
          {{"ext_access", "favorites"}, bufferOf(0, 0)},
          {{"ext_meta", "extraMetaData"}, {text, 'x', 0}},
          {{"ext_cube", "cacheFilePath"}, bufferOf(3, 3)},
          {{"ext_policy", "policies"}, {text, 'a', 0, integer, 1}}}},
        {"members of the records read without their packets, of other kinds and widths",
         {},
         {},
         {},
         {{{"ext_access", "lastAccess"}, {integer, 5}},
          {{"ext_policy", "localDeleteTime"}, {integer, 5}},
          {{"ext_policy", "deadlineEnabled"}, {Item::TagInteger64, 1, 0, 0, 0, 0x80, 0, 0, 0}},
          {{"ext_dicom", "studyDate"}, bufferOf(3, 3)},
          {{"ext_meta", "importFailed"}, {text, 'x', 0}},
          {{"ext_image", "origin"}, bufferOf(16, 16)}}},
        {"members of those records that their packets log or round up",
         {},
         {},
         {},
         {{{"ext_image", "externalFormat"}, bufferOf(5, 5)},
          {{"ext_dicom", "date"}, bufferOf(9, 9)},
          {{"ext_access", "users"}, bufferOf(20, 20)},
          {{"ext_meta", "importTime"}, {integer, 9}}}},
        {"the thumbnail without pixels", {{"ext_thumb", "data"}}, {}},
        {"the thumbnail's pixels empty", {}, {}, {}, {{{"ext_thumb", "data"}, bufferOf(0, 0)}}},
        {"pixels one short", {}, {}, {}, {{{"ext_thumb", "data"}, bufferOf(pixelCount - 1, pixelCount - 1)}}},
        {"pixels one over", {}, {}, {}, {{{"ext_thumb", "data"}, bufferOf(pixelCount + 1, pixelCount + 1)}}},
        {"pixels declared longer than held",
         {},
         {},
         {},
         {{{"ext_thumb", "data"}, bufferOf(pixelCount, pixelCount - 1)}}},
        {"pixels declared past 4 GiB",
         {},
         {},
         {},
         {{{"ext_thumb", "data"}, bufferOf(0xFFFFFFFF, pixelCount)}}},
        {"a value of only the tag", {}, {}, {}, {{{"ext_thumb", "data"}, {Item::TagBuffer, 1, 0}}}},
        {"pixels followed by more elements in the same value",
         {},
         {},
         {},
         {{{"ext_thumb", "data"}, bufferOf(pixelCount, pixelCount, {integer, 9})}}},
        {"the thumbnail's format holding its pixels and its width of another kind",
         {},
         {{"ext_thumb", "width"}},
         {},
         {{{"ext_thumb", "format"}, bufferOf(pixelCount, pixelCount)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly written full item, so the edits of one don't reach the
        // next.
        SmartPointer<MemoryStore> store(new MemoryStore());
        const Item key = keyIn(store.get(), full->datumGUID);
        full->writeToStore(key);
        auto path = [&](const std::vector<const char*>& names) {
            Item child = key;
            for (const char* name : names)
                child.addString(name);
            return child;
        };
        // Removing comes first, so a case can drop a member and then put another row in its place:
        // "both" removes creatorUserGUID and adds a row below it, which leaves a child without its
        // parent's row.
        for (const auto& names : c.removed)
            path(names).remove();
        for (const auto& names : c.added) {
            Item value;
            value.addString("extra");
            store->set(path(names), value);
        }
        for (const auto& [names, bytes] : c.values) {
            Item value;
            // Sets the raw bytes of the value, so that lengths and tags no add call would produce
            // reach the reader.
            value.setData(bytes.data(), uint32_t(bytes.size()));
            store->set(path(names), value);
        }
        for (const std::vector<uint8_t>& tail : c.raw) {
            // Joins the bytes of the item's key with the tail to make the row's key. This gives
            // keys that adding names can't form, such as an integer or ANY behind a name.
            std::vector<uint8_t> bytes(key.data(), key.data() + key.length());
            bytes.insert(bytes.end(), tail.begin(), tail.end());
            Item row(store.get());
            row.setData(bytes.data(), uint32_t(bytes.size()));
            Item value;
            value.addInteger(7);
            store->set(row, value);
        }
        LogCapture searchedLog;
        SmartPointer<Datum> searched = Datum::createFromStore(key, repository.get());
        // The lines are copied before the passes below run, as this capture is still open while
        // the item is read again from its rows.
        const std::vector<std::string> searchedLines = searchedLog.lines();
        ASSERT_NE(searched, nullptr);

        // With the pixels held among the rows, and held apart and taken over as loading does;
        // the records' members copied into their packets, and viewed as loading does.
        for (int pass = 0; pass < 4; ++pass) {
            // Passes 0 to 3 run through all four pairings: among the rows and copied, apart and
            // copied, among the rows and viewed, apart and viewed.
            const bool apart = pass % 2 != 0, viewed = pass >= 2;
            SCOPED_TRACE(apart ? "held apart" : "held among the rows");
            SCOPED_TRACE(viewed ? "members viewed" : "members copied");
            // The rows are scanned anew for each pass, since reading an item may take over the
            // values held apart.
            SmartPointer<qen::ScannedRows> rows = scannedRowsOf(key, apart, viewed);
            Item local = key;
            // The same key bytes bound to the rows in memory instead of the store, so
            // createFromStore searches the rows without knowing the difference.
            local.setStore(rows.get());
            LogCapture scannedLog;
            SmartPointer<Datum> scanned = Datum::createFromStore(local, repository.get());
            ASSERT_NE(scanned, nullptr);
            expectSameItem(*scanned, *searched);
            // Equal line by line: the scanned read must log the same complaints in the same order
            // and as often as the search.
            EXPECT_EQ(scannedLog.lines(), searchedLines);
        }
    }
}

// Items are read one after another with the same record packets: an item read after another
// keeps nothing of it. Each item below is read after the full item, and compared with its read on
// a thread that read nothing before it, from the store itself and from its rows in memory.
TEST_F(DatumRecordsTest, AnItemReadAfterAnotherKeepsNothingOfIt) {
    struct Case {
        const char* what;
        // Records left without their members (the record's row stays) and members removed.
        std::vector<const char*> emptied;
        // Paths of single members below the item's key, removed after the records above were
        // emptied.
        std::vector<std::vector<const char*>> removed;
    };
    const std::vector<Case> cases = {
        {"every record without members",
         {"ext_access", "ext_audioData", "ext_audioInfo", "ext_contact", "ext_cube", "ext_dicom", "ext_file",
          "ext_image", "ext_meta", "ext_policy", "ext_presentationState", "ext_structuredReport", "ext_thumb",
          "ext_uidIndexMap"},
         {{"datumGUID"}, {"creatorUserGUID"}, {"version"}, {"flags"}}},
        {"a few members missing",
         {"ext_meta"},
         {{"ext_dicom", "patientName"}, {"ext_access", "users"}, {"ext_image", "spacing"}, {"ext_policy", "policies"}}},
    };
    // Both items share one store, so the full item can be read between two reads of the other from
    // the same place.
    SmartPointer<MemoryStore> store(new MemoryStore());
    const Item fullKey = keyIn(store.get(), full->datumGUID);
    full->writeToStore(fullKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmartPointer<Datum> other = qen::test::fullDatum(repository.get(), 20);
        // Another GUID than the full item's. Otherwise its write would replace that item's rows.
        other->datumGUID = guidOf(0x77, 0x78);
        const Item key = keyIn(store.get(), other->datumGUID);
        other->writeToStore(key);
        for (const char* name : c.emptied) {
            Item record = key;
            record.addString(name);
            const Item* stored = record.fetch();
            ASSERT_NE(stored, nullptr) << name;
            // fetch points to the value in the store, so it is copied before the removal takes the
            // row away.
            const Item value = *stored;
            // Removing takes the record's row and all its members; storing the value again brings
            // back the row alone. The reader then finds the record present with nothing in it.
            record.remove();
            record.store(value);
        }
        for (const auto& names : c.removed) {
            Item member = key;
            for (const char* name : names)
                member.addString(name);
            member.remove();
        }
        for (bool rowsInMemory : {false, true}) {
            SCOPED_TRACE(rowsInMemory ? "rows in memory" : "the store");
            auto read = [&](const Item& at) {
                if (!rowsInMemory)
                    return Datum::createFromStore(at, repository.get());
                // The rows are scanned for each read and this reference to them ends with the
                // lambda, so the items are compared after it is gone.
                SmartPointer<qen::ScannedRows> rows = scannedRowsOf(at, true, true);
                Item local = at;
                local.setStore(rows.get());
                return Datum::createFromStore(local, repository.get());
            };
            SmartPointer<Datum> alone;
            // The record packets are kept per thread, so a new thread starts with none that
            // another item has filled. Joining at once means that the store is not read from two
            // threads at a time, and the check of the result stays on the test's own thread.
            std::thread([&] { alone = read(key); }).join();
            ASSERT_NE(alone, nullptr);
            // Fills this thread's packets with every member of the full item, just before the
            // sparse item is read. A member the reader failed to reset would carry the full item's
            // value into the comparison.
            ASSERT_NE(read(fullKey), nullptr);
            SmartPointer<Datum> after = read(key);
            ASSERT_NE(after, nullptr);
            expectSameItem(*after, *alone);
        }
    }
}

TEST_F(DatumRecordsTest, AnItemWithoutMarkersStoresNone) {
    // An item without extensions, repository or markers, with just a GUID set.
    SmartPointer<Datum> plain(new Datum());
    plain->datumGUID = guidOf(3);
    SmartPointer<MemoryStore> store(new MemoryStore());
    const Item key = keyIn(store.get(), plain->datumGUID);
    plain->writeToStore(key);
    EXPECT_EQ(childNames(*store, key),
              (std::set<std::string>{"datumGUID", "creatorUserGUID", "version", "finalVersion", "flags",
                                     "autodownloadUsed", "downloadMask"}));
    // Reading works without a repository too; this item has no cache path that would need one.
    SmartPointer<Datum> back = Datum::createFromStore(key, nullptr);
    ASSERT_NE(back, nullptr);
    expectSameItem(*back, *plain);
    // The default version of a new item is -1 and survives the store. A stored version that
    // doesn't decode gives 0 instead, as tested above.
    EXPECT_EQ(back->version, -1);
    LogCapture log;
    // A key without a store can't take the rows: the write logs a single error and returns.
    plain->writeToStore(Item());
    EXPECT_EQ(log.count("[ERROR] " + plain->asLogTag(false) + "writing datum to a key without store"), 1);
}

} // namespace
