// kova::QenImageVtkMapper2D: the rebuild decision, the slice pipeline on the current plane, the plane's
// clipped rectangle, the actor's colour, place and depth, and the level window of both paths.
#include "core-kova/kovaQenImageVtkMapper2D.h"

#include "core-kova/kovaColorProperty.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaImage.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaPropertyList.h"
#include "core-kova/kovaResliceMethodProperty.h"
#include "core-kova/vtkKovaThickSlicesFilter.h"
#include "core-kova/vtkQenImageReslice.h"
#include "core-kova/vtkQenLevelWindowFilter.h"
#include "core/system/qenLogging.h"
#include "minivtk/vtkQenOpenGLTexture.h"
#include "minivtk/vtkQenPolyDataMapper.h"
#include "minivtk/vtkQenShaderCode.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkImageChangeInformation.h>
#include <vtkImageData.h>
#include <vtkLinearTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkShaderProperty.h>
#include <vtkTransform.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kova {

namespace {

// The pixel index of a length in mm, rounded half up as an int; false for a value that is not
// finite or does not fit an int (converting it would be undefined).
bool pixelIndex(double mm, double mmPerPixel, int& index) {
    const double value = mm / mmPerPixel + 0.5;
    if (!std::isfinite(value) || value <= double(std::numeric_limits<int>::min()) - 1.0 ||
        value >= double(std::numeric_limits<int>::max()) + 1.0)
        return false;
    index = static_cast<int>(value);
    return true;
}

// The rectangle of output pixels over clipped bounds: x min, x max, y min, y max.
bool pixelRectangle(const double bounds[6], const float mmPerPixel[2], int rectangle[4]) {
    return pixelIndex(bounds[0], mmPerPixel[0], rectangle[0]) &&
           pixelIndex(bounds[1], mmPerPixel[0], rectangle[1]) &&
           pixelIndex(bounds[2], mmPerPixel[1], rectangle[2]) &&
           pixelIndex(bounds[3], mmPerPixel[1], rectangle[3]);
}

double length(const Vector3D& v) {
    return std::sqrt(Dot(v, v));
}

void store(float out[3], const Vector3D& v) {
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
}

// Sets a texture under a sampler name only when another is there: the property marks itself
// modified and warns on every replacement.
void setNamedTexture(vtkProperty* property, const char* name, vtkTexture* texture) {
    const auto& textures = property->GetAllTextures();
    const auto found = textures.find(name);
    if (texture) {
        if (found == textures.end() || found->second != texture)
            property->SetTexture(name, texture);
    } else if (found != textures.end()) {
        property->RemoveTexture(name);
    }
}

} // namespace

QenImageVtkMapper2D::LocalStorage::LocalStorage()
    : m_Actor(vtkSmartPointer<vtkActor>::New())
    , m_Mapper(vtkSmartPointer<vtkQenPolyDataMapper>::New())
    , m_ReslicedImage(vtkSmartPointer<vtkImageData>::New())
    , m_Plane(vtkSmartPointer<vtkPlaneSource>::New())
    , m_Texture(vtkSmartPointer<vtkQenOpenGLTexture>::New())
    , m_Reslicer(vtkSmartPointer<vtkQenImageReslice>::New())
    , m_TSFilter(vtkSmartPointer<vtkKovaThickSlicesFilter>::New())
    , m_UnitSpacingImageFilter(vtkSmartPointer<vtkImageChangeInformation>::New())
    , m_LevelWindowFilter(vtkSmartPointer<vtkQenLevelWindowFilter>::New()) {
    m_Actor->SetMapper(m_Mapper);
    // Nothing to show before the first slice.
    m_Actor->VisibilityOff();
    m_Texture->RepeatOff();
    m_Reslicer->ReleaseDataFlagOn();
    m_TSFilter->ReleaseDataFlagOn();
    m_UnitSpacingImageFilter->SetOutputSpacing(1.0, 1.0, 1.0);
}

QenImageVtkMapper2D::LocalStorage::~LocalStorage() = default;

