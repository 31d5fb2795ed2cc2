// kova::PlaneGeometryDataToSurfaceFilter: turns a slice plane into a polygon mesh for the 3D view,
// either the plane's own rectangle or the polygon in which the plane cuts a box, triangulated, with
// texture coordinates spanning the polygon and point normals. A run that cannot build a mesh (no
// plane, a degenerate box, a plane missing the box) keeps the previous one.
#pragma once

#include "core-kova/kovaBaseGeometry.h"
#include "core-kova/kovaSurfaceSource.h"

class vtkCubeSource;
class vtkCutter;
class vtkPlane;
class vtkPlaneSource;
class vtkPolyData;
class vtkPolyDataNormals;
class vtkStripper;
class vtkTextureMapToPlane;
class vtkTransform;
class vtkTransformPolyDataFilter;
class vtkTriangleFilter;

namespace kova {

class PlaneGeometry;
class PlaneGeometryData;

class PlaneGeometryDataToSurfaceFilter : public SurfaceSource {
public:
    KOVA_CLASS(PlaneGeometryDataToSurfaceFilter, SurfaceSource);
    KOVA_NEW(Self);
    using BoundingBoxType = BaseGeometry::BoundingBoxType;

    // The surface is built here, when the filter or its input changed since the last run.
    void GenerateOutputInformation() override;
    // Only touches the mesh of step 0: the surface is already built.
    void GenerateData() override;

    virtual void SetInput(const PlaneGeometryData* data);
    // Raises the number of inputs to index + 1 first when there are fewer.
    virtual void SetInput(unsigned int index, const PlaneGeometryData* data);

    // Stored and reported; the mesh does not depend on them.
    virtual bool GetUseGeometryParametricBounds() const { return m_UseGeometryParametricBounds; }
    virtual void SetUseGeometryParametricBounds(bool use);
    virtual int GetXResolution() const { return m_XResolution; }
    virtual void SetXResolution(int resolution);
    virtual int GetYResolution() const { return m_YResolution; }
    virtual void SetYResolution(int resolution);

    // On: the mesh is built in the plane's own index frame and the output's geometry carries the
    // plane's index-to-world transform. Off: world coordinates.
    virtual bool GetPlaceByGeometry() const { return m_PlaceByGeometry; }
    virtual void SetPlaceByGeometry(bool place);
    virtual void PlaceByGeometryOn() { SetPlaceByGeometry(true); }
    virtual void PlaceByGeometryOff() { SetPlaceByGeometry(false); }

    // On: the mesh is the plane's cut through the bounding box.
    virtual bool GetUseBoundingBox() const { return m_UseBoundingBox; }
    virtual void SetUseBoundingBox(bool use);
    virtual void UseBoundingBoxOn() { SetUseBoundingBox(true); }
    virtual void UseBoundingBoxOff() { SetUseBoundingBox(false); }

    // Stores the box without a modification notice (a new box alone rebuilds nothing), then switches
    // the cut on.
    void SetBoundingBox(const BoundingBoxType* box);
    const BoundingBoxType* GetBoundingBox() const { return m_BoundingBox; }

protected:
    PlaneGeometryDataToSurfaceFilter();
    ~PlaneGeometryDataToSurfaceFilter() override;

private:
    // The cut polygon, triangulated and textured, or null when the cut has fewer than 3 points.
    vtkPolyData* CutBox(PlaneGeometry* plane);

    vtkPlaneSource* m_PlaneSource;
    bool m_UseGeometryParametricBounds = true;
    int m_XResolution = 10;
    int m_YResolution = 10;
    bool m_PlaceByGeometry = false;
    bool m_UseBoundingBox = false;
    BoundingBoxType::ConstPointer m_BoundingBox;
    vtkCubeSource* m_CubeSource;
    vtkTransform* m_Transform;
    vtkTransformPolyDataFilter* m_PolyDataTransformer;
    vtkPlane* m_Plane;
    vtkCutter* m_PlaneCutter;
    vtkStripper* m_PlaneStripper;
    vtkPolyData* m_PlanePolyData;
    vtkPolyDataNormals* m_NormalsUpdater;
    vtkTriangleFilter* m_PlaneTriangler;
    vtkTextureMapToPlane* m_TextureMapToPlane;
};

} // namespace kova
