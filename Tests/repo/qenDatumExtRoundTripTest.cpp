// Every data item extension against its record: a record written member by member through
// the scheme (not by the extension) and received as bytes is read, the received packet
// dropped, and the extension writes the same bytes again; the extension names its class; a
// record of another layout, a cut record or no packet gives no extension, and reading logs
// nothing of its own.
#include "core/types/qenPacket.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtFile.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenDatumExtUidIndexMap.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace Repo = qen::RepositoryProtocol;

using qen::GUID;
using qen::Item;
using qen::Object;
using qen::Packet;
using qen::PacketScheme;
using qen::SmartPointer;
using qen::test::guidOf;
using qen::test::hexOf;
using qen::test::payloadOf;

// Builds an empty packet for the scheme and hands back the only pointer to it, so the packet lives
// as long as a caller holds the result.
SmartPointer<Packet> packetOf(PacketScheme* scheme) {
    return SmartPointer<Packet>(new Packet(scheme, -1));
}

// The list is copied to a vector because the packet's array setter takes a pointer, a count and
// the element's typeid. The three must agree, and the pointer is valid only until this returns.
void setGUIDs(Packet& packet, const char* name, std::initializer_list<GUID> guids) {
    const std::vector<GUID> list(guids);
    packet.set(name, list.data(), int(list.size()), typeid(GUID));
}

void setDoubles(Packet& packet, const char* name, std::initializer_list<double> values) {
    const std::vector<double> list(values);
    packet.set(name, list.data(), int(list.size()), typeid(double));
}

// A reference record: GUID, slice, thick slabs, orientation, then `extra` bytes.
std::string referenceBytes(const GUID& guid, int32_t slice, int32_t thick, int32_t viewMode, size_t extra) {
    // The length is given explicitly because a GUID may contain zero bytes, at which a plain C
    // string would end.
    std::string bytes(reinterpret_cast<const char*>(guid.data()), GUID::Size);
    // Negative values go through uint32_t and keep their two's complement bits, so slice -4 is
    // written as 0xFFFFFFFC. The three integers take 12 bytes after the GUID; `extra` zero bytes
    // then lengthen the record, 0 for the 44-byte and 4 for the 48-byte layout.
    bytes += qen::test::le32(uint32_t(slice)) + qen::test::le32(uint32_t(thick)) +
             qen::test::le32(uint32_t(viewMode)) + std::string(extra, '\0');
    return bytes;
}

SmartPointer<Packet> imageRecord() {
    SmartPointer<Packet> packet = packetOf(Repo::DatumExtImage);
    packet->setInteger("externalFormat", 103);
    packet->setInteger("internalFormat", 104);
    packet->setInteger("resolutionReduce", 0x8000);
    packet->setInteger("dimensionInterpretation", 3);
    const int32_t extents[] = {512, 384, 120};
    packet->set("extents", extents, 3, typeid(int32_t));
    // The fractions in these records, such as 33.25 and 0.625, are sums of powers of two. They
    // survive a conversion between float and double unchanged, so the byte comparison does not
    // depend on rounding.
    setDoubles(*packet, "origin", {-120.5, 33.25, 7.0});
    setDoubles(*packet, "spacing", {0.5, 0.625, 1.25});
    packet->setFloat("scaleScalar", 1.0);
    packet->setFloat("biasScalar", -1024.0);
    packet->setFloat("minScalar", -1024.0);
    packet->setFloat("maxScalar", 3071.0);
    return packet;
}

SmartPointer<Packet> dicomRecord() {
    SmartPointer<Packet> packet = packetOf(Repo::DatumExtDICOM);
    // The extension writes every text, an empty one as its NUL alone.
    for (const char* name :
         {"patientName", "patientBirth", "patientSex", "studyInstanceUID", "studyDescription", "studyID",
          "seriesInstanceUID", "seriesDescription", "seriesNumber", "sopClassUid"})
        packet->setString(name, "");
    packet->setString("patientID", "PID-7");
    packet->setString("modality", "CT");
    packet->setInteger("bitsStored", 12);
    packet->setFloat("windowCenter", 40.0);
    // The item is a flat sequence: the tag as an integer, here group 0018 and element 0024, then a
    // sub-item with its value. The order of the two is part of the bytes compared.
    Item tags;
    tags.addInteger(0x00180024);
    Item name;
    name.addString("ep2d");
    tags.addSubItem(name);
    packet->setItem("extraTags", tags);
    return packet;
}

