// qen::DatumExtAnno: handles by type, the length and the angle between two directions.
#include "repo/qenDatumExtAnno.h"

#include <algorithm>
#include <cmath>

namespace qen {

DatumExtAnno::DatumExtAnno(Type type)
    : type(type) {
    const int count = getHandleCount(type);
    handles.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        handles.emplace_back(new Handle());
}

DatumExtAnno::~DatumExtAnno() = default;

int DatumExtAnno::getHandleCount(Type type) {
    switch (type) {
    case Note:
        return 1;
    case Measurement:
    case Arrow:
    case Angle:
    case RegionOfInterest:
        return 3;
    case RemoteAngle:
    case LengthRatio:
        return 4;
    }
    return 0;
}

float DatumExtAnno::getLengthInMM() const {
    if (handles.size() < 2)
        return 0;
    const Float2 d = handles[1]->position - handles[0]->position;
    return std::sqrt(d.x * d.x + d.y * d.y);
}

Float2 DatumExtAnno::getAngles(Float2 u, Float2 v) {
    const float lengths = std::sqrt(u.x * u.x + u.y * u.y) * std::sqrt(v.x * v.x + v.y * v.y);
    // Rounding can carry the cosine of (anti)parallel directions just past 1, where the arc
    // cosine is not a number; a zero vector gives 0 / 0 and stays not a number.
    const float cosine = std::clamp((u.x * v.x + u.y * v.y) / lengths, -1.0f, 1.0f);
    const float angle = float(double(std::acos(cosine)) * 57.29577951308232);
    return {angle, 360.0f - angle};
}

} // namespace qen
