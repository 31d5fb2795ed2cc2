// qen::DatumExtDICOM: defaults, a record written by hand read field by field (dates byte by
// byte), the record round trip byte for byte, the item form of the extra tags and reading it
// back from broken items, and the patient key, patient search, series description and
// same-study copy. Reading a record logs nothing, so no patient datum reaches the log.
#include "repo/qenDatumExtDICOM.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "net/qenSchemeTable.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qen::DatumExtDICOM;
using qen::Item;
using qen::Packet;
using qen::SmartPointer;
using qen::String;
using qen::test::bytesOf;
using qen::test::hexOf;
using qen::test::le32;
using qen::test::payloadOf;

// Copies the eight bytes as they lie in memory, so the result is in little-endian order on a
// little-endian host.
std::string leDouble(double value) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

// Fixes the flag that all records of this file are received with. The id stays a parameter so that
// a test can offer valid bytes under a wrong one.
SmartPointer<Packet> received(int16_t id, const std::string& bytes) {
    return qen::test::received(id, Packet::FlagVersionSuffix, bytes);
}

// Extra tags hold their value as an item. This one has a single string element, the form that
// getExtraTagAsString() can read.
Item stringItem(const char* text) {
    Item item;
    item.addString(text);
    return item;
}

// The counterpart with a single integer element, used where a tag has to be present without being
// readable as a string.
Item integerItem(int64_t value) {
    Item item;
    item.addInteger(value);
    return item;
}

// Every field away from its default, each with its own value.
SmartPointer<DatumExtDICOM> filledExtension() {
    // Some values are chosen for what they can break: a name with a two-byte UTF-8 character,
    // window values with a sign and a fraction, tags with the top bit set and a negative year. A
    // member that is added to the extension needs a value here and a line in
    // expectSameExtension(), or the round trip will not notice when it gets lost.
    SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
    dicom->patientID = "PID-42";
    dicom->patientName = "M\xc3\xbcller^Hans";
    dicom->patientBirth = "19570312";
    dicom->patientSex = "M";
    dicom->studyInstanceUID = "1.2.3.4";
    dicom->studyDescription = "Knee";
    dicom->studyID = "S7";
    dicom->studyDate.year = 2021;
    dicom->studyDate.month = 6;
    dicom->studyDate.day = 30;
    dicom->studyDate.hour = 8;
    dicom->studyDate.minute = 15;
    dicom->studyDate.second = 59;
    dicom->seriesInstanceUID = "1.2.3.4.5";
    dicom->seriesDescription = "T1";
    dicom->seriesNumber = "3";
    dicom->modality = "MR";
    dicom->bitsStored = 12;
    dicom->sopClassUid = "1.2.840.10008.5.1.4.1.1.4";
    dicom->windowAvailable = 1;
    dicom->windowCenter = -40.5;
    dicom->windowWidth = 350.25;
    dicom->windowInverted = 1;
    dicom->extraTags[0x00180024] = stringItem("ep2d_diff");
    dicom->extraTags[0x00181063] = stringItem("33.3");
    // This tag and the next are too large for a signed 32-bit integer, so they show whether tags
    // survive being stored as signed numbers.
    dicom->extraTags[0x80000001] = integerItem(5);
    dicom->extraTags[0xFFFFFFFF] = stringItem("top");
    dicom->dateAvailable = 1;
    dicom->timeAvailable = 1;
    // The year is signed, and -2 comes back only if its two stored bytes are read with their sign.
    dicom->date.year = -2;
    dicom->date.month = 12;
    dicom->date.day = 31;
    dicom->date.hour = 23;
    dicom->date.minute = 59;
    dicom->date.second = 58;
    dicom->pseudonymization = 1;
    dicom->interpret3DasMulti2D = 1;
    return dicom;
}

