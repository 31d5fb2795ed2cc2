// kova::BaseRenderer: the renderer of one view. It holds what the view shows and where: the data
// storage of the view's nodes, the world geometry that is sliced, the plane drawn now (the current
// world plane geometry) with the display geometry that maps it to pixels, the slice and time step, the
// mapper slot that picks each node's mapper (1 for 2D views, 2 for the 3D view) and the controllers
// that drive slicing and the camera. It follows its slice navigation controller through ITK events.
// The concrete renderer adds the drawing (Update()).
//
// Nodes keep one property list per renderer name (kovaDataNode.h), so renderers that share a name
// share those lists. Renderers are found again by their render window through a static registry that
// the render windows fill; the renderer never enters itself.
#pragma once

#include "core-kova/kovaCommon.h"
#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaDataStorage.h"
#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaPlaneGeometryData.h"
#include "core-kova/kovaTimeGeometry.h"

#include <itkEventObject.h>
#include <itkObject.h>
#include <itkTimeStamp.h>

#include <string>
#include <vector>

class vtkRenderWindow;
class vtkRenderer;

namespace kova {

class BaseLocalStorageHandler;
class CameraController;
class CameraRotationController;
class OverlayManager;
class RenderingManager;
class SliceNavigationController;
class WeakPointerProperty;

class BaseRenderer : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(BaseRenderer, itk::Object, "Object");

    // Depth peeling (2) is the only mode that changes the vtkRenderer.
    struct RenderingMode {
        enum Type { Standard = 0, MultiSampling = 1, DepthPeeling = 2 };
    };

    // Sent when the renderer is reset (InitRenderer) and when it dies: per-renderer records end.
    class RendererResetEvent : public itk::AnyEvent {
    public:
        RendererResetEvent() = default;
        RendererResetEvent(const RendererResetEvent& other) = default;
        const char* GetEventName() const override { return "RendererResetEvent"; }
        bool CheckEvent(const itk::EventObject* e) const override {
            return dynamic_cast<const RendererResetEvent*>(e) != nullptr;
        }
        itk::EventObject* MakeObject() const override { return new RendererResetEvent; }
    };

    // The registry of renderers by render window (neither counted).
    static BaseRenderer* GetInstance(vtkRenderWindow* window);
    // Null on either side changes nothing; a window's earlier renderer is replaced.
    static void AddInstance(vtkRenderWindow* window, BaseRenderer* renderer);
    static void RemoveInstance(vtkRenderWindow* window);

    // The name given to the constructor, or "unnamed renderer".
    const std::string& GetName() const { return m_Name; }
    vtkRenderWindow* GetRenderWindow() const { return m_RenderWindow; }
    vtkRenderer* GetVtkRenderer() const { return m_VtkRenderer; }

    // Null is ignored; a storage calls Modified() even when it is the one held.
    virtual void SetDataStorage(DataStorage* storage);
    virtual DataStorage::Pointer GetDataStorage() const { return m_DataStorage; }
    virtual void Paint() {}
    virtual void Initialize() {}
    virtual void Resize(int width, int height);
    // The reset point of a renderer: takes the window (when another), sends RendererResetEvent,
    // empties every mapper's record for this renderer and gives the camera controller this renderer.
    virtual void InitRenderer(vtkRenderWindow* renderWindow);
    virtual void InitSize(int width, int height);
    virtual void DrawOverlayMouse(Point2D& point);

    // A geometry (or a time geometry) whose box has no extent never replaces the current one.
    virtual void SetWorldGeometry3D(BaseGeometry* geometry);
    virtual void SetWorldTimeGeometry(TimeGeometry* geometry);
    virtual const BaseGeometry* GetWorldGeometry() const { return m_WorldGeometry; }
    virtual BaseGeometry* GetWorldGeometry() { return m_WorldGeometry; }
    virtual const TimeGeometry* GetWorldTimeGeometry() const { return m_WorldTimeGeometry; }
    virtual TimeGeometry* GetWorldTimeGeometry() { return m_WorldTimeGeometry; }
    virtual const BaseGeometry* GetCurrentWorldGeometry() const { return m_CurrentWorldGeometry; }
    virtual const PlaneGeometry* GetCurrentWorldPlaneGeometry() const { return m_CurrentWorldPlaneGeometry; }
    // The concrete renderer takes its storage's bounds; here there are none.
    virtual bool SetWorldGeometryToDataStorageBounds() { return false; }
    virtual void SetDisplayGeometry(DisplayGeometry* geometry);
    virtual const DisplayGeometry* GetDisplayGeometry() const { return m_DisplayGeometry; }
    virtual DisplayGeometry* GetDisplayGeometry() { return m_DisplayGeometry; }

