// kova::GeometryTransformHolder and the two transfers: the ITK and VTK forms stay in step, a VTK matrix
// is marked modified only on a real change, copies are independent, and the spacing change leaves a
// shared transform object alone.
#include "core-kova/kovaGeometryTransformHolder.h"
#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>
#include <vtkLinearTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkTransform.h>

namespace {

using kova::AffineTransform3D;
using kova::GeometryTransformHolder;
using kova::Matrix3D;
using kova::test::Near3;
using kova::test::P;
using kova::test::V;

// The entries are chosen so that a transposed or shifted copy shows up: no non-zero value appears
// twice, and the matrix is not symmetric. The columns have lengths 3, 2 and 4, which the spacing
// test below relies on. The point (1, 1, 1) maps to (-2 + 7, 3 + 8, 4 + 9) = (5, 11, 13).
AffineTransform3D::Pointer sampleTransform() {
    AffineTransform3D::Pointer transform = AffineTransform3D::New();
    Matrix3D matrix;
    const float values[3][3] = {{0, -2, 0}, {3, 0, 0}, {0, 0, 4}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            matrix[r][c] = values[r][c];
    transform->SetMatrix(matrix);
    AffineTransform3D::OffsetType offset;
    offset[0] = 7;
    offset[1] = 8;
    offset[2] = 9;
    transform->SetOffset(offset);
    return transform;
}

TEST(GeometryTransformHolder, TransfersWriteTheSameMappingBothWays) {
    AffineTransform3D::Pointer transform = sampleTransform();
    vtkNew<vtkMatrix4x4> matrix;
    kova::TransferItkTransformToVtkMatrix(transform, matrix);
    // The offset lands in the fourth column and the last row stays 0 0 0 1. Small whole numbers
    // are exact in both float and double, so the comparisons need no tolerance.
    const double expected[4][4] = {{0, -2, 0, 7}, {3, 0, 0, 8}, {0, 0, 4, 9}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(matrix->GetElement(r, c), expected[r][c]);

    AffineTransform3D::Pointer back = AffineTransform3D::New();
    kova::TransferVtkMatrixToItkTransform(matrix, back);
    EXPECT_EQ(back->GetMatrix(), transform->GetMatrix());
    EXPECT_EQ(back->GetOffset(), transform->GetOffset());
    // The translation is recomputed, so the mapping is the same.
    EXPECT_TRUE(Near3(back->TransformPoint(P(1, 1, 1)), transform->TransformPoint(P(1, 1, 1)), 0));
    // A null target has to be accepted without a crash; nothing is left to compare afterwards.
    kova::TransferVtkMatrixToItkTransform(matrix, nullptr);
}

TEST(GeometryTransformHolder, VtkMatrixIsMarkedModifiedOnlyOnARealChange) {
    AffineTransform3D::Pointer transform = sampleTransform();
    vtkNew<vtkMatrix4x4> matrix;
    kova::TransferItkTransformToVtkMatrix(transform, matrix);
    // The time is taken after the first transfer, because that one does change the matrix, which
    // starts as identity. The repeat with equal values must leave the time as it is.
    const vtkMTimeType time = matrix->GetMTime();
    kova::TransferItkTransformToVtkMatrix(transform, matrix);
    EXPECT_EQ(matrix->GetMTime(), time);
    // The single value fills the whole offset, so (7, 8, 9) becomes (1, 1, 1) and the next
    // transfer has a real difference to write.
    transform->SetOffset(AffineTransform3D::OffsetType(1.0f));
    kova::TransferItkTransformToVtkMatrix(transform, matrix);
    EXPECT_GT(matrix->GetMTime(), time);
}

TEST(GeometryTransformHolder, KeepsItsFormsInStep) {
    GeometryTransformHolder holder;
    EXPECT_FALSE(holder.IsIndexToWorldTransformNull());
    EXPECT_TRUE(holder.GetVtkMatrix()->IsIdentity());

    holder.SetOrigin(P(1, 2, 3));
    EXPECT_EQ(holder.GetVtkMatrix()->GetElement(1, 3), 2.0);
    EXPECT_TRUE(Near3(holder.GetOrigin(), P(1, 2, 3), 0));

    Matrix3D matrix;
    matrix.SetIdentity();
    matrix[0][1] = 5;
    // SetMatrix replaces the 3x3 part only: the shear of 5 reaches the VTK and vnl forms, while
    // the origin set before stays at (1, 2, 3).
    holder.SetMatrix(matrix);
    EXPECT_EQ(holder.GetVtkMatrix()->GetElement(0, 1), 5.0);
    EXPECT_EQ(holder.GetVnlMatrix()(0, 1), 5.0f);
    EXPECT_TRUE(Near3(holder.GetOrigin(), P(1, 2, 3), 0));

    // A new vtkMatrix4x4 is identity, so just the z scale of 6 and the x translation of -1 differ
    // from it.
    vtkNew<vtkMatrix4x4> vtkMatrix;
    vtkMatrix->SetElement(2, 2, 6);
    vtkMatrix->SetElement(0, 3, -1);
    // The pointer is kept to show that the setter writes into the held transform and does not
    // replace it. Code that holds this pointer therefore sees later changes.
    AffineTransform3D* held = holder.GetIndexToWorldTransform();
    holder.SetIndexToWorldTransformByVtkMatrix(vtkMatrix);
    EXPECT_EQ(holder.GetIndexToWorldTransform(), held);
    EXPECT_EQ(held->GetMatrix()[2][2], 6.0f);
    EXPECT_EQ(held->GetOffset()[0], -1.0f);
    // The linear transform over the matrix follows it.
    double out[3];
    const double in[3] = {0, 0, 1};
    // The point (0, 0, 1) is scaled to z = 6 and moved by -1 in x, giving (-1, 0, 6).
    holder.GetVtkTransform()->TransformPoint(in, out);
    EXPECT_TRUE(Near3(out, P(-1, 0, 6), 0));

    vtkNew<vtkTransform> rotation;
    // RotateZ takes degrees. The cosine of 90 degrees is not exactly zero in floating point, hence
    // the tolerance below. Reading the result through the pointer taken earlier shows that this
    // setter, too, fills the same object.
    rotation->RotateZ(90);
    holder.SetVtkMatrixDeepCopy(rotation);
    EXPECT_TRUE(Near3(held->TransformPoint(P(1, 0, 0)), P(0, 1, 0), 1e-6));

    holder.SetIdentity();
    EXPECT_TRUE(holder.GetVtkMatrix()->IsIdentity());
}

TEST(GeometryTransformHolder, CopiesAreIndependentAndSpacingChangesDoNotTouchSharedObjects) {
    GeometryTransformHolder holder;
    AffineTransform3D::Pointer shared = sampleTransform();
    // The holder takes this very object and makes no copy, which is what makes the later spacing
    // change delicate.
    holder.SetIndexToWorldTransform(shared);
    EXPECT_EQ(holder.GetIndexToWorldTransform(), shared.GetPointer());
    // Spacing is the length of the matrix columns: (0, 3, 0), (-2, 0, 0) and (0, 0, 4) give 3, 2
    // and 4.
    EXPECT_TRUE(Near3(holder.GetSpacing(), V(3, 2, 4), 0));

    GeometryTransformHolder copy(holder);
    EXPECT_NE(copy.GetIndexToWorldTransform(), shared.GetPointer());
    EXPECT_EQ(copy.GetIndexToWorldTransform()->GetMatrix(), shared->GetMatrix());
    EXPECT_EQ(copy.GetVtkMatrix()->GetElement(0, 1), -2.0);

    // Setting the spacing rescales the columns and keeps their directions, so element (1, 0) goes
    // from 3 to 1 while the origin stays (7, 8, 9). The holder must switch to a new transform
    // object for this, since other owners of the shared one would otherwise see their geometry
    // change.
    holder.SetSpacing(V(1, 1, 1), false);
    EXPECT_NE(holder.GetIndexToWorldTransform(), shared.GetPointer());
    EXPECT_TRUE(Near3(holder.GetSpacing(), V(1, 1, 1), 1e-6));
    EXPECT_TRUE(Near3(holder.GetOrigin(), P(7, 8, 9), 0));
    EXPECT_EQ(holder.GetVtkMatrix()->GetElement(1, 0), 1.0);
    EXPECT_TRUE(Near3(shared->GetOffset(), P(7, 8, 9), 0));
    EXPECT_EQ(shared->GetMatrix()[1][0], 3.0f);

    // Initialize resets the held object itself.
    copy.Initialize();
    EXPECT_TRUE(copy.GetIndexToWorldTransform()->GetMatrix().GetVnlMatrix().is_identity());
}

} // namespace
