// The 3D view over the reslice benchmarks' 512 x 512 x 400 volume:
// - BM_PlaneCut: the plane-to-surface filter cutting a plane through the volume's box (cut,
//   triangulation, texture coordinates, normals), against the same VTK filters driven directly
//   (vtkCutter -> vtkStripper -> vtkTriangleFilter -> vtkTextureMapToPlane -> vtkPolyDataNormals).
//   Each iteration cuts the other of two planes, so every run builds a new mesh.
// - BM_Frame3D: one 3D frame of 512 x 512 pixels on llvmpipe showing the axial, coronal and sagittal
//   planes of three 2D views and the outline, the slices already current (no 2D regeneration),
//   against the same scene in plain VTK: three vtkPlaneSource quads textured with the same slices as
//   RGBA, a vtkOutlineSource and vtkTubeFilter edges. BM_Frame3DMovingSlice adds the regeneration of
//   one 2D view's slice to every frame. Arg 0 is the toolkit, arg 1 plain VTK; frames are finished
//   (glFinish) before the clock stops; the GL renderer is the label. Counters: "regenerated", the 2D
//   slice rebuilds in the measured frames (per frame for the moving slice), "planes", the textured
//   copies drawn.
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaPlaneGeometryData.h"
#include "core-kova/kovaPlaneGeometryDataToSurfaceFilter.h"
#include "core-kova/kovaSliceViewTesting.h"
#include "core-kova/kovaSurface.h"
#include "core-kova/vtkQenImageReslice.h"
#include "core-kova/vtkQenResliceBenchScene.h"
#include "glue-opengl/qenGLBenchContext.h"
#include "support/qenTestSliceView.h"

#include <benchmark/benchmark.h>
#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkCubeSource.h>
#include <vtkCutter.h>
#include <vtkFeatureEdges.h>
#include <vtkImageData.h>
#include <vtkImageMapToWindowLevelColors.h>
#include <vtkOutlineSource.h>
#include <vtkPlane.h>
#include <vtkPlaneSource.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkStripper.h>
#include <vtkTexture.h>
#include <vtkTextureMapToPlane.h>
#include <vtkTriangleFilter.h>
#include <vtkTubeFilter.h>
#include <vtk_glew.h>

#include <array>
#include <memory>

