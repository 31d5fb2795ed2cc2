// kova::PlaneGeometryDataToSurfaceFilter: the plane's rectangle or its cut through a box as a
// triangulated, textured mesh with point normals.
#include "core-kova/kovaPlaneGeometryDataToSurfaceFilter.h"

#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaPlaneGeometryData.h"
#include "core-kova/kovaSurface.h"

#include <vtkCellArray.h>
#include <vtkCubeSource.h>
#include <vtkCutter.h>
#include <vtkLinearTransform.h>
#include <vtkPlane.h>
#include <vtkPlaneSource.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkStripper.h>
#include <vtkTextureMapToPlane.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkTriangleFilter.h>

#include <algorithm>

namespace kova {

// Builds a one-step surface mesh from the plane of input 0 whenever the output information is
// generated. With the cut off, a plane source makes a single rectangle; with it on, CutBox sends a
// box through cutter, stripper, transform, triangle filter and texture mapping. Both paths end in
// the normals filter, whose output becomes step 0 of the surface. The option setters only store a
// value and call Modified() when it changes. The VTK objects are created once here and reused by
// later runs, so a setting stays in them until a run overwrites it.
PlaneGeometryDataToSurfaceFilter::PlaneGeometryDataToSurfaceFilter()
    : m_PlaneSource(vtkPlaneSource::New())
    , m_CubeSource(vtkCubeSource::New())
    , m_Transform(vtkTransform::New())
    , m_PolyDataTransformer(vtkTransformPolyDataFilter::New())
    , m_Plane(vtkPlane::New())
    , m_PlaneCutter(vtkCutter::New())
    , m_PlaneStripper(vtkStripper::New())
    , m_PlanePolyData(vtkPolyData::New())
    , m_NormalsUpdater(vtkPolyDataNormals::New())
    , m_PlaneTriangler(vtkTriangleFilter::New())
    , m_TextureMapToPlane(vtkTextureMapToPlane::New()) {}

// Each pointer holds the one reference that New() gave it, and Delete() gives it back. VTK objects
// are reference counted, so one that another pipeline stage still uses lives on until that stage
// lets go.
PlaneGeometryDataToSurfaceFilter::~PlaneGeometryDataToSurfaceFilter() {
    m_PlaneSource->Delete();
    m_CubeSource->Delete();
    m_Transform->Delete();
    m_PolyDataTransformer->Delete();
    m_Plane->Delete();
    m_PlaneCutter->Delete();
    m_PlaneStripper->Delete();
    m_PlanePolyData->Delete();
    m_NormalsUpdater->Delete();
    m_PlaneTriangler->Delete();
    m_TextureMapToPlane->Delete();
}

void PlaneGeometryDataToSurfaceFilter::SetInput(const PlaneGeometryData* data) {
    SetInput(0, data);
}

void PlaneGeometryDataToSurfaceFilter::SetInput(unsigned int index, const PlaneGeometryData* data) {
    // Index 2 on a filter with one input grows the list to three and leaves slot 1 empty.
    // GenerateOutputInformation reads slot 0 alone, so data under a higher index does not reach
    // the mesh.
    if (GetNumberOfIndexedInputs() < index + 1)
        SetNumberOfIndexedInputs(index + 1);
    SetNthInput(index, const_cast<PlaneGeometryData*>(data));
}

void PlaneGeometryDataToSurfaceFilter::SetUseGeometryParametricBounds(bool use) {
    if (m_UseGeometryParametricBounds != use) {
        m_UseGeometryParametricBounds = use;
        Modified();
    }
}

void PlaneGeometryDataToSurfaceFilter::SetXResolution(int resolution) {
    if (m_XResolution != resolution) {
        m_XResolution = resolution;
        Modified();
    }
}

void PlaneGeometryDataToSurfaceFilter::SetYResolution(int resolution) {
    if (m_YResolution != resolution) {
        m_YResolution = resolution;
        Modified();
    }
}

void PlaneGeometryDataToSurfaceFilter::SetPlaceByGeometry(bool place) {
    if (m_PlaceByGeometry != place) {
        m_PlaceByGeometry = place;
        Modified();
    }
}

void PlaneGeometryDataToSurfaceFilter::SetUseBoundingBox(bool use) {
    if (m_UseBoundingBox != use) {
        m_UseBoundingBox = use;
        Modified();
    }
}

void PlaneGeometryDataToSurfaceFilter::SetBoundingBox(const BoundingBoxType* box) {
    if (m_BoundingBox.GetPointer() != box)
        m_BoundingBox = box;
    // Only a switch from off to on calls Modified() here. A box given while the cut is off
    // therefore leads to a rebuild on the next update, while a later box waits for some other
    // change.
    UseBoundingBoxOn();
}

void PlaneGeometryDataToSurfaceFilter::GenerateData() {
    // The surface was built with the output information; the mesh of step 0 stays as it is.
}

void PlaneGeometryDataToSurfaceFilter::GenerateOutputInformation() {
    const auto* input = dynamic_cast<const PlaneGeometryData*>(GetInput(0));
    Surface* output = GetOutput();
    if (!input || !output)
        return;
    PlaneGeometry* plane = input->GetPlaneGeometry();
    if (!plane || !plane->IsValid())
        return;
    if (m_UseBoundingBox) {
        if (!m_BoundingBox)
            return;
        // Stays 0 when no bounds can be computed, so that case fails the size test below as well.
        // A box of 3 by 4 by 0 gives 9 + 16 + 0 = 25: one flat side does not make a box
        // degenerate, since only the whole diagonal counts.
        double diagonal2 = 0;
        if (m_BoundingBox->ComputeBoundingBox()) {
            const BoundingBoxType::BoundsArrayType& b = m_BoundingBox->GetBounds();
            for (int i = 0; i < 3; ++i) {
                const double d = double(b[2 * i + 1]) - double(b[2 * i]);
                diagonal2 += d * d;
            }
        }
        if (diagonal2 < eps)
            return;
    }
    if (m_PlaceByGeometry)
        output->GetTimeGeometry()->GetGeometryForTimeStep(0)->SetIndexToWorldTransform(
            plane->GetIndexToWorldTransform());

    vtkPolyData* mesh = nullptr;
    if (m_UseBoundingBox) {
        mesh = CutBox(plane);
        if (!mesh)
            return;
    } else {
        // One cell in each direction is enough for a flat rectangle, which the source spans from
        // an origin and the ends of the two edges starting there. With extents 100 and 50 the
        // points are (0,0,0), (100,0,0) and (0,50,0); the fourth corner (100,50,0) follows.
        m_PlaneSource->SetXResolution(1);
        m_PlaneSource->SetYResolution(1);
        if (m_PlaceByGeometry) {
            m_PlaneSource->SetOrigin(0, 0, 0);
            m_PlaneSource->SetPoint1(plane->GetExtent(0), 0, 0);
            m_PlaneSource->SetPoint2(0, plane->GetExtent(1), 0);
        } else {
            const Point3D origin = plane->GetOrigin();
            const Point3D right = plane->GetCornerPoint(false, true, true);
            const Point3D bottom = plane->GetCornerPoint(true, false, true);
            m_PlaneSource->SetOrigin(origin[0], origin[1], origin[2]);
            m_PlaneSource->SetPoint1(right[0], right[1], right[2]);
            m_PlaneSource->SetPoint2(bottom[0], bottom[1], bottom[2]);
        }
        m_PlaneSource->Update();
        mesh = m_PlaneSource->GetOutput();
    }

    // SetInputData hands over the data object without a pipeline link, so nothing upstream runs
    // from here. Both branches have to call Update() on their last stage before this point.
    m_NormalsUpdater->SetInputData(mesh);
    m_NormalsUpdater->AutoOrientNormalsOn();
    m_NormalsUpdater->ComputePointNormalsOn();
    m_NormalsUpdater->Update();
    output->SetVtkPolyData(m_NormalsUpdater->GetOutput(), 0);
    output->CalculateBoundingBox();
}

vtkPolyData* PlaneGeometryDataToSurfaceFilter::CutBox(PlaneGeometry* plane) {
    const BoundingBoxType::BoundsArrayType& b = m_BoundingBox->GetBounds();
    m_CubeSource->SetXLength(float(b[1] - b[0]));
    m_CubeSource->SetYLength(float(b[3] - b[2]));
    m_CubeSource->SetZLength(float(b[5] - b[4]));
    m_CubeSource->SetCenter(float((b[0] + b[1]) * 0.5f), float((b[2] + b[3]) * 0.5f),
                            float((b[4] + b[5]) * 0.5f));

    // Box points go index to world by the reference geometry, then world to the plane's index frame.
    // The cut is the plane z = 0 of that frame, evaluated on the box through the transform; only the
    // cut's few points are then moved into the frame (the same points as cutting the moved box, as
    // the transform is linear, without moving and re-measuring the box on every run).
    m_Transform->Identity();
    // By default vtkTransform premultiplies, so the matrix concatenated last acts on a point
    // first: the reference transform runs before the plane's inverse, and swapping the calls would
    // mix up the frames. The reset to identity keeps the matrices of earlier runs from piling up.
    // Without a reference geometry the box counts as world coordinates already.
    m_Transform->Concatenate(plane->GetVtkTransform()->GetLinearInverse());
    if (const BaseGeometry* reference = plane->GetReferenceGeometry())
        m_Transform->Concatenate(reference->GetVtkTransform());

    m_Plane->SetOrigin(0, 0, 0);
    m_Plane->SetNormal(0, 0, 1);
    // An implicit function with a transform moves each point through it before evaluating, so the
    // cutter sees the z that a box corner would have in the plane's frame. Corners at z = -2 and z
    // = 6 give a crossing a quarter of the way along their edge.
    m_Plane->SetTransform(m_Transform);
    m_PlaneCutter->SetInputConnection(m_CubeSource->GetOutputPort());
    m_PlaneCutter->SetCutFunction(m_Plane);
    m_PlaneStripper->SetInputConnection(m_PlaneCutter->GetOutputPort());
    m_PolyDataTransformer->SetInputConnection(m_PlaneStripper->GetOutputPort());
    m_PolyDataTransformer->SetTransform(m_Transform);
    m_PolyDataTransformer->Update();
    vtkPolyData* strips = m_PolyDataTransformer->GetOutput();
    if (!strips->GetPoints() || strips->GetNumberOfPoints() < 3)
        return nullptr;

    // The closed cut line becomes one polygon.
    m_PlanePolyData->Initialize();
    m_PlanePolyData->SetPoints(strips->GetPoints());
    m_PlanePolyData->SetPolys(strips->GetLines());
    m_PlaneTriangler->SetInputData(m_PlanePolyData);
    m_PlaneTriangler->Update();
    // The bounds of the polygon's few points, measured directly: the data set's own measuring costs
    // more than the rest of the texture mapping.
    double t[6] = {VTK_DOUBLE_MAX, VTK_DOUBLE_MIN, VTK_DOUBLE_MAX,
                   VTK_DOUBLE_MIN, VTK_DOUBLE_MAX, VTK_DOUBLE_MIN};
    // The triangle filter passes the points through unchanged, so these are the polygon's own
    // corners. The ranges start inverted, which lets the first point set both ends.
    vtkPoints* corners = m_PlaneTriangler->GetOutput()->GetPoints();
    for (vtkIdType i = 0; i < corners->GetNumberOfPoints(); ++i) {
        double p[3];
        corners->GetPoint(i, p);
        for (int axis = 0; axis < 3; ++axis) {
            t[2 * axis] = std::min(t[2 * axis], p[axis]);
            t[2 * axis + 1] = std::max(t[2 * axis + 1], p[axis]);
        }
    }
    m_TextureMapToPlane->SetInputConnection(m_PlaneTriangler->GetOutputPort());
    m_TextureMapToPlane->AutomaticPlaneGenerationOn();
    // The three points span the polygon's bounding rectangle in x and y at its lowest z, so
    // texture coordinates run from 0 to 1 along each side. For x from 20 to 60, a corner at x = 30
    // gets 0.25.
    m_TextureMapToPlane->SetOrigin(float(t[0]), float(t[2]), float(t[4]));
    m_TextureMapToPlane->SetPoint1(float(t[1]), float(t[2]), float(t[4]));
    m_TextureMapToPlane->SetPoint2(float(t[0]), float(t[3]), float(t[4]));
    m_TextureMapToPlane->Update();
    return vtkPolyData::SafeDownCast(m_TextureMapToPlane->GetOutput());
}

} // namespace kova
