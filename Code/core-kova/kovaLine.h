// kova::Line: a point and a direction in two or three dimensions; the point at parameter t is
// point + t · direction. Plane intersections hand their result in it.
#pragma once

#include "core-kova/kovaCommon.h"

namespace kova {

template <class T, unsigned int N>
class Line {
public:
    using PointType = Point<T, N>;
    using VectorType = Vector<T, N>;

    Line() {
        m_Point.Fill(0);
        m_Direction.Fill(0);
    }
    Line(const PointType& point, const VectorType& direction)
        : m_Point(point)
        , m_Direction(direction) {}

    const PointType& GetPoint() const { return m_Point; }
    void SetPoint(const PointType& point) { m_Point = point; }
    const VectorType& GetDirection() const { return m_Direction; }
    void SetDirection(const VectorType& direction) { m_Direction = direction; }

    PointType GetPoint(T t) const { return m_Point + m_Direction * t; }

private:
    PointType m_Point;
    VectorType m_Direction;
};

} // namespace kova