SmartPointer<Packet> fileRecord() {
    SmartPointer<Packet> packet = packetOf(Repo::DatumExtFile);
    const GUID pool = guidOf(5, 1);
    const GUID extra = guidOf(6, 2);
    packet->set("poolGUID", &pool, 1, typeid(GUID));
    packet->setString("multiFileID", "mf-19");
    // The value is 42949672960, whose low 32 bits are all zero, so a reader or writer that kept
    // only 32 bits would turn it into 0. The cast comes before the shift because a 32-bit int
    // cannot be shifted by 33.
    packet->setInteger("totalByteSize", int64_t(5) << 33);
    packet->setInteger("numberOfFiles", 2);
    // Two entries, each ended by its own NUL: 16 characters plus 1 and 18 plus 1 make 36. Without
    // the explicit length the string would stop at the first NUL, so the count must change with
    // the text. The second entry has a further '#' inside its path, which also has to come back
    // unchanged.
    const std::string signatures("a1#/pool/one.dcm\0b2#/pool/two#x.dcm\0", 36);
    packet->setBuffer("signatures", reinterpret_cast<const unsigned char*>(signatures.data()),
                      unsigned(signatures.size()), false);
    packet->setInteger("dataType", 9);
    packet->set("extraFilenameGUID", &extra, 1, typeid(GUID));
    packet->setInteger("filesWereRefreshed", 1);
    packet->setInteger("noFileNeeded", 1);
    return packet;
}

SmartPointer<Packet> thumbRecord() {
    SmartPointer<Packet> packet = packetOf(Repo::DatumExtThumb);
    packet->setInteger("format", 203);
    packet->setInteger("width", 4);
    packet->setInteger("height", 2);
    // 24 bytes are 4 by 2 pixels at three bytes each, so this size has to follow width and height.
    unsigned char pixels[24];
    // The values run 3, 14, 25 and so on; the last, 256, wraps to 0 in the cast. As 11 is odd, no
    // two of the 24 bytes are equal, so swapped or shifted pixels show up in the comparison.
    for (int i = 0; i < 24; ++i)
        pixels[i] = static_cast<unsigned char>(11 * i + 3);
    packet->setBuffer("data", pixels, sizeof pixels, false);
    return packet;
}

SmartPointer<Packet> metaRecord() {
    SmartPointer<Packet> packet = packetOf(Repo::DatumExtMeta_V2);
    packet->setInteger("importFailed", 1);
    packet->setInteger("importTime", 132000000000000000LL);
    // Each entry is a sub-item of its own, the key first and its value second, and the outer item
    // is the list of entries.
    Item entry;
    entry.addString(qen::DatumExtMeta::KeyLossyTransfer);
    entry.addInteger(1);
    Item meta;
    meta.addSubItem(entry);
    packet->setItem("extraMetaData", meta);
    return packet;
}

SmartPointer<Packet> accessRecord() {
    SmartPointer<Packet> packet = packetOf(Repo::DatumExtAccess);
    // An odd number above 2^53, which a double cannot hold: passed through one it would come back
    // as 133000000000000000 and the bytes would differ.
    packet->setInteger("lastAccess", 133000000000000001LL);
    // The three lists that follow name only GUIDs from this one and keep its order, so they do not
    // cover a GUID that is missing here.
    setGUIDs(*packet, "users", {guidOf(1), guidOf(2), guidOf(3, 9)});
    setGUIDs(*packet, "favorites", {guidOf(2)});
    setGUIDs(*packet, "viewed", {guidOf(1), guidOf(3, 9)});
    setGUIDs(*packet, "hides", {guidOf(3, 9)});
    return packet;
}