void expectSameDate(const qen::GregorianDate& a, const qen::GregorianDate& b) {
    EXPECT_EQ(a.year, b.year);
    EXPECT_EQ(a.month, b.month);
    EXPECT_EQ(a.day, b.day);
    EXPECT_EQ(a.hour, b.hour);
    EXPECT_EQ(a.minute, b.minute);
    EXPECT_EQ(a.second, b.second);
}

// Compares member by member, so that a failure names the field. The texts, flags and dates use
// plain equality, while the extra tags are compared through their encoded bytes.
void expectSameExtension(const DatumExtDICOM& a, const DatumExtDICOM& b) {
    EXPECT_EQ(a.patientID, b.patientID);
    EXPECT_EQ(a.patientName, b.patientName);
    EXPECT_EQ(a.patientBirth, b.patientBirth);
    EXPECT_EQ(a.patientSex, b.patientSex);
    EXPECT_EQ(a.studyInstanceUID, b.studyInstanceUID);
    EXPECT_EQ(a.studyDescription, b.studyDescription);
    EXPECT_EQ(a.studyID, b.studyID);
    expectSameDate(a.studyDate, b.studyDate);
    EXPECT_EQ(a.seriesInstanceUID, b.seriesInstanceUID);
    EXPECT_EQ(a.seriesDescription, b.seriesDescription);
    EXPECT_EQ(a.seriesNumber, b.seriesNumber);
    EXPECT_EQ(a.modality, b.modality);
    EXPECT_EQ(a.bitsStored, b.bitsStored);
    EXPECT_EQ(a.sopClassUid, b.sopClassUid);
    EXPECT_EQ(a.windowAvailable, b.windowAvailable);
    EXPECT_EQ(a.windowCenter, b.windowCenter);
    EXPECT_EQ(a.windowWidth, b.windowWidth);
    EXPECT_EQ(a.windowInverted, b.windowInverted);
    // The loop below moves two iterators but tests only the first, so equal sizes are a
    // precondition. When they differ, the ASSERT leaves this function and the members after the
    // tags are not compared; the calling test goes on.
    ASSERT_EQ(a.extraTags.size(), b.extraTags.size());
    for (auto i = a.extraTags.begin(), j = b.extraTags.begin(); i != a.extraTags.end(); ++i, ++j) {
        EXPECT_EQ(i->first, j->first);
        EXPECT_EQ(bytesOf(i->second), bytesOf(j->second));
    }
    EXPECT_EQ(a.dateAvailable, b.dateAvailable);
    EXPECT_EQ(a.timeAvailable, b.timeAvailable);
    expectSameDate(a.date, b.date);
    EXPECT_EQ(a.pseudonymization, b.pseudonymization);
    EXPECT_EQ(a.interpret3DasMulti2D, b.interpret3DasMulti2D);
}

// A window of center 1024 and width 2048 is preset while windowAvailable is 0, so code that uses
// the window has to look at the flag to tell a preset from a value that was read.
TEST(DatumExtDICOMTest, NewExtensionHasTheDefaults) {
    SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
    EXPECT_STREQ(dicom->getDynamicClassName(), "DatumExtDICOM");
    EXPECT_EQ(dicom->windowCenter, 1024.0);
    EXPECT_EQ(dicom->windowWidth, 2048.0);
    EXPECT_EQ(dicom->windowAvailable, 0);
    EXPECT_EQ(dicom->windowInverted, 0);
    EXPECT_EQ(dicom->bitsStored, 0);
    EXPECT_TRUE(dicom->extraTags.empty());
    EXPECT_EQ(dicom->date.year + dicom->date.month + dicom->studyDate.year + dicom->studyDate.day, 0);
    EXPECT_EQ(dicom->dateAvailable + dicom->timeAvailable + dicom->pseudonymization +
                  dicom->interpret3DasMulti2D,
              0);
    // The joined text is empty only if each of the four parts is.
    EXPECT_EQ(dicom->patientID + dicom->patientName + dicom->seriesDescription + dicom->modality, "");
}

