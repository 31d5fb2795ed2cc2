// qen::DatumExtPresentationState: the record reader and writer of both layouts, the item forms
// of the graphic and text objects, the line segments of each graphic type, and the comparison
// that tells the repository's merge whether a state changed.
#include "repo/qenDatumExtPresentationState.h"
#include "core/system/qenLogging.h"
#include "core/types/qenPacket.h"
#include "repo/qenDatum.h"
#include "repo/qenRepositoryProtocol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace qen {

namespace {

using GraphicObject = DatumExtPresentationState::GraphicObject;
using Reference = DatumExtPresentationState::Reference;

// Half the side of a point marker's square.
constexpr float PointMarkerHalf = 2.5f;
// Refinement passes of an interpolated curve; each nearly doubles the points.
constexpr int CurvePasses = 5;
// Segments of circles and ellipses: 64 steps of pi / 32.
constexpr int EllipseSteps = 64;
// Equal to pi / 32, so EllipseSteps steps of it make one full turn; the two constants must change
// together or the outline no longer closes evenly.
constexpr double EllipseStepAngle = 0.09817477042468103;
// An arrow's barbs leave the shaft at 36 degrees.
constexpr float Cos36 = 0.809017f;
constexpr float Sin36 = 0.58778524f;
// The double-precision sine of pi: a line's end pieces are its direction turned by pi.
constexpr float SinPi = 1.2246467991473532e-16f;
// End pieces reach this far beyond and back from each end of a line.
constexpr float EndPieceLength = 3.0f;

float lengthOf(Float2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

Float2 scaled(Float2 v, float s) {
    return {v.x * s, v.y * s};
}

// The segments of q0 ... q(n-1): the pairs (q0, q1), (q1, q2), ... appended in order.
void appendSegments(Vector<Float2>& out, const Float2* q, size_t n) {
    // Besides having nothing to draw, n = 0 would wrap n - 1 to a huge unsigned size below.
    if (n < 2)
        return;
    size_t at = out.size();
    out.resize(at + 2 * (n - 1));
    for (size_t i = 1; i < n; ++i) {
        out[at++] = q[i - 1];
        out[at++] = q[i];
    }
}

// cos and sin of k pi / 32 for k = 0 ... 63, in double precision, held as floats.
const std::array<Float2, EllipseSteps>& unitSteps() {
    // Built on the first call and shared by every later one, so drawing an ellipse costs no
    // trigonometry.
    static const std::array<Float2, EllipseSteps> steps = [] {
        std::array<Float2, EllipseSteps> table;
        for (int k = 0; k < EllipseSteps; ++k)
            table[k] = {float(std::cos(k * EllipseStepAngle)), float(std::sin(k * EllipseStepAngle))};
        return table;
    }();
    return steps;
}

// The axis-aligned ellipse around `centre` with radii (rx, ry), closed: 65 points as segments.
void appendEllipse(Vector<Float2>& out, Float2 centre, float rx, float ry) {
    Float2 q[EllipseSteps + 1];
    const std::array<Float2, EllipseSteps>& steps = unitSteps();
    for (int k = 0; k < EllipseSteps; ++k)
        q[k] = {centre.x + rx * steps[k].x, centre.y + ry * steps[k].y};
    // The closing point is copied rather than computed from a full turn, so rounding cannot leave
    // a gap between the last segment and the first.
    q[EllipseSteps] = q[0];
    appendSegments(out, q, EllipseSteps + 1);
}

// The ellipse of the ends of its major axis (a0, a1) and minor axis (b0, b1); axis-aligned
// whatever the direction of the given axes.
void appendEllipseOfAxes(Vector<Float2>& out, Float2 a0, Float2 a1, Float2 b0, Float2 b1) {
    // Only the major axis fixes the centre; of the minor axis just the length is used.
    const Float2 centre = a0 + scaled(a1 - a0, 0.5f);
    appendEllipse(out, centre, lengthOf(a1 - a0) / 2, lengthOf(b1 - b0) / 2);
}

// Five passes of four-point interpolation: each maps p0 ... p(n-1) to p0, m0, p1, ..., p(n-1)
// with m_i = 9/16 (p_i + p_i+1) - 1/16 (p_i-1 + p_i+2), the ends repeated outside the curve.
// Returns false, leaving out empty, when the result would pass MaximumCurvePoints.
bool refineCurve(const Vector<Float2>& points, Vector<Float2>& out) {
    // There must be at least one point, since n - 1 is unsigned; the caller comes here with four
    // or more.
    const size_t n = points.size();
    // Shifting the limit down instead of the point count up keeps the test free of overflow. It is
    // exact: n - 1 fits under the shifted limit just when 32 * (n - 1) + 1 points fit under the
    // maximum.
    if ((n - 1) > (DatumExtPresentationState::MaximumCurvePoints - 1) >> CurvePasses)
        return false;
    // A pass turns count points into 2 * count - 1, so four points grow to 7, 13, 25, 49 and
    // finally 97.
    const size_t final = ((n - 1) << CurvePasses) + 1;
    // Both buffers get the final size at once, so no pass has to allocate. The passes alternate
    // between them because a new point needs old neighbours that writing in place would already
    // have overwritten.
    Vector<Float2> a(final), b(final);
    std::copy(points.begin(), points.end(), a.begin());
    size_t count = n;
    for (int pass = 0; pass < CurvePasses; ++pass) {
        const Float2* p = a.data();
        Float2* q = b.data();
        const size_t last = count - 1;
        for (size_t i = 0; i < last; ++i) {
            // At the ends the missing neighbour is the end point itself. For x = 0, 1, 2, 3 the
            // inner midpoint between 1 and 2 is 0.5625 * 3 - 0.0625 * 3 = 1.5, while the first one
            // is 0.5625 * 1 - 0.0625 * 2 = 0.4375.
            const Float2 before = p[i == 0 ? 0 : i - 1];
            const Float2 after = p[i + 2 > last ? last : i + 2];
            q[2 * i] = p[i];
            q[2 * i + 1] = {0.5625f * (p[i].x + p[i + 1].x) - 0.0625f * (before.x + after.x),
                            0.5625f * (p[i].y + p[i + 1].y) - 0.0625f * (before.y + after.y)};
        }
        // The loop writes a point and the midpoint after it, so the last point, which has no
        // midpoint, is copied separately.
        q[2 * last] = p[last];
        count = 2 * count - 1;
        // After the swap a holds the newest points, which is what the next pass reads and what is
        // handed out at the end.
        std::swap(a, b);
    }
    out = std::move(a);
    return true;
}

void appendBarb(Vector<Float2>& out, Float2 tip, Float2 barb) {
    out.push_back(barb);
    out.push_back(tip);
}

// Reads the 44 leading bytes of each record of `stride` bytes.
Vector<Reference> readReferences(const Packet& packet, const char* name, size_t stride) {
    unsigned length = 0;
    const unsigned char* bytes = packet.getBuffer(name, length);
    // A missing buffer gives an empty list, and a last record shorter than the stride is dropped
    // by the division.
    Vector<Reference> references(bytes ? length / stride : 0);
    for (size_t i = 0; i < references.size(); ++i) {
        const unsigned char* record = bytes + i * stride;
        Reference& reference = references[i];
        std::memcpy(reference.datumGUID.data(), record, GUID::Size);
        int32_t* const fields[] = {&reference.slice, &reference.thickSlices, &reference.viewMode};
        for (int f = 0; f < 3; ++f) {
            // Each byte is widened to unsigned before its shift, so a top byte of 80 or more does
            // not shift into the sign of an int; four FF bytes become -1.
            const unsigned char* word = record + GUID::Size + 4 * f;
            *fields[f] = int32_t(uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 |
                                 uint32_t(word[3]) << 24);
        }
    }
    return references;
}

// The counterpart of readReferences: field order, byte order and stride must stay the same in
// both. Bytes of a record past the three words keep the value the buffer was created with.
void writeReferences(Packet& packet, const char* name, const Vector<Reference>& references, size_t stride) {
    Vector<unsigned char> bytes(references.size() * stride);
    for (size_t i = 0; i < references.size(); ++i) {
        unsigned char* record = bytes.data() + i * stride;
        const Reference& reference = references[i];
        std::memcpy(record, reference.datumGUID.data(), GUID::Size);
        const int32_t fields[] = {reference.slice, reference.thickSlices, reference.viewMode};
        for (int f = 0; f < 3; ++f) {
            unsigned char* word = record + GUID::Size + 4 * f;
            for (int b = 0; b < 4; ++b)
                word[b] = static_cast<unsigned char>(uint32_t(fields[f]) >> (8 * b));
        }
    }
    packet.setBuffer(name, bytes.data(), unsigned(bytes.size()), false);
}

} // namespace

// Fills cachedPoints from points according to type, mostly as pairs of segment ends. A filled
// cache is kept, so code that changes points has to clear it, as deserializeFromItem and
// sanitizeObjects do. Arrows are rebuilt on each call because their barbs depend on arrowSize. Too
// few points for a type leave the cache empty.
void GraphicObject::calculateCachedPoints(const Float2& arrowSize) {
    if (type == TypeArrow)
        cachedPoints.clear();
    else if (!cachedPoints.empty())
        return;

    switch (type) {
    case TypePoint:
        if (!points.empty()) {
            const Float2 p = points[0];
            const float h = PointMarkerHalf;
            // The two diagonals of the square, making a cross: for p = (10, 10) they run from
            // (7.5, 12.5) to (12.5, 7.5) and from (7.5, 7.5) to (12.5, 12.5).
            cachedPoints = {{p.x - h, p.y + h}, {p.x + h, p.y - h}, {p.x - h, p.y - h}, {p.x + h, p.y + h}};
        }
        break;
    case TypePolyline:
        appendSegments(cachedPoints, points.data(), points.size());
        break;
    case TypeInterpolated:
        // Below four points there is no full set of neighbours for the interpolation, so the
        // points are joined by straight lines.
        if (points.size() < 4) {
            appendSegments(cachedPoints, points.data(), points.size());
        } else {
            Vector<Float2> curve;
            if (!refineCurve(points, curve)) {
                QEN_LOG_WARNING << "interpolated curve has too many points, points=" << points.size();
                // The cache stays empty, so nothing of this curve is drawn and the next call tries
                // the refinement again.
                break;
            }
            appendSegments(cachedPoints, curve.data(), curve.size());
        }
        break;
    case TypeCircle:
        if (points.size() == 2) {
            // The first point is the centre and the second lies on the rim: (0, 0) and (3, 4) give
            // a radius of 5.
            const float r = lengthOf(points[1] - points[0]);
            appendEllipse(cachedPoints, points[0], r, r);
        }
        break;
    case TypeEllipse:
        if (points.size() == 4)
            appendEllipseOfAxes(cachedPoints, points[0], points[1], points[2], points[3]);
        break;
    case TypePointList:
        // These are single points, not segment ends, so they are copied without pairing.
        cachedPoints = points;
        break;
    case TypeLineWithEnds:
        if (points.size() >= 2) {
            const Float2 p0 = points[0], p1 = points[1];
            // u is the unit direction from p1 to p0, and t is very nearly -3 * u. For p0 = (0, 0)
            // and p1 = (10, 0) the end pieces run from (3, 0) to (-3, 0) and from (13, 0) to (7,
            // 0).
            const Float2 u = scaled(p0 - p1, 1.0f / lengthOf(p0 - p1));
            const Float2 t = scaled({-u.x - SinPi * u.y, SinPi * u.x - u.y}, EndPieceLength);
            cachedPoints = {p0, p1, p0 + t, p0 - t, p1 + t, p1 - t};
        }
        break;
    case TypeArrow:
        if (points.size() >= 2) {
            const Float2 tip = points[0], tail = points[1];
            // u points from the tip back along the shaft; turning it by plus and minus 36 degrees
            // gives the two barbs. With the tip at (0, 0), the tail at (10, 0) and an arrowSize of
            // (5, 5) they end near (4.05, 2.94) and (4.05, -2.94).
            const Float2 u = scaled(tail - tip, 1.0f / lengthOf(tail - tip));
            cachedPoints = {tail, tip};
            appendBarb(cachedPoints, tip,
                       tip + arrowSize * Float2(u.x * Cos36 - u.y * Sin36, u.x * Sin36 + u.y * Cos36));
            appendBarb(cachedPoints, tip,
                       tip + arrowSize * Float2(u.x * Cos36 + u.y * Sin36, -u.x * Sin36 + u.y * Cos36));
        }
        break;
    case TypeRectangle:
        if (points.size() >= 2) {
            const Float2 p0 = points[0], p1 = points[1];
            // The other two corners are built from p0 and the side lengths: p0 = (1, 2) and p1 =
            // (4, 6) give e = (1, 6) and f = (4, 2).
            const Float2 e = {p0.x, p0.y + std::fabs(p0.y - p1.y)};
            const Float2 f = {p0.x + std::fabs(p0.x - p1.x), p0.y};
            cachedPoints = {p0, e, e, p1, p1, f, f, p0};
        }
        break;
    case TypeEllipseInBox:
        if (points.size() >= 2) {
            const Float2 p0 = points[0], p1 = points[1];
            const float w = std::fabs(p0.x - p1.x);
            const float h = std::fabs(p0.y - p1.y);
            // The axes join the middles of opposite box sides. A box from (0, 0) to (8, 4) gives
            // (0, 2) to (8, 2) and (4, 0) to (4, 4), hence centre (4, 2) and radii 4 and 2.
            appendEllipseOfAxes(cachedPoints, {p0.x, p0.y + h / 2}, {p0.x + w, p0.y + h / 2},
                                {p0.x + w / 2, p0.y}, {p0.x + w / 2, p0.y + h});
        }
        break;
    default:
        break;
    }
}

// Writes the type, then x and y of each point in one flat run without a count; the reader takes
// pairs until the elements end. The cached points are derived and stay out.
Item GraphicObject::serializeToItem() const {
    Item item;
    item.addInteger(type);
    for (const Float2& point : points) {
        item.addFloat(point.x);
        item.addFloat(point.y);
    }
    return item;
}

void GraphicObject::deserializeFromItem(const Item& item) {
    points.clear();
    cachedPoints.clear();
    int position = 0;
    int value = 0;
    // An item that does not start with an integer, such as an empty one, becomes an object of
    // TypeNone without points.
    if (!item.decodeElementAsInteger(position, value)) {
        type = TypeNone;
        return;
    }
    // The number is taken unchecked: a type the drawing switch does not know yields no cached
    // points, yet is written back unchanged.
    type = value;
    double x = 0, y = 0;
    // A point is added only when both coordinates decode, so a lone x at the end is dropped.
    while (item.decodeElementAsFloat(position, x) && item.decodeElementAsFloat(position, y))
        points.push_back({float(x), float(y)});
}

Item DatumExtPresentationState::TextObject::serializeToItem() const {
    Item item;
    item.addString(text);
    for (float value : {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y})
        item.addFloat(value);
    return item;
}

// Reads in the order serializeToItem writes. Reading stops at the first element that does not
// decode, and the corner values from there on keep what they held before.
void DatumExtPresentationState::TextObject::deserializeFromItem(const Item& item) {
    int position = 0;
    text.clear();
    if (!item.decodeElementAsString(position, text))
        return;
    for (float* value : {&topLeft.x, &topLeft.y, &bottomRight.x, &bottomRight.y}) {
        double read = 0;
        if (!item.decodeElementAsFloat(position, read))
            return;
        *value = float(read);
    }
}

bool DatumExtPresentationState::TextObject::operator==(const TextObject& other) const {
    return text == other.text && topLeft == other.topLeft && bottomRight == other.bottomRight;
}

DatumExtPresentationState::~DatumExtPresentationState() = default;

SmartPointer<DatumExtPresentationState> DatumExtPresentationState::createFromPacket(Packet* packet) {
    if (!packet)
        return nullptr;
    // Assumes the regular layout; only when the packet fits the FIXIT scheme instead does the
    // record size change. All other members are read alike for both.
    size_t stride = Reference::Size;
    if (!packet->fit(RepositoryProtocol::DatumExtPresentationState)) {
        if (!packet->fit(RepositoryProtocol::DatumExtPresentationState_FIXIT))
            return nullptr;
        stride = Reference::SizeFIXIT;
    }
    SmartPointer<DatumExtPresentationState> state(new DatumExtPresentationState());
    state->contentDescription = RepositoryProtocol::readText(*packet, "contentDescription");
    state->level = packet->getFloat("level");
    state->window = packet->getFloat("window");
    state->topLeftX = packet->getFloat("topLeftX");
    state->topLeftY = packet->getFloat("topLeftY");
    state->bottomRightX = packet->getFloat("bottomRightX");
    state->bottomRightY = packet->getFloat("bottomRightY");
    state->deserializeGraphicObjectsFromItem(packet->getItem("graphicObjects"));
    state->deserializeTextObjectsFromItem(packet->getItem("textObjects"));
    state->referencedSeriesUID = RepositoryProtocol::readText(*packet, "referencedSeriesUID");
    state->referencedSopClassUid = RepositoryProtocol::readText(*packet, "referencedSopClassUid");
    state->referencedSopInstanceUids = RepositoryProtocol::readItem(*packet, "referencedSopInstanceUids");
    state->qenReferences = readReferences(*packet, "qenReferences", stride);
    state->dicomReferences = readReferences(*packet, "dicomReferences", stride);
    return state;
}

SmartPointer<Packet> DatumExtPresentationState::serialize(bool fixit) const {
    SmartPointer<Packet> packet(new Packet(fixit ? RepositoryProtocol::DatumExtPresentationState_FIXIT
                                                 : RepositoryProtocol::DatumExtPresentationState,
                                           -1));
    packet->setString("contentDescription", contentDescription);
    packet->setFloat("level", level);
    packet->setFloat("window", window);
    packet->setFloat("topLeftX", topLeftX);
    packet->setFloat("topLeftY", topLeftY);
    packet->setFloat("bottomRightX", bottomRightX);
    packet->setFloat("bottomRightY", bottomRightY);
    packet->setItem("graphicObjects", serializeGraphicObjectsToItem());
    packet->setItem("textObjects", serializeTextObjectsToItem());
    packet->setString("referencedSeriesUID", referencedSeriesUID);
    packet->setString("referencedSopClassUid", referencedSopClassUid);
    packet->setItem("referencedSopInstanceUids", referencedSopInstanceUids);
    // The stride has to match the scheme chosen above, because createFromPacket derives the stride
    // from the scheme the packet fits.
    const size_t stride = fixit ? Reference::SizeFIXIT : Reference::Size;
    writeReferences(*packet, "qenReferences", qenReferences, stride);
    writeReferences(*packet, "dicomReferences", dicomReferences, stride);
    return packet;
}

Item DatumExtPresentationState::serializeGraphicObjectsToItem() const {
    Item item;
    for (const GraphicObject& object : graphicObjects)
        item.addSubItem(object.serializeToItem());
    return item;
}

// Appends to graphicObjects without clearing it, so it expects a state whose list is still empty,
// as in createFromPacket. The walk ends at the first element that is not a sub-item.
void DatumExtPresentationState::deserializeGraphicObjectsFromItem(const Item& item) {
    int position = 0;
    Item entry;
    while (item.decodeElementAsSubItemExternalBuffer(position, entry)) {
        // The object is added before its entry is decoded, so an unreadable entry still takes its
        // place in the list, as TypeNone.
        graphicObjects.emplace_back();
        graphicObjects.back().deserializeFromItem(entry);
    }
}

Item DatumExtPresentationState::serializeTextObjectsToItem() const {
    Item item;
    for (const TextObject& object : textObjects)
        item.addSubItem(object.serializeToItem());
    return item;
}

void DatumExtPresentationState::deserializeTextObjectsFromItem(const Item& item) {
    int position = 0;
    Item entry;
    while (item.decodeElementAsSubItemExternalBuffer(position, entry)) {
        textObjects.emplace_back();
        textObjects.back().deserializeFromItem(entry);
    }
}

// Finds the first reference to the item that lies inside its image, trying qenReferences before
// dicomReferences. Without an image there are no extents to test against and the result is false.
bool DatumExtPresentationState::getReferencedSlices(Datum* item, int& slice, int& viewMode,
                                                    int& thickSlices) const {
    const DatumExtImage* image = item ? item->ext->image.get() : nullptr;
    if (!image)
        return false;
    for (const Vector<Reference>* references : {&qenReferences, &dicomReferences}) {
        for (const Reference& reference : *references) {
            if (reference.datumGUID != item->datumGUID)
                continue;
            // The outputs are written before the range test, so after a false result they may hold
            // a rejected reference; use them only on true. With 40 pixels along z and viewMode 0,
            // slice 39 is accepted and 40 is not.
            slice = reference.slice;
            viewMode = reference.viewMode;
            thickSlices = reference.thickSlices;
            // Orientation 0 counts slices along z (extent 2), 1 along y, 2 along x.
            if (viewMode >= 0 && viewMode <= 2 && slice >= 0 && thickSlices >= 0 && thickSlices <= 99 &&
                slice < image->extents[2 - viewMode])
                return true;
        }
    }
    return false;
}

// Scales the displayed area from pixels to spacing units and turns y around, since rows count from
// the other edge. With 512 rows of spacing 0.5, a topLeftY of 0 becomes 256 and a bottomRightY of
// 512 becomes 0. The image's origin is not added; without an image the result is the default
// Float4.
Float4 DatumExtPresentationState::getDisplayedAreaWorld(Datum* item) const {
    const DatumExtImage* image = item ? item->ext->image.get() : nullptr;
    if (!image)
        return {};
    const double spacingX = image->spacing[0];
    const double spacingY = image->spacing[1];
    const double height = image->extents[1];
    return {float(topLeftX * spacingX), float((height - topLeftY) * spacingY), float(bottomRightX * spacingX),
            float((height - bottomRightY) * spacingY)};
}

// Brings texts and points within their limits in place and returns how many repairs were made, 0
// when nothing changed. A text counts once, each dropped non-finite point counts once, and
// shortening a point list counts once however much it loses.
int DatumExtPresentationState::sanitizeObjects() {
    int changes = 0;
    for (TextObject& object : textObjects) {
        // The encoding is repaired before the length is measured, because the repair may change
        // the length and the cut below relies on well-formed characters.
        String text = object.text.utf8_fix();
        if (text.size() > MaximumTextBytes) {
            // text[cut] is the first byte to go. If a three-byte character starts one byte before
            // the limit, that byte is a continuation byte, so the cut moves back by one and the
            // whole character is dropped.
            size_t cut = MaximumTextBytes;
            // Back to the first byte of the character that would be split.
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            text.resize(cut);
        }
        if (text != object.text) {
            object.text = std::move(text);
            ++changes;
        }
    }
    for (GraphicObject& object : graphicObjects) {
        const size_t before = object.points.size();
        // Non-finite points go first, so that the limit below counts only points worth keeping;
        // the remaining ones stay in order.
        auto end = std::remove_if(object.points.begin(), object.points.end(),
                                  [](const Float2& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); });
        object.points.erase(end, object.points.end());
        changes += int(before - object.points.size());
        if (object.points.size() > MaximumObjectPoints) {
            object.points.resize(MaximumObjectPoints);
            ++changes;
        }
        // Whatever was cached came from the points as they were.
        if (before != object.points.size())
            object.cachedPoints.clear();
    }
    if (changes > 0)
        QEN_LOG_WARNING << "[PRESENTATIONSTATE] repaired objects, changes=" << changes;
    return changes;
}

bool DatumExtPresentationState::equals(const DatumExtPresentationState* other) const {
    if (!other || qenReferences != other->qenReferences || dicomReferences != other->dicomReferences)
        return false;
    if (level != other->level || window != other->window || topLeftX != other->topLeftX ||
        topLeftY != other->topLeftY)
        return false;
    // The sizes must agree before the loop, which uses one index for both lists.
    if (graphicObjects.size() != other->graphicObjects.size())
        return false;
    for (size_t i = 0; i < graphicObjects.size(); ++i) {
        const GraphicObject& a = graphicObjects[i];
        const GraphicObject& b = other->graphicObjects[i];
        // cachedPoints is left out: it is derived, and whether it is filled depends only on
        // whether the object has been drawn.
        if (a.type != b.type || a.points != b.points)
            return false;
    }
    return textObjects == other->textObjects;
}

} // namespace qen
