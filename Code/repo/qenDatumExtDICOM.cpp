// qen::DatumExtDICOM: the record reader and writer, the item form of the extra tags, and the
// patient key, patient search, series description and same-study copy.
#include "repo/qenDatumExtDICOM.h"
#include "core/types/qenPacket.h"
#include "core/types/qenRecordRows.h"
#include "repo/qenDICOMString.h"
#include "repo/qenRecordFields.h"
#include "repo/qenRecordMembers.h"
#include "repo/qenRepositoryProtocol.h"

#include <charconv>

namespace qen {

namespace {

// Converts the DICOM description of a data item to and from a packet of the repository protocol,
// fills it directly from stored rows, and answers patient queries on its fields. createFromPacket
// and serialize share member descriptors that are looked up once and kept for the life of the
// process. They match texts to fields by index, so this name list and the pointer arrays in both
// functions must keep the same order. createFromRows uses its own table of names and readers
// instead. Both readers pass the extra tags to deserializeExtraTagsFromItem, which undoes
// serializeExtraTagsAsItem.
const char* const textFields[] = {"patientID",    "patientName",       "patientBirth",
                                  "patientSex",   "studyInstanceUID",  "studyDescription",
                                  "studyID",      "seriesInstanceUID", "seriesDescription",
                                  "seriesNumber", "modality",          "sopClassUid"};

// The record's members, found once, for its reader and its writer.
struct DICOMMembers {
    // Ties the lookup to this record's scheme, so that each initializer below gives just the
    // member's name.
    static const PacketScheme::Element& find(const char* name) {
        return RecordMembers::find(RepositoryProtocol::DatumExtDICOM, name);
    }
    // texts[i] describes the member named textFields[i]; the constructor fills it.
    const PacketScheme::Element* texts[std::size(textFields)];
    // These are references, not copies, so the elements found must live as long as the static
    // object that dicomMembers keeps.
    const PacketScheme::Element& windowAvailable = find("windowAvailable");
    const PacketScheme::Element& windowCenter = find("windowCenter");
    const PacketScheme::Element& windowWidth = find("windowWidth");
    const PacketScheme::Element& windowInverted = find("windowInverted");
    const PacketScheme::Element& dateAvailable = find("dateAvailable");
    const PacketScheme::Element& timeAvailable = find("timeAvailable");
    const PacketScheme::Element& date = find("date");
    const PacketScheme::Element& pseudonymization = find("pseudonymization");
    const PacketScheme::Element& interpret3DasMulti2D = find("interpret3DasMulti2D");
    const PacketScheme::Element& studyDate = find("studyDate");
    const PacketScheme::Element& bitsStored = find("bitsStored");
    const PacketScheme::Element& extraTags = find("extraTags");
    // The references are already bound by their initializers when this body runs; just the array
    // of texts is left to fill.
    DICOMMembers() {
        for (size_t i = 0; i < std::size(textFields); ++i)
            texts[i] = &find(textFields[i]);
    }
};

const DICOMMembers& dicomMembers() {
    // Built on the first call. C++ runs the initialization of a local static once even when
    // several threads arrive together, so callers need no lock.
    static const DICOMMembers members;
    return members;
}

// Takes the member as raw bytes and hands pointer and length together to dateOfBytes; writeDate
// shows the layout that serialize produces.
GregorianDate readDate(const Packet& packet, const PacketScheme::Element& member) {
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(member, length);
    return RecordFields::dateOfBytes(bytes, length);
}

void writeDate(Packet& packet, const PacketScheme::Element& member, const GregorianDate& date) {
    // Keeps the low 16 bits of the year and stores them low byte first whatever the host's byte
    // order: 2024 is 0x07E8 and becomes E8 07. Month, day, hour, minute and second follow as one
    // byte each, and a zero byte fills the buffer to eight.
    const uint16_t year = uint16_t(date.year);
    const unsigned char bytes[8] = {uint8_t(year), uint8_t(year >> 8), date.month,  date.day,
                                    date.hour,     date.minute,        date.second, 0};
    RecordMembers::setBuffer(packet, member, bytes, sizeof bytes, false);
}

} // namespace

SmartPointer<DatumExtDICOM> DatumExtDICOM::createFromPacket(Packet* packet) {
    // Both cases end here, before any member is read, because the descriptors belong to this
    // scheme and are meant for packets that fit it.
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtDICOM))
        return nullptr;
    const DICOMMembers& m = dicomMembers();
    SmartPointer<DatumExtDICOM> extension(new DatumExtDICOM());
    // Same order as textFields, entry for entry. All entries have the same type, so a swapped pair
    // would still compile and put one text into another's field; the loop below takes its bound
    // from textFields, so the number of entries must agree too.
    String* const texts[] = {
        &extension->patientID,    &extension->patientName,       &extension->patientBirth,
        &extension->patientSex,   &extension->studyInstanceUID,  &extension->studyDescription,
        &extension->studyID,      &extension->seriesInstanceUID, &extension->seriesDescription,
        &extension->seriesNumber, &extension->modality,          &extension->sopClassUid};
    for (size_t i = 0; i < std::size(textFields); ++i)
        *texts[i] = RecordMembers::text(*packet, *m.texts[i]);
    // Integers are narrowed to the 32 bits of the field, here and for the other flags below.
    extension->windowAvailable = int32_t(packet->getInteger(m.windowAvailable));
    extension->windowCenter = packet->getFloat(m.windowCenter);
    extension->windowWidth = packet->getFloat(m.windowWidth);
    extension->windowInverted = int32_t(packet->getInteger(m.windowInverted));
    extension->dateAvailable = int32_t(packet->getInteger(m.dateAvailable));
    extension->timeAvailable = int32_t(packet->getInteger(m.timeAvailable));
    extension->date = readDate(*packet, m.date);
    extension->pseudonymization = int32_t(packet->getInteger(m.pseudonymization));
    extension->interpret3DasMulti2D = int32_t(packet->getInteger(m.interpret3DasMulti2D));
    extension->studyDate = readDate(*packet, m.studyDate);
    extension->bitsStored = int32_t(packet->getInteger(m.bitsStored));
    unsigned extraBytes = 0;
    const unsigned char* extra = packet->getBuffer(m.extraTags, extraBytes);
    Item extraTags;
    // Without a buffer the length is forced to 0, so the item is empty and no tag is read.
    extraTags.setExternalBuffer(extra, extra ? extraBytes : 0);
    extension->deserializeExtraTagsFromItem(extraTags);
    return extension;
}

