// qen::RecordFields: a record's fields set straight from its stored member rows held in memory
// (loading), each as storing the value into the record's packet and reading the packet back would
// set it, without the packet: an item has a dozen records, and a packet per record is filled member
// by member only to be read once and reset.
//
// A record kind lists its members once, in the order of their names, each with the form its field
// is read in. The list is checked once against the record's scheme: a scheme that grew, lost or
// changed a member's form leaves every record of that kind to the packet. A value whose way
// through the packet the reader does not repeat exactly (bytes that are not whole elements, a fixed
// member given more bytes than it holds, which the packet logs) leaves that one record to the packet.
#pragma once

#include "core/types/qenByteSpan.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenItem.h"
#include "core/types/qenString.h"
#include "repo/qenScannedRows.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qen {

class PacketScheme;

namespace RecordFields {

// How a member is declared in the scheme and kept in item form.
enum class Form : uint8_t {
    Int32,   // one int32_t of the integer class, an integer element
    Int64,   // one int64_t of the integer class
    Double,  // one double of the float class, a float element
    Text,    // a text of 1-byte elements, a text element
    Guid,    // one GUID, a GUID element
    Guids,   // an array of GUIDs, kept as bytes
    Int32s,  // an array of int32_t, kept as bytes
    Doubles, // an array of doubles, kept as bytes
    Blob,    // bytes of the blob class (an item's bytes)
    Format,  // one int32_t of no class, kept as its raw bytes
    Date,    // one 8-byte date of no class, kept as its raw bytes
};

template <class Record>
struct Field {
    const char* name;
    Form form;
    // Sets the record's field from the stored value; false for a value left to the packet.
    bool (*read)(Record& record, const Item& value);
};

// Whether the scheme holds exactly these members (names in ascending order), each declared in its
// form, in item form, without a default.
bool schemeHolds(const PacketScheme* scheme, const std::string_view* names, const Form* forms, size_t count);

// The readers of the forms. A value that does not decode as the member's element leaves the field
// as it is, as it leaves the packet's member; each returns false only where noted.
bool readInt32(const Item& value, int32_t& field);
bool readInt64(const Item& value, int64_t& field);
bool readDouble(const Item& value, double& field);
bool readText(const Item& value, String& field);
bool readGuid(const Item& value, GUID& field);
// False for bytes that are not whole GUIDs.
bool readGuids(const Item& value, Set<GUID>& field);
// The first three elements, the others zero; false for bytes that are not whole elements.
bool readTriple(const Item& value, int32_t (&field)[3]);
bool readTriple(const Item& value, double (&field)[3]);
// A copy of the bytes as an item without store.
bool readBlob(const Item& value, Item& field);
// False for more than the member's 4 bytes.
bool readFormat(const Item& value, int32_t& field);
// False for more than the member's 8 bytes.
bool readDate(const Item& value, GregorianDate& field);

// The record's 8 date bytes: year as little-endian int16, then month, day, hour, minute and
// second; the eighth byte is padding. Read field by field, so no struct layout is assumed. Fewer
// than 7 bytes read as the zero date.
GregorianDate dateOfBytes(const unsigned char* bytes, unsigned length);

// A record kind's member list, checked against its scheme when made.
template <class Record, size_t Count>
class Table {
public:
    Table(const PacketScheme* scheme, const Field<Record> (&fields)[Count])
        : m_fields(fields) {
        std::array<Form, Count> forms;
        for (size_t i = 0; i < Count; ++i) {
            m_names[i] = fields[i].name;
            forms[i] = fields[i].form;
        }
        m_usable = schemeHolds(scheme, m_names.data(), forms.data(), Count);
    }
    bool usable() const { return m_usable; }
    // Sets the record's fields from the record's rows under key; false when the record is left to
    // the packet (its fields may then be set in part).
    bool read(ScannedRows& rows, const Item& key, Record& record) const {
        if (!m_usable)
            return false;
        std::array<ConstByteSpan, Count> values;
        if (!rows.recordValues(key, m_names.data(), Count, values.data()))
            return false;
        Item value;
        for (size_t i = 0; i < Count; ++i) {
            if (!values[i].data)
                continue;
            value.setExternalBuffer(values[i].data, values[i].length);
            if (!m_fields[i].read(record, value))
                return false;
        }
        return true;
    }

private:
    const Field<Record> (&m_fields)[Count];
    std::array<std::string_view, Count> m_names;
    bool m_usable = false;
};

} // namespace RecordFields

} // namespace qen
