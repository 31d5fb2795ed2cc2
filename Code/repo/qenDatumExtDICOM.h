// qen::DatumExtDICOM: the DICOM description of a data item (patient, study, series, default
// window, dates and the extra tags the server passes on), its record "DatumExtDICOM" of the
// repository protocol (qenRepositoryProtocol.h), and the patient queries of the inbox and the
// patient suggestions. Texts are kept as received; qenDICOMString.h decodes them for display.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace qen {

class GUID;
class Packet;
class ScannedRows;

class DatumExtDICOM : public Object {
    QEN_OBJECT(DatumExtDICOM)

public:
    // Tag = group << 16 | element.
    static constexpr uint32_t TagSequenceName = 0x00180024;

    // Every field at its default.
    DatumExtDICOM() = default;

    // A new extension read from a record of the "DatumExtDICOM" scheme, or null when the packet
    // does not fit it (the scheme check logs that; nothing else is logged). A text the record
    // does not carry is empty; the extra tags are read as far as they decode.
    static SmartPointer<DatumExtDICOM> createFromPacket(Packet* packet);
    // The same extension read from the record's rows under key held in memory, member by member
    // without a packet; null when the record is left to the packet (fetchRecord and
    // createFromPacket), which reads it the same.
    static SmartPointer<DatumExtDICOM> createFromRows(ScannedRows& rows, const Item& key);
    // A new record of the "DatumExtDICOM" scheme with every field.
    SmartPointer<Packet> serialize() const;

    // Reads (tag integer, value sub-item) pairs from the start of the item into extraTags,
    // replacing equal tags and keeping the others; stops at the first pair that does not
    // decode, keeping what was read.
    void deserializeExtraTagsFromItem(const Item& item);
    // The pairs in ascending tag order, each tag as a non-negative integer.
    Item serializeExtraTagsAsItem() const;
    bool checkExtraTag(uint32_t tag) const;
    // The string element at the start of the tag's value; empty when absent or not a string.
    String getExtraTagAsString(uint32_t tag) const;

    // The series description, then ", " and the sequence name when that tag is present.
    String getSeriesDescription() const;
    // True when every (lower-case) term occurs in the lower-cased name, the lower-cased ID or
    // the birth year in decimal ("0" when the birth date does not decode); true for no terms.
    bool containsPatientSearchString(const Vector<String>& terms) const;
    // ID, name, birth date and sex, each repaired as UTF-8 and trimmed, joined by ":".
    String getPatientKey() const;
    // A new extension with this one's patient and study fields and extra tags, all else at its
    // default. The author does not enter the copy: the data item records authorship.
    SmartPointer<DatumExtDICOM> createCopyInSameStudy(const GUID& author, String authorName) const;

    String patientID;
    String patientName;
    String patientBirth;
    String patientSex;
    String studyInstanceUID;
    String studyDescription;
    String studyID;
    GregorianDate studyDate;
    String seriesInstanceUID;
    String seriesDescription;
    String seriesNumber;
    String modality;
    int32_t bitsStored = 0;
    String sopClassUid;
    int32_t windowAvailable = 0;
    double windowCenter = 1024.0;
    double windowWidth = 2048.0;
    int32_t windowInverted = 0;
    // Further attributes by tag, ascending; each value item's first element holds the value.
    Map<uint32_t, Item> extraTags;
    int32_t dateAvailable = 0;
    int32_t timeAvailable = 0;
    GregorianDate date;
    int32_t pseudonymization = 0;
    int32_t interpret3DasMulti2D = 0;
};

} // namespace qen