namespace {

// The record's members in the order of their names, each with its field, for reading the record
// from its rows without a packet.
const RecordFields::Field<DatumExtDICOM> dicomFields[] = {
    {"bitsStored", RecordFields::Form::Int32,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readInt32(v, r.bitsStored); }},
    {"date", RecordFields::Form::Date,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readDate(v, r.date); }},
    {"dateAvailable", RecordFields::Form::Int32,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readInt32(v, r.dateAvailable); }},
    {"extraTags", RecordFields::Form::Blob,
     [](DatumExtDICOM& r, const Item& v) {
         // The tags' item as the reader of the record's packet takes it.
         if (const ConstByteSpan bytes = storedBufferBytes(v); bytes.data) {
             // Reached just when the row holds bytes; otherwise extraTags stays empty, as it does
             // for a packet without this buffer.
             Item tags;
             tags.setExternalBuffer(bytes.data, bytes.length);
             r.deserializeExtraTagsFromItem(tags);
         }
         // True also when there were no bytes or the pairs stopped decoding early: extra tags that
         // do not decode shorten the map but do not fail the record, in line with
         // createFromPacket.
         return true;
     }},
    {"interpret3DasMulti2D", RecordFields::Form::Int32,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readInt32(v, r.interpret3DasMulti2D); }},
    {"modality", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.modality); }},
    {"patientBirth", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.patientBirth); }},
    {"patientID", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.patientID); }},
    {"patientName", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.patientName); }},
    {"patientSex", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.patientSex); }},
    {"pseudonymization", RecordFields::Form::Int32,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readInt32(v, r.pseudonymization); }},
    {"seriesDescription", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.seriesDescription); }},
    {"seriesInstanceUID", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.seriesInstanceUID); }},
    {"seriesNumber", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.seriesNumber); }},
    {"sopClassUid", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.sopClassUid); }},
    {"studyDate", RecordFields::Form::Date,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readDate(v, r.studyDate); }},
    {"studyDescription", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.studyDescription); }},
    {"studyID", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.studyID); }},
    {"studyInstanceUID", RecordFields::Form::Text,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readText(v, r.studyInstanceUID); }},
    {"timeAvailable", RecordFields::Form::Int32,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readInt32(v, r.timeAvailable); }},
    {"windowAvailable", RecordFields::Form::Int32,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readInt32(v, r.windowAvailable); }},
    {"windowCenter", RecordFields::Form::Double,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readDouble(v, r.windowCenter); }},
    {"windowInverted", RecordFields::Form::Int32,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readInt32(v, r.windowInverted); }},
    {"windowWidth", RecordFields::Form::Double,
     [](DatumExtDICOM& r, const Item& v) { return RecordFields::readDouble(v, r.windowWidth); }},
};

} // namespace