namespace {

constexpr int Size = 512;

using qen::bench::SizeX;
using qen::bench::SizeY;
using qen::bench::SizeZ;
using qen::test::TestSliceView;
using qen::test::VolumeNode;

// ------------------------------------------------------------------------------------------------
// BM_PlaneCut

// Two oblique planes through the middle of the volume (index units, one voxel per millimetre), 30
// degrees about x and 20 about y, one slice apart.
kova::PlaneGeometry::Pointer obliquePlane(const kova::Geometry3D* volume, float offset) {
    kova::PlaneGeometry::Pointer plane = kova::PlaneGeometry::New();
    const double rad = std::acos(-1.0) / 180.0;
    const float cx = float(std::cos(30 * rad)), sx = float(std::sin(30 * rad));
    const float cy = float(std::cos(20 * rad)), sy = float(std::sin(20 * rad));
    kova::Vector3D right, down;
    right[0] = cy, right[1] = 0, right[2] = -sy;
    down[0] = sy * sx, down[1] = cx, down[2] = cy * sx;
    plane->InitializeStandardPlane(right * float(SizeX), down * float(SizeY));
    const kova::Vector3D normal = kova::Normalized(plane->GetNormal());
    kova::Point3D origin;
    origin[0] = SizeX / 2.0f, origin[1] = SizeY / 2.0f, origin[2] = SizeZ / 2.0f;
    origin -= right * (SizeX / 2.0f) + down * (SizeY / 2.0f);
    origin += normal * offset;
    plane->SetOrigin(origin);
    plane->SetReferenceGeometry(volume);
    return plane;
}

void BM_PlaneCut(benchmark::State& state) {
    kova::Geometry3D::Pointer volume = kova::Geometry3D::New();
    const float bounds[6] = {0, float(SizeX), 0, float(SizeY), 0, float(SizeZ)};
    volume->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds));
    volume->ImageGeometryOn();
    kova::PlaneGeometry::Pointer planes[2] = {obliquePlane(volume, 0), obliquePlane(volume, 1)};
    int which = 0;
    vtkIdType triangles = 0;

    if (state.range(0) == 0) {
        // The 3D plane mapper's use: placed by the plane, cut through the half-voxel box.
        kova::BaseGeometry::BoundingBoxType::Pointer box = kova::BaseGeometry::BoundingBoxType::New();
        auto points = kova::BaseGeometry::BoundingBoxType::PointsContainer::New();
        kova::BaseGeometry::BoundingBoxType::PointType min, max;
        min.Fill(-0.5f);
        max[0] = SizeX - 0.5f, max[1] = SizeY - 0.5f, max[2] = SizeZ - 0.5f;
        points->InsertElement(0, min);
        points->InsertElement(1, max);
        box->SetPoints(points);
        box->ComputeBoundingBox();
        kova::PlaneGeometryData::Pointer data = kova::PlaneGeometryData::New();
        kova::PlaneGeometryDataToSurfaceFilter::Pointer filter =
            kova::PlaneGeometryDataToSurfaceFilter::New();
        filter->PlaceByGeometryOn();
        filter->SetBoundingBox(box);
        filter->SetInput(data);
        for (auto _ : state) {
            data->SetPlaneGeometry(planes[which ^= 1]);
            filter->Update();
            triangles = filter->GetOutput()->GetVtkPolyData(0)->GetNumberOfCells();
        }
    } else {
        // The same chain on the world box, the plane as an implicit function.
        vtkNew<vtkCubeSource> cube;
        cube->SetBounds(-0.5, SizeX - 0.5, -0.5, SizeY - 0.5, -0.5, SizeZ - 0.5);
        vtkNew<vtkPlane> cut;
        vtkNew<vtkCutter> cutter;
        cutter->SetInputConnection(cube->GetOutputPort());
        cutter->SetCutFunction(cut);
        vtkNew<vtkStripper> stripper;
        stripper->SetInputConnection(cutter->GetOutputPort());
        vtkNew<vtkPolyData> polygon;
        vtkNew<vtkTriangleFilter> triangulate;
        triangulate->SetInputData(polygon);
        vtkNew<vtkTextureMapToPlane> texture;
        texture->SetInputConnection(triangulate->GetOutputPort());
        texture->AutomaticPlaneGenerationOn();
        vtkNew<vtkPolyDataNormals> normals;
        normals->SetInputConnection(texture->GetOutputPort());
        normals->AutoOrientNormalsOn();
        normals->ComputePointNormalsOn();
        for (auto _ : state) {
            const kova::PlaneGeometry* plane = planes[which ^= 1];
            const kova::Point3D origin = plane->GetOrigin();
            const kova::Vector3D normal = plane->GetNormal();
            cut->SetOrigin(origin[0], origin[1], origin[2]);
            cut->SetNormal(normal[0], normal[1], normal[2]);
            stripper->Update();
            polygon->SetPoints(stripper->GetOutput()->GetPoints());
            polygon->SetPolys(stripper->GetOutput()->GetLines());
            polygon->Modified();
            normals->Update();
            triangles = normals->GetOutput()->GetNumberOfCells();
        }
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_PlaneCut)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------------------------------------------
// BM_Frame3D

