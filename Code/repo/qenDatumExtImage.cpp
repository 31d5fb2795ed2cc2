// qen::DatumExtImage: the record reader and writer, the extension of a device photo, and the
// largest stored value.
#include "repo/qenDatumExtImage.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordFields.h"
#include "repo/qenRecordMembers.h"
#include "repo/qenRepositoryProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qen {

namespace {

// Copies at most three elements of the array member; the entries beyond what it holds are zero.
template <class T>
void readTriple(const Packet& packet, const PacketScheme::Element& member, T (&out)[3]) {
    // T must be the member's own element type, because the elements are copied as raw bytes
    // without conversion; the caller's field decides T.
    unsigned bytes = 0;
    const void* elements = packet.getBuffer(member, bytes);
    // Turns bytes into elements: 16 bytes of 8-byte doubles make 2. The test avoids a division by
    // zero for a member without an element size.
    const unsigned count = member.elementSize ? bytes / member.elementSize : 0;
    // Zeroes the whole output before copying, so a short or absent array leaves no old values:
    // with 2 elements the third entry is 0. With 5 elements the limit below copies 3 and ignores
    // the rest.
    std::fill(out, out + 3, T());
    if (elements)
        std::memcpy(out, elements, std::min(count, 3u) * sizeof(T));
}

// The record's members, found once, for its reader and its writer.
struct ImageMembers {
    // Fixes the scheme, so that a misplaced name cannot be looked up in another record.
    static const PacketScheme::Element& find(const char* name) {
        return RecordMembers::find(RepositoryProtocol::DatumExtImage, name);
    }
    // Bound when the object is created, which spares both packet functions a search by name for
    // each record.
    const PacketScheme::Element& externalFormat = find("externalFormat");
    const PacketScheme::Element& internalFormat = find("internalFormat");
    const PacketScheme::Element& resolutionReduce = find("resolutionReduce");
    const PacketScheme::Element& dimensionInterpretation = find("dimensionInterpretation");
    const PacketScheme::Element& extents = find("extents");
    const PacketScheme::Element& origin = find("origin");
    const PacketScheme::Element& spacing = find("spacing");
    const PacketScheme::Element& scaleScalar = find("scaleScalar");
    const PacketScheme::Element& biasScalar = find("biasScalar");
    const PacketScheme::Element& minScalar = find("minScalar");
    const PacketScheme::Element& maxScalar = find("maxScalar");
};

const ImageMembers& imageMembers() {
    // Created on the first call and shared from then on; the initialization runs once even with
    // concurrent callers.
    static const ImageMembers members;
    return members;
}

} // namespace

SmartPointer<DatumExtImage> DatumExtImage::createFromPacket(Packet* packet) {
    // Must come before the member reads, which rely on the packet having this scheme.
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtImage))
        return nullptr;
    const ImageMembers& m = imageMembers();
    SmartPointer<DatumExtImage> image(new DatumExtImage());
    image->externalFormat = FormatID(packet->getInteger(m.externalFormat));
    image->internalFormat = FormatID(packet->getInteger(m.internalFormat));
    image->resolutionReduce = int32_t(packet->getInteger(m.resolutionReduce));
    image->dimensionInterpretation = int32_t(packet->getInteger(m.dimensionInterpretation));
    // The element type follows from the field: whole numbers for the extents, doubles for origin
    // and spacing.
    readTriple(*packet, m.extents, image->extents);
    readTriple(*packet, m.origin, image->origin);
    readTriple(*packet, m.spacing, image->spacing);
    image->scaleScalar = packet->getFloat(m.scaleScalar);
    image->biasScalar = packet->getFloat(m.biasScalar);
    image->minScalar = packet->getFloat(m.minScalar);
    image->maxScalar = packet->getFloat(m.maxScalar);
    return image;
}