// A record laid out by hand: one name, two extra tags, every fixed field set, the other texts
// left out (count 0), and a padding byte after each date that the reader must ignore.
TEST(DatumExtDICOMTest, ReadsAHandWrittenRecordFieldByField) {
    // The fixed part of the record is 120 bytes long. Starting from zeros gives every text a count
    // of 0, so only the fields put in below differ from an empty record.
    std::string fixed(120, '\0');
    // Replaces as many bytes as it inserts, so the block keeps its length and later offsets stay
    // valid.
    auto put = [&](size_t offset, const std::string& bytes) { fixed.replace(offset, bytes.size(), bytes); };
    // The explicit length keeps the terminating zero in the string. The count stored for a text
    // includes it: 8 characters and the zero make 9.
    const std::string name("Doe^John\0", 9);
    // Tag 16 holding the integer 7, then (0018,0024) holding the string "ep2d".
    const std::string tags =
        std::string("\x08\x10\x09\x02\0\0\0\x08\x07", 9) + std::string("\x06\x24\0\x18\0\x09\x06\0\0\0\x03"
                                                                       "ep2d\0",
                                                                       17);
    // The texts have one four-byte count each at the start of the record. The patient ID comes
    // first, so the count of the name is at offset 4.
    put(4, le32(uint32_t(name.size())));
    put(48, le32(1));
    // The doubles start at offset 56, a multiple of eight. The four bytes at 52 before them stay
    // zero.
    put(56, leDouble(40.0));
    put(64, leDouble(400.0));
    put(72, le32(1));
    put(76, le32(1));
    put(80, le32(1));
    // The year takes two bytes with the low one first, 0x07E7 = 2023, and the other five parts
    // take one byte each.
    put(88, std::string("\xe7\x07\x0b\x1e\x17\x3b\x3a\xaa", 8)); // 2023-11-30 23:59:58, pad 0xaa
    put(96, le32(1));
    put(100, le32(1));
    put(104, std::string("\xcf\x07\x01\x02\x00\x00\x00\xee", 8)); // 1999-01-02, pad 0xee
    put(112, le32(16));
    // The tags have no count of elements in the record, only their length in bytes.
    put(116, le32(uint32_t(tags.size())));
    // After the fixed part come the texts and then the tags, without gaps, because the reader
    // finds them by adding up the counts. The last word repeats the length of the fixed part, 120.
    SmartPointer<Packet> packet = received(203, fixed + name + tags + le32(120));

    qen::test::LogCapture log;
    SmartPointer<DatumExtDICOM> dicom = DatumExtDICOM::createFromPacket(packet.get());
    // Checked before the fields, with a name in the record, so that any line written while reading
    // would show up.
    EXPECT_EQ(log.text(), "");
    ASSERT_NE(dicom, nullptr);
    EXPECT_EQ(dicom->patientName, "Doe^John");
    for (const String* text :
         {&dicom->patientID, &dicom->patientBirth, &dicom->patientSex, &dicom->studyInstanceUID,
          &dicom->studyDescription, &dicom->studyID, &dicom->seriesInstanceUID, &dicom->seriesDescription,
          &dicom->seriesNumber, &dicom->modality, &dicom->sopClassUid})
        EXPECT_EQ(*text, "");
    EXPECT_EQ(dicom->windowAvailable, 1);
    EXPECT_EQ(dicom->windowCenter, 40.0);
    EXPECT_EQ(dicom->windowWidth, 400.0);
    EXPECT_EQ(dicom->windowInverted, 1);
    EXPECT_EQ(dicom->dateAvailable, 1);
    EXPECT_EQ(dicom->timeAvailable, 1);
    qen::GregorianDate date;
    date.year = 2023;
    date.month = 11;
    date.day = 30;
    date.hour = 23;
    date.minute = 59;
    date.second = 58;
    expectSameDate(dicom->date, date);
    qen::GregorianDate studyDate;
    studyDate.year = 1999;
    studyDate.month = 1;
    studyDate.day = 2;
    expectSameDate(dicom->studyDate, studyDate);
    EXPECT_EQ(dicom->pseudonymization, 1);
    EXPECT_EQ(dicom->interpret3DasMulti2D, 1);
    EXPECT_EQ(dicom->bitsStored, 16);
    ASSERT_EQ(dicom->extraTags.size(), 2u);
    // The tag's item holds only the content of the sub-item, the integer 7. The marker byte 09 and
    // the length before it are not part of the value.
    EXPECT_EQ(bytesOf(dicom->extraTags.at(0x10)), "\x08\x07");
    EXPECT_EQ(dicom->getExtraTagAsString(0x00180024), "ep2d");

    // Written again, each date is its seven bytes and a zero.
    const std::string written = payloadOf(*dicom->serialize());
    // The padding bytes 0xaa and 0xee are gone, so what is written depends on the date alone and
    // equal extensions give equal bytes.
    EXPECT_EQ(hexOf(written.substr(88, 8)), "e7 07 0b 1e 17 3b 3a 00");
    EXPECT_EQ(hexOf(written.substr(104, 8)), "cf 07 01 02 00 00 00 00");
}