    // Shows the plane of the slice (clamped to the stack) of the current time step's stack.
    virtual void SetSlice(unsigned int slice);
    virtual unsigned int GetSlice() const { return m_Slice; }
    virtual void SetTimeStep(unsigned int timeStep);
    virtual unsigned int GetTimeStep() const { return m_TimeStep; }
    // The data's time step at the renderer's current time; -1 for no data, uninitialised data or a
    // step beyond the int range.
    int GetTimeStep(const BaseData* data) const;

    // Receivers of the slice navigation controller's events.
    virtual void SetGeometry(const itk::EventObject& event);
    virtual void UpdateGeometry(const itk::EventObject& event);
    virtual void SetGeometrySlice(const itk::EventObject& event);
    virtual void SetGeometryTime(const itk::EventObject& event);

    virtual PlaneGeometryData* GetDisplayGeometryData() { return m_DisplayGeometryData; }
    // Never made: null.
    virtual PlaneGeometryData* GetWorldGeometryData() { return m_WorldGeometryData; }
    virtual DataNode* GetWorldGeometryNode() { return m_WorldGeometryNode; }
    virtual DataNode* GetDisplayGeometryNode() { return m_DisplayGeometryNode; }
    // Carries "renderer", "layer" 1000 and the thick-slab settings; other views draw it.
    virtual DataNode* GetCurrentWorldPlaneGeometryNode() { return m_CurrentWorldPlaneGeometryNode; }

    // Display point to the world point on the current plane.
    virtual void PickWorldPoint(const Point2D& displayPoint, Point3D& worldPoint) const;
    virtual DataNode* PickObject(const Point2D&, Point3D&) const { return nullptr; }
    // Slot 2 asks the virtual PickWorldPoint, every other slot the display-to-plane conversion.
    virtual Point3D Map2DRendererPositionTo3DWorldPosition(const Point2D& point) const;

    virtual int GetMapperID() { return m_MapperID; }
    virtual int GetMapperID() const { return m_MapperID; }
    itkSetMacro(MapperID, int);
    virtual bool GetFocused() { return m_Focused; }
    itkSetMacro(Focused, bool);
    // Width and height in pixels.
    virtual int* GetSize() { return m_Size; }
    virtual CameraController* GetCameraController() { return m_CameraController; }
    virtual SliceNavigationController* GetSliceNavigationController() { return m_SliceNavigationController; }
    virtual CameraRotationController* GetCameraRotationController() { return m_CameraRotationController; }
    virtual bool GetEmptyWorldGeometry() { return m_EmptyWorldGeometry; }
    virtual bool GetKeepDisplayedRegion() { return m_KeepDisplayedRegion; }
    itkSetMacro(KeepDisplayedRegion, bool);
    virtual RenderingManager* GetRenderingManager() const;

    // Brings the drawing up to date; the concrete renderer defines it.
    virtual void Update() = 0;

    // Makes the mappers regenerate on the next frame although no geometry changed: advances the
    // display geometry's and then the current plane's update stamps.
    void SendUpdateSlice();
    itk::ModifiedTimeType GetCurrentWorldPlaneGeometryUpdateTime() const {
        return m_CurrentWorldPlaneGeometryUpdateTime.GetMTime();
    }
    itk::ModifiedTimeType GetDisplayGeometryUpdateTime() const {
        return m_DisplayGeometryUpdateTime.GetMTime();
    }
    itk::ModifiedTimeType GetTimeStepUpdateTime() const { return m_TimeStepUpdateTime.GetMTime(); }
    // x min, x max, y min, y max, z min, z max of the current world geometry's world box.
    const double* GetBounds() const { return m_Bounds; }
    unsigned int GetNumberOfVisibleLODEnabledMappers() const { return m_NumberOfVisibleLODEnabledMappers; }