QenImageVtkMapper2D::QenImageVtkMapper2D() = default;

QenImageVtkMapper2D::~QenImageVtkMapper2D() {
    // The 3D plane mapper lets go of this mapper's textures before they go.
    InvokeEvent(itk::DeleteEvent());
}

QenImageVtkMapper2D::LocalStorage* QenImageVtkMapper2D::GetLocalStorage(BaseRenderer* renderer) {
    return m_LSH.GetLocalStorage(renderer);
}

vtkProp* QenImageVtkMapper2D::GetVtkProp(BaseRenderer* renderer) {
    LocalStorage* storage = GetLocalStorage(renderer);
    return storage ? storage->m_Actor.Get() : nullptr;
}

void QenImageVtkMapper2D::ReleaseGraphicsResources(BaseRenderer* renderer) {
    if (!renderer || !m_LSH.HasLocalStorage(renderer))
        return;
    LocalStorage* storage = GetLocalStorage(renderer);
    storage->m_Actor->ReleaseGraphicsResources(renderer->GetRenderWindow());
    storage->m_Texture->ReleaseGraphicsResources(renderer->GetRenderWindow());
}

void QenImageVtkMapper2D::SetLevelWindowForRenderer(BaseRenderer* renderer, float lower, float upper) {
    LocalStorage* storage = GetLocalStorage(renderer);
    if (!storage)
        return;
    vtkQenLevelWindowFilter* filter = storage->m_LevelWindowFilter;
    filter->SetMinOpacity(0);
    filter->SetMaxOpacity(255);
    filter->setRange(lower, upper);
    // Uniforms only: the texture is not marked modified, so nothing is uploaded again.
    if (vtkQenOpenGLTexture* texture = storage->m_Texture) {
        texture->LwRangeMin = m_SoftwareLevelWindow ? 0.0f : filter->GetRangeMin();
        texture->LwRangeMax = m_SoftwareLevelWindow ? 255.0f : filter->GetRangeMax();
    }
}

void QenImageVtkMapper2D::Update(BaseRenderer* renderer) {
    if (!renderer || !IsVisible(renderer, "visible"))
        return;
    DataNode* node = GetDataNode();
    auto* image = node ? dynamic_cast<Image*>(node->GetData()) : nullptr;
    if (!image)
        return;
    CalculateTimeStep(renderer);
    const TimeGeometry* timeGeometry = image->GetTimeGeometry();
    if (!timeGeometry || timeGeometry->CountTimeSteps() == 0 || !timeGeometry->IsValidTimeStep(GetTimestep()))
        return;
    image->UpdateOutputInformation();

    LocalStorage* storage = GetLocalStorage(renderer);
    // The renderer's list is made on first asking, newer than any stamp: asked before the stamp is
    // read, it does not count as a change at the next frame.
    const PropertyList* rendererList = node->GetPropertyList(renderer);
    const itk::ModifiedTimeType last = storage->m_LastUpdateTime.GetMTime();
    const PlaneGeometry* plane = renderer->GetCurrentWorldPlaneGeometry();
    const bool changed =
        storage->m_MissedTable || node->GetMTime() > last || image->GetPipelineMTime() > last ||
        renderer->GetCurrentWorldPlaneGeometryUpdateTime() > last || (plane && plane->GetMTime() > last) ||
        node->GetPropertyList()->GetMTime() > last || rendererList->GetMTime() > last;
    if (changed)
        GenerateDataForRenderer(renderer);
    storage->m_LastUpdateTime.Modified();
}

