// The operation records answer the values they were built with.
#include "core-kova/kovaOperation.h"
#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>

namespace {

using kova::test::Near3;
using kova::test::P;
using kova::test::V;

TEST(Operation, RecordsAnswerTheirValues) {
    const kova::RotationOperation rotation(1200, P(1, 2, 3), V(0, 0, 1), 90);
    EXPECT_EQ(rotation.GetOperationType(), 1200);
    EXPECT_EQ(rotation.GetCenterOfRotation(), P(1, 2, 3));
    EXPECT_EQ(rotation.GetVectorOfRotation(), V(0, 0, 1));
    EXPECT_EQ(rotation.GetAngleOfRotation(), 90.0f);

    // The type is compared with the plain number 300, here and with 1201 and 1203 below, so
    // renumbering an operation constant fails this test.
    const kova::PointOperation move(kova::OpMove, P(-1, 0, 4));
    EXPECT_EQ(move.GetOperationType(), 300);
    EXPECT_EQ(move.GetPoint(), P(-1, 0, 4));

    const kova::PlaneOperation orient(kova::OpOrient, P(1, 1, 1), V(0, 1, 0));
    EXPECT_EQ(orient.GetOperationType(), 1201);
    EXPECT_EQ(orient.GetPoint(), P(1, 1, 1));
    EXPECT_EQ(orient.GetNormal(), V(0, 1, 0));
    // Built from a point and a normal alone, the record reports no axes; only the constructor
    // taking two further vectors makes AreAxisDefined true.
    EXPECT_FALSE(orient.AreAxisDefined());

    const kova::PlaneOperation withAxes(kova::OpOrient, P(0, 0, 0), V(0, 0, 1), V(1, 0, 0), V(0, 1, 0));
    EXPECT_TRUE(withAxes.AreAxisDefined());
    EXPECT_EQ(withAxes.GetAxisVec0(), V(1, 0, 0));
    EXPECT_EQ(withAxes.GetAxisVec1(), V(0, 1, 0));

    vtkSmartPointer<vtkMatrix4x4> matrix = vtkSmartPointer<vtkMatrix4x4>::New();
    const kova::ApplyTransformMatrixOperation apply(kova::OpApplyTransformMatrix, matrix, P(4, 5, 6));
    EXPECT_EQ(apply.GetOperationType(), 1203);
    EXPECT_EQ(apply.GetMatrix().GetPointer(), matrix.GetPointer());
    EXPECT_EQ(apply.GetReferencePoint(), P(4, 5, 6));
    // One reference is held by the local smart pointer and one by the operation, which therefore
    // shares the matrix instead of copying it. A later change to the matrix would show through the
    // operation.
    EXPECT_EQ(matrix->GetReferenceCount(), 2);
}

} // namespace