    // Mapper tables register when they make their first record for this renderer; duplicates stay.
    void RegisterLocalStorageHandler(BaseLocalStorageHandler* handler);
    // Removes every occurrence.
    void UnregisterLocalStorageHandler(BaseLocalStorageHandler* handler);
    // The overlays of the overlay manager for this renderer; nothing without a manager.
    void UpdateOverlays();
    // The renderer leaves the manager when it dies. The views install none.
    void SetOverlayManager(OverlayManager* manager);
    OverlayManager* GetOverlayManager() const;

protected:
    // A null name gives "unnamed renderer", a null window no window; both with an ITK warning.
    explicit BaseRenderer(const char* name = nullptr, vtkRenderWindow* renderWindow = nullptr,
                          RenderingManager* renderingManager = nullptr,
                          RenderingMode::Type renderingMode = RenderingMode::Standard);
    ~BaseRenderer() override;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

    virtual void SetCurrentWorldPlaneGeometry(PlaneGeometry* plane);
    virtual void SetCurrentWorldGeometry(BaseGeometry* geometry);

    // The stamp of the last full mapper update and the level-of-detail count, kept by the concrete
    // renderer.
    unsigned long m_LastUpdateTime = 0;
    unsigned int m_NumberOfVisibleLODEnabledMappers = 0;

private:
    // The slice clamped to a stack of `slices` (0 for an empty stack).
    static unsigned int ClampSlice(unsigned int slice, unsigned int slices);
    // Sends RendererResetEvent and empties every handler's record for this renderer.
    void ResetLocalStorage();

    vtkRenderWindow* m_RenderWindow = nullptr;
    vtkRenderer* m_VtkRenderer = nullptr;
    int m_MapperID = 1;
    DataStorage::Pointer m_DataStorage;
    itk::SmartPointer<RenderingManager> m_RenderingManager;
    itk::SmartPointer<CameraController> m_CameraController;
    itk::SmartPointer<SliceNavigationController> m_SliceNavigationController;
    itk::SmartPointer<CameraRotationController> m_CameraRotationController;
    int m_Size[2] = {0, 0};
    bool m_Focused = false;
    BaseGeometry::Pointer m_WorldGeometry;
    TimeGeometry::Pointer m_WorldTimeGeometry;
    BaseGeometry::Pointer m_CurrentWorldGeometry;
    PlaneGeometry::Pointer m_CurrentWorldPlaneGeometry;
    DisplayGeometry::Pointer m_DisplayGeometry;
    unsigned int m_Slice = 0;
    unsigned int m_TimeStep = 0;
    itk::TimeStamp m_CurrentWorldPlaneGeometryUpdateTime;
    itk::TimeStamp m_DisplayGeometryUpdateTime;
    itk::TimeStamp m_TimeStepUpdateTime;
    bool m_KeepDisplayedRegion = true;
    PlaneGeometryData::Pointer m_WorldGeometryData;
    PlaneGeometryData::Pointer m_DisplayGeometryData;
    PlaneGeometryData::Pointer m_CurrentWorldPlaneGeometryData;
    DataNode::Pointer m_WorldGeometryNode;
    DataNode::Pointer m_DisplayGeometryNode;
    DataNode::Pointer m_CurrentWorldPlaneGeometryNode;
    unsigned long m_DisplayGeometryTransformTime = 0;
    unsigned long m_CurrentWorldPlaneGeometryTransformTime = 0;
    std::string m_Name;
    double m_Bounds[6] = {0, 0, 0, 0, 0, 0};
    // The current world geometry's modification time when the bounds were taken.
    itk::ModifiedTimeType m_BoundsTime = 0;
    bool m_EmptyWorldGeometry = true;
    std::vector<BaseLocalStorageHandler*> m_RegisteredLocalStorageHandlers;
    itk::SmartPointer<OverlayManager> m_OverlayManager;
};

} // namespace kova
