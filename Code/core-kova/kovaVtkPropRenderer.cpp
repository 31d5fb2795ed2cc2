// kova::VtkPropRenderer: the render passes over the mapper queue, the camera of the mapper slot, the
// count of 3D renderers and the pickers' walk over the props.
#include "core-kova/kovaVtkPropRenderer.h"

#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaVtkMapper.h"
#include "core/system/qenLogging.h"

#include <vtkAssemblyPath.h>
#include <vtkCamera.h>
#include <vtkLightKit.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include <cmath>

namespace kova {

// Draws the nodes of a data storage through their mappers, one pass per Render() call. The opaque
// pass brings the mappers up to date and rebuilds m_MappersMap; the other passes only walk that
// map, so the opaque pass has to come first in a frame. The slot from GetMapperID() selects each
// node's mapper and the camera that PrepareRender() sets, and it decides whether the renderer
// joins the process-wide 3D count. The pickers' walk keeps its own node set and position and looks
// at slot 2 whatever the current slot is.
int VtkPropRenderer::s_GlWorkAroundGlobalCount = 0;

VtkPropRenderer::Pointer VtkPropRenderer::New(const char* name, vtkRenderWindow* renderWindow,
                                              RenderingManager* renderingManager,
                                              RenderingMode::Type renderingMode) {
    return AdoptNew(new Self(name, renderWindow, renderingManager, renderingMode));
}

VtkPropRenderer::VtkPropRenderer(const char* name, vtkRenderWindow* renderWindow,
                                 RenderingManager* renderingManager, RenderingMode::Type renderingMode)
    : BaseRenderer(name, renderWindow, renderingManager, renderingMode) {
    // A raw pointer that owns the reference from New(); the destructor gives it back with
    // Delete().
    m_LightKit = vtkLightKit::New();
    m_LightKit->AddLightsToRenderer(GetVtkRenderer());
}

VtkPropRenderer::~VtkPropRenderer() {
    // A 3D renderer leaves the count.
    BaseRenderer::SetMapperID(0);
    // The slot is no longer 2, so a renderer that was counted takes the leaving branch. One that
    // never was counted leaves the total alone.
    checkState();
    m_LightKit->Delete();
}

bool VtkPropRenderer::useImmediateModeRendering() {
    return s_GlWorkAroundGlobalCount > 1;
}

void VtkPropRenderer::checkState() {
    // m_Counted lets each renderer count once, however often slot 2 is set. The messages mark only
    // the steps from 1 to 2 and from 2 to 1; a third 3D renderer raises the count to 3 without
    // one.
    if (GetMapperID() == 2 && !m_Counted) {
        m_Counted = true;
        if (++s_GlWorkAroundGlobalCount == 2)
            QEN_LOG_INFO
                << "Multiple 3D Renderwindows active...: turning Immediate Rendering ON for legacy mappers";
    } else if (GetMapperID() != 2 && m_Counted) {
        m_Counted = false;
        if (--s_GlWorkAroundGlobalCount == 1)
            QEN_LOG_INFO
                << "Single 3D Renderwindow active...: turning Immediate Rendering OFF for legacy mappers";
    }
}

void VtkPropRenderer::SetMapperID(int id) {
    // The base class stores the slot first, because checkState() reads it back through
    // GetMapperID().
    BaseRenderer::SetMapperID(id);
    checkState();
}

void VtkPropRenderer::SetDataStorage(DataStorage* storage) {
    if (!storage)
        return;
    // Has to come first: the next call fetches the storage through GetDataStorage().
    BaseRenderer::SetDataStorage(storage);
    SetWorldGeometryToDataStorageBounds();
}

bool VtkPropRenderer::SetWorldGeometryToDataStorageBounds() {
    const DataStorage::Pointer storage = GetDataStorage();
    if (!storage)
        return false;
    const TimeGeometry::Pointer geometry =
        storage->ComputeVisibleBoundingGeometry3D(nullptr, "includeInBoundingBox");
    if (!geometry)
        return false;
    SetWorldTimeGeometry(geometry);
    GetDisplayGeometry()->Fit();
    GetVtkRenderer()->ResetCamera();
    Modified();
    return true;
}

int VtkPropRenderer::Render(RenderType type) {
    UpdateOverlays();
    if (GetEmptyWorldGeometry() || !GetDataStorage())
        return 0;
    // The other passes reuse the queue, so they neither update mappers nor notice nodes added
    // since the opaque pass.
    if (type == Opaque)
        PrepareMapperQueue();
    for (const auto& [key, mapper] : m_MappersMap) {
        (void)key;
        // A prop mapper without a prop here (a node still carrying the repository's null mapper) has
        // nothing to draw.
        if (auto* vtkMapper = dynamic_cast<VtkMapper*>(mapper); vtkMapper && !vtkMapper->GetVtkProp(this))
            continue;
        mapper->KovaRender(this, type);
    }
    UpdateOverlays();
    return 1;
}

void VtkPropRenderer::PrepareMapperQueue() {
    m_NumberOfVisibleLODEnabledMappers = 0;
    const int slot = GetMapperID();
    // For slots 1 to 5 the last test holds, so the mappers are updated in every opaque pass. The
    // two time comparisons decide only for other slots.
    if (m_LastUpdateTime < GetMTime() || m_LastUpdateTime < GetDisplayGeometry()->GetMTime() ||
        (slot >= 1 && slot <= 5))
        Update();
    // Cleared before the storage test, so that without a storage no raw mapper pointers from an
    // earlier frame remain. The map does not own the mappers.
    m_MappersMap.clear();
    const DataStorage::Pointer storage = GetDataStorage();
    if (!storage)
        return;
    const DataStorage::NodeSetConstPointer nodes = storage->GetAll();
    int n = 0;
    for (const DataNode::Pointer& node : *nodes) {
        if (!node)
            continue;
        Mapper* mapper = node->GetMapper(static_cast<DataNode::MapperSlotId>(slot));
        if (!mapper)
            continue;
        // A hidden node still enters the queue and is left out of the level-of-detail count only;
        // the passes of VtkMapper test visibility themselves.
        bool visible = true;
        node->GetBoolProperty("visible", visible, this);
        if (visible && mapper->IsLODEnabled(this))
            ++m_NumberOfVisibleLODEnabledMappers;
        // A node without the property stays on layer 1. Nodes A (layer 5), B (none) and C (layer
        // 5) get the keys (5,0), (1,1) and (5,2), so the order is B, A, C and C is drawn after A.
        int layer = 1;
        node->GetIntProperty("layer", layer, this);
        // Ordered by the pair: no layer overflows the key and no node is dropped.
        m_MappersMap.emplace(std::make_pair(layer, n), mapper);
        ++n;
    }
}

void VtkPropRenderer::Update() {
    if (const DataStorage::Pointer storage = GetDataStorage()) {
        const DataStorage::NodeSetConstPointer nodes = storage->GetAll();
        for (const DataNode::Pointer& node : *nodes)
            Update(node);
    }
    // Modified() has to precede the copy. The two times are then equal and the comparison in
    // PrepareMapperQueue() stays false until something modifies the renderer again; the other way
    // round, it would look outdated at once.
    Modified();
    m_LastUpdateTime = GetMTime();
}

void VtkPropRenderer::Update(DataNode* node) {
    if (!node)
        return;
    Mapper* mapper = node->GetMapper(static_cast<DataNode::MapperSlotId>(GetMapperID()));
    if (!mapper || !GetDisplayGeometry()->IsValid())
        return;
    // The mapper is updated before its transform is set, since UpdateVtkTransform() works on the
    // mapper's current prop and time step.
    mapper->Update(this);
    if (auto* vtkMapper = dynamic_cast<VtkMapper*>(mapper))
        vtkMapper->UpdateVtkTransform(this);
}

void VtkPropRenderer::PrepareRender() {
    const int slot = GetMapperID();
    // The projection is touched only when the slot changes. A slot other than 1 or 2 leaves both
    // the camera and m_CameraMode as they were.
    if (slot != m_CameraMode) {
        vtkCamera* camera = GetVtkRenderer()->GetActiveCamera();
        if (slot == 2) {
            camera->SetParallelProjection(false);
            m_CameraMode = 2;
        } else if (slot == 1) {
            camera->SetParallelProjection(true);
            GetVtkRenderer()->RemoveAllLights();
            m_CameraMode = 1;
        }
    }
    // Runs on each call, even with an unchanged slot, because the plane and the display geometry
    // can change between frames.
    AdjustCameraToScene();
}

void VtkPropRenderer::AdjustCameraToScene() {
    if (GetMapperID() != 1)
        return;
    const PlaneGeometry* plane = GetCurrentWorldPlaneGeometry();
    const DisplayGeometry* display = GetDisplayGeometry();
    const double extent = plane ? double(plane->GetExtentInMM(1)) : 0.0;
    const Vector2D origin = display->GetOriginInMM();
    const Vector2D size = display->GetSizeInMM();

    vtkCamera* camera = GetVtkRenderer()->GetActiveCamera();
    // The parallel scale is half the visible height, and Zoom() divides it by its factor, which
    // leaves half the display height. With a plane extent of 200 and a display height of 50, the
    // scale goes from 100 through a zoom of 4 to 25, showing 50 mm.
    camera->SetParallelScale(extent * 0.5);
    camera->Zoom(extent / double(size[1]));
    const float cx = origin[0] + size[0] * 0.5f;
    const float cy = origin[1] + size[1] * 0.5f;
    // The camera is first placed in the plane's own frame, above the display centre and looking
    // down the z axis. These are absolute values, so the transform applied at the end does not add
    // up from frame to frame.
    camera->SetPosition(cx, cy, 900000);
    camera->SetFocalPoint(cx, cy, 0);
    camera->SetViewUp(0, 1, 0);
    // Seen from a distance of 900000, this range reaches almost to the camera on the near side of
    // the plane and 100000 beyond it on the far side.
    camera->SetClippingRange(0.1, 1000000);
    if (!plane)
        return;

    // From the plane's own frame (axes and normal as columns, the origin as translation) to the world.
    const Vector3D columns[3] = {plane->GetAxisVector(0), plane->GetAxisVector(1), plane->GetNormal()};
    const Point3D planeOrigin = plane->GetOrigin();
    vtkNew<vtkMatrix4x4> matrix;
    for (int column = 0; column < 3; ++column) {
        // Each column is divided by its length so that the matrix only rotates and moves the
        // camera. An axis vector (0, 200, 0) becomes (0, 1, 0); undivided, it would stretch the
        // camera distance and offsets.
        const float length = static_cast<float>(std::sqrt(Dot(columns[column], columns[column])));
        for (int row = 0; row < 3; ++row)
            matrix->SetElement(row, column, static_cast<float>(columns[column][row] / length));
    }
    for (int row = 0; row < 3; ++row)
        matrix->SetElement(row, 3, planeOrigin[row]);
    vtkNew<vtkTransform> transform;
    transform->Identity();
    transform->Concatenate(matrix);
    camera->ApplyTransform(transform);
}

void VtkPropRenderer::InitRenderer(vtkRenderWindow* renderWindow) {
    BaseRenderer::InitRenderer(renderWindow);
    // The next opaque pass updates every mapper.
    if (renderWindow)
        m_LastUpdateTime = 0;
}

void VtkPropRenderer::Resize(int width, int height) {
    BaseRenderer::Resize(width, height);
    if (RenderingManager* manager = GetRenderingManager())
        manager->RequestUpdate(GetRenderWindow());
}

void VtkPropRenderer::InitSize(int width, int height) {
    if (vtkRenderWindow* window = GetRenderWindow())
        window->SetSize(width, height);
    BaseRenderer::InitSize(width, height);
    Modified();
    Update();
    if (vtkRenderer* renderer = GetVtkRenderer()) {
        // The warning flag is global to the rendering library, so its earlier value is saved and
        // put back instead of simply being switched on again.
        const int warnings = vtkObject::GetGlobalWarningDisplay();
        vtkObject::GlobalWarningDisplayOff();
        renderer->ResetCamera();
        vtkObject::SetGlobalWarningDisplay(warnings);
    }
}

void VtkPropRenderer::MakeCurrent() {
    if (vtkRenderWindow* window = GetRenderWindow())
        window->MakeCurrent();
}

void VtkPropRenderer::SetPickingMode(PickingMode mode) {
    // Setting the same mode again must not mark the renderer modified, as a newer modification
    // time counts as outdated in PrepareMapperQueue().
    if (mode != m_PickingMode) {
        m_PickingMode = mode;
        Modified();
    }
}

void VtkPropRenderer::ReleaseGraphicsResources(vtkWindow*) {
    const DataStorage::Pointer storage = GetDataStorage();
    if (!storage)
        return;
    const DataStorage::NodeSetConstPointer nodes = storage->GetAll();
    for (const DataNode::Pointer& node : *nodes) {
        if (!node)
            continue;
        if (auto* mapper =
                dynamic_cast<VtkMapper*>(node->GetMapper(static_cast<DataNode::MapperSlotId>(GetMapperID()))))
            mapper->ReleaseGraphicsResources(this);
    }
}

vtkProp* VtkPropRenderer::VisibleSlot2Prop(const DataNode* node) {
    if (!node)
        return nullptr;
    // Slot 2 is fixed here, not taken from GetMapperID(), so counting and walking agree on the
    // same props in any view.
    auto* mapper = dynamic_cast<VtkMapper*>(node->GetMapper(2));
    vtkProp* prop = mapper ? mapper->GetVtkProp(this) : nullptr;
    return prop && prop->GetVisibility() ? prop : nullptr;
}

void VtkPropRenderer::InitPathTraversal() {
    if (const DataStorage::Pointer storage = GetDataStorage()) {
        // Holds the node set for the whole walk. GetNextPath() returns null until this has run
        // once, and running it again restarts the walk.
        m_PickingObjects = storage->GetAll();
        m_PickingPosition = 0;
    }
}

int VtkPropRenderer::GetNumberOfPaths() {
    const DataStorage::Pointer storage = GetDataStorage();
    if (!storage)
        return 0;
    // Counts from the storage directly and does not move the position of a walk in progress.
    int paths = 0;
    const DataStorage::NodeSetConstPointer nodes = storage->GetAll();
    for (const DataNode::Pointer& node : *nodes)
        paths += VisibleSlot2Prop(node) != nullptr;
    return paths;
}

vtkAssemblyPath* VtkPropRenderer::GetNextPath() {
    if (!GetDataStorage() || !m_PickingObjects)
        return nullptr;
    while (m_PickingPosition < m_PickingObjects->Size()) {
        // The position moves on before the node is tested, so the next call starts behind the node
        // returned. With visible props at places 1 and 3 of four nodes, the calls return 1, then
        // 3, then null.
        const DataNode* node = m_PickingObjects->ElementAt(m_PickingPosition++);
        if (vtkProp* prop = VisibleSlot2Prop(node)) {
            // The member keeps the reference because the caller receives a raw pointer; assigning
            // the next path releases this one.
            m_LastPath = vtkSmartPointer<vtkAssemblyPath>::New();
            m_LastPath->AddNode(prop, prop->GetMatrix());
            return m_LastPath;
        }
    }
    return nullptr;
}

} // namespace kova