namespace {

// The record's members in the order of their names, each with its field, for reading the record
// from its rows without a packet.
using Fields = RecordFields::Field<DatumExtImage>;
// The readTriple used here is the one of RecordFields, which takes an item, not the template
// above. A new member needs an entry here as well as in ImageMembers, createFromPacket and
// serialize, or the two ways of reading would give different results.
const Fields imageFields[] = {
    {"biasScalar", RecordFields::Form::Double,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readDouble(v, r.biasScalar); }},
    {"dimensionInterpretation", RecordFields::Form::Int32,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readInt32(v, r.dimensionInterpretation); }},
    {"extents", RecordFields::Form::Int32s,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readTriple(v, r.extents); }},
    {"externalFormat", RecordFields::Form::Format,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readFormat(v, r.externalFormat); }},
    {"internalFormat", RecordFields::Form::Format,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readFormat(v, r.internalFormat); }},
    {"maxScalar", RecordFields::Form::Double,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readDouble(v, r.maxScalar); }},
    {"minScalar", RecordFields::Form::Double,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readDouble(v, r.minScalar); }},
    {"origin", RecordFields::Form::Doubles,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readTriple(v, r.origin); }},
    {"resolutionReduce", RecordFields::Form::Int32,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readInt32(v, r.resolutionReduce); }},
    {"scaleScalar", RecordFields::Form::Double,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readDouble(v, r.scaleScalar); }},
    {"spacing", RecordFields::Form::Doubles,
     [](DatumExtImage& r, const Item& v) { return RecordFields::readTriple(v, r.spacing); }},
};

} // namespace

SmartPointer<DatumExtImage> DatumExtImage::createFromRows(ScannedRows& rows, const Item& key) {
    // Built on the first call and kept for later ones.
    static const RecordFields::Table table(RepositoryProtocol::DatumExtImage, imageFields);
    // Every field starts as a record without members reads: zero.
    SmartPointer<DatumExtImage> image(new DatumExtImage());
    // A partly filled image is never handed out: when the table cannot read the record, the object
    // is released and the caller gets null.
    if (!table.read(rows, key, *image))
        return nullptr;
    return image;
}

SmartPointer<Packet> DatumExtImage::serialize() const {
    const ImageMembers& m = imageMembers();
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtImage, -1));
    RecordMembers::setInteger(*packet, m.externalFormat, externalFormat);
    RecordMembers::setInteger(*packet, m.internalFormat, internalFormat);
    RecordMembers::setInteger(*packet, m.resolutionReduce, resolutionReduce);
    RecordMembers::setInteger(*packet, m.dimensionInterpretation, dimensionInterpretation);
    // The 3 counts elements, not bytes. Full triples are written, so an image read back from this
    // packet does not depend on the zero filling in readTriple.
    RecordMembers::set(*packet, m.extents, extents, 3);
    RecordMembers::set(*packet, m.origin, origin, 3);
    RecordMembers::set(*packet, m.spacing, spacing, 3);
    RecordMembers::setFloat(*packet, m.scaleScalar, scaleScalar);
    RecordMembers::setFloat(*packet, m.biasScalar, biasScalar);
    RecordMembers::setFloat(*packet, m.minScalar, minScalar);
    RecordMembers::setFloat(*packet, m.maxScalar, maxScalar);
    return packet;
}

SmartPointer<DatumExtImage> DatumExtImage::create2D(FormatID format, const IVec2<int>& size,
                                                    const Float2& spacing) {
    SmartPointer<DatumExtImage> image(new DatumExtImage());
    // The caller's format describes just the external side; the internal format is RGB8 whatever
    // is passed in.
    image->externalFormat = format;
    image->internalFormat = FormatRGB8;
    image->resolutionReduce = 0;
    image->dimensionInterpretation = 1;
    image->extents[0] = size.x;
    image->extents[1] = size.y;
    // A flat picture is stored as a volume one slice deep, with unit spacing in that direction.
    // The origin is not set here and keeps its default.
    image->extents[2] = 1;
    image->spacing[0] = spacing.x;
    image->spacing[1] = spacing.y;
    image->spacing[2] = 1.0;
    // Scale 1 and bias 0 leave stored values unchanged, and the range is that of an 8-bit channel.
    // getMaxValue then computes 255 / 1 + 0.5 = 255.5 and returns 255.
    image->scaleScalar = 1.0;
    image->biasScalar = 0.0;
    image->minScalar = 0.0;
    image->maxScalar = 255.0;
    return image;
}

unsigned DatumExtImage::getMaxValue() const {
    // The values come from the server: a zero scale or a huge range must not reach an
    // out-of-range conversion to unsigned.
    const double value = (maxScalar - biasScalar) / scaleScalar + 0.5;
    // A zero scale yields an infinity, or NaN when maximum and bias are equal; both give 0, as
    // does a negative result. NaN has to be caught here, since it would pass the comparisons with
    // either limit as false.
    if (!std::isfinite(value) || value < 0)
        return 0;
    // Compared while still a double, because converting a number too large for unsigned is
    // undefined in C++.
    if (value >= double(LargestStoredValue))
        return LargestStoredValue;
    // The value now lies from 0 to below LargestStoredValue; cutting off the fraction completes
    // the rounding begun by adding 0.5.
    return unsigned(value);
}

} // namespace qen
