// kova::BaseGeometry: setters with their deferred notices, conversions with the cached inverse, the
// half-voxel rule of image geometries, and the move/scale/rotate/apply-matrix operations.
#include "core-kova/kovaBaseGeometry.h"

#include "core-kova/kovaException.h"
#include "core-kova/kovaModifiedLock.h"
#include "core-kova/kovaOperation.h"
#include "core/system/qenLogging.h"

#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkTransform.h>

#include <cmath>

// Maps between index units and world millimetres for a box placed in space by an affine transform.
// The transform holder keeps the forward mapping, the bounding box the extent in index units, and
// WorldToIndex() an inverse that is rebuilt when the transform's time stamp has moved. Input is
// checked before any state changes, and subclasses join in through the Pre and Post hooks.
// Modified() only sets a pending flag while a ModifiedLock is active, so several changes in one
// setter count as one.
template class itk::VectorContainer<unsigned long, itk::Point<float, 3>>;
// Both instantiations stand outside kova because C++ requires an explicit instantiation to be in a
// namespace that encloses its template.
template class itk::BoundingBox<unsigned long, 3, float>;

namespace kova {

namespace {

// Two opposite corners are enough, since ComputeBoundingBox() takes the minimum and maximum on
// each axis. Bounds given in reverse, such as 5 and 2, therefore come out as 2 and 5.
BaseGeometry::BoundingBoxType::Pointer makeBoundingBox(const BaseGeometry::BoundsArrayType& bounds) {
    using BoundingBoxType = BaseGeometry::BoundingBoxType;
    BoundingBoxType::PointsContainer::Pointer points = BoundingBoxType::PointsContainer::New();
    BoundingBoxType::PointType lower;
    BoundingBoxType::PointType upper;
    for (unsigned int i = 0; i < 3; ++i) {
        lower[i] = bounds[2 * i];
        upper[i] = bounds[2 * i + 1];
    }
    points->InsertElement(0, lower);
    points->InsertElement(1, upper);
    BoundingBoxType::Pointer box = BoundingBoxType::New();
    box->SetPoints(points);
    box->ComputeBoundingBox();
    return box;
}

BaseGeometry::BoundsArrayType unitBounds() {
    const ScalarType bounds[6] = {0, 1, 0, 1, 0, 1};
    return BaseGeometry::BoundsArrayType(bounds);
}

template <class T>
void requireFiniteValues(const T* values, unsigned int count, const char* what) {
    // NaN and both infinities fail the test, and the first such value throws, so callers run this
    // before they change anything.
    for (unsigned int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            KOVA_THROW_EXCEPTION("Refusing " << what << " with a component that is not a finite number.");
}

} // namespace

void RequireFinite(const float* values, unsigned int count, const char* what) {
    requireFiniteValues(values, count, what);
}

void RequireFinite(const double* values, unsigned int count, const char* what) {
    requireFiniteValues(values, count, what);
}

// Finiteness is tested first, so NaN gets its own message and the loop only has to catch zero and
// negative values. A zero spacing would flatten an axis and leave no inverse for WorldToIndex().
void RequireValidSpacing(const Vector3D& spacing) {
    RequireFinite(spacing.GetDataPointer(), 3, "a spacing");
    for (unsigned int i = 0; i < 3; ++i)
        if (!(spacing[i] > 0))
            KOVA_THROW_EXCEPTION(GeometryMessages::NonPositiveSpacing);
}

// Checks the nine matrix entries and the offset for finiteness only. Whether the matrix can be
// inverted is found out when UpdateInverse() needs it.
void RequireFiniteTransform(const AffineTransform3D* transform) {
    if (!transform)
        KOVA_THROW_EXCEPTION("A transform is required.");
    const Matrix3D& matrix = transform->GetMatrix();
    for (unsigned int row = 0; row < 3; ++row)
        RequireFinite(matrix[row], 3, "a transform");
    RequireFinite(transform->GetOffset().GetDataPointer(), 3, "a transform");
}

void RequireFiniteMatrix(const vtkMatrix4x4* matrix) {
    if (!matrix)
        KOVA_THROW_EXCEPTION("A matrix is required.");
    // Twelve values are read: the 3x3 part and the translation column. The bottom row of an affine
    // matrix is fixed at 0 0 0 1 and carries nothing to check.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) {
            const double value = matrix->GetElement(row, column);
            RequireFinite(&value, 1, "a transform");
        }
}

BaseGeometry::BaseGeometry()
    : m_GeometryTransform(new GeometryTransformHolder)
    , m_BoundingBox(makeBoundingBox(unitBounds())) {}

// The copy shares the source's bounding box: a box is never changed once made (SetBounds replaces
// it), and copies are made often (every plane of a stack, every time step).
BaseGeometry::BaseGeometry(const BaseGeometry& other)
    : m_GeometryTransform(new GeometryTransformHolder(*other.m_GeometryTransform))
    , m_BoundingBox(other.m_BoundingBox)
    , m_FrameOfReferenceID(other.m_FrameOfReferenceID)
    , m_IndexToWorldTransformLastModified(other.m_IndexToWorldTransformLastModified)
    , m_ImageGeometry(other.m_ImageGeometry) {
    // Called on the source, whose full type is known, because a virtual call on the object under
    // construction would stop at BaseGeometry. The cached inverse is not copied, so the copy
    // builds its own on first use.
    other.PostInitializeGeometry(this);
}

BaseGeometry::~BaseGeometry() {
    // Each constructor allocates a holder of its own, so no two geometries share one and it can be
    // deleted here.
    delete m_GeometryTransform;
}

Point3D BaseGeometry::GetOrigin() const {
    return m_GeometryTransform->GetOrigin();
}

Vector3D BaseGeometry::GetSpacing() const {
    return m_GeometryTransform->GetSpacing();
}

BaseGeometry::BoundsArrayType BaseGeometry::GetBounds() const {
    return m_BoundingBox->GetBounds();
}

const BaseGeometry::BoundingBoxType* BaseGeometry::GetBoundingBox() const {
    return m_BoundingBox;
}

AffineTransform3D* BaseGeometry::GetIndexToWorldTransform() {
    return m_GeometryTransform->GetIndexToWorldTransform();
}

const AffineTransform3D* BaseGeometry::GetIndexToWorldTransform() const {
    return m_GeometryTransform->GetIndexToWorldTransform();
}

vtkMatrix4x4* BaseGeometry::GetVtkMatrix() {
    return m_GeometryTransform->GetVtkMatrix();
}

const vtkMatrix4x4* BaseGeometry::GetVtkMatrix() const {
    return m_GeometryTransform->GetVtkMatrix();
}

vtkLinearTransform* BaseGeometry::GetVtkTransform() const {
    return m_GeometryTransform->GetVtkTransform();
}

void BaseGeometry::SetFrameOfReferenceID(unsigned int id) {
    if (m_FrameOfReferenceID == id)
        return;
    m_FrameOfReferenceID = id;
    Modified();
}

void BaseGeometry::Initialize() {
    // Runs first, so PreSetBounds() still sees the old transform and flags, whereas
    // PostInitialize() at the end sees everything reset.
    SetBounds(unitBounds());
    m_GeometryTransform->Initialize();
    m_FrameOfReferenceID = 0;
    m_ImageGeometry = false;
    PostInitialize();
}

void BaseGeometry::SetOrigin(const Point3D& origin) {
    RequireFinite(origin.GetDataPointer(), 3, "an origin");
    ModifiedLock lock(this);
    // The comparison is exact; setting the present origin again does not mark the geometry
    // modified.
    if (origin != GetOrigin()) {
        m_GeometryTransform->SetOrigin(origin);
        Modified();
    }
}

void BaseGeometry::SetSpacing(const Vector3D& spacing, bool enforceSpacing) {
    RequireValidSpacing(spacing);
    // The hook runs after validation and before the change, so an override sees a usable new
    // spacing next to the old state. _SetSpacing() itself does neither the check nor the hook.
    PreSetSpacing(spacing);
    _SetSpacing(spacing, enforceSpacing);
}

void BaseGeometry::_SetSpacing(const Vector3D& spacing, bool enforceSpacing) {
    m_GeometryTransform->SetSpacing(spacing, enforceSpacing);
}

void BaseGeometry::SetBounds(const BoundsArrayType& bounds) {
    RequireFinite(bounds.GetDataPointer(), 6, "bounds");
    ModifiedLock lock(this);
    // The old box is still in place here, so an override can compare it with the new bounds or
    // refuse them by throwing.
    PreSetBounds(bounds);
    m_BoundingBox = makeBoundingBox(bounds);
    Modified();
}

void BaseGeometry::SetFloatBounds(const double bounds[6]) {
    BoundsArrayType converted;
    for (unsigned int i = 0; i < 6; ++i)
        converted[i] = static_cast<ScalarType>(bounds[i]);
    // Finiteness is checked after the conversion, so a double that becomes infinite as a
    // ScalarType is refused too.
    SetBounds(converted);
}

void BaseGeometry::SetIndexToWorldTransform(AffineTransform3D* transform) {
    RequireFiniteTransform(transform);
    ModifiedLock lock(this);
    PreSetIndexToWorldTransform(transform);
    m_GeometryTransform->SetIndexToWorldTransform(transform);
    Modified();
    // Still under the lock, so a Modified() from an override merges with the one above.
    PostSetIndexToWorldTransform(transform);
}

void BaseGeometry::SetIndexToWorldTransformByVtkMatrix(vtkMatrix4x4* vtkmatrix) {
    RequireFiniteMatrix(vtkmatrix);
    m_GeometryTransform->SetIndexToWorldTransformByVtkMatrix(vtkmatrix);
}

void BaseGeometry::SetVtkMatrixDeepCopy(vtkTransform* vtktransform) {
    if (!vtktransform)
        KOVA_THROW_EXCEPTION("A transform is required.");
    // vtkTransform evaluates its concatenated steps lazily; updating it makes the check below see
    // the final matrix.
    vtktransform->Update();
    RequireFiniteMatrix(vtktransform->GetMatrix());
    m_GeometryTransform->SetVtkMatrixDeepCopy(vtktransform);
}

void BaseGeometry::SetIdentity() {
    ModifiedLock lock(this);
    m_GeometryTransform->SetIdentity();
    Modified();
}

void BaseGeometry::SetExtentInMM(unsigned int direction, ScalarType extentInMM) {
    // Also rejects a direction above 2, before that index is used on the matrix.
    const ScalarType extent = GetExtent(direction);
    Matrix3D matrix = GetIndexToWorldTransform()->GetMatrix();
    // A column's length is the millimetres per index unit on that axis, so an extent of 10 with a
    // column length of 2 gives 20 mm.
    const ScalarType current = static_cast<ScalarType>(ColumnLength(matrix, direction)) * extent;
    const bool changes = std::abs(current - extentInMM) >= eps;
    const ScalarType factor = extentInMM / current;
    // A zero-size axis makes the factor infinite or NaN, so it cannot be stretched to a new size.
    // The sign and factor count only if the size changes; a request within eps of the current size
    // passes.
    if (!std::isfinite(extentInMM) || (changes && (!(extentInMM > 0) || !std::isfinite(factor))))
        KOVA_THROW_EXCEPTION("Refusing an extent of " << extentInMM << " mm on an axis of " << current
                                                      << " mm: the axis would not have a positive size.");
    ModifiedLock lock(this);
    if (changes) {
        // Scaling the whole column keeps the axis direction. Going from 20 mm to 30 mm gives a
        // factor of 1.5, so a column length of 2 becomes 3.
        for (unsigned int row = 0; row < 3; ++row)
            matrix[row][direction] *= factor;
        m_GeometryTransform->SetMatrix(matrix);
        Modified();
    }
    // The hook runs even when the size was already right and the matrix was left alone.
    PostSetExtentInMM(direction, extentInMM);
}

void BaseGeometry::SetImageGeometry(bool isAnImageGeometry) {
    if (m_ImageGeometry == isAnImageGeometry)
        return;
    m_ImageGeometry = isAnImageGeometry;
    Modified();
}

void BaseGeometry::ChangeImageGeometryConsideringOriginOffset(bool isAnImageGeometry) {
    if (isAnImageGeometry == m_ImageGeometry)
        return;
    const BoundsArrayType bounds = GetBounds();
    // Becoming an image geometry moves the origin by half a voxel, and IndexCorner() takes that
    // half off again. With bounds from 0, spacing 2 and offset 0, the origin goes to 1 and the
    // corner at index -0.5 stays at world 0. The opposite shift undoes this.
    const ScalarType shift = isAnImageGeometry ? 0.5f : -0.5f;
    Point3D originIndex;
    for (unsigned int i = 0; i < 3; ++i)
        originIndex[i] = bounds[2 * i] + shift;
    Point3D origin;
    IndexToWorld(originIndex, origin);
    SetOrigin(origin);
    SetImageGeometry(isAnImageGeometry);
}

void BaseGeometry::ExecuteOperation(Operation* operation) {
    if (!operation)
        return;
    vtkNew<vtkTransform> transform;
    transform->Identity();
    // All work is done on a scratch transform that starts from the current matrix, so every early
    // return below leaves the geometry untouched.
    transform->Concatenate(GetVtkMatrix());
    switch (operation->GetOperationType()) {
    case OpNothing:
        break;
    case OpMove: {
        auto* move = dynamic_cast<PointOperation*>(operation);
        if (!move)
            return;
        const Point3D shift = move->GetPoint();
        // PostMultiply applies the step after the index-to-world matrix, so the shift is along the
        // world axes in millimetres, whatever the geometry's rotation or spacing.
        transform->PostMultiply();
        transform->Translate(shift[0], shift[1], shift[2]);
        transform->PreMultiply();
        break;
    }
    case OpScale: {
        auto* scale = dynamic_cast<PointOperation*>(operation);
        if (!scale)
            return;
        const Point3D amounts = scale->GetPoint();
        const Matrix3D& matrix = GetIndexToWorldTransform()->GetMatrix();
        double factors[3];
        // The amounts are added to the column lengths: with a length of 2 and an amount of 1 the
        // factor is 1.5, giving 3. An amount of 0 keeps the axis.
        for (unsigned int i = 0; i < 3; ++i)
            factors[i] = 1.0 + amounts[i] / static_cast<ScalarType>(ColumnLength(matrix, i));
        const BoundsArrayType bounds = GetBounds();
        double center[3];
        for (unsigned int i = 0; i < 3; ++i)
            center[i] = (bounds[2 * i] + bounds[2 * i + 1]) / 2.0;
        // In index space, about the box's centre: the centre keeps its world position.
        transform->Translate(center[0], center[1], center[2]);
        transform->Scale(factors[0], factors[1], factors[2]);
        // In the default PreMultiply mode the last call acts on a point first: centre to zero,
        // scale, move back, then the old matrix.
        transform->Translate(-center[0], -center[1], -center[2]);
        break;
    }
    case OpRotate: {
        auto* rotation = dynamic_cast<RotationOperation*>(operation);
        if (!rotation)
            return;
        const Point3D center = rotation->GetCenterOfRotation();
        const Vector3D axis = rotation->GetVectorOfRotation();
        // In world space: the centre of rotation goes to the origin, the turn is made, and the
        // centre is moved back. RotateWXYZ() takes its angle in degrees.
        transform->PostMultiply();
        transform->Translate(-center[0], -center[1], -center[2]);
        transform->RotateWXYZ(rotation->GetAngleOfRotation(), axis[0], axis[1], axis[2]);
        transform->Translate(center[0], center[1], center[2]);
        transform->PreMultiply();
        break;
    }
    case OpApplyTransformMatrix: {
        auto* apply = dynamic_cast<ApplyTransformMatrixOperation*>(operation);
        if (!apply || !apply->GetMatrix())
            return;
        // The operation's matrix replaces the current one instead of being combined with it.
        transform->Identity();
        transform->Concatenate(apply->GetMatrix());
        break;
    }
    default:
        // An unknown operation type changes nothing and sends no notice, unlike OpNothing, which
        // breaks out and still reaches Modified() below.
        return;
    }
    transform->Update();
    // Catches non-finite results of the operation's values before they reach the geometry.
    RequireFiniteMatrix(transform->GetMatrix());
    ModifiedLock lock(this);
    m_GeometryTransform->SetVtkMatrixDeepCopy(transform);
    Modified();
}

// Written out rather than through ITK's TransformPoint, which is compiled out of line with the
// transform class and would cost a call per point.
void BaseGeometry::IndexToWorld(const Point3D& pointInUnits, Point3D& pointInMM) const {
    const AffineTransform3D* transform = GetIndexToWorldTransform();
    const Matrix3D& m = transform->GetMatrix();
    const AffineTransform3D::OffsetType& offset = transform->GetOffset();
    // Copied so that a caller may pass the same object as input and output; otherwise the second
    // row would read the first row's result.
    const Point3D p = pointInUnits;
    for (unsigned int row = 0; row < 3; ++row)
        pointInMM[row] = m[row][0] * p[0] + m[row][1] * p[1] + m[row][2] * p[2] + offset[row];
}

// Vectors are directions, so the offset is left out. With spacing 2 and offset 10, the point 3
// maps to 16 but the vector 3 to 6.
void BaseGeometry::IndexToWorld(const Vector3D& vectorInUnits, Vector3D& vectorInMM) const {
    const Matrix3D& m = GetIndexToWorldTransform()->GetMatrix();
    const Vector3D v = vectorInUnits;
    for (unsigned int row = 0; row < 3; ++row)
        vectorInMM[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
}

bool BaseGeometry::InverseIsCurrent() const {
    // The stamp alone is not enough: a copied geometry takes over the source's stamp but has no
    // inverse yet.
    return m_IndexToWorldTransformLastModified == GetIndexToWorldTransform()->GetMTime() &&
           m_CachedInverseTransform;
}

void BaseGeometry::UpdateInverse() const {
    const AffineTransform3D* transform = GetIndexToWorldTransform();
    const unsigned long modified = transform->GetMTime();
    if (!m_CachedInverseTransform)
        m_CachedInverseTransform = AffineTransform3D::New();
    if (!transform->GetInverse(m_CachedInverseTransform))
        KOVA_THROW_ITK_ERROR(this, "Internal ITK matrix inversion error, cannot proceed.");
    const Matrix3D& inverse = m_CachedInverseTransform->GetMatrix();
    // This is the forward offset, not the inverse's, because WorldToIndex() subtracts it before
    // multiplying. With spacing 2 and offset 10, world 16 gives (16 - 10) * 0.5 = 3.
    const AffineTransform3D::OffsetType& offset = transform->GetOffset();
    for (unsigned int row = 0; row < 3; ++row) {
        for (unsigned int column = 0; column < 3; ++column)
            m_InverseMatrix[row][column] = inverse[row][column];
        m_Offset[row] = offset[row];
    }
    // Stored only after a successful inversion, so a singular matrix does not mark the cache as
    // current.
    m_IndexToWorldTransformLastModified = modified;
}

void BaseGeometry::WorldToIndex(const Point3D& pointInMM, Point3D& pointInUnits) const {
    if (!InverseIsCurrent())
        UpdateInverse();
    // All three differences are taken before the output is written, so input and output may be the
    // same point.
    const ScalarType x = pointInMM[0] - m_Offset[0];
    const ScalarType y = pointInMM[1] - m_Offset[1];
    const ScalarType z = pointInMM[2] - m_Offset[2];
    for (unsigned int row = 0; row < 3; ++row)
        pointInUnits[row] =
            m_InverseMatrix[row][0] * x + m_InverseMatrix[row][1] * y + m_InverseMatrix[row][2] * z;
}

void BaseGeometry::WorldToIndex(const Vector3D& vectorInMM, Vector3D& vectorInUnits) const {
    if (!InverseIsCurrent())
        UpdateInverse();
    // No offset is subtracted for a vector; the copy again allows converting in place.
    const Vector3D in = vectorInMM;
    for (unsigned int row = 0; row < 3; ++row)
        vectorInUnits[row] = m_InverseMatrix[row][0] * in[0] + m_InverseMatrix[row][1] * in[1] +
                             m_InverseMatrix[row][2] * in[2];
}

// The point plays no part in the result; the call is logged and passed to the overload without it.
void BaseGeometry::BackTransform(const Point3D&, const Vector3D& in, Vector3D& out) const {
    QEN_LOG_INFO
        << "Warning! Call of the deprecated function BaseGeometry::BackTransform(point, vec, vec). Use "
           "BaseGeometry::BackTransform(vec, vec) instead!";
    BackTransform(in, out);
}

ScalarType BaseGeometry::GetExtent(unsigned int direction) const {
    // The direction is unsigned, so a negative argument wraps to a large number and is refused
    // here as well.
    if (direction > 2)
        KOVA_THROW_EXCEPTION("Direction is too big. This geometry is for 3D Data");
    const BoundsArrayType bounds = GetBounds();
    return bounds[2 * direction + 1] - bounds[2 * direction];
}

ScalarType BaseGeometry::GetExtentInMM(unsigned int direction) const {
    const ScalarType extent = GetExtent(direction);
    return static_cast<ScalarType>(ColumnLength(GetIndexToWorldTransform()->GetMatrix(), direction)) * extent;
}

Vector3D BaseGeometry::GetAxisVector(unsigned int direction) const {
    const ScalarType extent = GetExtent(direction);
    const Matrix3D& matrix = GetIndexToWorldTransform()->GetMatrix();
    Vector3D axis;
    // The vector spans the whole box along this axis in world space, so its length is
    // GetExtentInMM(direction).
    for (unsigned int row = 0; row < 3; ++row)
        axis[row] = matrix[row][direction] * extent;
    return axis;
}

Point3D BaseGeometry::GetCenter() const {
    const BoundsArrayType bounds = GetBounds();
    Point3D center;
    for (unsigned int i = 0; i < 3; ++i)
        center[i] = (bounds[2 * i] + bounds[2 * i + 1]) / 2.0f;
    Point3D world;
    IndexToWorld(center, world);
    return world;
}

Point3D BaseGeometry::IndexCorner(bool xFront, bool yFront, bool zFront) const {
    const BoundsArrayType bounds = GetBounds();
    Point3D corner;
    corner[0] = xFront ? bounds[0] : bounds[1];
    corner[1] = yFront ? bounds[2] : bounds[3];
    corner[2] = zFront ? bounds[4] : bounds[5];
    // Integer indices of an image geometry lie at voxel centres, so the box starts half a voxel
    // earlier: bounds of 0 to 10 give corners at -0.5 and 9.5.
    if (m_ImageGeometry)
        for (unsigned int i = 0; i < 3; ++i)
            corner[i] -= 0.5f;
    Point3D world;
    IndexToWorld(corner, world);
    return world;
}

Point3D BaseGeometry::GetCornerPoint(int id) const {
    if (id < 0 || id > 7)
        KOVA_THROW_ITK_ERROR(this, "A cube only has 8 corners. These are labeled 0-7.");
    // Bit 4 selects x, bit 2 y and bit 1 z; a set bit means the upper bound. Id 5 is therefore
    // upper x, lower y and upper z.
    return IndexCorner((id & 4) == 0, (id & 2) == 0, (id & 1) == 0);
}

Point3D BaseGeometry::GetCornerPoint(bool xFront, bool yFront, bool zFront) const {
    return IndexCorner(xFront, yFront, zFront);
}

double BaseGeometry::GetDiagonalLength() const {
    // The half-voxel shift is the same for both corners and cancels out of the distance.
    return GetCornerPoint(true, true, true).EuclideanDistanceTo(GetCornerPoint(false, false, false));
}

BaseGeometry::BoundingBoxType::Pointer
BaseGeometry::CalculateBoundingBoxRelativeToTransform(const AffineTransform3D* transform) const {
    AffineTransform3D::Pointer inverse;
    if (transform) {
        inverse = AffineTransform3D::New();
        if (!transform->GetInverse(inverse))
            KOVA_THROW_ITK_ERROR(this, "Internal ITK matrix inversion error, cannot proceed.");
    }
    BoundingBoxType::PointsContainer::Pointer points = BoundingBoxType::PointsContainer::New();
    // All eight corners are needed, since under a rotation any of them can be an extreme. Without
    // a transform the box is aligned with the world axes; with one, the corners are first taken
    // into that transform's own space.
    for (int id = 0; id < 8; ++id) {
        const Point3D corner = GetCornerPoint(id);
        points->InsertElement(id, inverse ? inverse->TransformPoint(corner) : corner);
    }
    BoundingBoxType::Pointer box = BoundingBoxType::New();
    box->SetPoints(points);
    box->ComputeBoundingBox();
    return box;
}

bool BaseGeometry::Is2DConvertable() {
    const Matrix3D& matrix = GetIndexToWorldTransform()->GetMatrix();
    // Exact comparisons: z must pass through unchanged and must not mix with x or y, while any
    // in-plane rotation, scaling or shift is allowed.
    return GetSpacing()[2] == 1 && GetOrigin()[2] == 0 && matrix[2][0] == 0 && matrix[2][1] == 0 &&
           matrix[0][2] == 0 && matrix[1][2] == 0 && matrix[2][2] == 1;
}

void BaseGeometry::Modified() const {
    // Under a lock the notice is only remembered, and repeated calls leave a single pending flag.
    if (m_ModifiedLockActive)
        m_ModifiedPending = true;
    else
        Superclass::Modified();
}

void BaseGeometry::PrintSelf(std::ostream& os, itk::Indent indent) const {
    os << indent << " IndexToWorldTransform: ";
    const AffineTransform3D* transform = GetIndexToWorldTransform();
    if (!transform) {
        os << "NULL" << std::endl;
    } else {
        os << std::endl;
        const itk::Indent inner = indent.GetNextIndent();
        const Matrix3D& matrix = transform->GetMatrix();
        for (unsigned int row = 0; row < 3; ++row)
            os << inner << matrix[row][0] << " " << matrix[row][1] << " " << matrix[row][2] << std::endl;
        os << inner << "Offset: " << transform->GetOffset() << std::endl;
        os << inner << "Center: " << transform->GetCenter() << std::endl;
        os << inner << "Translation: " << transform->GetTranslation() << std::endl;
        AffineTransform3D::Pointer inverse = AffineTransform3D::New();
        // Inverted separately from the cache, so printing a singular transform reports it where
        // UpdateInverse() would throw.
        if (transform->GetInverse(inverse)) {
            const Matrix3D& inverted = inverse->GetMatrix();
            os << inner << "Inverse: " << std::endl;
            for (unsigned int row = 0; row < 3; ++row)
                os << inner << inverted[row][0] << " " << inverted[row][1] << " " << inverted[row][2]
                   << std::endl;
        } else {
            os << inner << "Inverse: singular" << std::endl;
        }
        const double* scale = transform->GetScale();
        os << inner << "Scale: " << scale[0] << " " << scale[1] << " " << scale[2] << std::endl;
    }
    os << indent << " BoundingBox: ";
    const BoundsArrayType bounds = GetBounds();
    os << "(";
    for (unsigned int i = 0; i < 6; ++i)
        os << bounds[i] << (i < 5 ? " " : "");
    os << ")" << std::endl;
    os << indent << " Origin: " << GetOrigin() << std::endl;
    os << indent << " ImageGeometry: " << m_ImageGeometry << std::endl;
    os << indent << " Spacing: " << GetSpacing() << std::endl;
}

// The hooks are empty so that subclasses override only what they need. The Pre hooks run after
// validation and before the change, so an override that throws there stops it.
void BaseGeometry::PreSetBounds(const BoundsArrayType&) {}
void BaseGeometry::PostInitialize() {}
void BaseGeometry::PostInitializeGeometry(BaseGeometry*) const {}
void BaseGeometry::PostSetExtentInMM(unsigned int, ScalarType) {}
void BaseGeometry::PreSetIndexToWorldTransform(AffineTransform3D*) {}
void BaseGeometry::PostSetIndexToWorldTransform(AffineTransform3D*) {}
void BaseGeometry::PreSetSpacing(const Vector3D&) {}

} // namespace kova