SmartPointer<DatumExtDICOM> DatumExtDICOM::createFromRows(ScannedRows& rows, const Item& key) {
    // The table is built on the first call and reused, since it depends on nothing but the scheme
    // and the field list.
    static const RecordFields::Table table(RepositoryProtocol::DatumExtDICOM, dicomFields);
    // Every field starts as a record without members reads: zero, empty, the zero date.
    SmartPointer<DatumExtDICOM> record(new DatumExtDICOM());
    // A new object has the window defaults 1024 and 2048. They are reset because a member the rows
    // lack must read as 0, the same result as from a packet; the other fields already start at
    // zero or empty.
    record->windowCenter = 0;
    record->windowWidth = 0;
    // A failed read may have filled some fields already, so the whole object is dropped and the
    // caller gets null, its sign to read the record through a packet.
    if (!table.read(rows, key, *record))
        return nullptr;
    return record;
}

SmartPointer<Packet> DatumExtDICOM::serialize() const {
    const DICOMMembers& m = dicomMembers();
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtDICOM, -1));
    // Again the order of textFields. Together with the array in createFromPacket it ensures that a
    // text written under one name returns to the same field.
    const String* const texts[] = {&patientID,         &patientName,      &patientBirth, &patientSex,
                                   &studyInstanceUID,  &studyDescription, &studyID,      &seriesInstanceUID,
                                   &seriesDescription, &seriesNumber,     &modality,     &sopClassUid};
    for (size_t i = 0; i < std::size(textFields); ++i)
        RecordMembers::setString(*packet, *m.texts[i], *texts[i]);
    RecordMembers::setInteger(*packet, m.windowAvailable, windowAvailable);
    RecordMembers::setFloat(*packet, m.windowCenter, windowCenter);
    RecordMembers::setFloat(*packet, m.windowWidth, windowWidth);
    RecordMembers::setInteger(*packet, m.windowInverted, windowInverted);
    RecordMembers::setInteger(*packet, m.dateAvailable, dateAvailable);
    RecordMembers::setInteger(*packet, m.timeAvailable, timeAvailable);
    // Dates go in as the eight bytes built by writeDate, not as an integer member.
    writeDate(*packet, m.date, date);
    RecordMembers::setInteger(*packet, m.pseudonymization, pseudonymization);
    RecordMembers::setInteger(*packet, m.interpret3DasMulti2D, interpret3DasMulti2D);
    writeDate(*packet, m.studyDate, studyDate);
    RecordMembers::setInteger(*packet, m.bitsStored, bitsStored);
    // The map is packed into one nested item, so tags can be added without changing the scheme.
    RecordMembers::setItem(*packet, m.extraTags, serializeExtraTagsAsItem());
    return packet;
}

void DatumExtDICOM::deserializeExtraTagsFromItem(const Item& item) {
    // Cursor shared by both decodes below. Each successful decode moves it past one element, so
    // the loop reads tag, value, tag, value; the end of the data shows up as a failed decode and
    // is the way out of the loop.
    int position = 0;
    for (;;) {
        int tag = 0;
        Item value;
        // Tags at or above 0x80000000 arrive as positive 64-bit integers: their low 32 bits.
        if (!item.decodeElementAsInteger(position, tag) || !item.decodeElementAsSubItem(position, value))
            return;
        // A value is plain data, never a key of the store the item may come from.
        value.setStore(nullptr);
        // Stored only after both halves decoded, so a tag without a value leaves no entry. The
        // cast restores high tags: 0x80000001 sits in the int as -2147483647 and becomes
        // 0x80000001 again. If a tag occurs twice, the later value wins.
        extraTags[uint32_t(tag)] = std::move(value);
    }
}