void QenImageVtkMapper2D::GenerateDataForRenderer(BaseRenderer* renderer) {
    LocalStorage* storage = GetLocalStorage(renderer);
    DataNode* node = GetDataNode();
    auto* image = node ? dynamic_cast<Image*>(node->GetData()) : nullptr;
    if (!storage || !image)
        return;
    const int timeStep = static_cast<int>(GetTimestep());
    const PlaneGeometry* plane = renderer->GetCurrentWorldPlaneGeometry();
    if (!plane || !plane->IsValid() || !plane->HasReferenceGeometry() || !image->IsVolumeSet(timeStep, 0))
        return;
    image->Update();
    vtkImageData* vtkImage = image->GetVtkImageData(timeStep, 0);
    if (!vtkImage)
        return;
    const BaseGeometry::Pointer imageGeometry = image->GetTimeGeometry()->GetGeometryForTimeStep(timeStep);
    if (!imageGeometry)
        return;

    // A frame outside a view's link would read no voxels: nothing is drawn, and the next frame tries
    // again.
    if (!g_vtkQenResliceIndirectImage.owner) {
        if (!storage->m_MissedTable)
            QEN_LOG_WARNING << "no cube table linked: slice not rebuilt";
        storage->m_MissedTable = true;
        storage->m_Actor->VisibilityOff();
        return;
    }
    storage->m_MissedTable = false;

    double bounds[6] = {0, 0, 0, 0, 0, 0};
    Point3D origin = plane->GetOrigin();
    Vector3D axis0 = plane->GetAxisVector(0);
    Vector3D axis1 = plane->GetAxisVector(1);
    Vector3D normal = plane->GetNormal();
    for (int i = 0; i < 3; ++i)
        storage->m_PlaneOrigin[i] = origin[i];
    store(storage->m_PlaneAxis0, axis0);
    store(storage->m_PlaneAxis1, axis1);
    store(storage->m_PlaneNormal, normal);

    // One output pixel per voxel crossed, unless the plane's own extents are asked for.
    float xExtent = 0, yExtent = 0;
    bool byGeometry = false;
    node->GetBoolProperty("in plane resample extent by geometry", byGeometry, renderer);
    if (byGeometry) {
        xExtent = plane->GetExtent(0);
        yExtent = plane->GetExtent(1);
    } else {
        Vector3D index;
        imageGeometry->WorldToIndex(axis0, index);
        xExtent = static_cast<float>(length(index));
        imageGeometry->WorldToIndex(axis1, index);
        yExtent = static_cast<float>(length(index));
    }
    float* mmPerPixel = storage->m_mmPerPixel;
    mmPerPixel[0] = plane->GetExtentInMM(0) / xExtent;
    mmPerPixel[1] = plane->GetExtentInMM(1) / yExtent;
    if (!std::isfinite(xExtent) || !std::isfinite(yExtent) || !std::isfinite(mmPerPixel[0]) ||
        !std::isfinite(mmPerPixel[1]))
        return;

    axis0 = Normalized(axis0);
    axis1 = Normalized(axis1);
    normal = Normalized(normal);
    store(storage->m_PlaneAxis0, axis0);
    store(storage->m_PlaneAxis1, axis1);
    store(storage->m_PlaneNormal, normal);
    // The reslice grid samples pixel centres, half a pixel in from the plane's corner.
    origin = origin + axis0 * (mmPerPixel[0] * 0.5f) + axis1 * (mmPerPixel[1] * 0.5f);
    for (int i = 0; i < 3; ++i)
        storage->m_PlaneOrigin[i] = origin[i];

    vtkQenImageReslice* reslicer = storage->m_Reslicer;
    // World to the image's index space, where the unit-spacing description lies.
    reslicer->SetResliceTransform(imageGeometry->GetVtkTransform()->GetLinearInverse());

    // The plane must cut a volume it can be clipped to; a plane beside the volume shows nothing
    // rather than the slice of another place.
    const auto* reference = dynamic_cast<const Geometry3D*>(plane->GetReferenceGeometry());
    if (!reference)
        return;
    if (!CalculateClippedPlaneBounds(reference, plane, bounds)) {
        storage->m_Actor->VisibilityOff();
        return;
    }
    if (xExtent <= 2 && yExtent <= 2)
        return;

    int thickSlicesMode = 0;
    int thickSlicesNum = 1;
    if (vtkImage->GetNumberOfScalarComponents() == 1) {
        if (DataNode* planeNode = renderer->GetCurrentWorldPlaneGeometryNode()) {
            if (auto* method = dynamic_cast<ResliceMethodProperty*>(
                    planeNode->GetProperty("reslice.thickslices", renderer)))
                thickSlicesMode = method->GetValueAsId();
            if (planeNode->GetIntProperty("reslice.thickslices.num", thickSlicesNum, renderer))
                thickSlicesNum = std::clamp(thickSlicesNum, 1, 10);
            else
                thickSlicesNum = 1;
        } else {
            QEN_LOG_WARNING << "no associated widget plane data tree node found";
        }
    }

    storage->m_UnitSpacingImageFilter->SetInputData(vtkImage);
    storage->m_UnitSpacingImageFilter->Update();
    reslicer->SetInputConnection(storage->m_UnitSpacingImageFilter->GetOutputPort());
    reslicer->SetResliceAxesOrigin(origin[0], origin[1], origin[2]);
    reslicer->SetResliceAxesDirectionCosines(axis0[0], axis0[1], axis0[2], axis1[0], axis1[1], axis1[2],
                                             normal[0], normal[1], normal[2]);

    int rectangle[4];
    if (!pixelRectangle(bounds, mmPerPixel, rectangle))
        return;
    const int xMin = rectangle[0], xMax = rectangle[1], yMin = rectangle[2], yMax = rectangle[3];
    // Counted in 64 bits: the product of two int spans overflows an int long before the limit.
    if (int64_t(xMax - int64_t(xMin)) * int64_t(yMax - int64_t(yMin)) > int64_t(1) << 24)
        return;

    Vector3D normalIndex;
    imageGeometry->WorldToIndex(normal, normalIndex);
    double zSpacing = 1.0;
    if (thickSlicesMode > 0) {
        reslicer->SetOutputDimensionality(3);
        reslicer->SetOutputExtent(xMin, xMax - 1, yMin, yMax - 1, -thickSlicesNum, thickSlicesNum);
        // One voxel's depth along the normal: the slab's slices lie one voxel apart.
        zSpacing = 1.0 / length(normalIndex);
    } else {
        reslicer->SetOutputDimensionality(2);
        reslicer->SetOutputExtent(xMin, xMax - 1, yMin, yMax - 1, 0, 0);
    }
    reslicer->SetOutputOrigin(0.0, 0.0, 0.0);
    reslicer->SetOutputSpacing(mmPerPixel[0], mmPerPixel[1], zSpacing);

    reslicer->Modified();
    reslicer->Update();
    if (thickSlicesMode > 0) {
        vtkKovaThickSlicesFilter* slabs = storage->m_TSFilter;
        slabs->ThickSliceMode = thickSlicesMode - 1;
        slabs->SetInputConnection(reslicer->GetOutputPort());
        slabs->Modified();
        slabs->Update();
        storage->m_ReslicedImage = slabs->GetOutput();
    } else {
        storage->m_ReslicedImage = reslicer->GetOutput();
    }
    vtkImageData* slice = storage->m_ReslicedImage;
    if (!slice || slice->GetDataDimension() <= 0) {
        QEN_LOG_WARNING << "reslicer returned empty image";
        return;
    }

    vtkQenLevelWindowFilter* levelWindow = storage->m_LevelWindowFilter;
    if (m_SoftwareLevelWindow) {
        // Pixels of the slice outside the image become transparent.
        double imageBounds[6] = {0, 0, 0, 0, 0, 0};
        CalculateClippedPlaneBounds(image->GetTimeGeometry()->GetGeometryForTimeStep(0), plane, imageBounds);
        int clip[4];
        if (!pixelRectangle(imageBounds, mmPerPixel, clip))
            return;
        const double clipping[4] = {double(clip[0]), double(clip[1]), double(clip[2]), double(clip[3])};
        levelWindow->SetClippingBounds(clipping);
    }

    vtkQenOpenGLTexture* texture = storage->m_Texture;
    switch (slice->GetNumberOfScalarComponents()) {
    case 1:
        if (m_SoftwareLevelWindow)
            texture->SetColorModeToDirectScalars();
        else
            texture->SetColorModeToMapScalars();
        break;
    case 3:
    case 4:
        texture->SetColorModeToDirectScalars();
        break;
    default:
        QEN_LOG_ERROR
            << "2D Reindering Error: Unknown number of components!!! Please report to rendering task "
               "force or check your data!";
        break;
    }

    ApplyColor(renderer);
    float opacity = 1.0f;
    GetOpacity(opacity, renderer);
    storage->m_Actor->GetProperty()->SetOpacity(opacity);
    TransformActor(renderer);

    if (m_SoftwareLevelWindow) {
        levelWindow->SetInputData(slice);
        texture->SetInputConnection(levelWindow->GetOutputPort());
    } else {
        texture->SetInputData(slice);
    }
    vtkProperty* property = storage->m_Actor->GetProperty();
    setNamedTexture(property, "texture1", texture);
    setNamedTexture(property, "texture2", storage->m_LookupTexture);
    texture->LwRangeMin = m_SoftwareLevelWindow ? 0.0f : levelWindow->GetRangeMin();
    texture->LwRangeMax = m_SoftwareLevelWindow ? 255.0f : levelWindow->GetRangeMax();

    // Shaders change only with the texture's kind, its interpolation or the lookup's presence; a
    // mode without sources keeps the shaders the actor carries.
    texture->Update();
    const int mode = texture->GetRenderModeFromInputData(storage->m_LookupTexture != nullptr);
    if (mode != storage->m_ShaderRenderMode) {
        const char* vertex = nullptr;
        const char* fragment = nullptr;
        vtkGetShaderCodeByRenderMode(mode, &vertex, &fragment, false);
        if (vertex && fragment) {
            storage->m_ShaderRenderMode = mode;
            storage->m_Actor->GetShaderProperty()->SetVertexShaderCode(vertex);
            storage->m_Actor->GetShaderProperty()->SetFragmentShaderCode(fragment);
        }
    }

    // The clipped part of the plane in mm of its own frame, texture coordinates 0..1 across it. The
    // unlit vertex shader never reads the plane's normals.
    const float depth = CalculateLayerDepth(renderer);
    storage->m_Plane->SetOrigin(bounds[0], bounds[2], depth);
    storage->m_Plane->SetPoint1(bounds[1], bounds[2], depth);
    storage->m_Plane->SetPoint2(bounds[0], bounds[3], depth);
    storage->m_Mapper->SetInputConnection(storage->m_Plane->GetOutputPort());
    storage->m_Actor->VisibilityOn();
    storage->m_LastUpdateTime.Modified();
}