SmartPointer<Packet> policyRecord() {
    SmartPointer<Packet> packet = packetOf(Repo::DatumExtPolicy_V2);
    const GUID pool = guidOf(77, 78);
    packet->setInteger("localDeleteEnabled", 1);
    packet->setInteger("deadlineEnabled", 1);
    packet->setFloat("localDeleteTime", 1440.5);
    packet->setFloat("deadlineTime", 43200.0);
    packet->set("poolGUID", &pool, 1, typeid(GUID));
    // The policies are a plain list of names without values, and their order counts in the
    // comparison.
    Item policies;
    policies.addString("autodownloadWifiEnabled");
    policies.addString("keepForever");
    packet->setItem("policies", policies);
    return packet;
}

SmartPointer<Packet> uidMapRecord() {
    SmartPointer<Packet> packet = packetOf(Repo::DatumExtUidIndexMap);
    Item map;
    // Index and UID alternate in one flat item. The UIDs end in 1000, 999 and 700, so sorted as
    // text they would come in the index order 0, 300, 1. Writing the map back by UID instead of by
    // index would therefore change the bytes.
    for (int index : {0, 1, 300}) {
        map.addInteger(index);
        map.addString(qen::String::format("1.2.840.99.%d", 1000 - index));
    }
    packet->setItem("UidIndexMap", map);
    return packet;
}

// The scheme and `extra` belong together: 0 goes with the plain scheme and 4 with the _FIXIT one.
// Any other pairing gives reference buffers whose record size does not match the scheme.
SmartPointer<Packet> presentationStateRecord(PacketScheme* scheme, size_t extra) {
    SmartPointer<Packet> packet = packetOf(scheme);
    packet->setString("contentDescription", "Knee, lateral");
    packet->setFloat("level", 40.0);
    packet->setFloat("window", 400.0);
    packet->setFloat("topLeftX", 1.0);
    packet->setFloat("topLeftY", 2.0);
    packet->setFloat("bottomRightX", 511.0);
    packet->setFloat("bottomRightY", 383.5);
    // A graphic object is an integer followed by its floats, held in a sub-item of its own. Two
    // objects with different integers show that their order and grouping are kept.
    Item graphic;
    graphic.addInteger(264);
    for (double value : {10.0, 20.0, 30.5, -40.25})
        graphic.addFloat(value);
    Item graphics;
    graphics.addSubItem(graphic);
    Item circle;
    circle.addInteger(3);
    for (double value : {1.0, 1.0, 2.0, 2.0})
        circle.addFloat(value);
    graphics.addSubItem(circle);
    packet->setItem("graphicObjects", graphics);
    // A text object begins with its string, where a graphic begins with an integer, and four
    // floats follow.
    Item text;
    text.addString("fracture");
    for (double value : {5.0, 6.0, 50.0, 16.0})
        text.addFloat(value);
    Item texts;
    texts.addSubItem(text);
    packet->setItem("textObjects", texts);
    packet->setString("referencedSeriesUID", "1.2.3.4.5");
    packet->setString("referencedSopClassUid", "1.2.840.10008.5.1.4.1.1.2");
    Item uids;
    uids.addString("1.2.3.4.5.6");
    packet->setItem("referencedSopInstanceUids", uids);
    // References stand back to back with no count in the buffer, so their number follows from its
    // length: the two DICOM ones take 88 bytes with `extra` 0 and 96 with 4. One buffer holds a
    // single record and the other two, the last with a negative slice.
    const std::string qen = referenceBytes(guidOf(40, 41), 17, 3, 1, extra);
    const std::string dicom =
        referenceBytes(guidOf(50), 0, 0, 0, extra) + referenceBytes(guidOf(51, 52), -4, 99, 2, extra);
    packet->setBuffer("qenReferences", reinterpret_cast<const unsigned char*>(qen.data()),
                      unsigned(qen.size()), false);
    packet->setBuffer("dicomReferences", reinterpret_cast<const unsigned char*>(dicom.data()),
                      unsigned(dicom.size()), false);
    return packet;
}

