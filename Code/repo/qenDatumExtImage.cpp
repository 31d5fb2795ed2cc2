// qen::DatumExtImage: the record reader and writer, the extension of a device photo, and the
// largest stored value.
#include "repo/qenDatumExtImage.h"
#include "core/types/qenPacket.h"
#include "repo/qenRepositoryProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qen {

namespace {

// Copies at most three elements of the array member; the entries beyond what it holds are zero.
template <class T>
void readTriple(const Packet& packet, const char* name, T (&out)[3]) {
    unsigned count = 0;
    const void* elements = packet.get(name, count, typeid(T));
    std::fill(out, out + 3, T());
    if (elements)
        std::memcpy(out, elements, std::min(count, 3u) * sizeof(T));
}

} // namespace

SmartPointer<DatumExtImage> DatumExtImage::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::DatumExtImage))
        return nullptr;
    SmartPointer<DatumExtImage> image(new DatumExtImage());
    image->externalFormat = FormatID(packet->getInteger("externalFormat"));
    image->internalFormat = FormatID(packet->getInteger("internalFormat"));
    image->resolutionReduce = int32_t(packet->getInteger("resolutionReduce"));
    image->dimensionInterpretation = int32_t(packet->getInteger("dimensionInterpretation"));
    readTriple(*packet, "extents", image->extents);
    readTriple(*packet, "origin", image->origin);
    readTriple(*packet, "spacing", image->spacing);
    image->scaleScalar = packet->getFloat("scaleScalar");
    image->biasScalar = packet->getFloat("biasScalar");
    image->minScalar = packet->getFloat("minScalar");
    image->maxScalar = packet->getFloat("maxScalar");
    return image;
}

SmartPointer<Packet> DatumExtImage::serialize() const {
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtImage, -1));
    packet->setInteger("externalFormat", externalFormat);
    packet->setInteger("internalFormat", internalFormat);
    packet->setInteger("resolutionReduce", resolutionReduce);
    packet->setInteger("dimensionInterpretation", dimensionInterpretation);
    packet->set("extents", extents, 3, typeid(int32_t));
    packet->set("origin", origin, 3, typeid(double));
    packet->set("spacing", spacing, 3, typeid(double));
    packet->setFloat("scaleScalar", scaleScalar);
    packet->setFloat("biasScalar", biasScalar);
    packet->setFloat("minScalar", minScalar);
    packet->setFloat("maxScalar", maxScalar);
    return packet;
}

SmartPointer<DatumExtImage> DatumExtImage::create2D(FormatID format, const IVec2<int>& size,
                                                    const Float2& spacing) {
    SmartPointer<DatumExtImage> image(new DatumExtImage());
    image->externalFormat = format;
    image->internalFormat = FormatRGB8;
    image->resolutionReduce = 0;
    image->dimensionInterpretation = 1;
    image->extents[0] = size.x;
    image->extents[1] = size.y;
    image->extents[2] = 1;
    image->spacing[0] = spacing.x;
    image->spacing[1] = spacing.y;
    image->spacing[2] = 1.0;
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
    if (!std::isfinite(value) || value < 0)
        return 0;
    if (value >= double(LargestStoredValue))
        return LargestStoredValue;
    return unsigned(value);
}

} // namespace qen
