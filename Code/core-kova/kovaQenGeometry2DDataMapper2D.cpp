// kova::QenGeometry2DDataMapper2D: the intersection of two planes clipped to the volume's box, mapped
// into the current plane and the display, and the segments with their gaps.
#include "core-kova/kovaQenGeometry2DDataMapper2D.h"

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaPlaneGeometryData.h"

#include <algorithm>
#include <cmath>

namespace kova {

// Draws the line in which another plane crosses the plane of the current view. Paint intersects
// the two planes in world space, clips the line in the index frame of the input plane's reference
// geometry, maps both ends into the view's plane and hands the segment to DrawLine, which turns
// line parameters into display points and leaves gaps. GenerateData separately gathers the other
// nodes that carry a plane; Paint does not read that list.
QenGeometry2DDataMapper2D::QenGeometry2DDataMapper2D() = default;

QenGeometry2DDataMapper2D::~QenGeometry2DDataMapper2D() = default;

void QenGeometry2DDataMapper2D::SetDatastorageAndGeometryBaseNode(itk::SmartPointer<DataStorage> storage,
                                                                  itk::SmartPointer<DataNode> node) {
    // A null argument leaves the stored value alone, so storage and node can be set in separate
    // calls.
    if (storage)
        m_DataStorage = storage.GetPointer();
    if (node && node.GetPointer() != m_GeometryBaseNode.GetPointer())
        m_GeometryBaseNode = node.GetPointer();
}

void QenGeometry2DDataMapper2D::GenerateData() {
    m_OtherPlaneGeometries.clear();
    DataStorage* storage = m_DataStorage;
    if (!storage)
        return;
    const DataStorage::NodeSetConstPointer nodes = storage->GetAll();
    for (const DataNode::Pointer& node : *nodes) {
        if (!node || node == GetDataNode())
            continue;
        const auto* data = dynamic_cast<const PlaneGeometryData*>(node->GetData());
        if (data && data->GetPlaneGeometry())
            m_OtherPlaneGeometries.push_back(node);
    }
}

void QenGeometry2DDataMapper2D::Paint(BaseRenderer* renderer) {
    if (!renderer || !IsVisible(renderer, "visible"))
        return;
    const DataNode* node = GetDataNode();
    // Held while painting.
    const PlaneGeometryData::Pointer input =
        node ? dynamic_cast<PlaneGeometryData*>(node->GetData()) : nullptr;
    if (!input)
        return;
    const PlaneGeometry* inputPlane = input->GetPlaneGeometry();
    const PlaneGeometry* worldPlane = renderer->GetCurrentWorldPlaneGeometry();
    // A view never shows its own plane.
    if (!inputPlane || !worldPlane || inputPlane == worldPlane || !inputPlane->HasReferenceGeometry())
        return;
    const DisplayGeometry* display = renderer->GetDisplayGeometry();
    const auto* reference = dynamic_cast<const Geometry3D*>(inputPlane->GetReferenceGeometry());
    if (!display || !reference)
        return;

    Line<ScalarType, 3> line3;
    if (!worldPlane->IntersectionLine(inputPlane, line3))
        return;
    const BaseGeometry::BoundsArrayType bounds = reference->GetBounds();
    ScalarType box[6];
    // For an image, bounds of 0 to 10 become -0.5 to 9.5, the outer edges of pixels whose centres
    // lie on whole indices.
    for (int i = 0; i < 6; ++i)
        box[i] = bounds[i] - (reference->GetImageGeometry() ? 0.5f : 0.0f);

    Point3D point;
    Vector3D direction;
    // The box is aligned with the axes only in this index frame, so the line is brought here for
    // clipping and the hits go back to world coordinates afterwards.
    reference->WorldToIndex(line3.GetPoint(), point);
    reference->WorldToIndex(line3.GetDirection(), direction);
    Point3D s1, s2;
    // The call takes three minimums and then three maximums, while the box holds them in pairs per
    // axis. Anything but two hits leaves no segment to draw.
    if (Line<ScalarType, 3>::BoxLineIntersection(box[0], box[2], box[4], box[1], box[3], box[5], point,
                                                 direction, s1, s2) != 2)
        return;
    Point3D world1, world2;
    reference->IndexToWorld(s1, world1);
    reference->IndexToWorld(s2, world2);
    Point2D a, b;
    worldPlane->Map(world1, a);
    worldPlane->Map(world2, b);
    Line<ScalarType, 2> line2(a, b - a);

    Point2D displayA, displayB;
    display->WorldToDisplay(a, displayA);
    display->WorldToDisplay(b, displayB);
    const double dx = double(displayB[0]) - double(displayA[0]);
    const double dy = double(displayB[1]) - double(displayA[1]);
    const float lengthInDisplayUnits = static_cast<float>(std::sqrt(dx * dx + dy * dy));

    // These are just the two ends, a at 0 and b at 1. DrawLine's loop then has no inner parameter
    // to visit, so the line is drawn in one piece and the gap size passed along has no effect.
    std::vector<float> parameters = {0.0f, 1.0f};
    DrawLine(renderer, lengthInDisplayUnits, line2, parameters, nullptr, false, 10.0f);
}

void QenGeometry2DDataMapper2D::DrawLine(BaseRenderer* renderer, float lengthInDisplayUnits,
                                         Line<float, 2u>& line, std::vector<float>& parameters,
                                         const PlaneGeometry*, bool, float gapSize) {
    const DisplayGeometry* display = renderer ? renderer->GetDisplayGeometry() : nullptr;
    if (!display || parameters.empty())
        return;
    ApplyProperties(renderer);
    std::sort(parameters.begin(), parameters.end());
    // Turns the gap from display units into line parameters. On a line of 200 units a gap of 10 is
    // 0.05, so a crossing at 0.5 stops the line at 0.475 and resumes it at 0.525.
    const float gap = gapSize * (1.0f / lengthInDisplayUnits);
    const float half = gap * 0.5f;

    const auto toDisplay = [&](float t) {
        Point2D point;
        display->WorldToDisplay(line.GetPoint(t), point);
        return point;
    };
    float end = parameters.front();
    Point2D start = toDisplay(end);
    for (size_t i = 1; i + 1 < parameters.size(); ++i) {
        const float a = parameters[i] - half;
        // Gaps that touch or overlap merge. After a gap ending at 0.525, one around 0.51 starts at
        // 0.485, so no piece is drawn between them and the end moves on to 0.535.
        if (a > end) {
            const Point2D stop = toDisplay(a);
            AppendLine(start[0], start[1], stop[0], stop[1]);
        }
        end = a + gap;
        start = toDisplay(end);
    }
    const Point2D last = toDisplay(parameters.back());
    AppendLine(start[0], start[1], last[0], last[1]);
}

} // namespace kova