SmartPointer<Packet> contactRecord() {
    SmartPointer<Packet> packet = packetOf(Repo::DatumExtContact);
    const GUID user = guidOf(12, 34);
    // The two escapes are one letter in UTF-8, which makes the text longer in bytes than in
    // characters. A hex escape takes in every hex digit after it; 'r' is none, so it ends there.
    packet->setString("userName", "Ward 7 \xc3\x84rzte");
    packet->set("userGUID", &user, 1, typeid(GUID));
    packet->setInteger("userFlags", 5);
    return packet;
}

SmartPointer<Packet> reportRecord() {
    SmartPointer<Packet> packet = packetOf(Repo::DatumExtStructuredReport);
    // A node has four parts in fixed order: type, name, text and a sub-item with its children. The
    // tree is put together from the leaf upwards.
    Item entry;
    entry.addInteger(qen::DatumExtStructuredReport::NodeEntry);
    entry.addString("content");
    entry.addString("No fracture.");
    // A leaf still carries an empty child list, so it has the same four parts as a section.
    entry.addSubItem(Item());
    Item children;
    children.addSubItem(entry);
    Item root;
    root.addInteger(qen::DatumExtStructuredReport::NodeSection);
    root.addString("report");
    root.addString("");
    root.addSubItem(children);
    packet->setItem("root", root);
    return packet;
}

// The log lines other than the scheme check's: the 48-byte layout of a presentation state is
// tried against the 44-byte one first, which the scheme check reports.
std::string ownLines(const std::string& log) {
    std::string own;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        // The newline stays with its line, and a last line without one runs to the end of the log.
        // `end` is always past `start`, so the loop finishes, and an empty log gives an empty
        // string.
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(start, end - start);
        if (line.find("invalid packet received (") == std::string::npos)
            own += line;
        start = end;
    }
    return own;
}

// One case of the table both tests run through. Packets and extensions pass as base types, so a
// single loop can serve every class.
struct Row {
    const char* className;
    // A function rather than a finished packet, so each test builds a record of its own.
    std::function<SmartPointer<Packet>()> record;
    std::function<SmartPointer<Object>(Packet*)> read;
    // The writers cast the object down without a check, so a row's `write` may only be given what
    // the same row's `read` returned.
    std::function<SmartPointer<Packet>(Object*)> write;
};

// The row of an extension whose reader and writer take nothing else.
template <class Extension>
Row plainRow(const char* className, std::function<SmartPointer<Packet>()> record) {
    // The lambdas capture nothing; the class they work on is fixed by the template argument, which
    // has to agree with the class name passed in.
    return {className, std::move(record),
            [](Packet* packet) { return SmartPointer<Object>(Extension::createFromPacket(packet)); },
            [](Object* extension) { return static_cast<Extension*>(extension)->serialize(); }};
}

// The presentation state has two rows under one class name, one for each reference layout. Its
// writer takes a flag that must match the record's scheme: false for the plain one, true for the
// _FIXIT one.
std::vector<Row> rows() {
    using State = qen::DatumExtPresentationState;
    return {
        plainRow<qen::DatumExtImage>("DatumExtImage", imageRecord),
        plainRow<qen::DatumExtDICOM>("DatumExtDICOM", dicomRecord),
        {"DatumExtFile", fileRecord,
         [](Packet* packet) {
             // This reader takes a further argument before the packet, left null here, which is
             // why the row is written out instead of using plainRow.
             return SmartPointer<Object>(qen::DatumExtFile::createFromPacket(nullptr, packet));
         },
         [](Object* extension) { return static_cast<qen::DatumExtFile*>(extension)->serialize(); }},
        plainRow<qen::DatumExtThumb>("DatumExtThumb", thumbRecord),
        plainRow<qen::DatumExtMeta>("DatumExtMeta", metaRecord),
        plainRow<qen::DatumExtAccess>("DatumExtAccess", accessRecord),
        plainRow<qen::DatumExtPolicy>("DatumExtPolicy", policyRecord),
        plainRow<qen::DatumExtUidIndexMap>("DatumExtUidIndexMap", uidMapRecord),
        {"DatumExtPresentationState",
         [] { return presentationStateRecord(Repo::DatumExtPresentationState, 0); },
         [](Packet* packet) { return SmartPointer<Object>(State::createFromPacket(packet)); },
         [](Object* extension) { return static_cast<State*>(extension)->serialize(false); }},
        {"DatumExtPresentationState",
         [] { return presentationStateRecord(Repo::DatumExtPresentationState_FIXIT, 4); },
         [](Packet* packet) { return SmartPointer<Object>(State::createFromPacket(packet)); },
         [](Object* extension) { return static_cast<State*>(extension)->serialize(true); }},
        plainRow<qen::DatumExtContact>("DatumExtContact", contactRecord),
        plainRow<qen::DatumExtStructuredReport>("DatumExtStructuredReport", reportRecord),
    };
}

