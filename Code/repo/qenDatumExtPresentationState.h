// qen::DatumExtPresentationState: the extension that makes a data item a presentation state, a
// saved way of showing another item: level and window, displayed area, graphic and text
// annotations, the DICOM identity of the series it applies to and references to the items and
// slices it was made on. Read from the record "DatumExtPresentationState" of the repository
// protocol (qenRepositoryProtocol.h) in either of its two layouts, which differ only in the size
// of a reference (44 bytes, or 48 as an older writer laid them out).
//
// Item forms: graphic objects are one sub-item each, an integer type then two double elements
// (x, y) per point; text objects are one sub-item each, a string then four doubles (top-left x,
// y, bottom-right x, y). Coordinates are image pixel (index) coordinates.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstddef>
#include <cstdint>

namespace qen {

class Datum;
class Packet;

class DatumExtPresentationState : public Object {
    QEN_OBJECT(DatumExtPresentationState)

public:
    // Graphic types: the DICOM presentation-state types, then this system's own.
    enum GraphicType : int32_t {
        // An object whose item does not start with a type: draws nothing.
        TypeNone = -1,
        TypePoint = 0,
        TypePolyline = 1,
        TypeInterpolated = 2,
        TypeCircle = 3,
        TypeEllipse = 4,
        TypePointList = 257,
        TypeLineWithEnds = 260,
        TypeArrow = 264,
        TypeRectangle = 265,
        TypeEllipseInBox = 266,
    };
    // The most points a refined curve may have; a longer one is not drawn.
    static constexpr size_t MaximumCurvePoints = size_t(1) << 20;
    // What sanitizeObjects lets through: bytes of one text, points of one graphic object.
    static constexpr size_t MaximumTextBytes = 1024;
    static constexpr size_t MaximumObjectPoints = 65536;

    struct GraphicObject {
        // The line segments of the object, built once (an arrow's on every call, as they
        // depend on the barb size): consecutive pairs of cachedPoints are the two ends of a
        // segment. `arrowSize` is the length of an arrow's barbs per axis, in point units.
        void calculateCachedPoints(const Float2& arrowSize);
        Item serializeToItem() const;
        // Reads the type, then (x, y) pairs of doubles until one does not decode; an x without
        // its y is dropped. An item that does not start with an integer gives TypeNone.
        void deserializeFromItem(const Item& item);

        int32_t type = TypeNone;
        Vector<Float2> points;
        // Derived; never stored.
        Vector<Float2> cachedPoints;
    };

    struct TextObject {
        Item serializeToItem() const;
        // Reads the text, then the four coordinates, as far as they decode.
        void deserializeFromItem(const Item& item);
        // Same text, byte for byte, and the same four coordinates.
        bool operator==(const TextObject& other) const;

        String text;
        Float2 topLeft;
        Float2 bottomRight;
    };

    // A referenced item and the slice, thick-slab setting and orientation it was shown with.
    // Travels as 44 bytes: GUID, then slice, thickSlices and viewMode as little-endian int32;
    // the older layout appends 4 bytes, dropped on reading and zero on writing.
    struct Reference {
        static constexpr size_t Size = 44;
        static constexpr size_t SizeFIXIT = 48;

        GUID datumGUID;
        int32_t slice = 0;
        // 0 to 99.
        int32_t thickSlices = 0;
        // 0, 1 or 2: slices counted along z, y or x of the image.
        int32_t viewMode = 0;

        bool operator==(const Reference& other) const = default;
    };

    // Every field at its default.
    DatumExtPresentationState() = default;
    ~DatumExtPresentationState() override;

    // A new extension read from a record of the 44-byte layout, else of the 48-byte one; null
    // when the packet fits neither.
    static SmartPointer<DatumExtPresentationState> createFromPacket(Packet* packet);
    // A new record of the 44-byte layout, or of the 48-byte one when `fixit` is set.
    SmartPointer<Packet> serialize(bool fixit = false) const;

    // The item forms. The readers append to the vectors and stop at the first element that is
    // not a sub-item.
    Item serializeGraphicObjectsToItem() const;
    void deserializeGraphicObjectsFromItem(const Item& item);
    Item serializeTextObjectsToItem() const;
    void deserializeTextObjectsFromItem(const Item& item);

    // Makes the objects fit to travel and to draw, whoever wrote them: each text becomes valid
    // UTF-8 cut to MaximumTextBytes at a character boundary, points that are not finite are
    // dropped, and a graphic object keeps at most MaximumObjectPoints points. One warning line
    // names the count of changes (never a text). Returns that count: one per changed text,
    // dropped point and cut object.
    int sanitizeObjects();

    // Whether the two states show the same: the references, level, window, top-left corner,
    // graphic objects (type and points) and text objects. The bottom-right corner, the texts
    // of the description and the referenced series are not compared. False for null.
    bool equals(const DatumExtPresentationState* other) const;

    // The slice to show the item on: the first reference to the item, qenReferences before
    // dicomReferences, with viewMode 0, 1 or 2, thickSlices 0 to 99 and 0 <= slice < the item
    // image's extent along the view's axis (z, y or x). False when the item has no image or no
    // reference is accepted; the outputs then hold the last reference to the item, if any.
    bool getReferencedSlices(Datum* item, int& slice, int& viewMode, int& thickSlices) const;
    // The displayed area (x0, y0, x1, y1) in world millimetres of the item's image: the pixel
    // corners times the spacing, y counted from the image's far edge (pixel rows run opposite
    // to world y). Zero without an image.
    Float4 getDisplayedAreaWorld(Datum* item) const;

    String contentDescription;
    // Window centre and width.
    double level = 0;
    double window = 0;
    // The displayed area in pixel (index) coordinates of the referenced image.
    double topLeftX = 0;
    double topLeftY = 0;
    double bottomRightX = 0;
    double bottomRightY = 0;
    Vector<TextObject> textObjects;
    Vector<GraphicObject> graphicObjects;
    String referencedSopClassUid;
    String referencedSeriesUID;
    // As the server sends them.
    Item referencedSopInstanceUids;
    // Delivered with a DICOM presentation state by the server.
    Vector<Reference> dicomReferences;
    // To repository data items, made by this system.
    Vector<Reference> qenReferences;
};

} // namespace qen