// The three 2D views of the volume at level 40 / window 400 and the 3D view showing their planes and
// the volume's outline, seen from above the front left corner.
struct View3DScene {
    explicit View3DScene(benchmark::State& state)
        : gl(state, Size, Size) {
        if (!gl.ready())
            return;
        state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        gl.context.bindTarget();
        node = std::make_unique<VolumeNode>(std::array<unsigned, 3>{SizeX, SizeY, SizeZ},
                                            std::array<float, 3>{1, 1, 1}, std::array<float, 3>{0, 0, 0});
        sliceMapper = kova::test::CountingSliceMapper::New();
        node->node->SetMapper(1, sliceMapper);
        for (int mode = 0; mode < 3; ++mode) {
            planes[mode] = std::make_unique<TestSliceView>(Size, Size);
            planes[mode]->updateScene(node->node);
            planes[mode]->selectViewMode(mode);
            planes[mode]->setLevelWindow(40, 400);
        }
        view = std::make_unique<TestSliceView>(Size, Size);
        view->updateScene(node->node, {planes[0].get(), planes[1].get(), planes[2].get()});
        view->selectViewMode(3);
        aim(view->renderer()->GetVtkRenderer()->GetActiveCamera());
    }
    ~View3DScene() {
        if (view) {
            gl.context.bindTarget();
            view.reset();
            for (auto& plane : planes)
                plane.reset();
        }
        node.reset();
    }
    static void aim(vtkCamera* camera) {
        camera->SetFocalPoint(SizeX / 2.0, SizeY / 2.0, SizeZ / 2.0);
        camera->SetPosition(SizeX / 2.0 - 0.55 * 1600, SizeY / 2.0 - 0.65 * 1600, SizeZ / 2.0 + 0.52 * 1600);
        camera->SetViewUp(0, 0, 1);
        camera->SetViewAngle(30);
    }
    // Turns the camera a little about the view-up axis, so every frame draws anew.
    static void turn(vtkCamera* camera, int which) { camera->Azimuth(which ? 0.5 : -0.5); }
    void frame() {
        gl.context.bindTarget();
        view->frame(*qen::bench::scene().volume);
        glFinish();
    }
    // The textured copies the planes carry: one per plane once the slices are drawn.
    size_t imageActors() const {
        size_t count = 0;
        for (const auto& plane : planes)
            count += plane->planeMapper->GetImageActors().size();
        return count;
    }

    qen::bench::GLBenchContext gl;
    std::unique_ptr<VolumeNode> node;
    kova::test::CountingSliceMapper::Pointer sliceMapper;
    std::unique_ptr<TestSliceView> planes[3];
    std::unique_ptr<TestSliceView> view;
};

// The same picture in plain VTK: each view's slice as an RGBA texture on a plane source spanning the
// view's plane, its boundary as a tube, and the outline of the volume's box.
struct Plain3DScene {
    explicit Plain3DScene(View3DScene& scene) {
        for (int i = 0; i < 3; ++i) {
            TestSliceView& view = *scene.planes[i];
            Slice& slice = slices[i];
            vtkImageData* resliced = view.sliceMapper()->GetLocalStorage(view.renderer())->m_ReslicedImage;
            slice.colours->SetInputData(resliced);
            slice.colours->SetWindow(400);
            slice.colours->SetLevel(40 + 1024);
            slice.colours->SetOutputFormatToRGBA();
            slice.colours->Update();
            slice.texture->SetInputConnection(slice.colours->GetOutputPort());
            const kova::PlaneGeometry* plane = view.renderer()->GetCurrentWorldPlaneGeometry();
            const kova::Point3D origin = plane->GetOrigin();
            const kova::Point3D right = plane->GetCornerPoint(false, true, true);
            const kova::Point3D down = plane->GetCornerPoint(true, false, true);
            slice.quad->SetOrigin(origin[0], origin[1], origin[2]);
            slice.quad->SetPoint1(right[0], right[1], right[2]);
            slice.quad->SetPoint2(down[0], down[1], down[2]);
            slice.mapper->SetInputConnection(slice.quad->GetOutputPort());
            slice.actor->SetMapper(slice.mapper);
            slice.actor->SetTexture(slice.texture);
            renderer->AddActor(slice.actor);
            slice.edges->SetInputConnection(slice.quad->GetOutputPort());
            slice.edges->BoundaryEdgesOn();
            slice.edges->FeatureEdgesOff();
            slice.edges->NonManifoldEdgesOff();
            slice.edges->ManifoldEdgesOff();
            slice.tube->SetInputConnection(slice.edges->GetOutputPort());
            slice.tube->SetNumberOfSides(6);
            slice.tube->CappingOn();
            slice.tube->SetRadius(
                std::sqrt(double(SizeX) * SizeX + double(SizeY) * SizeY + double(SizeZ) * SizeZ) / 450);
            slice.tubeMapper->SetInputConnection(slice.tube->GetOutputPort());
            slice.tubeMapper->ScalarVisibilityOff();
            slice.tubeActor->SetMapper(slice.tubeMapper);
            renderer->AddActor(slice.tubeActor);
        }
        outline->SetBounds(-0.5, SizeX - 0.5, -0.5, SizeY - 0.5, -0.5, SizeZ - 0.5);
        outlineMapper->SetInputConnection(outline->GetOutputPort());
        outlineActor->SetMapper(outlineMapper);
        outlineActor->GetProperty()->SetColor(0.5, 0.5, 0.5);
        outlineActor->GetProperty()->LightingOff();
        renderer->AddActor(outlineActor);
        window->SetSize(Size, Size);
        window->AddRenderer(renderer);
        View3DScene::aim(renderer->GetActiveCamera());
    }
    ~Plain3DScene() { window->Finalize(); }
    void frame() {
        renderer->ResetCameraClippingRange();
        window->Render();
        glFinish();
    }