TEST(DatumExtRoundTripTest, RecordReadAndWrittenAgainIsByteEqual) {
    for (const Row& row : rows()) {
        SmartPointer<Packet> record = row.record();
        // A failure is reported with the scheme's name, which tells the two presentation state
        // rows apart where the class name would not.
        SCOPED_TRACE(record->getScheme()->getName());
        const std::string bytes = payloadOf(*record);
        SmartPointer<Packet> received = qen::test::received(record->getID(), record->getFlags(), bytes);

        // Capturing starts once the record and the received packet are built, so their own log
        // lines do not count. The log is checked straight after the read; what the writer logs
        // later is not compared.
        qen::test::LogCapture log;
        SmartPointer<Object> extension = row.read(received.get());
        EXPECT_EQ(ownLines(log.text()), "");
        // An assertion, not an expectation, as the pointer is used below. It ends the whole test,
        // so the rows after a failing one are not run.
        ASSERT_NE(extension, nullptr);
        EXPECT_STREQ(extension->getDynamicClassName(), row.className);
        // Nothing the extension holds may still point into the received bytes.
        received = nullptr;

        SmartPointer<Packet> written = row.write(extension.get());
        ASSERT_NE(written, nullptr);
        // The scheme is compared by pointer and apart from the payload, which would not by itself
        // tell under which scheme it was written.
        EXPECT_EQ(written->getScheme(), record->getScheme());
        // Hex text keeps zero and other unprintable bytes readable when the comparison fails.
        EXPECT_EQ(hexOf(payloadOf(*written)), hexOf(bytes));
    }
}

TEST(DatumExtRoundTripTest, PacketsThatDoNotFitGiveNoExtension) {
    SmartPointer<Packet> endOfDatum = packetOf(Repo::EndOfDatum);
    for (const Row& row : rows()) {
        SmartPointer<Packet> record = row.record();
        SCOPED_TRACE(record->getScheme()->getName());
        // The cut below takes 5 bytes off the end, so a payload must have at least that many. With
        // fewer, the unsigned subtraction would wrap and substr would return the bytes uncut.
        const std::string bytes = payloadOf(*record);
        qen::test::LogCapture log;
        EXPECT_EQ(row.read(nullptr), nullptr);
        // Cut before its suffix, under another record's ID, or built from another scheme.
        EXPECT_EQ(row.read(qen::test::received(record->getID(), record->getFlags(),
                                               bytes.substr(0, bytes.size() - 5))
                               .get()),
                  nullptr);
        // The bytes are complete here and only the ID differs, so the refusal cannot come from the
        // length. The temporary packet lives until the end of the statement, which covers the
        // read.
        EXPECT_EQ(row.read(qen::test::received(201, record->getFlags(), bytes).get()), nullptr);
        EXPECT_EQ(row.read(endOfDatum.get()), nullptr);
        // Only the scheme check speaks.
        EXPECT_NE(log.text().find("invalid packet received"), std::string::npos);
        // One capture spans all four reads of the row: the scheme check has to report at least
        // once among them, and no other line may appear in any.
        EXPECT_EQ(ownLines(log.text()), "");
    }
}

} // namespace
