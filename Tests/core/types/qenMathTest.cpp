// Value vectors and rectangles: component-wise arithmetic and the inclusive edges.
#include "core/types/qenMath.h"
#include "core/rendering/qenRect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MathTest, VectorsComputeComponentWise) {
    qen::Float2 a{1.5f, -2};
    qen::Float2 b{0.5f, 4};
    // All values here are sums of powers of two, so float equality is exact, as in -2 * 4 = -8.
    EXPECT_EQ(a + b, qen::Float2(2, 2));
    EXPECT_EQ(a - b, qen::Float2(1, -6));
    EXPECT_EQ(a * b, qen::Float2(0.75f, -8));
    EXPECT_EQ(a * 2.0f, qen::Float2(3, -4));
    qen::IVec4<int> rect{1, 2, 3, 4};
    rect += {1, 1, 1, 1};
    EXPECT_EQ(rect, qen::IVec4<int>(2, 3, 4, 5));
    static_assert(sizeof(qen::IVec2<int>) == 8 && sizeof(qen::Double3) == 24, "stored consecutively");
}

TEST(MathTest, RectangleContainsItsEdgesButNoNaN) {
    const qen::Rect rect{{10, 20}, {30, 40}};
    // The second pair is the opposite corner, not a size: 30 - 10 = 20 and 40 - 20 = 20.
    EXPECT_FLOAT_EQ(rect.width(), 20);
    EXPECT_FLOAT_EQ(rect.height(), 20);
    struct Case {
        qen::Float2 point;
        bool inside;
    };
    // Ordered comparisons with NaN are false, so contains has to test that a point is inside; a
    // test for being outside would let NaN through.
    const Case cases[] = {
        {{10, 20}, true},      {{30, 40}, true},     {{20, 30}, true},   {{9.99f, 30}, false},
        {{30.01f, 30}, false}, {{20, 40.5f}, false}, {{NAN, 30}, false}, {{20, NAN}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(rect.contains(c.point), c.inside);
    }
}

} // namespace
