// kova::Line: a point and a direction in two or three dimensions; the point at parameter t is
// point + t · direction. Plane intersections hand their result in it; the cross lines clip a line to
// a box with BoxLineIntersection.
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

    // Where the line p + t·d meets the faces of the box (x1..x2, y1..y2, z1..z2, either order per
    // axis), faces taken as x = x1, x = x2, y = y1, y = y2, z = z1, z = z2: the first hit goes to s1,
    // every later one to s2. Returns the number of hits (0 to 6); a line through an edge or a corner
    // counts the shared point once per face. Faces parallel to the line are skipped.
    static int BoxLineIntersection(T x1, T y1, T z1, T x2, T y2, T z2, const PointType& p,
                                   const VectorType& d, PointType& s1, PointType& s2) {
        static_assert(N == 3, "a box has three axes");
        const T faces[6] = {x1, x2, y1, y2, z1, z2};
        const T lower[3] = {x1, y1, z1};
        const T upper[3] = {x2, y2, z2};
        int count = 0;
        for (int face = 0; face < 6; ++face) {
            const int k = face / 2;
            if (std::abs(d[k]) <= eps)
                continue;
            const T t = (faces[face] - p[k]) / d[k];
            const PointType q = p + d * t;
            bool hit = true;
            for (int axis = 0; axis < 3 && hit; ++axis) {
                if (axis == k)
                    continue;
                hit = (lower[axis] <= q[axis] && q[axis] <= upper[axis]) ||
                      (upper[axis] <= q[axis] && q[axis] <= lower[axis]);
            }
            if (!hit)
                continue;
            (count == 0 ? s1 : s2) = q;
            ++count;
        }
        return count;
    }

private:
    PointType m_Point;
    VectorType m_Direction;
};

} // namespace kova
