// qen::DatumExtImage: the geometry and value range of a data item's image or volume (formats,
// extents, origin, spacing, the stored-to-real value mapping), read from and written to the
// record "DatumExtImage" of the repository protocol (qenRepositoryProtocol.h).
#pragma once

#include "core/types/qenFormat.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>

namespace qen {

class Item;
class Packet;
class ScannedRows;

class DatumExtImage : public Object {
    QEN_OBJECT(DatumExtImage)

public:
    // The internal format of three 8-bit channels; the cube voxels of every other internal
    // format are one unsigned 16-bit channel, so no stored value exceeds LargestStoredValue.
    static constexpr FormatID FormatRGB8 = 203;
    static constexpr unsigned LargestStoredValue = 65535;

    // A new extension read from a record of the "DatumExtImage" scheme, or null when the packet
    // does not fit it. Of each array at most three entries are taken; missing ones are zero.
    static SmartPointer<DatumExtImage> createFromPacket(Packet* packet);
    // The same extension read from the record's rows under key held in memory, member by member
    // without a packet; null when the record is left to the packet (fetchRecord and
    // createFromPacket), which reads it the same.
    static SmartPointer<DatumExtImage> createFromRows(ScannedRows& rows, const Item& key);
    // A new record of the "DatumExtImage" scheme; each array with exactly three entries.
    SmartPointer<Packet> serialize() const;
    // The extension of a single 2-D picture made on the device: held as RGB8, values 0 to 255.
    static SmartPointer<DatumExtImage> create2D(FormatID format, const IVec2<int>& size,
                                                const Float2& spacing);

    // The largest stored value: (maxScalar - biasScalar) / scaleScalar rounded to nearest; 0
    // when that is negative or not a number, LargestStoredValue when it is larger.
    unsigned getMaxValue() const;

    // Pixel format of the source data on the server side.
    FormatID externalFormat = 0;
    // Pixel format of the data as the client holds it (the cube voxels).
    FormatID internalFormat = 0;
    // 0 at full resolution, else the server's reduction as a 16.16 fixed-point fraction.
    int32_t resolutionReduce = 0;
    // Pixels along x, y and z.
    int32_t extents[3] = {};
    // World position of the first voxel and voxel size along x, y, z, in millimetres.
    double origin[3] = {};
    double spacing[3] = {};
    // Real value = stored value * scaleScalar + biasScalar.
    double scaleScalar = 0;
    double biasScalar = 0;
    // Smallest and largest real value in the data.
    double minScalar = 0;
    double maxScalar = 0;
    // How the extents are read: 1 for a single 2-D image made on the device.
    int32_t dimensionInterpretation = 0;

private:
    // Extensions come from a record or from create2D only.
    DatumExtImage() = default;
};

} // namespace qen