bool QenImageVtkMapper2D::CalculateClippedPlaneBounds(const BaseGeometry* geometry,
                                                      const PlaneGeometry* plane, double bounds[6]) {
    if (!geometry || !plane)
        return false;
    BaseGeometry::BoundsArrayType box = geometry->GetBounds();
    double b[6];
    for (int i = 0; i < 6; ++i)
        b[i] = box[i];
    if (geometry->GetImageGeometry()) {
        // Corners at voxel edges.
        for (double& value : b)
            value -= 0.5;
    }
    const double corners[8][3] = {{b[0], b[2], b[4]}, {b[0], b[2], b[5]}, {b[0], b[3], b[5]},
                                  {b[0], b[3], b[4]}, {b[1], b[2], b[4]}, {b[1], b[2], b[5]},
                                  {b[1], b[3], b[5]}, {b[1], b[3], b[4]}};
    // From the geometry's index space to the world, then into the plane's index space.
    vtkNew<vtkTransform> transform;
    transform->Identity();
    transform->Concatenate(plane->GetVtkTransform()->GetLinearInverse());
    transform->Concatenate(geometry->GetVtkTransform());
    double points[8][3];
    for (int i = 0; i < 8; ++i)
        transform->TransformPoint(corners[i], points[i]);

    bounds[0] = bounds[2] = 10000000;
    bounds[1] = bounds[3] = -10000000;
    bounds[4] = bounds[5] = 0;
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                     {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    for (const auto& edge : edges) {
        const double* p = points[edge[0]];
        const double* q = points[edge[1]];
        // Only edges that reach the plane z = 0.
        if (p[2] == q[2] || p[2] * q[2] > 0)
            continue;
        const double x = (p[0] * q[2] - p[2] * q[0]) / (q[2] - p[2]);
        const double y = (p[1] * q[2] - p[2] * q[1]) / (q[2] - p[2]);
        if (!(bounds[0] <= x))
            bounds[0] = x;
        if (x > bounds[1])
            bounds[1] = x;
        if (!(y >= bounds[2]))
            bounds[2] = y;
        if (y > bounds[3])
            bounds[3] = y;
        bounds[4] = bounds[5] = 0;
    }
    if (bounds[0] > 9999999 || bounds[2] > 9999999 || bounds[1] < -9999999 || bounds[3] < -9999999)
        return false;
    const Vector3D spacing = plane->GetSpacing();
    bounds[0] *= spacing[0];
    bounds[1] *= spacing[0];
    bounds[2] *= spacing[1];
    bounds[3] *= spacing[1];
    bounds[4] *= spacing[2];
    bounds[5] *= spacing[2];
    return true;
}

void QenImageVtkMapper2D::ApplyColor(BaseRenderer* renderer) {
    LocalStorage* storage = GetLocalStorage(renderer);
    const DataNode* node = GetDataNode();
    bool interpolate = false;
    if (node)
        node->GetBoolProperty("interpolation", interpolate, renderer);
    storage->m_Texture->SetInterpolate(interpolate);

    vtkProperty* property = storage->m_Actor->GetProperty();
    bool useColor = true;
    if (node)
        node->GetBoolProperty("use color", useColor, renderer);
    if (!useColor) {
        property->SetColor(1.0, 1.0, 1.0);
        return;
    }
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    bool hovering = false;
    bool selected = false;
    if (node) {
        node->GetBoolProperty("binaryimage.ishovering", hovering, renderer);
        node->GetBoolProperty("selected", selected, renderer);
    }
    // A dedicated colour of the state when the node has one, else its "color".
    const auto stateColor = [&](const char* key) {
        if (const auto* colour =
                node ? dynamic_cast<const ColorProperty*>(node->GetProperty(key, renderer)) : nullptr) {
            const std::array<float, 3> value = colour->GetColor();
            rgb[0] = value[0], rgb[1] = value[1], rgb[2] = value[2];
        } else {
            GetColor(rgb, renderer);
        }
    };
    if (selected)
        stateColor("binaryimage.selectedcolor");
    else if (hovering)
        stateColor("binaryimage.hoveringcolor");
    else
        GetColor(rgb, renderer);
    property->SetColor(double(rgb[0]), double(rgb[1]), double(rgb[2]));
}

void QenImageVtkMapper2D::TransformActor(BaseRenderer* renderer) {
    LocalStorage* storage = GetLocalStorage(renderer);
    vtkNew<vtkTransform> transform;
    transform->Identity();
    transform->Concatenate(storage->m_Reslicer->GetResliceAxes());
    storage->m_Actor->SetUserTransform(transform);
    // Undoes the half-pixel shift of the reslice origin: each texel covers its pixel.
    storage->m_Actor->SetPosition(-storage->m_mmPerPixel[0] * 0.5, -storage->m_mmPerPixel[1] * 0.5, 0.0);
}

float QenImageVtkMapper2D::CalculateLayerDepth(BaseRenderer* renderer) {
    int layer = 0;
    if (const DataNode* node = GetDataNode())
        node->GetIntProperty("layer", layer, renderer);
    const double far = renderer->GetVtkRenderer()->GetActiveCamera()->GetClippingRange()[1];
    // Widened first: a huge layer must not overflow.
    float depth = float(far * -0.01) + float(int64_t(layer) * 10);
    if (depth > 0) {
        QEN_LOG_WARNING << "Layer value exceeds clipping range. Set to minimum instead.";
        depth = 0;
    }
    return depth;
}

} // namespace kova
