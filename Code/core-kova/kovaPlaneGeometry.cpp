// kova::PlaneGeometry: standard planes of a volume, planes from vectors, the mapping to the plane's 2D
// millimetres, projection, signed distance, intersection of two planes and the orient operation.
#include "core-kova/kovaPlaneGeometry.h"

#include "core-kova/kovaException.h"
#include "core-kova/kovaModifiedLock.h"
#include "core-kova/kovaOperation.h"
#include "core/system/qenLogging.h"

#include <vtkNew.h>
#include <vtkTransform.h>

#include <cmath>

namespace kova {

namespace {

// The directions are unit steps along index axes, before any transform is applied. normalAxis
// travels with them so that the caller can read the thickness from the matching column of the
// reference transform.
struct StandardFrame {
    Point3D origin;
    Vector3D right;
    Vector3D down;
    unsigned int normalAxis;
};

Vector3D vector3(float x, float y, float z) {
    Vector3D v;
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
}

Vector3D toVector(const qen::Float3& v) {
    return vector3(v.x, v.y, v.z);
}

// The index-space origin, right and down directions of a standard plane of width W and height H at
// z along the normal axis.
StandardFrame standardFrame(const PlaneGeometry* plane, ScalarType width, ScalarType height,
                            PlaneGeometry::PlaneOrientation orientation, ScalarType z, bool frontside,
                            bool rotated) {
    const ScalarType W = width;
    const ScalarType H = height;
    // Per orientation: the origin, right and down of the four frontside/rotated variants, in the order
    // (front, not rotated), (front, rotated), (back, not rotated), (back, rotated).
    const int variant = (frontside ? 0 : 2) + (rotated ? 1 : 0);
    // All four variants cover the same rectangle; the origin moves to the corner the directions
    // lead away from. Axial with W = 10, H = 20, z = 5, back and not rotated: the origin is (10,
    // 0, 5) and right is (-1, 0, 0), so ten units along right end at (0, 0, 5). Rotating negates
    // both directions and keeps right x down, while the back side negates right alone and so
    // reverses the normal.
    StandardFrame frame;
    auto set = [&](float ox, float oy, float oz, Vector3D right, Vector3D down) {
        frame.origin[0] = ox;
        frame.origin[1] = oy;
        frame.origin[2] = oz;
        frame.right = right;
        frame.down = down;
    };
    switch (orientation) {
    case PlaneGeometry::Axial:
        frame.normalAxis = 2;
        switch (variant) {
        case 0:
            set(0, 0, z, vector3(1, 0, 0), vector3(0, 1, 0));
            break;
        case 1:
            set(W, H, z, vector3(-1, 0, 0), vector3(0, -1, 0));
            break;
        case 2:
            set(W, 0, z, vector3(-1, 0, 0), vector3(0, 1, 0));
            break;
        default:
            set(0, H, z, vector3(1, 0, 0), vector3(0, -1, 0));
            break;
        }
        break;
    case PlaneGeometry::Sagittal:
        frame.normalAxis = 0;
        switch (variant) {
        case 0:
            set(z, 0, 0, vector3(0, 1, 0), vector3(0, 0, 1));
            break;
        case 1:
            set(z, W, H, vector3(0, -1, 0), vector3(0, 0, -1));
            break;
        case 2:
            set(z, W, 0, vector3(0, -1, 0), vector3(0, 0, 1));
            break;
        default:
            set(z, 0, H, vector3(0, 1, 0), vector3(0, 0, -1));
            break;
        }
        break;
    // Here right x down of the front variants is (1, 0, 0) x (0, 0, 1) = (0, -1, 0), so the front
    // normal points towards lower indices, whereas the axial and sagittal front normals point
    // towards higher ones.
    case PlaneGeometry::Frontal:
        frame.normalAxis = 1;
        switch (variant) {
        case 0:
            set(0, z, 0, vector3(1, 0, 0), vector3(0, 0, 1));
            break;
        case 1:
            set(W, z, H, vector3(-1, 0, 0), vector3(0, 0, -1));
            break;
        case 2:
            set(W, z, 0, vector3(-1, 0, 0), vector3(0, 0, 1));
            break;
        default:
            set(0, z, H, vector3(1, 0, 0), vector3(0, 0, -1));
            break;
        }
        break;
    default:
        KOVA_THROW_ITK_ERROR(plane, "unknown PlaneOrientation");
    }
    return frame;
}

// The reference axes that span a standard plane (width, height) and its normal axis.
struct OrientationAxes {
    unsigned int width;
    unsigned int height;
    unsigned int normal;
};

// A value outside the enumeration matches no case and reaches the throw, so the callers fail
// before they read any extent with a wrong axis.
OrientationAxes orientationAxes(const PlaneGeometry* plane, PlaneGeometry::PlaneOrientation orientation) {
    switch (orientation) {
    case PlaneGeometry::Axial:
        return {0, 1, 2};
    case PlaneGeometry::Sagittal:
        return {1, 2, 0};
    case PlaneGeometry::Frontal:
        return {0, 2, 1};
    }
    KOVA_THROW_ITK_ERROR(plane, "unknown PlaneOrientation");
}

// The unit normal of the plane spanned by right and down; refuses directions that span no plane.
Vector3D spannedNormal(const Vector3D& right, const Vector3D& down) {
    // The lengths of the inputs cancel out: right (2, 0, 0) and down (0, 3, 0) give the cross
    // product (0, 0, 6), length 6 and normal (0, 0, 1). Swapping the arguments reverses the
    // result.
    const Vector3D cross = Cross(right, down);
    const double length = std::sqrt(Dot(cross, cross));
    // Written as a negated comparison so that a NaN length is refused as well as zero; the second
    // test catches infinite lengths.
    if (!(length > 0) || !std::isfinite(length))
        KOVA_THROW_EXCEPTION("The right (" << right << ") and down (" << down
                                           << ") directions do not span a plane.");
    Vector3D normal;
    for (unsigned int i = 0; i < 3; ++i)
        normal[i] = static_cast<ScalarType>(cross[i] / length);
    return normal;
}

// Each vector becomes a column, not a row, because a column is where the matrix sends one step
// along that index axis. The result is a new transform object, so building it does not touch the
// plane's current one.
AffineTransform3D::Pointer transformWithColumns(const Vector3D& c0, const Vector3D& c1, const Vector3D& c2,
                                                const AffineTransform3D::OffsetType& offset) {
    Matrix3D matrix;
    for (unsigned int row = 0; row < 3; ++row) {
        matrix[row][0] = c0[row];
        matrix[row][1] = c1[row];
        matrix[row][2] = c2[row];
    }
    AffineTransform3D::Pointer transform = AffineTransform3D::New();
    transform->SetMatrix(matrix);
    transform->SetOffset(offset);
    return transform;
}

// The plane is one unit deep along its normal; the depth in millimetres comes from the length of
// the third matrix column. Starting at 0 keeps index z = 0, the plane itself, within the bounds
// that InsidePlaneRectangle tests.
BaseGeometry::BoundsArrayType planeBounds(ScalarType width, ScalarType height) {
    const ScalarType bounds[6] = {0, width, 0, height, 0, 1};
    return BaseGeometry::BoundsArrayType(bounds);
}

// Plane units to the plane's 2D millimetres and back (points and vectors alike); the way back takes
// the reciprocal in double precision.
template <class T>
T unitsToMM(const T& units, ScalarType scaleX, ScalarType scaleY) {
    T mm;
    mm[0] = units[0] * scaleX;
    mm[1] = units[1] * scaleY;
    return mm;
}

template <class T>
T mmToUnits(const T& mm, ScalarType scaleX, ScalarType scaleY) {
    T units;
    // With a scale of 0.5 mm per unit, 2 mm becomes 2 * (1 / 0.5) = 4 units. The scales must not
    // be zero; the zero columns that would cause this are refused by spannedNormal.
    units[0] = static_cast<ScalarType>(mm[0] * (1.0 / scaleX));
    units[1] = static_cast<ScalarType>(mm[1] * (1.0 / scaleY));
    return units;
}

Vector3D column(const Matrix3D& matrix, unsigned int index) {
    return vector3(matrix[0][index], matrix[1][index], matrix[2][index]);
}

} // namespace

PlaneGeometry::PlaneGeometry() {
    Initialize();
}

// The copy shares the reference geometry through a further counted reference instead of cloning
// it.
PlaneGeometry::PlaneGeometry(const PlaneGeometry& other)
    : BaseGeometry(other)
    , m_ReferenceGeometry(other.m_ReferenceGeometry) {}

PlaneGeometry::~PlaneGeometry() = default;

itk::LightObject::Pointer PlaneGeometry::InternalClone() const {
    Pointer clone = new Self(*this);
    // An ITK object starts with a reference count of one, and the smart pointer adds a second.
    // Dropping the first leaves the pointer as sole owner; without this the clone would never be
    // freed.
    clone->UnRegister();
    return clone.GetPointer();
}

// Callers that need a unit vector must divide by the length themselves, as SignedDistance does, or
// normalise the result, as IntersectionLine does.
Vector3D PlaneGeometry::GetNormal() const {
    return column(GetIndexToWorldTransform()->GetMatrix(), 2);
}

vnl_vector_fixed<ScalarType, 3> PlaneGeometry::GetNormalVnl() const {
    return GetNormal().GetVnlVector();
}

void PlaneGeometry::SetMatrixByVectors(const Vector3D& rightVector, const Vector3D& downVector,
                                       ScalarType thickness) {
    // Taken before the transform is replaced, so directions that span no plane throw while the old
    // matrix is still in place. Right (0.5, 0, 0), down (0, 0.5, 0) and thickness 3 give the third
    // column (0, 0, 3).
    const Vector3D normal = spannedNormal(rightVector, downVector);
    SetIndexToWorldTransform(transformWithColumns(rightVector, downVector, normal * thickness,
                                                  GetIndexToWorldTransform()->GetOffset()));
}

void PlaneGeometry::SetReferenceGeometry(const BaseGeometry* geometry) {
    m_ReferenceGeometry = geometry;
}

// Worked out from the matrix on each call, so there is no stored factor to update when the
// transform changes. A first column of (0, 3, 4) gives 5 mm per unit.
ScalarType PlaneGeometry::GetScaleFactorMMPerUnitX() const {
    return static_cast<ScalarType>(ColumnLength(GetIndexToWorldTransform()->GetMatrix(), 0));
}

ScalarType PlaneGeometry::GetScaleFactorMMPerUnitY() const {
    return static_cast<ScalarType>(ColumnLength(GetIndexToWorldTransform()->GetMatrix(), 1));
}

// Despite the name, the result is not a world position: the plane's origin and directions play no
// part. At 0.5 mm per unit in both directions, (10, 4) becomes (5, 2).
void PlaneGeometry::IndexToWorld(const Point2D& pointInUnits, Point2D& pointInMM) const {
    pointInMM = unitsToMM(pointInUnits, GetScaleFactorMMPerUnitX(), GetScaleFactorMMPerUnitY());
}

void PlaneGeometry::WorldToIndex(const Point2D& pointInMM, Point2D& pointInUnits) const {
    pointInUnits = mmToUnits(pointInMM, GetScaleFactorMMPerUnitX(), GetScaleFactorMMPerUnitY());
}

void PlaneGeometry::IndexToWorld(const Point2D&, const Vector2D& vectorInUnits, Vector2D& vectorInMM) const {
    QEN_LOG_WARNING
        << "Warning! Call of the deprecated function PlaneGeometry::IndexToWorld(point, vec, vec). Use "
           "PlaneGeometry::IndexToWorld(vec, vec) instead!";
    // The point can be dropped because the scaling is the same everywhere on the plane.
    IndexToWorld(vectorInUnits, vectorInMM);
}

void PlaneGeometry::IndexToWorld(const Vector2D& vectorInUnits, Vector2D& vectorInMM) const {
    vectorInMM = unitsToMM(vectorInUnits, GetScaleFactorMMPerUnitX(), GetScaleFactorMMPerUnitY());
}

void PlaneGeometry::WorldToIndex(const Point2D&, const Vector2D& vectorInMM, Vector2D& vectorInUnits) const {
    QEN_LOG_WARNING
        << "Warning! Call of the deprecated function PlaneGeometry::WorldToIndex(point, vec, vec). Use "
           "PlaneGeometry::WorldToIndex(vec, vec) instead!";
    WorldToIndex(vectorInMM, vectorInUnits);
}

void PlaneGeometry::WorldToIndex(const Vector2D& vectorInMM, Vector2D& vectorInUnits) const {
    vectorInUnits = mmToUnits(vectorInMM, GetScaleFactorMMPerUnitX(), GetScaleFactorMMPerUnitY());
}

void PlaneGeometry::InitializeStandardPlane(const BaseGeometry* geometry3D, PlaneOrientation planeorientation,
                                            ScalarType zPosition, bool frontside, bool rotated) {
    if (!geometry3D)
        KOVA_THROW_EXCEPTION("A reference geometry is required.");
    const OrientationAxes axes = orientationAxes(this, planeorientation);
    const BoundsArrayType bounds = geometry3D->GetBounds();
    Point3D originIndex;
    // Image geometries have voxel centres at whole indices, so their outer corner lies half a
    // voxel lower: a lower bound of 0 becomes -0.5.
    for (unsigned int i = 0; i < 3; ++i)
        originIndex[i] = bounds[2 * i] - (geometry3D->GetImageGeometry() ? 0.5f : 0.0f);
    const ScalarType width = geometry3D->GetExtent(axes.width);
    const ScalarType height = geometry3D->GetExtent(axes.height);

    const AffineTransform3D* transform = geometry3D->GetIndexToWorldTransform();
    InitializeStandardPlane(width, height, transform, planeorientation, zPosition, frontside, rotated);
    // Stored after the call above, so that a refused size, transform or position leaves the
    // previous reference in place.
    m_ReferenceGeometry = geometry3D;
    SetBounds(planeBounds(width, height));
    // GetOrigin already contains the transform's offset, so the corner is added through the matrix
    // alone; transforming it as a point would count the offset twice. The shift also covers the
    // normal axis: with a spacing of 2 and a corner at -0.5, the plane moves by -1 mm along each
    // axis.
    SetOrigin(GetOrigin() + transform->GetMatrix() * (originIndex - Point3D(0.0f)));
}

void PlaneGeometry::InitializeStandardPlane(const BaseGeometry* geometry3D, bool top,
                                            PlaneOrientation planeorientation, bool frontside, bool rotated) {
    if (!geometry3D)
        KOVA_THROW_EXCEPTION("A reference geometry is required.");
    const unsigned int normalAxis = orientationAxes(this, planeorientation).normal;
    // Positions count from the lower bound, so 0.5 is the middle of the first slice. With 20
    // slices the last one is at 19.5; for an image starting at 0, the half voxel taken off by the
    // overload below gives index 19, that slice's centre.
    const ScalarType zPosition = top ? 0.5f : geometry3D->GetExtent(normalAxis) - 0.5f;
    InitializeStandardPlane(geometry3D, planeorientation, zPosition, frontside, rotated);
}

void PlaneGeometry::InitializeStandardPlane(ScalarType width, ScalarType height,
                                            const AffineTransform3D* transform,
                                            PlaneOrientation planeorientation, ScalarType zPosition,
                                            bool frontside, bool rotated) {
    // Everything is worked out and checked before the plane changes, so a refused call leaves it as
    // it was.
    const ScalarType size[3] = {width, height, zPosition};
    RequireFinite(size, 3, "a plane size or position");
    if (transform)
        RequireFiniteTransform(transform);
    const StandardFrame frame =
        standardFrame(this, width, height, planeorientation, zPosition, frontside, rotated);
    Point3D origin = frame.origin;
    Vector3D right = frame.right;
    Vector3D down = frame.down;
    // Without a transform the index frame is used as it stands, with one millimetre per unit and a
    // thickness of 1.
    ScalarType thickness = 1;
    if (transform) {
        // The origin is transformed as a point and picks up the offset; the directions are
        // transformed as vectors and pick up the spacing and rotation alone.
        origin = transform->TransformPoint(frame.origin);
        right = transform->TransformVector(frame.right);
        down = transform->TransformVector(frame.down);
        // The thickness is the reference's step along the axis this orientation looks down: with
        // spacing (1, 1, 3) an axial plane gets 3 and a sagittal one gets 1.
        thickness = static_cast<ScalarType>(ColumnLength(transform->GetMatrix(), frame.normalAxis));
    }
    // The result is dropped on purpose: the call is here to throw before Initialize changes the
    // plane.
    spannedNormal(right, down);

    // Initialize has to come before the three setters, since their values are the ones that must
    // remain.
    Initialize();
    SetBounds(planeBounds(width, height));
    SetMatrixByVectors(right, down, thickness);
    SetOrigin(origin);
}

void PlaneGeometry::InitializeStandardPlane(ScalarType width, ScalarType height, const Vector3D& spacing,
                                            PlaneOrientation planeorientation, ScalarType zPosition,
                                            bool frontside, bool rotated) {
    RequireValidSpacing(spacing);
    // The spacing goes on the diagonal of a transform without offset or rotation, and the
    // transform overload does the rest. With spacing (0.5, 0.5, 2), a sagittal plane at zPosition
    // 4 starts at x = 2 and has right (0, 0.5, 0), down (0, 0, 2) and thickness 0.5.
    AffineTransform3D::Pointer transform = AffineTransform3D::New();
    Matrix3D matrix;
    matrix.Fill(0);
    for (unsigned int i = 0; i < 3; ++i)
        matrix[i][i] = spacing[i];
    transform->SetMatrix(matrix);
    InitializeStandardPlane(width, height, transform, planeorientation, zPosition, frontside, rotated);
}

void PlaneGeometry::InitializeStandardPlane(ScalarType width, ScalarType height, const Vector3D& rightVector,
                                            const Vector3D& downVector, const Vector3D* spacing) {
    const ScalarType size[2] = {width, height};
    RequireFinite(size, 2, "a plane size");
    if (spacing)
        RequireValidSpacing(*spacing);
    // Checks the vectors as given, before they are normalised, so a zero or parallel pair is
    // refused with its original values in the message.
    spannedNormal(rightVector, downVector);
    Vector3D right = Normalized(rightVector);
    Vector3D down = Normalized(downVector);
    Vector3D normal = spannedNormal(right, down);
    // Without a spacing the columns stay at unit length. With spacing (0.5, 0.5, 3), right (0, 4,
    // 0) and down (0, 0, 2) become the columns (0, 0.5, 0), (0, 0, 0.5) and (3, 0, 0).
    if (spacing) {
        right *= (*spacing)[0];
        down *= (*spacing)[1];
        normal = spannedNormal(right, down) * (*spacing)[2];
    }
    // The current offset is carried into the new transform, and Initialize is not called here, so
    // the plane turns and rescales without moving its origin.
    AffineTransform3D::Pointer transform =
        transformWithColumns(right, down, normal, GetIndexToWorldTransform()->GetOffset());
    SetBounds(planeBounds(width, height));
    SetIndexToWorldTransform(transform);
}

void PlaneGeometry::InitializeStandardPlane(ScalarType width, ScalarType height,
                                            const qen::Float3& rightVector, const qen::Float3& downVector,
                                            const Vector3D* spacing) {
    InitializeStandardPlane(width, height, toVector(rightVector), toVector(downVector), spacing);
}

void PlaneGeometry::InitializeStandardPlane(const Vector3D& rightVector, const Vector3D& downVector,
                                            const Vector3D* spacing) {
    // The lengths become unit counts, not millimetres. A right vector of length 4 gives a width of
    // 4 units, which is 4 mm without a spacing but 2 mm with a spacing of 0.5.
    InitializeStandardPlane(static_cast<ScalarType>(rightVector.GetNorm()),
                            static_cast<ScalarType>(downVector.GetNorm()), rightVector, downVector, spacing);
}

void PlaneGeometry::InitializeStandardPlane(const qen::Float3& rightVector, const qen::Float3& downVector,
                                            const Vector3D* spacing) {
    InitializeStandardPlane(toVector(rightVector), toVector(downVector), spacing);
}

void PlaneGeometry::InitializePlane(const Point3D& origin, const Vector3D& normal) {
    RequireFinite(origin.GetDataPointer(), 3, "a plane origin");
    // Right has to be perpendicular to the normal. (0, 1, 0) is, as long as the normal has next to
    // no y component; otherwise (1, -nx / ny, 0) is used, whose dot product with the normal is nx
    // - nx = 0. The branch also avoids dividing by a tiny ny.
    Vector3D right = vector3(0, 1, 0);
    if (!(std::abs(normal[1]) < eps))
        right = Normalized(vector3(1, -normal[0] / normal[1], 0));
    // The order normal x right makes right x down point along the given normal again. For (0, 0,
    // 1), right is (0, 1, 0) and down is (-1, 0, 0), and their cross product is (0, 0, 1).
    const Vector3D down = Normalized(Cross(normal, right));
    InitializeStandardPlane(right, down, nullptr);
    // Must follow the call above, which keeps the plane's previous origin.
    SetOrigin(origin);
}

ScalarType PlaneGeometry::SignedDistance(const Point3D& pointInMM) const {
    const Vector3D normal = GetNormal();
    const double thickness = std::sqrt(Dot(normal, normal));
    if (thickness == 0)
        return 0;
    // The normal carries the thickness, so the dot product is too large by that factor. With
    // normal (0, 0, 3), a point 6 mm above the plane gives 18 / 3 = 6.
    return static_cast<ScalarType>(Dot(pointInMM - GetOrigin(), normal) / thickness);
}

bool PlaneGeometry::IsAbove(const Point3D& pointInMM, bool considerBoundingBox) const {
    // This form compares the index along the normal, counted in thicknesses, with the lower z
    // bound. In both forms the comparison is strict, so a point exactly on the limit is not above.
    if (considerBoundingBox) {
        Point3D index;
        BaseGeometry::WorldToIndex(pointInMM, index);
        return index[2] > GetBounds()[4];
    }
    return SignedDistance(pointInMM) > 0;
}

// The z of the index is ignored and 0 is tested in its place, so a point far off the plane still
// counts as inside when its x and y fit. Points on the edges are inside.
bool PlaneGeometry::InsidePlaneRectangle(const Point3D& index) const {
    const BoundsArrayType bounds = GetBounds();
    return bounds[0] <= index[0] && index[0] <= bounds[1] && bounds[2] <= index[1] && index[1] <= bounds[3] &&
           bounds[4] <= 0 && 0 <= bounds[5];
}

bool PlaneGeometry::Map(const Point3D& pointInMM, Point2D& pointOnPlaneInMM) const {
    Point3D index;
    // The qualified name selects the base's 3D mapping directly, without virtual dispatch. The
    // index z it yields is left out of the 2D result; at 0.5 mm per unit and a width of 10, index
    // x = 12 gives 6 mm and the answer false.
    BaseGeometry::WorldToIndex(pointInMM, index);
    pointOnPlaneInMM[0] = index[0] * GetScaleFactorMMPerUnitX();
    pointOnPlaneInMM[1] = index[1] * GetScaleFactorMMPerUnitY();
    return InsidePlaneRectangle(index);
}

void PlaneGeometry::Map(const Point2D& pointOnPlaneInMM, Point3D& pointInMM) const {
    Point3D index;
    index[0] = pointOnPlaneInMM[0] / GetScaleFactorMMPerUnitX();
    index[1] = pointOnPlaneInMM[1] / GetScaleFactorMMPerUnitY();
    // Zero puts the point on the plane itself, so mapping a world point to 2D and back loses its
    // height above the plane.
    index[2] = 0;
    BaseGeometry::IndexToWorld(index, pointInMM);
}

void PlaneGeometry::SetSizeInUnits(ScalarType width, ScalarType height) {
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        KOVA_THROW_EXCEPTION("Refusing a plane size of " << width << " by " << height
                                                         << " units: both must be positive.");
    const ScalarType sizes[2] = {width, height};
    for (unsigned int axis = 0; axis < 2; ++axis) {
        const ScalarType units = GetExtent(axis);
        // An axis without extent has no millimetre size to preserve, so its column is left alone;
        // this also avoids a zero size in the scaling.
        if (!(units > 0))
            continue;
        const ScalarType mm = GetExtentInMM(axis);
        const ScalarType size = sizes[axis];
        // Both branches equal mm * units / size and differ in the order of the float operations.
        // An axis of 100 units and 50 mm resized to 200 units is first set to 25 mm, 0.25 mm per
        // unit, and 200 such units make 50 mm again.
        SetExtentInMM(axis, units >= size ? (mm * units) / size : (mm / size) * units);
    }
    // The bounds change after the loop because the loop still needs the old unit counts.
    SetBounds(planeBounds(width, height));
}

bool PlaneGeometry::Project(const Point3D& pointInMM, Point3D& projectedPointInMM) const {
    Point3D index;
    BaseGeometry::WorldToIndex(pointInMM, index);
    // Clearing z removes the part along the third column, which is kept perpendicular to the first
    // two, so the point drops straight onto the plane.
    index[2] = 0;
    BaseGeometry::IndexToWorld(index, projectedPointInMM);
    return InsidePlaneRectangle(index);
}

bool PlaneGeometry::Map(const Point3D& at, const Vector3D& vectorInMM, Vector2D& vectorOnPlaneInMM) const {
    Point2D start;
    Point2D end;
    const bool startInside = Map(at, start);
    const bool endInside = Map(at + vectorInMM, end);
    // Subtracting the two mapped ends cancels the origin and leaves the vector's in-plane part. It
    // is filled in even when an end lies outside and the answer is false.
    vectorOnPlaneInMM = end - start;
    return startInside && endInside;
}

void PlaneGeometry::Map(const Point2D&, const Vector2D&, Vector3D&) const {}

bool PlaneGeometry::Project(const Point3D& at, const Vector3D& vectorInMM,
                            Vector3D& projectedVectorInMM) const {
    QEN_LOG_WARNING << "Deprecated function! Call Project(vec3D,vec3D) instead.";
    Vector3D index;
    BackTransform(at, vectorInMM, index);
    index[2] = 0;
    BaseGeometry::IndexToWorld(index, projectedVectorInMM);
    Point3D atIndex;
    BaseGeometry::WorldToIndex(at, atIndex);
    // Unlike the point form, z counts here: with bounds 0 to 1 and a thickness of 3 mm, a point 4
    // mm above has index z of about 1.33 and gives false. The projected vector has already been
    // written by then.
    const BoundsArrayType bounds = GetBounds();
    for (unsigned int i = 0; i < 3; ++i)
        if (!(bounds[2 * i] <= atIndex[i] && atIndex[i] <= bounds[2 * i + 1]))
            return false;
    return true;
}

bool PlaneGeometry::Project(const Vector3D& vectorInMM, Vector3D& projectedVectorInMM) const {
    Vector3D index;
    BaseGeometry::WorldToIndex(vectorInMM, index);
    index[2] = 0;
    BaseGeometry::IndexToWorld(index, projectedVectorInMM);
    // A free vector has no position that could lie outside the plane.
    return true;
}

bool PlaneGeometry::operator==(const PlaneGeometry*) const {
    return false;
}

bool PlaneGeometry::operator!=(const PlaneGeometry*) const {
    return false;
}

bool PlaneGeometry::IntersectionLine(const PlaneGeometry* plane, Line<ScalarType, 3>& crossline) const {
    if (!plane)
        return false;
    const Vector3D m = Normalized(GetNormal());
    const Vector3D n = Normalized(plane->GetNormal());
    const Vector3D direction = Cross(m, n);
    // For unit normals this is the squared sine of the angle between the planes, the same quantity
    // as 1 - c * c below, which would approach zero as a divisor. Coinciding planes end here too.
    if (Dot(direction, direction) < eps)
        return false;
    crossline.SetDirection(direction);
    const ScalarType dm = static_cast<ScalarType>(Dot(GetOrigin() - Point3D(0.0f), m));
    const ScalarType dn = static_cast<ScalarType>(Dot(plane->GetOrigin() - Point3D(0.0f), n));
    const ScalarType c = static_cast<ScalarType>(Dot(m, n));
    const ScalarType denominator = 1 - c * c;
    Point3D point;
    point.Fill(0);
    // The point is built from m and n alone, so it has no part along the line and is the one
    // closest to the world origin. The weights make its dot products with m and n equal dm and dn:
    // planes x = 2 and y = 3 give c = 0 and the point (2, 3, 0).
    point += m * ((dm - dn * c) / denominator) + n * ((dn - dm * c) / denominator);
    crossline.SetPoint(point);
    return true;
}

void PlaneGeometry::ExecuteOperation(Operation* operation) {
    if (!operation || operation->GetOperationType() != OpOrient) {
        BaseGeometry::ExecuteOperation(operation);
        return;
    }
    auto* orient = dynamic_cast<PlaneOperation*>(operation);
    // An operation that has the orient type but is not a PlaneOperation is dropped without
    // reaching the base class.
    if (!orient)
        return;
    const Point3D p = orient->GetPoint();
    const Vector3D n = orient->GetNormal();
    const Vector3D axis = Cross(n, vector3(0, 0, 1));
    // atan2 of the cross product's length and the dot product gives the angle without needing a
    // unit normal, and the factor turns radians into the degrees RotateWXYZ expects. For n = (0,
    // 1, 0) the axis is (1, 0, 0) and the angle 90.
    const double angle = std::atan2(std::sqrt(Dot(axis, axis)), Dot(n, vector3(0, 0, 1))) * 57.29577951308232;
    // The rotation carries n onto +z, so the plane ends with n mirrored about the z axis; the current
    // matrix is not kept.
    vtkNew<vtkTransform> transform;
    transform->PostMultiply();
    transform->Identity();
    transform->Translate(p[0], p[1], p[2]);
    transform->RotateWXYZ(angle, axis[0], axis[1], axis[2]);
    transform->Translate(-p[0], -p[1], -p[2]);
    SetVtkMatrixDeepCopy(transform);
    Modified();
}

void PlaneGeometry::PreSetIndexToWorldTransform(AffineTransform3D* transform) {
    const Matrix3D& matrix = transform->GetMatrix();
    // Throws before the transform is modified when the first two columns span no plane.
    const Vector3D normal = spannedNormal(column(matrix, 0), column(matrix, 1));
    double thickness = ColumnLength(matrix, 2);
    // A zero third column would make the matrix singular, so it is given unit length.
    if (thickness == 0)
        thickness = 1;
    // The first two columns pass through unchanged, and the third keeps its length but not its
    // direction: with right along x and down along y, (0, 3, 4) becomes (0, 0, 5) and (0, 0, -3)
    // becomes (0, 0, 3). The passed transform itself is changed.
    Matrix3D normalised = matrix;
    for (unsigned int row = 0; row < 3; ++row)
        normalised[row][2] = static_cast<ScalarType>(normal[row] * thickness);
    transform->SetMatrix(normalised);
}

void PlaneGeometry::PrintSelf(std::ostream& os, itk::Indent indent) const {
    Superclass::PrintSelf(os, indent);
    os << indent << " ScaleFactorMMPerUnitX: " << GetScaleFactorMMPerUnitX() << std::endl;
    os << indent << " ScaleFactorMMPerUnitY: " << GetScaleFactorMMPerUnitY() << std::endl;
    const Vector3D normal = GetNormal();
    os << indent << " Normal: [" << normal[0] << ", " << normal[1] << ", " << normal[2] << "]" << std::endl;
}

} // namespace kova
