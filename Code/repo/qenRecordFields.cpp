// qen::RecordFields: the scheme check and the readers of each member form, each the way of a stored
// value through readStoredMember, the packet's member and the record reader's accessor.
#include "repo/qenRecordFields.h"

#include "core/types/qenPacketScheme.h"
#include "core/types/qenRecordRows.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace qen::RecordFields {

namespace {

// What the scheme must say of a member of one form. declaredAs fills it and schemeHolds compares
// it with the scheme's element, because a reader is tied to its form and would misread a member
// declared otherwise. elementSize is the size of one element, also for arrays.
struct Declared {
    const std::type_info* type;
    int32_t typeClass;
    bool dynamic;
    uint32_t elementSize;
};

// Text, arrays and blobs are dynamic, the single values are not. Format and Date share the class
// for members of no class, so their type and size tell them apart.
Declared declaredAs(Form form) {
    switch (form) {
    case Form::Int32:
        return {&typeid(int32_t), PacketScheme::ClassInteger, false, sizeof(int32_t)};
    case Form::Int64:
        return {&typeid(int64_t), PacketScheme::ClassInteger, false, sizeof(int64_t)};
    case Form::Double:
        return {&typeid(double), PacketScheme::ClassFloat, false, sizeof(double)};
    case Form::Text:
        return {&typeid(char), PacketScheme::ClassText, true, 1};
    case Form::Guid:
        return {&typeid(GUID), PacketScheme::ClassGUID, false, GUID::Size};
    case Form::Guids:
        return {&typeid(GUID), PacketScheme::ClassGUID, true, GUID::Size};
    case Form::Int32s:
        return {&typeid(int32_t), PacketScheme::ClassInteger, true, sizeof(int32_t)};
    case Form::Doubles:
        return {&typeid(double), PacketScheme::ClassFloat, true, sizeof(double)};
    case Form::Blob:
        return {&typeid(unsigned char), PacketScheme::ClassBlob, true, 1};
    case Form::Format:
        return {&typeid(int32_t), PacketScheme::ClassOther, false, sizeof(int32_t)};
    case Form::Date:
        return {&typeid(GregorianDate), PacketScheme::ClassOther, false, 8};
    }
    // Reached only by a value outside the enumeration; the null type makes schemeHolds refuse the
    // scheme.
    return {nullptr, PacketScheme::ClassOther, false, 0};
}

// The stored bytes of a member kept as bytes, as readStoredMember hands them to the packet.
ConstByteSpan bytesOf(const Item& value) {
    return storedBufferBytes(value);
}

// A fixed member of `size` bytes given the stored bytes: the packet copies them over its zero
// bytes, and logs and cuts off more than it holds, which is left to the packet.
bool fixedBytes(const Item& value, unsigned char* out, uint32_t size, bool& given) {
    const ConstByteSpan bytes = bytesOf(value);
    // Null data means that no bytes were given: the result is true with given false, and the
    // caller leaves its field alone. Non-null data of length 0 counts as given and yields all
    // zeros.
    given = bytes.data != nullptr;
    if (!given)
        return true;
    if (bytes.length > size)
        return false;
    // A short value keeps zeros behind it: 3 bytes for a 4-byte member give those 3 and a 0.
    std::memset(out, 0, size);
    if (bytes.length != 0)
        std::memcpy(out, bytes.data, bytes.length);
    return true;
}

template <class T>
bool readTripleOf(const Item& value, T (&field)[3]) {
    const ConstByteSpan bytes = bytesOf(value);
    if (!bytes.data)
        return true;
    // The packet rounds other lengths up to whole elements with bytes of its own.
    if (bytes.length % sizeof(T) != 0)
        return false;
    // Done only after the length was accepted, so a refused value leaves the field untouched. Two
    // int32_t elements 5 and 7 (8 bytes) give 5, 7, 0; of four elements the last is dropped.
    std::fill(field, field + 3, T());
    std::memcpy(field, bytes.data, std::min<size_t>(bytes.length / sizeof(T), 3) * sizeof(T));
    return true;
}

} // namespace