// Checks both directions: the fields must survive the reading, and writing them again must give
// the same bytes. The second check also catches differences that the field comparison does not
// look at, such as the order of the tags or the padding.
TEST(DatumExtDICOMTest, RecordRoundTripsByteForByte) {
    SmartPointer<DatumExtDICOM> original = filledExtension();
    SmartPointer<Packet> packet = original->serialize();
    EXPECT_EQ(packet->getScheme(), qen::RepositoryProtocol::DatumExtDICOM);
    const std::string bytes = payloadOf(*packet);

    qen::test::LogCapture log;
    SmartPointer<DatumExtDICOM> back = DatumExtDICOM::createFromPacket(qen::test::asReceived(*packet).get());
    EXPECT_EQ(log.text(), "");
    ASSERT_NE(back, nullptr);
    expectSameExtension(*back, *original);
    EXPECT_EQ(hexOf(payloadOf(*back->serialize())), hexOf(bytes));

    // The packet the extension wrote reads back too, without going through bytes.
    SmartPointer<DatumExtDICOM> same = DatumExtDICOM::createFromPacket(packet.get());
    ASSERT_NE(same, nullptr);
    expectSameExtension(*same, *original);

    // So does a default extension, whose texts travel as empty strings.
    SmartPointer<DatumExtDICOM> empty(new DatumExtDICOM());
    const std::string emptyBytes = payloadOf(*empty->serialize());
    back = DatumExtDICOM::createFromPacket(received(203, emptyBytes).get());
    ASSERT_NE(back, nullptr);
    expectSameExtension(*back, *empty);
    EXPECT_EQ(hexOf(payloadOf(*back->serialize())), hexOf(emptyBytes));
}

// A null packet, a truncated payload, a wrong id and a packet of another scheme all end in a null
// pointer, so callers have to test the result before using it.
TEST(DatumExtDICOMTest, PacketsThatDoNotFitGiveNoExtension) {
    EXPECT_EQ(DatumExtDICOM::createFromPacket(nullptr), nullptr);
    const std::string bytes = payloadOf(*filledExtension()->serialize());
    SmartPointer<Packet> datum(new Packet(qen::RepositoryProtocol::Datum, -1));
    qen::test::LogCapture log;
    // 100 bytes are fewer than the 120 of the fixed part, so the record already ends inside it.
    const bool truncated =
        DatumExtDICOM::createFromPacket(received(203, bytes.substr(0, 100)).get()) == nullptr;
    const bool otherId = DatumExtDICOM::createFromPacket(received(202, bytes).get()) == nullptr;
    const bool otherScheme = DatumExtDICOM::createFromPacket(datum.get()) == nullptr;
    // The results are stored and the log is read before the first expectation, so the captured
    // text comes from the three calls alone.
    const std::string text = log.text();
    EXPECT_TRUE(truncated);
    EXPECT_TRUE(otherId);
    EXPECT_TRUE(otherScheme);
    // Only the scheme check speaks, and it names no patient datum.
    EXPECT_NE(text.find("invalid packet received"), std::string::npos);
    EXPECT_EQ(text.find("PID-42"), std::string::npos);
    EXPECT_EQ(text.find("M\xc3\xbcller"), std::string::npos);
}

