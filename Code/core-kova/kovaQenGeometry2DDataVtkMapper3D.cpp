// kova::QenGeometry2DDataVtkMapper3D: a 2D view's plane in the 3D view, cut to the volume's box,
// edged by a tube and textured with the 2D view's slice.
#include "core-kova/kovaQenGeometry2DDataVtkMapper3D.h"

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaColorProperty.h"
#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaEnumerationProperty.h"
#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaNamedTexture.h"
#include "core-kova/kovaNodePredicateDataType.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaPlaneGeometryData.h"
#include "core-kova/kovaQenImageVtkMapper2D.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaSurface.h"
#include "core-kova/kovaWeakPointerProperty.h"
#include "minivtk/vtkQenOpenGLTexture.h"
#include "minivtk/vtkQenPolyDataMapper.h"
#include "minivtk/vtkQenShaderCode.h"

#include <vtkActor.h>
#include <vtkAssembly.h>
#include <vtkCleanPolyData.h>
#include <vtkFeatureEdges.h>
#include <vtkHedgeHog.h>
#include <vtkLinearTransform.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProp3DCollection.h>
#include <vtkProperty.h>
#include <vtkShaderProperty.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkTubeFilter.h>

#include <cmath>

namespace kova {

namespace {

// The tube's radius per unit of the box's diagonal.
constexpr double TubeRadiusPerDiagonal = 0.0022222222222222222;

} // namespace

// Takes over the caller's reference to the actor without adding one, so the caller must not delete
// it afterwards. The sender is stored as a bare address and is not kept alive by the record.
QenGeometry2DDataVtkMapper3D::ActorInfo::ActorInfo(vtkActor* actor, itk::Object* sender, unsigned long tag)
    : m_Actor(actor)
    , m_Sender(sender)
    , m_ObserverTag(tag) {}

// A null sender means the 2D mapper is already in its destructor: ImageMapperDeletedCallback
// clears the field before erasing the record, and the observer is then left alone.
QenGeometry2DDataVtkMapper3D::ActorInfo::~ActorInfo() {
    if (m_Sender)
        m_Sender->RemoveObserver(m_ObserverTag);
    // Gives back the reference made by vtkActor::New() in ProcessNode. An assembly that still
    // lists the actor holds a reference of its own.
    m_Actor->Delete();
}

// Each raw VTK pointer created here carries one reference that the destructor must give back; a
// new raw member needs its own Delete there. The pipeline is wired once, cleaner to boundary edges
// to transform to tube to mapper, and updates change only its input, transform, radius and colour.
QenGeometry2DDataVtkMapper3D::QenGeometry2DDataVtkMapper3D()
    : m_Prop3DAssembly(vtkAssembly::New())
    , m_ImageAssembly(vtkAssembly::New())
    , m_SurfaceCreator(PlaneGeometryDataToSurfaceFilter::New())
    , m_SurfaceCreatorBoundingBox(BaseGeometry::BoundingBoxType::New())
    , m_SurfaceCreatorPointsContainer(BaseGeometry::BoundingBoxType::PointsContainer::New())
    , m_Edges(vtkFeatureEdges::New())
    , m_EdgeTransformer(vtkTransformPolyDataFilter::New())
    , m_EdgeTuber(vtkTubeFilter::New())
    , m_EdgeMapper(vtkPolyDataMapper::New())
    , m_EdgeActor(vtkActor::New())
    , m_BackgroundMapper(vtkSmartPointer<vtkPolyDataMapper>::New())
    , m_BackgroundActor(vtkActor::New())
    , m_NormalsTransformer(vtkTransformPolyDataFilter::New())
    , m_FrontNormalsMapper(vtkPolyDataMapper::New())
    , m_BackNormalsMapper(vtkPolyDataMapper::New())
    , m_FrontHedgeHog(vtkHedgeHog::New())
    , m_BackHedgeHog(vtkHedgeHog::New())
    , m_FrontNormalsActor(vtkActor::New())
    , m_BackNormalsActor(vtkActor::New())
    , m_Cleaner(vtkCleanPolyData::New())
    , m_ImageMapperDeletedCommand(itk::MemberCommand<Self>::New()) {
    m_SurfaceCreator->PlaceByGeometryOn();
    m_SurfaceCreatorBoundingBox->SetPoints(m_SurfaceCreatorPointsContainer);

    // Placeholder input, so that the cleaner and the background mapper can be executed before the
    // first update without VTK reporting a missing input.
    vtkNew<vtkPolyData> empty;
    m_Cleaner->PieceInvariantOn();
    m_Cleaner->ConvertLinesToPointsOn();
    m_Cleaner->ConvertPolysToLinesOn();
    m_Cleaner->ConvertStripsToPolysOn();
    // Boundary edges are those used by a single polygon. Cells that carry their own copies of a
    // shared point would make inner edges look like boundaries, so coincident points are merged
    // before the edge filter.
    m_Cleaner->PointMergingOn();
    m_Cleaner->SetInputData(empty);

    // With the other three kinds off, only the outline of the cut passes on to the tube, not the
    // mesh lines inside it.
    m_Edges->BoundaryEdgesOn();
    m_Edges->FeatureEdgesOff();
    m_Edges->NonManifoldEdgesOff();
    m_Edges->ManifoldEdgesOff();
    m_Edges->SetInputConnection(m_Cleaner->GetOutputPort());
    m_EdgeTransformer->SetInputConnection(m_Edges->GetOutputPort());
    m_EdgeTuber->SetInputConnection(m_EdgeTransformer->GetOutputPort());
    m_EdgeTuber->SetVaryRadius(0);
    m_EdgeTuber->SetNumberOfSides(6);
    m_EdgeTuber->CappingOn();
    m_EdgeMapper->SetInputConnection(m_EdgeTuber->GetOutputPort());
    // The edge filter attaches colouring scalars to its output by default. If they were mapped,
    // they would override the colour that GenerateDataForRenderer sets on the edge actor's
    // property.
    m_EdgeMapper->ScalarVisibilityOff();
    m_EdgeActor->SetMapper(m_EdgeMapper);

    m_BackgroundMapper->SetInputData(empty);
    m_BackgroundActor->SetMapper(m_BackgroundMapper);
    m_BackgroundActor->GetProperty()->SetAmbient(0.5);
    m_BackgroundActor->GetProperty()->SetColor(0, 0, 0);
    m_BackgroundActor->GetProperty()->SetOpacity(1.0);
    // MakeProperty returns a new reference and SetBackfaceProperty takes its own, hence the Delete
    // after it.
    vtkProperty* backface = m_BackgroundActor->MakeProperty();
    backface->SetColor(0, 0, 0);
    m_BackgroundActor->SetBackfaceProperty(backface);
    backface->Delete();

    m_FrontNormalsMapper->SetInputConnection(m_FrontHedgeHog->GetOutputPort());
    m_BackNormalsMapper->SetInputConnection(m_BackHedgeHog->GetOutputPort());
    m_FrontNormalsActor->SetMapper(m_FrontNormalsMapper);
    m_BackNormalsActor->SetMapper(m_BackNormalsMapper);

    // The tube reaches its place through m_EdgeTransformer, the images through the user transform
    // of m_ImageAssembly. The edge actor therefore hangs beside the image assembly; inside it, the
    // transform would be applied twice.
    m_Prop3DAssembly->AddPart(m_EdgeActor);
    m_Prop3DAssembly->AddPart(m_ImageAssembly);

    m_ImageMapperDeletedCommand->SetCallbackFunction(this, &Self::ImageMapperDeletedCallback);
}

QenGeometry2DDataVtkMapper3D::~QenGeometry2DDataVtkMapper3D() {
    RemoveImageParts();
    m_Prop3DAssembly->Delete();
    m_ImageAssembly->Delete();
    m_Edges->Delete();
    m_EdgeTransformer->Delete();
    m_EdgeTuber->Delete();
    m_EdgeMapper->Delete();
    m_EdgeActor->Delete();
    m_BackgroundActor->Delete();
    m_NormalsTransformer->Delete();
    m_FrontNormalsMapper->Delete();
    m_BackNormalsMapper->Delete();
    m_FrontHedgeHog->Delete();
    m_BackHedgeHog->Delete();
    m_FrontNormalsActor->Delete();
    m_BackNormalsActor->Delete();
    m_Cleaner->Delete();
    // Each record removes its observer from a 2D mapper that still lives.
    m_ImageActors.clear();
    m_DataStorage = nullptr;
}

// Takes item 0 until the list is empty, because each removal shortens the list being walked. Only
// the assembly's references go: the per-image actors stay in m_ImageActors and are used again.
void QenGeometry2DDataVtkMapper3D::RemoveImageParts() {
    vtkProp3DCollection* parts = m_ImageAssembly->GetParts();
    while (parts->GetNumberOfItems() > 0)
        m_ImageAssembly->RemovePart(vtkProp3D::SafeDownCast(parts->GetItemAsObject(0)));
}

PlaneGeometryData* QenGeometry2DDataVtkMapper3D::GetInput() {
    DataNode* node = GetDataNode();
    return node ? static_cast<PlaneGeometryData*>(node->GetData()) : nullptr;
}

// A null is ignored, so a storage once set can be replaced but not taken away through this method.
// The early return also keeps a repeated call from marking the mapper modified.
void QenGeometry2DDataVtkMapper3D::SetDataStorageForTexture(DataStorage* storage) {
    if (!storage || storage == static_cast<DataStorage*>(m_DataStorage))
        return;
    m_DataStorage = storage;
    Modified();
}

// Has a side effect: every call with a node puts the images back on the transform of step 0.
// UpdateVtkTransform and GenerateDataForRenderer set the one for the mapper's own time step.
vtkProp* QenGeometry2DDataVtkMapper3D::GetVtkProp(BaseRenderer*) {
    if (DataNode* node = GetDataNode())
        m_ImageAssembly->SetUserTransform(node->GetVtkTransform(0));
    return m_Prop3DAssembly;
}

void QenGeometry2DDataVtkMapper3D::UpdateVtkTransform(BaseRenderer*) {
    if (DataNode* node = GetDataNode())
        m_ImageAssembly->SetUserTransform(node->GetVtkTransform(int(GetTimestep())));
}

BaseRenderer* QenGeometry2DDataVtkMapper3D::GetPlaneRenderer() const {
    DataNode* node = GetDataNode();
    if (!node)
        return nullptr;
    auto* property = dynamic_cast<WeakPointerProperty*>(node->GetProperty("renderer"));
    if (!property || !property->GetWeakPointer())
        return nullptr;
    // The pointer is not counted and never cleared: it is compared with the live renderers, never
    // dereferenced, so a renderer that is gone counts as none.
    const itk::Object* named = property->GetWeakPointer();
    for (vtkRenderWindow* window : RenderingManager::GetInstance()->GetAllRegisteredRenderWindows())
        if (BaseRenderer* renderer = BaseRenderer::GetInstance(window))
            if (static_cast<const itk::Object*>(renderer) == named)
                return renderer;
    return nullptr;
}

// Hands the surface creator the box to cut with and returns the tube's radius, 1/450 of the box's
// diagonal: a diagonal of 450 gives 1.0. The plane's reference geometry is preferred, then the
// storage's box. It must run before the surface creator's Update.
double QenGeometry2DDataVtkMapper3D::SetUpBoundingBox(const PlaneGeometryData* input) {
    const PlaneGeometry* plane = input->GetPlaneGeometry();
    // A reference of another geometry class counts as none.
    if (const auto* reference = dynamic_cast<const Geometry3D*>(plane->GetReferenceGeometry())) {
        // Bounds come as min and max per axis, x first, and are regrouped into two opposite
        // corners.
        const BaseGeometry::BoundsArrayType b = reference->GetBoundingBox()->GetBounds();
        BaseGeometry::BoundingBoxType::PointType min, max;
        min[0] = b[0], min[1] = b[2], min[2] = b[4];
        max[0] = b[1], max[1] = b[3], max[2] = b[5];
        // An image geometry has voxel centres at whole indices, so its box moves back by half a
        // voxel to end at voxel edges: 0..512 becomes -0.5..511.5. CalculateClippedPlaneBounds in
        // the 2D mapper makes the same shift, which keeps both cuts alike.
        if (reference->GetImageGeometry())
            for (int i = 0; i < 3; ++i)
                min[i] -= 0.5f, max[i] -= 0.5f;
        // Fixed ids overwrite the corners of the previous update, so the container stays at two
        // points. The bounds are derived from them and are computed again afterwards.
        m_SurfaceCreatorPointsContainer->InsertElement(0, min);
        m_SurfaceCreatorPointsContainer->InsertElement(1, max);
        m_SurfaceCreatorBoundingBox->ComputeBoundingBox();
        m_SurfaceCreator->SetBoundingBox(m_SurfaceCreatorBoundingBox);
        return reference->GetDiagonalLength() * TubeRadiusPerDiagonal;
    }
    if (DataStorage* storage = m_DataStorage) {
        BaseGeometry::BoundingBoxType::Pointer box =
            storage->ComputeBoundingBox("visible", nullptr, "includeInBoundingBox");
        m_SurfaceCreator->SetBoundingBox(box);
        double diagonal2 = 0;
        // A missing box, or one that cannot be computed, leaves the diagonal and so the radius at
        // 0. Spans of 3, 4 and 12 give a diagonal of 13 and a radius of about 0.029.
        if (box && box->ComputeBoundingBox()) {
            const BaseGeometry::BoundsArrayType b = box->GetBounds();
            for (int i = 0; i < 3; ++i) {
                const float d = b[2 * i + 1] - b[2 * i];
                diagonal2 += double(d * d);
            }
        }
        return std::sqrt(diagonal2) * TubeRadiusPerDiagonal;
    }
    // With neither a reference nor a storage the radius is fixed, and the surface creator keeps
    // whatever box it had.
    return 1.0;
}

// Draws both sets of normals from one transformed copy of the mesh, with opposite scale signs. The
// lines already lie in their final place, so their actors join the outer assembly and not the
// image assembly.
void QenGeometry2DDataVtkMapper3D::UpdateNormals(BaseRenderer*, vtkPolyData* mesh, bool drawNormals,
                                                 bool invertNormals, const float front[3],
                                                 const float back[3]) {
    if (drawNormals) {
        m_NormalsTransformer->SetInputData(mesh);
        m_NormalsTransformer->SetTransform(GetDataNode()->GetVtkTransform(int(GetTimestep())));
        m_FrontHedgeHog->SetInputConnection(m_NormalsTransformer->GetOutputPort());
        m_FrontHedgeHog->SetVectorModeToUseNormal();
        // A negative scale turns the line round. Without inversion the front lines run against the
        // mesh normals and the back lines along them; inverting swaps the two.
        m_FrontHedgeHog->SetScaleFactor(invertNormals ? 1.0 : -1.0);
        m_FrontNormalsActor->GetProperty()->SetColor(front[0], front[1], front[2]);
        m_BackHedgeHog->SetInputConnection(m_NormalsTransformer->GetOutputPort());
        m_BackHedgeHog->SetVectorModeToUseNormal();
        m_BackHedgeHog->SetScaleFactor(invertNormals ? -1.0 : 1.0);
        m_BackNormalsActor->GetProperty()->SetColor(back[0], back[1], back[2]);
        // The flag pairs each adding of the two actors with one removal, however many updates run
        // in between.
        if (!m_NormalsActorAdded) {
            m_Prop3DAssembly->AddPart(m_FrontNormalsActor);
            m_Prop3DAssembly->AddPart(m_BackNormalsActor);
            m_NormalsActorAdded = true;
        }
    } else if (m_NormalsActorAdded) {
        m_Prop3DAssembly->RemovePart(m_FrontNormalsActor);
        m_Prop3DAssembly->RemovePart(m_BackNormalsActor);
        m_NormalsActorAdded = false;
    }
}

// Rebuilds the image assembly from nothing on each update, then feeds the fixed edge pipeline. The
// order matters: box before surface, surface before normals and images, images before the
// background.
void QenGeometry2DDataVtkMapper3D::GenerateDataForRenderer(BaseRenderer* renderer) {
    SetVtkMapperImmediateModeRendering(m_EdgeMapper);
    SetVtkMapperImmediateModeRendering(m_BackgroundMapper);
    // Emptied before the visibility test, so images that were hidden or removed since the last
    // update need no tracking: only those that ProcessNode enters again come back.
    RemoveImageParts();

    if (!IsVisible(renderer, "visible")) {
        m_ImageAssembly->VisibilityOff();
        m_EdgeActor->VisibilityOff();
        return;
    }
    m_ImageAssembly->VisibilityOn();
    m_EdgeActor->VisibilityOn();

    DataNode* node = GetDataNode();
    PlaneGeometryData* input = GetInput();
    if (input && input->GetPlaneGeometry()) {
        m_SurfaceCreator->SetInput(input);
        int resolution = 0;
        // A resolution the node does not give leaves the surface creator at its previous setting.
        if (node->GetIntProperty("xresolution", resolution, renderer))
            m_SurfaceCreator->SetXResolution(resolution);
        if (node->GetIntProperty("yresolution", resolution, renderer))
            m_SurfaceCreator->SetYResolution(resolution);
        m_SurfaceCreator->SetUseGeometryParametricBounds(false);
        const double tubeRadius = SetUpBoundingBox(input);

        m_SurfaceCreator->Update();
        Surface* surface = m_SurfaceCreator->GetOutput();
        vtkPolyData* mesh = surface->GetVtkPolyData(0);
        // No cells means there is nothing to lay a texture on. The next visible update switches
        // the image assembly on again before it gets here.
        if (!mesh || mesh->GetNumberOfCells() == 0) {
            m_ImageAssembly->VisibilityOff();
            return;
        }

        bool drawNormals = false, colorTwoSides = false, invertNormals = false;
        node->GetBoolProperty("draw normals 3D", drawNormals, renderer);
        node->GetBoolProperty("color two sides", colorTwoSides, renderer);
        node->GetBoolProperty("invert normals", invertNormals, renderer);
        float front[3] = {0, 0, 1};
        float back[3] = {1, 0, 0};
        if (drawNormals || colorTwoSides) {
            GetColor(front, renderer, "front color");
            GetColor(back, renderer, "back color");
        }
        UpdateNormals(renderer, mesh, drawNormals, invertNormals, front, back);
        if (colorTwoSides) {
            // Follows the signs in UpdateNormals: without inversion the back lines run along the
            // mesh normals, so the front-face property takes the back colour. Change both places
            // together.
            const float* faceColour = invertNormals ? front : back;
            const float* backColour = invertNormals ? back : front;
            m_BackgroundActor->GetProperty()->SetColor(faceColour[0], faceColour[1], faceColour[2]);
            m_BackgroundActor->GetBackfaceProperty()->SetColor(backColour[0], backColour[1], backColour[2]);
        }

        // The mesh goes in untransformed, as it does for the image actors; the image assembly's
        // user transform places them all.
        m_BackgroundMapper->SetInputData(mesh);

        // Without a storage there is nothing to lay on the plane; the rest is drawn.
        LayerSortedActorList layers;
        if (DataStorage* storage = m_DataStorage) {
            NodePredicateDataType::Pointer isImage = NodePredicateDataType::New("Image");
            DataStorage::NodeSetConstPointer images = storage->GetSubset(isImage);
            for (auto it = images->Begin(); it != images->End(); ++it)
                if (DataNode* image = it->Value())
                    ProcessNode(image, renderer, surface, layers);
        }
        for (const auto& [layer, actor] : layers)
            m_ImageAssembly->AddPart(actor);
        // The black background lies exactly where the slices lie, and of equal depths the first drawn
        // wins: it goes last, showing only where no slice drew.
        m_ImageAssembly->AddPart(m_BackgroundActor);

        m_Cleaner->SetInputData(mesh);
        m_EdgeTransformer->SetTransform(node->GetVtkTransform(int(GetTimestep())));
        m_EdgeTuber->SetRadius(tubeRadius);

        float edgeColour[3] = {1, 1, 1};
        BaseRenderer* planeRenderer = GetPlaneRenderer();
        // The colour is looked up for the plane's 2D renderer, not the one being updated, so the
        // tube matches that view. White is written again because a failed lookup may have changed
        // the array.
        if (!planeRenderer || !dynamic_cast<ColorProperty*>(node->GetProperty("color", planeRenderer)) ||
            !node->GetColor(edgeColour, planeRenderer, "color"))
            edgeColour[0] = edgeColour[1] = edgeColour[2] = 1;
        m_EdgeActor->GetProperty()->SetColor(edgeColour[0], edgeColour[1], edgeColour[2]);
        // Needed on each update, since GetVtkProp may have left the transform of step 0 in place.
        m_ImageAssembly->SetUserTransform(node->GetVtkTransform(int(GetTimestep())));
    }

    if (auto* representation =
            dynamic_cast<VtkRepresentationProperty*>(node->GetProperty("material.representation", renderer)))
        m_BackgroundActor->GetProperty()->SetRepresentation(representation->GetVtkRepresentation());
}

// Borrows the slice that the 2D mapper keeps for the plane's own renderer. That mapper is updated
// first, then its textures and property are attached to this view's actor, which is reused from
// update to update.
void QenGeometry2DDataVtkMapper3D::ProcessNode(DataNode* node, BaseRenderer* renderer, Surface* surface,
                                               LayerSortedActorList& layers) {
    if (!node)
        return;
    auto* imageMapper = dynamic_cast<QenImageVtkMapper2D*>(node->GetMapper(1));
    if (!imageMapper)
        return;
    // A node without the property counts as visible. The value is the one for the 3D renderer, so
    // an image can be hidden here and still show in the 2D view.
    bool visible = true;
    node->GetBoolProperty("visible", visible, renderer);
    if (!visible)
        return;
    BaseRenderer* planeRenderer = GetPlaneRenderer();
    if (!planeRenderer)
        return;

    auto record = m_ImageActors.find(imageMapper);
    if (record == m_ImageActors.end()) {
        vtkNew<vtkQenPolyDataMapper> polygonMapper;
        SetVtkMapperImmediateModeRendering(polygonMapper);
        vtkActor* actor = vtkActor::New();
        actor->SetMapper(polygonMapper);
        // The 2D mapper's destructor invokes this event, which is what removes the record. The tag
        // is kept so that the record can withdraw the observer if it goes first.
        const unsigned long tag = imageMapper->AddObserver(itk::DeleteEvent(), m_ImageMapperDeletedCommand);
        // Built in place, because ActorInfo cannot be copied; the record now owns the actor.
        record = m_ImageActors.try_emplace(imageMapper, actor, imageMapper, tag).first;
    }
    ActorInfo& info = record->second;
    vtkActor* actor = info.m_Actor;
    vtkPolyDataMapper* polygonMapper = vtkPolyDataMapper::SafeDownCast(actor->GetMapper());

    // Must come before the storage is read. It rebuilds the slice only if something changed since
    // the last one, so an unchanged slice costs little here.
    imageMapper->Update(planeRenderer);
    QenImageVtkMapper2D::LocalStorage* storage = imageMapper->GetLocalStorage(planeRenderer);

    vtkProperty* property = actor->GetProperty();
    SetNamedTexture(property, "texture1", storage->m_Texture);
    SetNamedTexture(property, "texture2", storage->m_LookupTexture);

    // A mode without sources keeps the shaders the polygon mapper carries.
    const int mode = storage->m_Texture->GetRenderModeFromInputData(storage->m_LookupTexture != nullptr);
    // Shader code is replaced only on a change of mode. The mode is recorded only once both
    // sources were found, so a mode without them is asked for again at the next update.
    if (polygonMapper && mode != info.m_ShaderRenderMode) {
        const char* vertex = nullptr;
        const char* fragment = nullptr;
        vtkGetShaderCodeByRenderMode(mode, &vertex, &fragment, true);
        if (vertex && fragment) {
            info.m_ShaderRenderMode = mode;
            // The shader property belongs to the actor, not to the vtkProperty shared below, so
            // this copy can be lit while the 2D actor keeps its unlit shaders.
            actor->GetShaderProperty()->SetVertexShaderCode(vertex);
            actor->GetShaderProperty()->SetFragmentShaderCode(fragment);
        }
    }

    // The 3D copy and the 2D slice share one property: textures, colour and opacity.
    actor->SetProperty(storage->m_Actor->GetProperty());
    vtkPolyData* mesh = surface->GetVtkPolyData(0);
    if (polygonMapper && polygonMapper->GetInput() != mesh)
        polygonMapper->SetInputData(mesh);

    if (storage->m_ReslicedImage) {
        // Read without a renderer, so the order in the 3D view follows the node's global layer. An
        // image without one counts as layer 1.
        int layer = 1;
        node->GetIntProperty("layer", layer);
        layers.emplace(layer, actor);
    }
}

// Runs inside the 2D mapper's destructor. The assembly's own reference keeps an actor already laid
// on the plane until the next RemoveImageParts.
void QenGeometry2DDataVtkMapper3D::ImageMapperDeletedCallback(itk::Object* caller, const itk::EventObject&) {
    // The dying mapper is matched by address and never called: its observer goes with it.
    for (auto it = m_ImageActors.begin(); it != m_ImageActors.end(); ++it) {
        if (it->second.m_Sender == caller) {
            // Must precede the erase, whose ~ActorInfo would otherwise call RemoveObserver on the
            // mapper being destroyed. The erase also invalidates the iterator, hence the return
            // straight after it.
            it->second.m_Sender = nullptr;
            m_ImageActors.erase(it);
            return;
        }
    }
}

} // namespace kova
