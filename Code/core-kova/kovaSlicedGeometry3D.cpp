// kova::SlicedGeometry3D: planes on demand, the evenly spaced initialisations, the spacing hook that
// rebuilds the first plane, re-slicing after a rotation and the stack's operations.
#include "core-kova/kovaSlicedGeometry3D.h"

#include "core-kova/kovaException.h"
#include "core-kova/kovaOperation.h"
#include "core-kova/kovaSliceNavigationController.h"

#include <cmath>

namespace kova {

namespace {

// Evenly spaced stacks rest on entry 0 of the plane list: GetPlaneGeometry shifts copies of it to
// make the other planes, and steps that move or respace it empty those entries so they are made
// anew. InitializePlanes derives a plane, spacing and count from a volume and hands them to
// InitializeEvenlySpaced, which stores the plane first and sets the spacing after it, so that
// PreSetSpacing can rebuild entry 0. For rotations and orientations, ExecuteOperation changes
// entry 0, lets ReinitializePlanes fit spacing, count and position to the reference geometry, and
// passes the operation to the base geometry. Explicit stacks use the same list but return just
// what was stored.
bool isZero(const Vector3D& v) {
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}

// |n · extent in mm| summed over the reference geometry's three axes.
ScalarType directedExtent(const BaseGeometry& reference, const Vector3D& normal) {
    // The normal's components weight the three extents: (0.6, 0.8, 0) over extents of 100, 50 and
    // 30 mm gives 60 + 40 + 0 = 100 mm. The absolute value makes a normal and its opposite give
    // the same extent.
    ScalarType extent = 0;
    for (unsigned int i = 0; i < 3; ++i)
        extent += std::abs(normal[i] * reference.GetExtentInMM(i));
    return extent;
}

// Rounds to the nearest count, never below 1: an extent of 10 with spacing 4 gives 2.5 + 0.5 = 3
// slices, and with spacing 3 it gives 3.83, cut to 3. The negated comparison also sends a value
// that is not a number to the single slice, before the cast could see it.
unsigned int sliceCount(ScalarType extent, ScalarType spacing) {
    if (!(extent >= spacing))
        return 1;
    return static_cast<unsigned int>(double(extent / spacing) + 0.5);
}

} // namespace

// The virtual call resolves to this class's own version, as no derived part exists yet during
// construction.
SlicedGeometry3D::SlicedGeometry3D() {
    m_DirectionVector.Fill(0);
    InitializeSlicedGeometry(0);
}

// Planes are cloned, so moving the copy's slices leaves the source's alone, while the reference
// geometry and the controller are shared with the source.
SlicedGeometry3D::SlicedGeometry3D(const SlicedGeometry3D& other)
    : BaseGeometry(other)
    , m_EvenlySpaced(other.m_EvenlySpaced)
    , m_DirectionVector(other.m_DirectionVector)
    , m_Slices(other.m_Slices)
    , m_ReferenceGeometry(other.m_ReferenceGeometry)
    , m_SliceNavigationController(other.m_SliceNavigationController) {
    // The list must have m_Slices entries before a plane is stored: SetPlaneGeometry checks the
    // slice number against m_Slices and then indexes the list directly.
    m_PlaneGeometries.assign(m_Slices, nullptr);
    if (m_EvenlySpaced) {
        // Cloning the first plane is enough here, because the copy makes its other slices on
        // demand from that plane, the spacing and the copied direction.
        if (PlaneGeometry* first = other.FirstPlane())
            SetPlaneGeometry(first->Clone(), 0);
        return;
    }
    for (unsigned int s = 0; s < m_Slices && s < other.m_PlaneGeometries.size(); ++s)
        if (other.m_PlaneGeometries[s])
            SetPlaneGeometry(other.m_PlaneGeometries[s]->Clone(), static_cast<int>(s));
}

SlicedGeometry3D::~SlicedGeometry3D() = default;

itk::LightObject::Pointer SlicedGeometry3D::InternalClone() const {
    // A new ITK object starts with a count of 1 and the smart pointer adds its own, so one count
    // is given back; without that the clone would never be freed.
    Pointer clone = new Self(*this);
    clone->UnRegister();
    return clone.GetPointer();
}

// Reads entry 0 as it is stored and makes nothing, so it is null for a stack of 0 slices as well
// as for an empty first entry.
PlaneGeometry* SlicedGeometry3D::FirstPlane() const {
    return m_PlaneGeometries.empty() ? nullptr : m_PlaneGeometries[0].GetPointer();
}

PlaneGeometry* SlicedGeometry3D::GetPlaneGeometry(int s) const {
    if (!IsValidSlice(s))
        return nullptr;
    PlaneGeometry* stored = m_PlaneGeometries[s];
    // An explicit stack returns an empty entry as null; only an evenly spaced one goes on to fill
    // the gap.
    if (!m_EvenlySpaced || stored)
        return stored;
    PlaneGeometry* first = FirstPlane();
    if (!first)
        return nullptr;
    // The direction is settled at the first plane made and then kept, so later slices follow the
    // same line even though this method is const.
    if (isZero(m_DirectionVector))
        m_DirectionVector = Normalized(first->GetNormal());
    PlaneGeometry::Pointer plane = first->Clone();
    // Slice 4 at a spacing of 2.5 lies 10 mm from the first plane's origin along the unit
    // direction.
    const ScalarType step = GetSpacing()[2] * static_cast<ScalarType>(s);
    plane->SetOrigin(first->GetOrigin() + m_DirectionVector * step);
    // The list's reference keeps the plane alive after the local pointer goes. Callers get a plain
    // pointer, which they must not rely on once a spacing change or a re-slicing has emptied the
    // entry.
    m_PlaneGeometries[s] = plane;
    return plane;
}

bool SlicedGeometry3D::SetPlaneGeometry(PlaneGeometry* geometry2D, int s) {
    if (!geometry2D || !IsValidSlice(s))
        return false;
    m_PlaneGeometries[s] = geometry2D;
    geometry2D->SetReferenceGeometry(m_ReferenceGeometry);
    return true;
}

void SlicedGeometry3D::SetReferenceGeometry(const BaseGeometry* referenceGeometry) {
    m_ReferenceGeometry = referenceGeometry;
    for (const PlaneGeometry::Pointer& plane : m_PlaneGeometries)
        if (plane)
            plane->SetReferenceGeometry(referenceGeometry);
}

// Switches only how the list is read: stored planes are neither rebuilt nor dropped.
void SlicedGeometry3D::SetEvenlySpaced(bool on) {
    if (m_EvenlySpaced == on)
        return;
    m_EvenlySpaced = on;
    Modified();
}

void SlicedGeometry3D::SetDirectionVector(const Vector3D& directionVector) {
    RequireFinite(directionVector.GetDataPointer(), 3, "a direction");
    Vector3D direction;
    direction.Fill(0);
    if (!isZero(directionVector))
        direction = Normalized(directionVector);
    // Compared after normalising, so (0, 0, 2) followed by (0, 0, 5) causes no second notice.
    // Planes already made keep their places; a new direction reaches only those made later.
    if (direction != m_DirectionVector) {
        m_DirectionVector = direction;
        Modified();
    }
}

void SlicedGeometry3D::SetImageGeometry(bool isAnImageGeometry) {
    BaseGeometry::SetImageGeometry(isAnImageGeometry);
    for (const PlaneGeometry::Pointer& plane : m_PlaneGeometries)
        if (plane)
            plane->SetImageGeometry(isAnImageGeometry);
}

void SlicedGeometry3D::ChangeImageGeometryConsideringOriginOffset(bool isAnImageGeometry) {
    for (const PlaneGeometry::Pointer& plane : m_PlaneGeometries)
        if (plane)
            plane->ChangeImageGeometryConsideringOriginOffset(isAnImageGeometry);
    BaseGeometry::ChangeImageGeometryConsideringOriginOffset(isAnImageGeometry);
}

// Leaves the evenly spaced flag as it was. The cleared direction lets the next first plane supply
// its own normal.
void SlicedGeometry3D::InitializeSlicedGeometry(unsigned int slices) {
    Initialize();
    m_Slices = slices;
    // Emptied before the spacing is set, so the spacing hook finds no old first plane to rebuild.
    m_PlaneGeometries.assign(slices, nullptr);
    Vector3D unit;
    unit.Fill(1);
    SetSpacing(unit, false);
    m_DirectionVector.Fill(0);
}

void SlicedGeometry3D::InitializeEvenlySpaced(PlaneGeometry* geometry2D, unsigned int slices, bool flipped) {
    if (!geometry2D)
        KOVA_THROW_EXCEPTION("A plane is required to initialise a stack.");
    // Thickness per index unit along the plane's normal: 5 mm over an index extent of 1 gives
    // slices 5 mm apart.
    InitializeEvenlySpaced(geometry2D, geometry2D->GetExtentInMM(2) / geometry2D->GetExtent(2), slices,
                           flipped);
}

void SlicedGeometry3D::InitializeEvenlySpaced(PlaneGeometry* geometry2D, ScalarType zSpacing,
                                              unsigned int slices, bool flipped) {
    if (!geometry2D)
        KOVA_THROW_EXCEPTION("A plane is required to initialise a stack.");
    // Held for the duration: the stack's entries, which may hold it, are emptied below.
    const PlaneGeometry::Pointer plane = geometry2D;

    // Everything is checked before the stack changes: a volume record of size 0 or a spacing that is
    // not positive leaves it as it was.
    const BoundsArrayType planeBounds = plane->GetBounds();
    if (slices == 0)
        KOVA_THROW_EXCEPTION("Refusing a stack of 0 slices.");
    if (!(planeBounds[1] > 0) || !(planeBounds[3] > 0))
        KOVA_THROW_EXCEPTION("Refusing a first plane of " << planeBounds[1] << " by " << planeBounds[3]
                                                          << " units: both sizes must be positive.");
    // In-plane spacing is millimetres per index unit, with the upper bounds as the unit counts: a
    // plane 256 mm wide with an upper bound of 512 gets 0.5.
    Vector3D spacing;
    spacing[0] = plane->GetExtentInMM(0) / planeBounds[1];
    spacing[1] = plane->GetExtentInMM(1) / planeBounds[3];
    spacing[2] = zSpacing;
    RequireValidSpacing(spacing);
    // SetDirectionVector later drops the length again; scaling by the spacing here lets the finite
    // check below cover the whole slice step.
    Vector3D direction = Normalized(plane->GetAxisVector(2)) * zSpacing;
    if (flipped)
        direction = -direction;
    RequireFinite(direction.GetDataPointer(), 3, "a slice direction");

    Initialize();
    m_Slices = slices;
    BoundsArrayType bounds = planeBounds;
    // Index axis 2 runs from 0 to the number of slices, so 20 slices give bounds of 0 to 20,
    // whatever third bounds the plane had.
    bounds[4] = 0;
    bounds[5] = static_cast<ScalarType>(slices);
    m_PlaneGeometries.assign(slices, nullptr);

    if (!flipped) {
        // Shared with the plane until the enforced spacing below gives the stack its own.
        SetIndexToWorldTransform(plane->GetIndexToWorldTransform());
    } else {
        // A flipped stack needs a transform of its own, since the plane must keep its third
        // column. A column of (0, 0, 3) becomes (0, 0, -3) in the stack, while the offset stays
        // that of the plane, so slice 0 remains in place and the rest run the other way.
        AffineTransform3D::Pointer transform = AffineTransform3D::New();
        SetIndexToWorldTransform(transform);
        Matrix3D matrix = plane->GetIndexToWorldTransform()->GetMatrix();
        for (unsigned int row = 0; row < 3; ++row)
            matrix[row][2] = -matrix[row][2];
        transform->SetMatrix(matrix);
        transform->SetOffset(plane->GetIndexToWorldTransform()->GetOffset());
    }

    SetDirectionVector(direction);
    SetBounds(bounds);
    // Stored before the spacing is set: the hook rebuilds whatever plane it finds in entry 0, and
    // with none there the stack would end up without a first plane.
    SetPlaneGeometry(plane, 0);
    // Evenly spaced before the spacing, so the hook rebuilds the first plane even on a stack that was
    // explicit before.
    SetEvenlySpaced(true);
    SetSpacing(spacing, true);
    SetFrameOfReferenceID(plane->GetFrameOfReferenceID());
    // Comes after the spacing so that it also reaches the rebuilt first plane, which was given the
    // flag the stack had at that moment.
    SetImageGeometry(plane->GetImageGeometry());
}

void SlicedGeometry3D::InitializePlanes(const BaseGeometry* geometry3D,
                                        PlaneGeometry::PlaneOrientation planeorientation, bool top,
                                        bool frontside, bool rotated) {
    if (!geometry3D)
        KOVA_THROW_EXCEPTION("A geometry is required to initialise a stack.");
    PlaneGeometry::Pointer plane = PlaneGeometry::New();
    plane->InitializeStandardPlane(geometry3D, top, planeorientation, frontside, rotated);
    // Set before AdjustNormal runs, because that method reads it to reach the index frame. The old
    // planes are not told, as InitializeEvenlySpaced empties their entries.
    m_ReferenceGeometry = geometry3D;

    // The volume axis the slices are counted along; an orientation that is neither Axial nor
    // Sagittal takes axis 1.
    const unsigned int normalAxis = planeorientation == PlaneGeometry::Axial      ? 2
                                    : planeorientation == PlaneGeometry::Sagittal ? 0
                                                                                  : 1;
    const ScalarType viewSpacing = geometry3D->GetSpacing()[normalAxis];
    const Vector3D normal = AdjustNormal(plane->GetNormal());
    // A volume 60 mm deep along the normal with a spacing of 3 there gives 20 slices.
    const unsigned int slices = sliceCount(directedExtent(*geometry3D, normal), viewSpacing);
    // With top and frontside both true, the two cancel out: an Axial or Sagittal stack is not
    // flipped and a Frontal one is.
    const bool flipped = top ^ frontside ^ (planeorientation == PlaneGeometry::Frontal);
    InitializeEvenlySpaced(plane, viewSpacing, slices, flipped);
}

void SlicedGeometry3D::ReinitializePlanes(const Point3D& center, const Point3D& referencePoint) {
    // Counted here because setting the spacing below replaces entry 0; this method goes on with
    // the original plane and puts it back at the end. Without a reference geometry or a first
    // plane nothing changes.
    const PlaneGeometry::Pointer first = FirstPlane();
    if (!m_ReferenceGeometry || !first)
        return;
    const Vector3D axis0 = first->GetAxisVector(0);
    const Vector3D axis1 = first->GetAxisVector(1);
    const Vector3D normal = Normalized(first->GetNormal());

    const Vector3D referenceSpacing = m_ReferenceGeometry->GetSpacing();
    Vector3D spacing;
    spacing[0] = CalculateSpacing(referenceSpacing, axis0);
    spacing[1] = CalculateSpacing(referenceSpacing, axis1);
    spacing[2] = CalculateSpacing(referenceSpacing, normal);
    // Must follow the reading of the axes and the normal, which the new spacing depends on.
    SetSpacing(spacing, false);

    const ScalarType extent = directedExtent(*m_ReferenceGeometry, normal);
    // From here until the list is assigned again, m_Slices and the list's length can differ, so no
    // plane may be asked for in between.
    m_Slices = sliceCount(extent, spacing[2]);

    // Centre the stack's span on `center`, running away from the side the centre lies on.
    const ScalarType distance = first->SignedDistance(center);
    if (distance > 0) {
        first->SetOrigin(first->GetOrigin() + normal * (distance - extent / 2));
        m_DirectionVector = normal;
    } else {
        first->SetOrigin(first->GetOrigin() + normal * (distance + extent / 2));
        m_DirectionVector = -normal;
    }
    // Then shift by the remainder so that one slice passes through the reference point.
    const ScalarType r = first->SignedDistance(referencePoint) / spacing[2];
    first->SetOrigin(first->GetOrigin() + normal * (spacing[2] * (r - std::trunc(r))));

    // The first plane keeps its own matrix: the one the spacing hook rebuilt is dropped.
    m_PlaneGeometries.assign(m_Slices, nullptr);
    if (m_Slices > 0)
        m_PlaneGeometries[0] = first;
    // The number of slices can change with the angle of the cut, so the controller's stepper is
    // given the new count.
    if (m_SliceNavigationController)
        m_SliceNavigationController->GetSlice()->SetSteps(m_Slices);
    Modified();
}

Vector3D SlicedGeometry3D::AdjustNormal(const Vector3D& normal) const {
    // This copy is the fallback: without a reference geometry the normal is only normalised.
    Vector3D adjusted = normal;
    if (m_ReferenceGeometry)
        m_ReferenceGeometry->WorldToIndex(normal, adjusted);
    return Normalized(adjusted);
}

// Spacing (1, 1, 4) along (0, 0, 1) gives 4, and along (0, 0.6, 0.8) gives 1 / sqrt(0.36 + 0.04),
// about 1.58. The direction's length cancels out, so it need not be normalised, but it must not be
// zero, as both roots would then be 0.
ScalarType SlicedGeometry3D::CalculateSpacing(const Vector3D& spacing, const Vector3D& direction) const {
    double sum = 0;
    for (unsigned int i = 0; i < 3; ++i) {
        const double component = double(direction[i]) / double(spacing[i]);
        sum += component * component;
    }
    return static_cast<ScalarType>(std::sqrt(Dot(direction, direction)) / std::sqrt(sum));
}

void SlicedGeometry3D::PreSetSpacing(const Vector3D& spacing) {
    // Checked before anything changes; the negated test also refuses a value that is not a number.
    for (unsigned int i = 0; i < 3; ++i)
        if (!(spacing[i] > 0))
            KOVA_THROW_EXCEPTION(GeometryMessages::NonPositiveSpacing);

    PlaneGeometry::Pointer first;
    PlaneGeometry* current = FirstPlane();
    if (m_EvenlySpaced && current) {
        // The first plane in the stack's index frame before the change...
        Point3D originIndex;
        Vector3D axis0;
        Vector3D axis1;
        // Has to happen before the new spacing is applied, since that changes the transform used
        // for the conversion. An axis 100 index units long goes from 100 mm to 200 mm when its
        // spacing goes from 1 to 2.
        WorldToIndex(current->GetOrigin(), originIndex);
        WorldToIndex(current->GetAxisVector(0), axis0);
        WorldToIndex(current->GetAxisVector(1), axis1);
        const BoundsArrayType bounds = current->GetBounds();

        _SetSpacing(spacing, false);

        // ...and back into the world under the new spacing.
        Point3D origin;
        IndexToWorld(originIndex, origin);
        IndexToWorld(axis0, axis0);
        IndexToWorld(axis1, axis1);
        first = PlaneGeometry::New();
        first->SetImageGeometry(GetImageGeometry());
        first->SetReferenceGeometry(m_ReferenceGeometry);
        first->InitializeStandardPlane(axis0, axis1, &spacing);
        first->SetOrigin(origin);
        // The bounds are in index units and stay the same, so the plane's size in millimetres
        // follows the spacing.
        first->SetBounds(bounds);
    } else {
        _SetSpacing(spacing, false);
        // Only an evenly spaced stack without a first plane gets here with the flag set, so first
        // stays null in this branch either way.
        if (m_EvenlySpaced)
            first = current;
    }
    m_PlaneGeometries.assign(m_Slices, nullptr);
    if (m_Slices > 0)
        m_PlaneGeometries[0] = first;
    Modified();
}

void SlicedGeometry3D::ForEachPlane(Operation* operation) {
    for (const PlaneGeometry::Pointer& plane : m_PlaneGeometries)
        if (plane)
            plane->ExecuteOperation(operation);
}

void SlicedGeometry3D::SelectSliceThrough(const Point3D& point) {
    if (!m_SliceNavigationController)
        return;
    m_SliceNavigationController->SelectSliceByPoint(point);
    m_SliceNavigationController->AdjustSliceStepperRange();
}

void SlicedGeometry3D::RotateEvenlySpaced(int operationType, const Vector3D& axis, ScalarType angle,
                                          const Point3D& center) {
    // Held because the re-slicing empties the list while this plane is still in use.
    // ExecuteOperation has already checked that the plane and the reference geometry exist.
    const PlaneGeometry::Pointer first = FirstPlane();
    const Point3D referenceCenter = m_ReferenceGeometry->GetCenter();
    // The turn is made about the reference volume's centre, not the operation's. The operation's
    // own centre only decides which point one of the slices must pass through.
    RotationOperation centred(operationType, referenceCenter, axis, angle);
    first->ExecuteOperation(&centred);
    ReinitializePlanes(referenceCenter, center);
    // The plane that was put back still has its old spacing, so it takes the one
    // ReinitializePlanes has just worked out for the new normal.
    first->SetSpacing(GetSpacing(), false);
    SelectSliceThrough(center);
    // The qualified call turns the stack's own transform without coming back into this class's
    // ExecuteOperation.
    BaseGeometry::ExecuteOperation(&centred);
}

void SlicedGeometry3D::OrientEvenlySpaced(const PlaneOperation& orient) {
    const PlaneGeometry::Pointer first = FirstPlane();
    const Point3D p = orient.GetPoint();
    const bool axesDefined = orient.AreAxisDefined();
    const Vector3D current = Normalized(first->GetNormal());
    // Two given axes define the normal by their cross product; otherwise the operation's normal is
    // used.
    const Vector3D wanted =
        Normalized(axesDefined ? Cross(orient.GetAxisVec0(), orient.GetAxisVec1()) : orient.GetNormal());
    // The stack turns by no angle: the first plane keeps its orientation and only the re-slicing
    // through p takes effect.
    RotationOperation turnNormal(OpRotate, p, Cross(current, wanted), 0.0f);
    first->ExecuteOperation(&turnNormal);
    // When axes are given, the re-slicing waits for the second step below, so it runs once in
    // either case.
    if (!axesDefined) {
        ReinitializePlanes(p, p);
        SelectSliceThrough(p);
    }
    BaseGeometry::ExecuteOperation(&turnNormal);
    if (axesDefined) {
        const Vector3D axis = Cross(Normalized(first->GetAxisVector(0)), Normalized(orient.GetAxisVec0()));
        RotationOperation turnAxes(OpRotate, p, axis, 0.0f);
        first->ExecuteOperation(&turnAxes);
        ReinitializePlanes(p, p);
        SelectSliceThrough(p);
        BaseGeometry::ExecuteOperation(&turnAxes);
    }
}

void SlicedGeometry3D::ApplyMatrixEvenlySpaced(ApplyTransformMatrixOperation& apply) {
    // Keeps the moved plane alive while the list is emptied, by ReinitializePlanes or further
    // down.
    const PlaneGeometry::Pointer first = FirstPlane();
    first->ExecuteOperation(&apply);
    if (m_ReferenceGeometry) {
        ReinitializePlanes(m_ReferenceGeometry->GetCenter(), apply.GetReferencePoint());
        BaseGeometry::ExecuteOperation(&apply);
        return;
    }
    // Without a volume to re-slice, the stack takes the matrix too and its slices follow its own
    // third column from the moved first plane.
    BaseGeometry::ExecuteOperation(&apply);
    // Planes made earlier still have their places from before the matrix, so they are dropped and
    // made again from the moved first plane.
    m_PlaneGeometries.assign(m_Slices, nullptr);
    if (m_Slices > 0)
        m_PlaneGeometries[0] = first;
    const Matrix3D& matrix = GetIndexToWorldTransform()->GetMatrix();
    Vector3D step;
    for (unsigned int row = 0; row < 3; ++row)
        step[row] = matrix[row][2];
    // A third column of (0, 0, -3) gives the direction (0, 0, -1). A zero column is kept as zero,
    // which makes GetPlaneGeometry fall back on the first plane's normal.
    m_DirectionVector = isZero(step) ? step : Normalized(step);
}

void SlicedGeometry3D::ExecuteOperation(Operation* operation) {
    if (!operation)
        return;
    PlaneGeometry* first = FirstPlane();
    switch (operation->GetOperationType()) {
    case OpApplyTransformMatrix: {
        auto* apply = dynamic_cast<ApplyTransformMatrixOperation*>(operation);
        // An operation of another class or without a matrix changes nothing, but the notice at the
        // end is still sent.
        if (!apply || !apply->GetMatrix())
            break;
        if (m_EvenlySpaced && first)
            ApplyMatrixEvenlySpaced(*apply);
        else
            BaseGeometry::ExecuteOperation(apply);
        break;
    }
    case OpOrient: {
        // The planes of an explicit stack are oriented one by one; the stack's own transform is
        // left alone.
        if (!m_EvenlySpaced) {
            ForEachPlane(operation);
            break;
        }
        auto* orient = dynamic_cast<PlaneOperation*>(operation);
        if (orient && m_ReferenceGeometry && first)
            OrientEvenlySpaced(*orient);
        break;
    }
    case OpRotate: {
        auto* rotation = dynamic_cast<RotationOperation*>(operation);
        if (m_EvenlySpaced && m_ReferenceGeometry && first) {
            if (rotation)
                RotateEvenlySpaced(rotation->GetOperationType(), rotation->GetVectorOfRotation(),
                                   rotation->GetAngleOfRotation(), rotation->GetCenterOfRotation());
            break;
        }
        // Reached by an explicit stack, or by an evenly spaced one that lacks a reference geometry
        // or a first plane. Stored planes turn individually, and the stack's own transform turns
        // with them only when it is evenly spaced.
        ForEachPlane(operation);
        if (m_EvenlySpaced && !m_PlaneGeometries.empty() && rotation)
            BaseGeometry::ExecuteOperation(operation);
        break;
    }
    default:
        break;
    }
    Modified();
}

void SlicedGeometry3D::PrintSelf(std::ostream& os, itk::Indent indent) const {
    Superclass::PrintSelf(os, indent);
    os << indent << " EvenlySpaced: " << m_EvenlySpaced << std::endl;
    // A printed direction of (0, 0, 0) means that it has not yet been taken from the first plane.
    if (m_EvenlySpaced)
        os << indent << " DirectionVector: " << m_DirectionVector << std::endl;
    os << indent << " Slices: " << m_Slices << std::endl;
    os << indent << " GetPlaneGeometry(0): ";
    if (PlaneGeometry* first = FirstPlane()) {
        os << std::endl;
        first->Print(os, indent.GetNextIndent());
    } else {
        os << "NULL" << std::endl;
    }
}

} // namespace kova