// The tags are inserted from the highest to the lowest and must come out ascending. Each integer
// takes the first of the shown widths that holds it as a signed number: 16 fits int8, 0x00180024
// needs int32, and 0x80000001 is above the int32 range and needs int64. A sub-item is the byte 09,
// a four-byte length and its content; for "ep2d" that length is 1 + 4 + 1 = 6, the type byte, the
// text and its zero.
TEST(DatumExtDICOMTest, ExtraTagsItemIsAscendingTagAndSubItemPairs) {
    DatumExtDICOM dicom;
    dicom.extraTags[0x80000001] = integerItem(5);
    dicom.extraTags[0x00180024] = stringItem("ep2d");
    dicom.extraTags[0x00000010] = Item();
    EXPECT_EQ(hexOf(bytesOf(dicom.serializeExtraTagsAsItem())),
              "08 10 09 00 00 00 00 "                             // tag 16 as int8, an empty item
              "06 24 00 18 00 09 06 00 00 00 03 65 70 32 64 00 "  // (0018,0024) as int32, a string
              "01 01 00 00 80 00 00 00 00 09 02 00 00 00 08 05"); // 0x80000001 as int64, an integer
    EXPECT_EQ(DatumExtDICOM().serializeExtraTagsAsItem().length(), 0u);
}