Item DatumExtDICOM::serializeExtraTagsAsItem() const {
    Item item;
    for (const auto& [tag, value] : extraTags) {
        // Widened from unsigned to 64 bits, so a high tag stays positive: 0x80000000 is written as
        // 2147483648, where a 32-bit int would make it negative.
        item.addInteger(int64_t(tag));
        item.addSubItem(value);
    }
    return item;
}

bool DatumExtDICOM::checkExtraTag(uint32_t tag) const {
    // Tests presence alone; a tag whose value is empty or not a string counts as well.
    return extraTags.count(tag) != 0;
}

String DatumExtDICOM::getExtraTagAsString(uint32_t tag) const {
    const auto found = extraTags.find(tag);
    String text;
    int position = 0;
    // A failed decode clears the text, so that nothing it may have written reaches the caller. An
    // absent tag skips the decode and returns the empty string.
    if (found != extraTags.end() && !found->second.decodeElementAsString(position, text))
        text.clear();
    return text;
}

String DatumExtDICOM::getSeriesDescription() const {
    String description = seriesDescription;
    // Built on a copy, so the stored description stays as received: "T1" with the sequence name
    // "tse" gives "T1, tse".
    if (checkExtraTag(TagSequenceName)) {
        description += ", ";
        description += getExtraTagAsString(TagSequenceName);
    }
    return description;
}

bool DatumExtDICOM::containsPatientSearchString(const Vector<String>& terms) const {
    // The loop would also return true for no terms; leaving here saves lower-casing the name and
    // ID and decoding the birth date.
    if (terms.empty())
        return true;
    // Just the fields are lower-cased here, once for all terms. The caller must pass terms in
    // lower case, since one with a capital letter cannot match the lowered name or ID.
    const String name = patientName.utf8_lowercase();
    const String id = patientID.utf8_lowercase();
    char yearDigits[8];
    const int year = DICOMString(patientBirth).decodeDate().year;
    // to_chars writes no terminating NUL, so the view's length comes from the end pointer it
    // returns: 1975 gives four characters, and the term "197" then matches.
    const std::string_view birthYear(
        yearDigits, size_t(std::to_chars(yearDigits, yearDigits + sizeof yearDigits, year).ptr - yearDigits));
    for (const String& term : terms) {
        // A term may match in any of the three places, but every term must match somewhere. "mu"
        // and "1975" together find a name containing "mu" with birth year 1975, though neither
        // place holds both.
        if (!name.contains(term) && !id.contains(term) && birthYear.find(term) == std::string_view::npos)
            return false;
    }
    return true;
}

String DatumExtDICOM::getPatientKey() const {
    // Repair and trimming work on the key's text and leave the fields alone. ID " 42 ", name
    // "A^B", birth "19750102" and sex "F" give "42:A^B:19750102:F".
    String key = patientID.utf8_fix().trim_spaces();
    for (const String* part : {&patientName, &patientBirth, &patientSex}) {
        // The separator is added for empty parts too, so each part keeps its place: an ID of "42"
        // with nothing else gives "42:::".
        key += ':';
        key += part->utf8_fix().trim_spaces();
    }
    return key;
}

SmartPointer<DatumExtDICOM> DatumExtDICOM::createCopyInSameStudy(const GUID&, String) const {
    // Starts from defaults, so whatever is not assigned below, such as the series texts, modality,
    // window and acquisition flags, does not carry over. A new field that belongs to the patient
    // or study must be added here by hand.
    SmartPointer<DatumExtDICOM> copy(new DatumExtDICOM());
    copy->patientID = patientID;
    copy->patientName = patientName;
    copy->patientBirth = patientBirth;
    copy->patientSex = patientSex;
    copy->studyInstanceUID = studyInstanceUID;
    copy->studyDescription = studyDescription;
    copy->studyID = studyID;
    copy->studyDate = studyDate;
    copy->pseudonymization = pseudonymization;
    // The whole map is copied, including the sequence name tag when it is present.
    copy->extraTags = extraTags;
    return copy;
}

} // namespace qen
