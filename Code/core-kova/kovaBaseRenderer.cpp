// kova::BaseRenderer: construction with its plane nodes and controllers, the registry by window, the
// world, current and display geometries, slice and time step, and the reset of per-renderer records.
#include "core-kova/kovaBaseRenderer.h"

#include "core-kova/kovaBaseLocalStorageHandler.h"
#include "core-kova/kovaCameraController.h"
#include "core-kova/kovaCameraRotationController.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaOverlayManager.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaResliceMethodProperty.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/kovaSlicedGeometry3D.h"
#include "core-kova/kovaVtkLayerController.h"
#include "core-kova/kovaWeakPointerProperty.h"
#include "core/system/qenLogging.h"

#include <vtkLinearTransform.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <map>

namespace kova {

namespace {

// Registry of renderers by their window, shared by GetInstance, AddInstance and RemoveInstance. It
// holds plain pointers on both sides, so an entry keeps neither the window nor the renderer alive.
// Being a function-local static, the map is created on first use and does not depend on the order
// in which statics are initialised.
std::map<vtkRenderWindow*, BaseRenderer*>& baseRendererMap() {
    // Never destroyed: renderers of a program that ends without tearing its views down leave this
    // map in their destructors, which may run after the statics' teardown has begun.
    static auto* map = new std::map<vtkRenderWindow*, BaseRenderer*>;
    return *map;
}

// Gives 0 for a missing box, so the callers' test against 0 covers both "no box" and "box without
// extent". The squared length is enough for that: a box of 3 x 4 x 0 gives 25.
double squaredDiagonal(const BaseGeometry::BoundingBoxType* box) {
    return box ? double(box->GetDiagonalLength2()) : 0.0;
}

// Modification time of the node's transform at time step 0, or 0 without a transform. The
// const_cast is needed because VTK declares GetMTime() as non-const.
unsigned long transformTime(const DataNode* node) {
    const vtkLinearTransform* transform = node->GetVtkTransform(0);
    return transform ? const_cast<vtkLinearTransform*>(transform)->GetMTime() : 0;
}

} // namespace

BaseRenderer* BaseRenderer::GetInstance(vtkRenderWindow* window) {
    // find() rather than operator[], so that asking for an unknown window does not leave a null
    // entry behind.
    const auto entry = baseRendererMap().find(window);
    return entry == baseRendererMap().end() ? nullptr : entry->second;
}

void BaseRenderer::AddInstance(vtkRenderWindow* window, BaseRenderer* renderer) {
    if (!window || !renderer)
        return;
    // A window has one entry: a second renderer added for it replaces the first.
    baseRendererMap()[window] = renderer;
}

void BaseRenderer::RemoveInstance(vtkRenderWindow* window) {
    // Erasing an unknown window does nothing. The renderer itself is not deleted.
    baseRendererMap().erase(window);
}

// Builds the world plane first, because the display geometry is set up on it, then the controllers
// and last the VTK renderer. A null window is accepted with a warning; the renderer is then not
// entered in a layer controller.
BaseRenderer::BaseRenderer(const char* name, vtkRenderWindow* renderWindow,
                           RenderingManager* renderingManager, RenderingMode::Type renderingMode)
    : m_RenderingManager(renderingManager) {
    if (name) {
        m_Name = name;
    } else {
        m_Name = "unnamed renderer";
        itkWarningMacro("Created unnamed renderer. Bad for serialization. Please choose a name.");
    }
    if (renderWindow) {
        m_RenderWindow = renderWindow;
        // Takes a reference of this renderer's own. It is given back by Delete() in the
        // destructor, or in InitRenderer when the window changes.
        m_RenderWindow->Register(nullptr);
    } else {
        itkWarningMacro("Created kovaBaseRenderer without vtkRenderWindow present.");
    }

    // One property object serves both nodes and points back at this renderer. The renderer owns
    // the nodes, so an owning pointer here would form a reference cycle.
    WeakPointerProperty::Pointer rendererProperty = WeakPointerProperty::New(this);

    m_CurrentWorldPlaneGeometry = PlaneGeometry::New();
    m_CurrentWorldPlaneGeometryData = PlaneGeometryData::New();
    m_CurrentWorldPlaneGeometryData->SetPlaneGeometry(m_CurrentWorldPlaneGeometry);
    m_CurrentWorldPlaneGeometryNode = DataNode::New();
    m_CurrentWorldPlaneGeometryNode->SetData(m_CurrentWorldPlaneGeometryData);
    m_CurrentWorldPlaneGeometryNode->GetPropertyList()->SetProperty("renderer", rendererProperty);
    m_CurrentWorldPlaneGeometryNode->GetPropertyList()->SetProperty("layer", IntProperty::New(1000));
    m_CurrentWorldPlaneGeometryNode->SetProperty("reslice.thickslices", ResliceMethodProperty::New());
    m_CurrentWorldPlaneGeometryNode->SetProperty("reslice.thickslices.num", IntProperty::New(1));
    m_CurrentWorldPlaneGeometryTransformTime = transformTime(m_CurrentWorldPlaneGeometryNode);

    m_DisplayGeometry = DisplayGeometry::New();
    // Display and world side share the same plane object. SetCurrentWorldPlaneGeometry repeats
    // this call for a new plane to keep the two in step.
    m_DisplayGeometry->SetWorldGeometry(m_CurrentWorldPlaneGeometry);
    m_DisplayGeometryData = PlaneGeometryData::New();
    m_DisplayGeometryData->SetPlaneGeometry(m_DisplayGeometry);
    m_DisplayGeometryNode = DataNode::New();
    m_DisplayGeometryNode->SetData(m_DisplayGeometryData);
    m_DisplayGeometryNode->GetPropertyList()->SetProperty("renderer", rendererProperty);
    m_DisplayGeometryTransformTime = transformTime(m_DisplayGeometryNode);

    m_SliceNavigationController = SliceNavigationController::New();
    m_SliceNavigationController->SetRenderer(this);
    // These connections reach this renderer until DisconnectGeometryEvents is called in the
    // destructor.
    m_SliceNavigationController->ConnectGeometrySliceEvent(this);
    m_SliceNavigationController->ConnectGeometryUpdateEvent(this);
    m_SliceNavigationController->ConnectGeometryTimeEvent(this, false);

    m_CameraRotationController = CameraRotationController::New();
    m_CameraRotationController->SetRenderWindow(m_RenderWindow);
    m_CameraRotationController->AcquireCamera();

    m_CameraController = CameraController::New();

    // New() returns an object with one reference, kept in a raw pointer and released by Delete()
    // in the destructor.
    m_VtkRenderer = vtkRenderer::New();
    // Depth peeling draws translucent surfaces layer by layer in depth order. It stops after at
    // most 8 layers; the occlusion ratio of 0 asks for an exact result, so it does not stop
    // earlier while pixels still change.
    if (renderingMode == RenderingMode::DepthPeeling) {
        m_VtkRenderer->SetUseDepthPeeling(1);
        m_VtkRenderer->SetMaximumNumberOfPeels(8);
        m_VtkRenderer->SetOcclusionRatio(0.0);
    }
    if (m_RenderWindow) {
        // The first renderer of a window creates the window's layer controller. It is then looked
        // up again, so a new and an existing controller take the same path for the insertion.
        if (!VtkLayerController::GetInstance(m_RenderWindow))
            VtkLayerController::AddInstance(m_RenderWindow, m_VtkRenderer);
        VtkLayerController::GetInstance(m_RenderWindow)->InsertSceneRenderer(m_VtkRenderer);
    }
}

BaseRenderer::~BaseRenderer() {
    if (m_OverlayManager)
        m_OverlayManager->RemoveBaseRenderer(this);
    // Controllers kept elsewhere and driven later must not reach this renderer any more.
    m_SliceNavigationController->DisconnectGeometryEvents(this);
    m_SliceNavigationController->SetRenderer(nullptr);
    m_CameraRotationController->SetRenderWindow(nullptr);

    m_VtkRenderer->Delete();
    m_VtkRenderer = nullptr;
    if (m_CameraController)
        m_CameraController->SetRenderer(nullptr);
    // The window is the key to its layer controller, so this comes before the reference to the
    // window is released below.
    VtkLayerController::RemoveInstance(m_RenderWindow);
    // Handlers and observers of the reset event get this renderer while its base part still
    // exists. Parts added by a subclass are already destroyed at this point.
    ResetLocalStorage();
    m_DataStorage = nullptr;
    if (m_RenderWindow) {
        // Drops only this renderer's reference: the window lives on while others hold one.
        m_RenderWindow->Delete();
        m_RenderWindow = nullptr;
    }
}

// Observers hear of the reset before any record is dropped. The false flag tells handlers not to
// leave the list themselves, as it is cleared in one go at the end. A handler that stores a record
// for this renderer later has to register again to be reached by the next reset.
void BaseRenderer::ResetLocalStorage() {
    InvokeEvent(RendererResetEvent());
    // A handler may leave the list while it clears: walk a copy.
    const std::vector<BaseLocalStorageHandler*> handlers = m_RegisteredLocalStorageHandlers;
    for (BaseLocalStorageHandler* handler : handlers)
        handler->ClearLocalStorage(this, false);
    m_RegisteredLocalStorageHandlers.clear();
}

void BaseRenderer::UpdateOverlays() {
    if (m_OverlayManager)
        m_OverlayManager->UpdateOverlays(this);
}

void BaseRenderer::SetOverlayManager(OverlayManager* manager) {
    m_OverlayManager = manager;
}

OverlayManager* BaseRenderer::GetOverlayManager() const {
    return m_OverlayManager;
}

void BaseRenderer::RegisterLocalStorageHandler(BaseLocalStorageHandler* handler) {
    // Duplicates are not filtered: a handler registered twice is asked to clear twice.
    m_RegisteredLocalStorageHandlers.push_back(handler);
}

void BaseRenderer::UnregisterLocalStorageHandler(BaseLocalStorageHandler* handler) {
    // Removes every entry of the handler; one that is not listed is ignored.
    std::erase(m_RegisteredLocalStorageHandlers, handler);
}

// Null is ignored, so a storage can be replaced but not taken away here. Setting the same storage
// again still marks the renderer modified.
void BaseRenderer::SetDataStorage(DataStorage* storage) {
    if (!storage)
        return;
    if (storage != m_DataStorage.GetPointer())
        m_DataStorage = storage;
    Modified();
}

RenderingManager* BaseRenderer::GetRenderingManager() const {
    return m_RenderingManager;
}

void BaseRenderer::Resize(int width, int height) {
    m_Size[0] = width;
    m_Size[1] = height;
    if (m_CameraController)
        m_CameraController->Resize(width, height);
    // The flag decides whether the region now shown survives the new size. InitSize passes false
    // instead and fits the view anew.
    m_DisplayGeometry->SetSizeInDisplayUnits(width, height, m_KeepDisplayedRegion);
}

void BaseRenderer::InitSize(int width, int height) {
    m_Size[0] = width;
    m_Size[1] = height;
    // The size has to be set before Fit(), which works from it.
    m_DisplayGeometry->SetSizeInDisplayUnits(width, height, false);
    m_DisplayGeometry->Fit();
}

// Exchanges the reference to the window when it differs; null is accepted and leaves the renderer
// without one. The records are emptied even when the window stays the same. The camera controller
// is first given its renderer here, not in the constructor.
void BaseRenderer::InitRenderer(vtkRenderWindow* renderWindow) {
    if (renderWindow != m_RenderWindow) {
        if (m_RenderWindow)
            m_RenderWindow->Delete();
        m_RenderWindow = renderWindow;
        if (m_RenderWindow)
            m_RenderWindow->Register(nullptr);
    }
    ResetLocalStorage();
    if (m_CameraController)
        m_CameraController->SetRenderer(this);
}

void BaseRenderer::DrawOverlayMouse(Point2D&) {
    QEN_LOG_INFO << "BaseRenderer::DrawOverlayMouse()- should be inconcret implementation OpenGLRenderer.";
}

// Start of the chain from a new time geometry to the plane shown: it picks the geometry of the
// current time step and passes it to SetWorldGeometry3D, which picks the plane. Handing over the
// same object again does nothing, even if its contents have changed.
void BaseRenderer::SetWorldTimeGeometry(TimeGeometry* geometry) {
    if (geometry == m_WorldTimeGeometry.GetPointer())
        return;
    // Null or a geometry without extent is refused and the previous one stays in use.
    if (!geometry || squaredDiagonal(geometry->GetBoundingBox()) == 0)
        return;
    m_WorldTimeGeometry = geometry;
    const TimeGeometry::TimeStepType steps = geometry->CountTimeSteps();
    // Keeps the time step inside the new geometry: step 7 of a geometry with 5 steps becomes 4,
    // and without steps it becomes 0.
    if (m_TimeStep >= steps)
        m_TimeStep = steps > 0 ? steps - 1 : 0;
    SetWorldGeometry3D(geometry->GetGeometryForTimeStep(m_TimeStep));
}

unsigned int BaseRenderer::ClampSlice(unsigned int slice, unsigned int slices) {
    // An empty stack leaves slice 0: slices - 1 would wrap to the largest value.
    if (slices == 0)
        return 0;
    // Slice 12 of a stack of 10 becomes 9; slice 3 stays 3.
    return std::min(slice, slices - 1);
}

void BaseRenderer::SetWorldGeometry3D(BaseGeometry* geometry) {
    if (!geometry)
        return;
    if (geometry != m_WorldGeometry.GetPointer()) {
        if (squaredDiagonal(geometry->GetBoundingBox()) == 0)
            return;
        m_WorldGeometry = geometry;
        PlaneGeometry::Pointer plane;
        // A stack supplies its plane at the current slice, clamped first because the new stack may
        // be shorter than the old one. A geometry that is itself a plane is shown as it is.
        if (auto* stack = dynamic_cast<SlicedGeometry3D*>(geometry)) {
            m_Slice = ClampSlice(m_Slice, stack->GetSlices());
            plane = stack->GetPlaneGeometry(static_cast<int>(m_Slice));
        } else {
            plane = dynamic_cast<PlaneGeometry*>(geometry);
        }
        // Any other geometry, or a stack that returned no plane, gets an axial standard plane made
        // from it.
        if (!plane) {
            plane = PlaneGeometry::New();
            plane->InitializeStandardPlane(geometry, PlaneGeometry::Axial, 0, true, false);
        }
        // The bounds are renewed before the plane is set, since the plane's setter signals
        // Modified() and observers may then read them.
        SetCurrentWorldGeometry(geometry);
        SetCurrentWorldPlaneGeometry(plane);
    }
    if (!m_CurrentWorldPlaneGeometry)
        itkWarningMacro("m_CurrentWorldPlaneGeometry is NULL");
}

// Sets the geometry together with its world bounds and the empty flag. Without a geometry the
// bounds are all 0 and the flag is true.
void BaseRenderer::SetCurrentWorldGeometry(BaseGeometry* geometry) {
    // Every slice step hands the same stack again: its box is computed again only when it changed.
    if (geometry && geometry == m_CurrentWorldGeometry.GetPointer() && geometry->GetMTime() == m_BoundsTime)
        return;
    m_CurrentWorldGeometry = geometry;
    // This time and the pointer form the key of the early return above: a changed stack is
    // measured again even if it is the same object.
    m_BoundsTime = geometry ? geometry->GetMTime() : 0;
    if (!geometry) {
        std::fill(m_Bounds, m_Bounds + 6, 0.0);
        m_EmptyWorldGeometry = true;
        return;
    }
    // Without a transform the box is taken over the eight world corners, so m_Bounds is in
    // millimetres along the world axes, also for a rotated geometry.
    const BaseGeometry::BoundingBoxType::Pointer box =
        geometry->CalculateBoundingBoxRelativeToTransform(nullptr);
    const BaseGeometry::BoundsArrayType bounds = box->GetBounds();
    for (unsigned int i = 0; i < 6; ++i)
        m_Bounds[i] = bounds[i];
    // Written as a negated "greater than", so that a diagonal that is not a number also counts as
    // empty.
    m_EmptyWorldGeometry = !(squaredDiagonal(box) > double(eps));
}

// The plane is held in three places, which have to change together: the member, the data of the
// plane's node and the display geometry. The same plane again returns early, without a new update
// time or a notice.
void BaseRenderer::SetCurrentWorldPlaneGeometry(PlaneGeometry* plane) {
    if (plane == m_CurrentWorldPlaneGeometry.GetPointer())
        return;
    m_CurrentWorldPlaneGeometry = plane;
    m_CurrentWorldPlaneGeometryData->SetPlaneGeometry(plane);
    m_DisplayGeometry->SetWorldGeometry(plane);
    m_CurrentWorldPlaneGeometryUpdateTime.Modified();
    Modified();
}

void BaseRenderer::SetDisplayGeometry(DisplayGeometry* geometry) {
    if (geometry == m_DisplayGeometry.GetPointer())
        return;
    m_DisplayGeometry = geometry;
    m_DisplayGeometryData->SetPlaneGeometry(geometry);
    // Marks the change of display geometry separately from the renderer's own modification time,
    // which also moves for other reasons.
    m_DisplayGeometryUpdateTime.Modified();
    Modified();
}

void BaseRenderer::SetSlice(unsigned int slice) {
    if (slice == m_Slice)
        return;
    m_Slice = slice;
    // Without a world time geometry there is no stack to check against: the number is kept as
    // given and clamped once SetWorldGeometry3D receives a stack.
    if (!m_WorldTimeGeometry) {
        Modified();
        return;
    }
    const BaseGeometry::Pointer geometry = m_WorldTimeGeometry->GetGeometryForTimeStep(m_TimeStep);
    auto* stack = dynamic_cast<SlicedGeometry3D*>(geometry.GetPointer());
    // For a geometry that is not a stack only the slice number is kept; plane and bounds stay and
    // no notice is sent.
    if (!stack)
        return;
    m_Slice = ClampSlice(m_Slice, stack->GetSlices());
    // An empty stack has no plane to show: the current one stays.
    if (stack->GetSlices() == 0)
        return;
    // The notice comes from the plane's setter, so it is sent only if the plane differs. At slice
    // 9 of 10, a request for slice 12 is clamped back to 9 and stays silent.
    SetCurrentWorldPlaneGeometry(stack->GetPlaneGeometry(static_cast<int>(m_Slice)));
    SetCurrentWorldGeometry(stack);
}

void BaseRenderer::SetTimeStep(unsigned int timeStep) {
    if (timeStep == m_TimeStep)
        return;
    m_TimeStep = timeStep;
    m_TimeStepUpdateTime.Modified();
    if (!m_WorldTimeGeometry) {
        Modified();
        return;
    }
    const TimeGeometry::TimeStepType steps = m_WorldTimeGeometry->CountTimeSteps();
    // The same clamping as in SetWorldTimeGeometry: a step past the end becomes the last one.
    if (m_TimeStep >= steps)
        m_TimeStep = steps > 0 ? steps - 1 : 0;
    const BaseGeometry::Pointer geometry = m_WorldTimeGeometry->GetGeometryForTimeStep(m_TimeStep);
    // Only a stack changes plane and bounds with time; another kind of geometry leaves both as
    // they were.
    if (auto* stack = dynamic_cast<SlicedGeometry3D*>(geometry.GetPointer())) {
        SetCurrentWorldPlaneGeometry(stack->GetPlaneGeometry(static_cast<int>(m_Slice)));
        SetCurrentWorldGeometry(stack);
    }
}

// Converts by time, not by step number, because the data may be divided into steps of another
// length. With both starting at 0, step 3 of a world with steps of 2 is time 6, which is step 2 in
// data with steps of 3. Null, uninitialised data or data without a time geometry gives -1.
int BaseRenderer::GetTimeStep(const BaseData* data) const {
    if (!data || !data->IsInitialized() || !data->GetTimeGeometry())
        return -1;
    ScalarType time = 0;
    if (m_WorldTimeGeometry) {
        time = m_WorldTimeGeometry->TimeStepToTimePoint(m_TimeStep);
        // The lowest float stands for a start without limit; it is replaced by 0 to have a usable
        // time.
        if (time == -std::numeric_limits<ScalarType>::max())
            time = 0;
    }
    const TimeGeometry::TimeStepType step = data->GetTimeGeometry()->TimePointToTimeStep(time);
    // A step that does not fit an int would turn into a wrong number in the cast; it is reported
    // as -1, like unusable data.
    return step > static_cast<TimeGeometry::TimeStepType>(INT_MAX) ? -1 : static_cast<int>(step);
}

// Events of another class are ignored here and in the three handlers below.
void BaseRenderer::SetGeometry(const itk::EventObject& event) {
    if (const auto* sendEvent = dynamic_cast<const SliceNavigationController::TimeGeometryEvent*>(&event))
        SetWorldTimeGeometry(sendEvent->GetTimeGeometry());
}

void BaseRenderer::UpdateGeometry(const itk::EventObject& event) {
    if (!dynamic_cast<const SliceNavigationController::GeometryUpdateEvent*>(&event))
        return;
    // The event's content is not used: the plane is fetched again from the current stack. This has
    // an effect only if the stack now holds another plane object for the slice.
    if (auto* stack = dynamic_cast<SlicedGeometry3D*>(m_CurrentWorldGeometry.GetPointer()))
        SetCurrentWorldPlaneGeometry(stack->GetPlaneGeometry(static_cast<int>(m_Slice)));
}

void BaseRenderer::SetGeometrySlice(const itk::EventObject& event) {
    // Slice and time events share one class; the handler that is called decides what the position
    // means. Here it is a slice number, in SetGeometryTime a time step.
    if (const auto* sliceEvent = dynamic_cast<const SliceNavigationController::TimeGeometryEvent*>(&event))
        SetSlice(sliceEvent->GetPos());
}

void BaseRenderer::SetGeometryTime(const itk::EventObject& event) {
    if (const auto* timeEvent = dynamic_cast<const SliceNavigationController::TimeGeometryEvent*>(&event))
        SetTimeStep(timeEvent->GetPos());
}

void BaseRenderer::PickWorldPoint(const Point2D& displayPoint, Point3D& worldPoint) const {
    Point2D pointInMM;
    // Two steps: from display units to millimetres within the plane, then from the plane to the 3D
    // world position.
    m_DisplayGeometry->DisplayToWorld(displayPoint, pointInMM);
    m_DisplayGeometry->Map(pointInMM, worldPoint);
}

Point3D BaseRenderer::Map2DRendererPositionTo3DWorldPosition(const Point2D& point) const {
    Point3D worldPoint;
    // ITK points start uninitialised; the zeros give a defined result should a mapping leave the
    // point unwritten.
    worldPoint.Fill(0);
    if (m_MapperID == 2) {
        PickWorldPoint(point, worldPoint);
    } else {
        Point2D pointInMM;
        m_DisplayGeometry->DisplayToWorld(point, pointInMM);
        m_DisplayGeometry->Map(pointInMM, worldPoint);
    }
    return worldPoint;
}

// Makes both geometries look newer to whatever compares these times, without changing them and
// without calling Modified().
void BaseRenderer::SendUpdateSlice() {
    m_DisplayGeometryUpdateTime.Modified();
    m_CurrentWorldPlaneGeometryUpdateTime.Modified();
}

// Geometries that are not set are written as NULL; those that are set print themselves in full.
void BaseRenderer::PrintSelf(std::ostream& os, itk::Indent indent) const {
    os << indent << " MapperID: " << m_MapperID << std::endl;
    os << indent << " Slice: " << m_Slice << std::endl;
    os << indent << " TimeStep: " << m_TimeStep << std::endl;
    os << indent << " WorldGeometry: ";
    if (m_WorldGeometry)
        m_WorldGeometry->Print(os, indent);
    else
        os << "NULL" << std::endl;
    os << indent << " CurrentWorldPlaneGeometry: ";
    if (m_CurrentWorldPlaneGeometry)
        m_CurrentWorldPlaneGeometry->Print(os, indent);
    else
        os << "NULL" << std::endl;
    os << indent << " CurrentWorldPlaneGeometryUpdateTime: " << m_CurrentWorldPlaneGeometryUpdateTime
       << std::endl;
    os << indent << " CurrentWorldPlaneGeometryTransformTime: " << m_CurrentWorldPlaneGeometryTransformTime
       << std::endl;
    os << indent << " DisplayGeometry: ";
    if (m_DisplayGeometry)
        m_DisplayGeometry->Print(os, indent);
    else
        os << "NULL" << std::endl;
    os << indent << " DisplayGeometryTransformTime: " << m_DisplayGeometryTransformTime << std::endl;
    Superclass::PrintSelf(os, indent);
}

} // namespace kova