// Pairs decoded before the fault are kept, and nothing after it is read, even if it is valid:
// there is no search for the next good pair. In the row with the broken element the sub-item's
// length fits, but its content does not decode, so that pair is dropped as well. The negative row
// shows the conversion of the tag: int8 -1 becomes 0xFFFFFFFF.
TEST(DatumExtDICOMTest, ExtraTagsAreReadUpToTheFirstPairThatDoesNotDecode) {
    const std::string good("\x08\x10\x09\x02\0\0\0\x08\x07", 9);                       // tag 16: {int 7}
    const std::string pair = std::string("\x06\x24\0\x18\0\x09\x03\0\0\0\x03x\0", 13); // (0018,0024): "x"
    struct Row {
        const char* what;
        // A std::string with an explicit length, because the encoded pairs contain zero bytes that
        // would end a plain C string.
        std::string bytes;
        std::vector<uint32_t> tags;
    };
    const Row rows[] = {
        {"two pairs", good + pair, {0x10, 0x00180024}},
        {"integer, then a string", good + std::string("\x08\x11\x03x\0", 5) + pair, {0x10}},
        {"sub-item running past the end", good + std::string("\x08\x11\x09\xff\0\0\0\x08\x07", 9), {0x10}},
        {"lone integer", good + "\x08\x11", {0x10}},
        {"no integer first", std::string("\x03x\0", 3) + good, {}},
        {"sub-item holding a broken element", std::string("\x08\x11\x09\x02\0\0\0\x07\x01", 9) + good, {}},
        {"truncated integer", good + std::string("\x06\x24\0", 3), {0x10}},
        {"negative tag", std::string("\x08\xff\x09\0\0\0\0", 7), {0xFFFFFFFF}},
        {"empty", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DatumExtDICOM dicom;
        Item item;
        item.setData(row.bytes.data(), uint32_t(row.bytes.size()));
        // The call hands back no result here, so the tags that arrived in the map are what tells
        // how far it got.
        dicom.deserializeExtraTagsFromItem(item);
        std::vector<uint32_t> tags;
        for (const auto& [tag, value] : dicom.extraTags)
            tags.push_back(tag);
        EXPECT_EQ(tags, row.tags);
    }
}

// Reading merges into the map instead of replacing it: tag 0x7, absent from the item, survives,
// while 0x10 is overwritten twice. A caller who wants only the tags of the item has to start with
// an empty map.
TEST(DatumExtDICOMTest, ReadingExtraTagsKeepsOtherTagsAndLetsTheLastPairWin) {
    DatumExtDICOM dicom;
    dicom.extraTags[0x7] = stringItem("kept");
    dicom.extraTags[0x10] = stringItem("replaced");
    Item item;
    item.addInteger(0x10);
    item.addSubItem(stringItem("first"));
    item.addInteger(0x10);
    item.addSubItem(stringItem("second"));
    dicom.deserializeExtraTagsFromItem(item);
    ASSERT_EQ(dicom.extraTags.size(), 2u);
    EXPECT_EQ(dicom.getExtraTagAsString(0x7), "kept");
    EXPECT_EQ(dicom.getExtraTagAsString(0x10), "second");
}

// getExtraTagAsString() gives an empty string for an integer, for an empty item and for a missing
// tag alike. Only checkExtraTag() tells whether the tag is there.
TEST(DatumExtDICOMTest, ExtraTagAccessors) {
    DatumExtDICOM dicom;
    dicom.extraTags[0x00180081] = stringItem("4.2");
    dicom.extraTags[0x00189087] = integerItem(1000);
    dicom.extraTags[0x00181063] = Item();
    EXPECT_TRUE(dicom.checkExtraTag(0x00180081));
    EXPECT_FALSE(dicom.checkExtraTag(0x00180024));
    EXPECT_EQ(dicom.getExtraTagAsString(0x00180081), "4.2");
    EXPECT_EQ(dicom.getExtraTagAsString(0x00189087), "");
    EXPECT_EQ(dicom.getExtraTagAsString(0x00181063), "");
    EXPECT_EQ(dicom.getExtraTagAsString(0x00180024), "");
}

// The presence of the tag decides, not its content: an empty or non-string sequence name still
// adds the separator and gives "T1, ". With no description the result begins with the separator.
TEST(DatumExtDICOMTest, SeriesDescriptionAddsTheSequenceName) {
    struct Row {
        const char* description;
        // A pointer, so that a missing tag can be told from a tag with an empty item. The items it
        // points to are locals of the test and outlive the rows.
        const Item* sequenceName; // null: the tag is absent
        const char* expected;
    };
    const Item name = stringItem("ep2d");
    const Item empty = stringItem("");
    const Item number = integerItem(3);
    const Row rows[] = {
        {"T1", nullptr, "T1"},  {"T1", &name, "T1, ep2d"}, {"", &name, ", ep2d"},
        {"T1", &empty, "T1, "}, {"T1", &number, "T1, "},   {"", nullptr, ""},
    };
    for (const Row& row : rows) {
        DatumExtDICOM dicom;
        dicom.seriesDescription = row.description;
        if (row.sequenceName)
            dicom.extraTags[DatumExtDICOM::TagSequenceName] = *row.sequenceName;
        EXPECT_EQ(dicom.getSeriesDescription(), row.expected) << row.expected;
    }
}

// Four fields are joined by three colons, which remain even if all the fields are empty. Only
// spaces are trimmed, so the leading tab stays, and a lone byte 0xE9 is turned into the UTF-8 pair
// C3 A9. Colons inside a field are not escaped: the ID "a:b" gives "a:b:::F", so the key serves
// for comparing and cannot be split back into its fields.
TEST(DatumExtDICOMTest, PatientKeyJoinsTheRepairedTrimmedPatientFields) {
    struct Row {
        const char* id;
        const char* name;
        const char* birth;
        const char* sex;
        const char* key;
    };
    const Row rows[] = {
        {"", "", "", "", ":::"},
        {"123", "Doe^John", "19570312", "M", "123:Doe^John:19570312:M"},
        {"  123 ", " Doe^John  ", "19570312 ", " M", "123:Doe^John:19570312:M"},
        {"\t1", "Doe\xe9", "", "", "\t1:Doe\xc3\xa9::"},
        {"a:b", "", "", "F", "a:b:::F"},
    };
    for (const Row& row : rows) {
        DatumExtDICOM dicom;
        dicom.patientID = row.id;
        dicom.patientName = row.name;
        dicom.patientBirth = row.birth;
        dicom.patientSex = row.sex;
        // A study field is filled in to show that it has no influence: studies of one patient must
        // share the key.
        dicom.studyDescription = "not part of the key";
        EXPECT_EQ(dicom.getPatientKey(), row.key) << row.key;
    }
}

// Every term has to occur somewhere, but different terms may match different fields, as "hans"
// does in the name and "pid-42" in the ID. The extension's own texts are lower-cased for the
// comparison, the terms are not. No terms at all match every patient.
TEST(DatumExtDICOMTest, PatientSearchNeedsEveryTermInNameIdOrBirthYear) {
    struct Row {
        const char* birth;
        std::vector<String> terms;
        bool found;
    };
    // Of the birth date only the year is searched, as a piece of text: "957" is found in 1957,
    // while "0312" is not found. A date that cannot be read, such as an empty text or one with
    // month 13, counts as year 0 and therefore matches the term "0".
    const Row rows[] = {
        {"19570312", {}, true},
        {"19570312", {"m\xc3\xbcller"}, true},
        {"19570312", {"hans", "pid-42"}, true},
        {"19570312", {"1957"}, true},
        {"19570312", {"957"}, true},
        {"19570312", {"0312"}, false},
        {"19570312", {"03"}, false},
        {"19570312", {"0"}, false},
        {"19570312", {"m\xc3\xbcller", "xyz"}, false},
        {"19570312", {"M\xc3\x9cLLER"}, false}, // the caller lower-cases the terms
        {"19570312", {"^"}, true},
        {"1957.03.12", {"1957"}, true},
        {"", {"0"}, true},
        {"19571312", {"0"}, true},
        {"garbage", {"0", "hans"}, true},
        {"", {"1957"}, false},
    };
    for (const Row& row : rows) {
        // The first term is used only when there is one, because the first row has an empty list.
        SCOPED_TRACE(String(row.birth) + " / " + (row.terms.empty() ? String("(none)") : row.terms[0]));
        DatumExtDICOM dicom;
        dicom.patientName = "M\xc3\x9cLLER^Hans";
        dicom.patientID = "PID-42";
        dicom.patientBirth = row.birth;
        EXPECT_EQ(dicom.containsPatientSearchString(row.terms), row.found);
    }
}

// Besides the patient and study fields, the extra tags and the pseudonymization flag are carried
// over. Series, modality, SOP class, stored bits, window and the date of the image are not, so the
// caller has to fill these in for the new datum.
TEST(DatumExtDICOMTest, SameStudyCopyKeepsPatientAndStudyOnly) {
    SmartPointer<DatumExtDICOM> original = filledExtension();
    qen::GUID author;
    author.setWord(0, 77);
    SmartPointer<DatumExtDICOM> copy = original->createCopyInSameStudy(author, "Dr. Who");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy.get(), original.get());

    // Starts from a default extension and sets only what the copy should keep. The comparison then
    // demands the default for each remaining field, and a series value that leaked into the copy
    // would fail it.
    DatumExtDICOM expected;
    expected.patientID = original->patientID;
    expected.patientName = original->patientName;
    expected.patientBirth = original->patientBirth;
    expected.patientSex = original->patientSex;
    expected.studyInstanceUID = original->studyInstanceUID;
    expected.studyDescription = original->studyDescription;
    expected.studyID = original->studyID;
    expected.studyDate = original->studyDate;
    expected.pseudonymization = original->pseudonymization;
    expected.extraTags = original->extraTags;
    expectSameExtension(*copy, expected);
    EXPECT_EQ(copy->windowCenter, 1024.0);
    EXPECT_EQ(copy->windowWidth, 2048.0);
    EXPECT_EQ(copy->windowAvailable, 0);
}

} // namespace