    struct Slice {
        vtkNew<vtkImageMapToWindowLevelColors> colours;
        vtkNew<vtkTexture> texture;
        vtkNew<vtkPlaneSource> quad;
        vtkNew<vtkPolyDataMapper> mapper;
        vtkNew<vtkActor> actor;
        vtkNew<vtkFeatureEdges> edges;
        vtkNew<vtkTubeFilter> tube;
        vtkNew<vtkPolyDataMapper> tubeMapper;
        vtkNew<vtkActor> tubeActor;
    };
    Slice slices[3];
    vtkNew<vtkOutlineSource> outline;
    vtkNew<vtkPolyDataMapper> outlineMapper;
    vtkNew<vtkActor> outlineActor;
    vtkNew<vtkRenderer> renderer;
    vtkSmartPointer<vtkQenRenderWindow> window = vtkSmartPointer<vtkQenRenderWindow>::New();
};

void BM_Frame3D(benchmark::State& state) {
    View3DScene scene(state);
    if (!scene.gl.ready())
        return;
    // The first frame generates the three slices; the measured ones only draw.
    scene.frame();
    int which = 0;
    if (state.range(0) == 0) {
        vtkCamera* camera = scene.view->renderer()->GetVtkRenderer()->GetActiveCamera();
        const int generated = scene.sliceMapper->generated;
        for (auto _ : state) {
            View3DScene::turn(camera, which ^= 1);
            scene.frame();
        }
        state.counters["regenerated"] = double(scene.sliceMapper->generated - generated);
        state.counters["planes"] = double(scene.imageActors());
    } else {
        Plain3DScene plain(scene);
        plain.frame();
        for (auto _ : state) {
            View3DScene::turn(plain.renderer->GetActiveCamera(), which ^= 1);
            plain.frame();
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame3D)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every frame moves the axial view one slice up or down: its 2D mapper regenerates the slice inside
// the 3D frame and the texture is uploaded again.
void BM_Frame3DMovingSlice(benchmark::State& state) {
    View3DScene scene(state);
    if (!scene.gl.ready())
        return;
    scene.frame();
    kova::Stepper* slice = scene.planes[0]->navigation()->GetSlice();
    const unsigned first = slice->GetPos();
    const int generated = scene.sliceMapper->generated;
    int which = 0;
    for (auto _ : state) {
        slice->SetPos(first + unsigned(which ^= 1));
        scene.frame();
    }
    state.counters["regenerated"] = benchmark::Counter(double(scene.sliceMapper->generated - generated),
                                                       benchmark::Counter::kAvgIterations);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame3DMovingSlice)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
