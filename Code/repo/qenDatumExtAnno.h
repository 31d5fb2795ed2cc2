// qen::DatumExtAnno: one annotation drawn on a slice of a data item (a note, a distance, an
// arrow, an angle, a region of interest, an angle between two lines, a ratio of two lengths)
// with its handles in world millimetres of the slice plane, its length and the angle between
// two directions. Annotations live in the item's list in memory only; the viewer's annotation
// controller draws them and turns them into presentation states.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>

namespace kova {
class DisplayGeometry;
}

namespace qen {

class DatumExtAnno : public Object {
    QEN_OBJECT(DatumExtAnno)

public:
    enum Type : int32_t {
        Note = 1,             // 1 handle: the bubble's anchor
        Measurement = 2,      // 3 handles: a distance from handle 0 to handle 1
        Arrow = 3,            // 3 handles: from handle 0 to handle 1
        Angle = 4,            // 3 handles: at handle 0, between the lines to handles 1 and 2
        RegionOfInterest = 5, // 3 handles
        RemoteAngle = 6,      // 4 handles: between line 0-1 and line 2-3
        LengthRatio = 7,      // 4 handles: lines 0-1 and 2-3 and their ratio
    };

    class Handle : public Object {
        QEN_OBJECT(Handle)

    public:
        // World millimetres of the slice plane.
        Float2 position;
    };

    // The handles of the type's count, each at (0, 0); a type outside Note ... LengthRatio has
    // none. The creator sets slicePosition and viewMode.
    explicit DatumExtAnno(Type type);
    ~DatumExtAnno() override;

    // The number of handles of a type.
    static int getHandleCount(Type type);

    // The distance from handle 0 to handle 1 in world millimetres, in single precision; 0 for
    // an annotation with fewer than two handles.
    float getLengthInMM() const;
    // (angle, 360 - angle): the angle between the two directions in degrees. Not a number when
    // either is the zero vector.
    static Float2 getAngles(Float2 u, Float2 v);

    // Screen geometry over a view's display geometry (Code/repo-kova/qenDatumExtAnnoGeometry.cpp,
    // which links the imaging toolkit). Screen points have their origin at the top left with y
    // downwards: the display point (x, y) is the screen point (x, H - y), H the display height.
    // The pick limit of the annotation controller: a touch farther away does not pick.
    static constexpr float PickLimit = 4096;
    // The squared distance in screen pixels from the touch to the annotation: to a note's anchor;
    // to the line of a measurement or arrow where the touch's foot lies on it, else to the
    // nearest handle; to the nearest handle for the other kinds. FLT_MAX (above PickLimit)
    // without handles or geometry.
    float getDistanceFromPoint(kova::DisplayGeometry* geometry, const Float2& touch) const;
    // Moves handles first ... first + count - 1 by a screen offset (y downwards), whatever the
    // zoom. Only handles that exist move; nothing moves for count <= 0 or an offset that is not
    // a finite number.
    void moveByOffset(kova::DisplayGeometry* geometry, const Float2& offset, int first, int count);

    // Fixed at construction.
    const Type type;
    // The name in the annotation list.
    String name;
    // The text of a note.
    String text;
    String extraText;
    // The slice and view orientation on which it was drawn.
    int32_t slicePosition = 0;
    int32_t viewMode = 0;
    // Set for a new region of interest; its renderer recomputes the statistics and clears it.
    bool statisticsDirty = false;
    Vector<SmartPointer<Handle>> handles;
    // Owned and filled by the annotation controller while drawing. The outline of a region of
    // interest is what its conversion into a presentation state uses.
    SmartPointer<Object> renderObjects[2];
    Vector<Float2> outline;
    Vector<Float2> renderPoints;
};

} // namespace qen