bool schemeHolds(const PacketScheme* scheme, const std::string_view* names, const Form* forms, size_t count) {
    // Equal counts, together with distinct names that are all found below, prove that the scheme
    // has no member beyond the list.
    if (!scheme || scheme->getElements().size() != count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        // Strictly ascending order also rules out a name listed twice, which would otherwise hide
        // a scheme member that the list lacks.
        if (i > 0 && !(names[i - 1] < names[i]))
            return false;
        const auto found = scheme->getElements().find(names[i]);
        if (found == scheme->getElements().end())
            return false;
        const PacketScheme::Element& member = found->second;
        const Declared declared = declaredAs(forms[i]);
        // The type_info objects are compared by value, since one type may have several of them
        // across shared libraries. A fixed member must hold exactly one element; for a dynamic one
        // the count is not looked at. A default is refused because Table::read skips a member
        // without a value and would never apply it.
        if (!member.type || !declared.type || *member.type != *declared.type ||
            member.typeClass != declared.typeClass || member.isDynamic() != declared.dynamic ||
            member.elementSize != declared.elementSize || (!member.isDynamic() && member.count != 1) ||
            member.flags != 0 || member.defaultBytes)
            return false;
    }
    return true;
}

bool readInt32(const Item& value, int32_t& field) {
    int position = 0;
    int64_t number = 0;
    // Only the low 32 bits are kept: a stored 4294967301 (2^32 + 5) gives 5. The number is decoded
    // into a local first, so a failed decode cannot disturb the field.
    if (value.decodeElementAsInteger(position, number))
        field = int32_t(number);
    return true;
}

bool readInt64(const Item& value, int64_t& field) {
    int position = 0;
    int64_t number = 0;
    if (value.decodeElementAsInteger(position, number))
        field = number;
    return true;
}

bool readDouble(const Item& value, double& field) {
    int position = 0;
    double number = 0;
    if (value.decodeElementAsFloat(position, number))
        field = number;
    return true;
}

bool readText(const Item& value, String& field) {
    int position = 0;
    // The text is taken up to its first NUL.
    if (const char* text = value.decodeElementAsCStr(position))
        field = text;
    return true;
}

bool readGuid(const Item& value, GUID& field) {
    int position = 0;
    GUID guid;
    if (value.decodeElementAsGUID(position, guid))
        field = guid;
    return true;
}

bool readGuids(const Item& value, Set<GUID>& field) {
    const ConstByteSpan bytes = bytesOf(value);
    if (!bytes.data)
        return true;
    if (bytes.length % GUID::Size != 0)
        return false;
    // The GUIDs join those already in the set, which is not cleared first, and duplicates fall
    // together: three GUIDs of which two are equal add at most two.
    for (uint32_t offset = 0; offset < bytes.length; offset += GUID::Size) {
        GUID guid;
        std::memcpy(guid.data(), bytes.data + offset, GUID::Size);
        field.insert(guid);
    }
    return true;
}

bool readTriple(const Item& value, int32_t (&field)[3]) {
    return readTripleOf(value, field);
}

bool readTriple(const Item& value, double (&field)[3]) {
    return readTripleOf(value, field);
}

bool readBlob(const Item& value, Item& field) {
    const ConstByteSpan bytes = bytesOf(value);
    if (!bytes.data)
        return true;
    // The view only borrows the stored bytes. The assignment to field takes the copy, so it has to
    // happen while the rows are still held.
    Item view;
    view.setExternalBuffer(bytes.data, bytes.length);
    field = view;
    field.setStore(nullptr);
    return true;
}

bool readFormat(const Item& value, int32_t& field) {
    unsigned char bytes[sizeof(int32_t)];
    bool given = false;
    if (!fixedBytes(value, bytes, sizeof bytes, given))
        return false;
    // Without given bytes the local buffer was never filled, so it must not be copied into the
    // field.
    if (given)
        std::memcpy(&field, bytes, sizeof bytes);
    return true;
}

bool readDate(const Item& value, GregorianDate& field) {
    unsigned char bytes[8];
    bool given = false;
    // A value shorter than 8 bytes is padded with zeros before decoding, so a stored date of 3
    // bytes still yields its year and month.
    if (!fixedBytes(value, bytes, sizeof bytes, given))
        return false;
    if (given)
        field = dateOfBytes(bytes, sizeof bytes);
    return true;
}

GregorianDate dateOfBytes(const unsigned char* bytes, unsigned length) {
    GregorianDate date;
    // readDate passes 8 bytes each time; the test serves callers that hand over bytes of another
    // length.
    if (!bytes || length < 7)
        return date;
    // The low byte comes first: 232 and 7 give 232 + 7 * 256 = 2024. Going through uint16_t to
    // int16_t lets 255 and 255 come out as -1.
    date.year = int16_t(uint16_t(bytes[0] | bytes[1] << 8));
    date.month = bytes[2];
    date.day = bytes[3];
    date.hour = bytes[4];
    date.minute = bytes[5];
    date.second = bytes[6];
    return date;
}

} // namespace qen::RecordFields
