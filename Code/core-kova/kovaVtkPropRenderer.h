// kova::VtkPropRenderer: the renderer of every view, over the rendering library. Its vtkRenderer holds
// one prop (vtkKovaRenderProp) whose passes end here: the opaque pass orders the nodes of the data
// storage by their "layer" property, updates every mapper and lets each draw; the other passes of the
// frame reuse that order. Before each frame PrepareRender sets the camera for the mapper slot: a
// parallel projection looking along the slice normal for a 2D view (slot 1), a perspective one for
// the 3D view (slot 2).
//
// Renderers of the 3D view are counted process-wide; while more than one exists the legacy mappers
// would need immediate-mode rendering, which is logged.
#pragma once

#include "core-kova/kovaBaseRenderer.h"
#include "core-kova/kovaMapper.h"

#include <vtkSmartPointer.h>

#include <map>
#include <utility>

class vtkAssemblyPath;
class vtkLightKit;
class vtkProp;
class vtkWindow;

namespace kova {

class VtkPropRenderer : public BaseRenderer {
public:
    KOVA_CLASS(VtkPropRenderer, BaseRenderer);

    using RenderType = Mapper::RenderType;
    static constexpr RenderType Opaque = Mapper::Opaque;
    static constexpr RenderType Translucent = Mapper::Translucent;
    static constexpr RenderType Overlay = Mapper::Overlay;
    static constexpr RenderType Volumetric = Mapper::Volumetric;
    enum PickingMode { WorldPointPicking = 0, PointPicking = 1, CellPicking = 2 };

    // Draw order: by "layer", then by the node's place among the storage's nodes that have a mapper.
    using MappersMap = std::map<std::pair<int, int>, Mapper*>;

    static Pointer New(const char* name = nullptr, vtkRenderWindow* renderWindow = nullptr,
                       RenderingManager* renderingManager = nullptr,
                       RenderingMode::Type renderingMode = RenderingMode::Standard);

    // Null is ignored; otherwise the world geometry follows the storage's bounds.
    void SetDataStorage(DataStorage* storage) override;
    // The storage's visible bounding geometry (nodes with "includeInBoundingBox") as world geometry,
    // the display fitted, the camera reset; false without a storage or bounds.
    bool SetWorldGeometryToDataStorageBounds() override;

    // One pass: 0 without world geometry or storage, else 1. The opaque pass builds the queue.
    int Render(RenderType type);
    // Updates the mappers and orders the nodes with a mapper for this slot into the queue.
    void PrepareMapperQueue();
    // Every node of the storage, then the renderer's last update time is its modification time.
    void Update() override;
    // The node's mapper for this slot, while the display geometry is valid.
    virtual void Update(DataNode* node);
    // The camera for the mapper slot, then AdjustCameraToScene.
    virtual void PrepareRender();
    // The 2D camera: the current plane seen from 900000 mm along its normal, its axis 1 up, zoomed to
    // the display geometry.
    void AdjustCameraToScene();

    void InitRenderer(vtkRenderWindow* renderWindow) override;
    void Resize(int width, int height) override;
    void InitSize(int width, int height) override;
    void SetMapperID(int id) override;
    virtual void MakeCurrent();
    void PickWorldPoint(const Point2D&, Point3D&) const override {}
    DataNode* PickObject(const Point2D&, Point3D&) const override { return nullptr; }
    virtual void SetPickingMode(PickingMode mode);
    virtual PickingMode GetPickingMode() const { return m_PickingMode; }
    // Lets every prop mapper of the storage give its graphics resources back.
    virtual void ReleaseGraphicsResources(vtkWindow* window);

    // The queue of the last opaque pass.
    MappersMap GetMappersMap() const { return m_MappersMap; }
    static bool useImmediateModeRendering();
    static int GetNumberOf3DRenderers() { return s_GlWorkAroundGlobalCount; }

    // The pickers' walk over the visible slot-2 props of the storage.
    void InitPathTraversal();
    int GetNumberOfPaths();
    // Null at the end; the path stays valid until the next call.
    vtkAssemblyPath* GetNextPath();

protected:
    VtkPropRenderer(const char* name, vtkRenderWindow* renderWindow, RenderingManager* renderingManager,
                    RenderingMode::Type renderingMode);
    ~VtkPropRenderer() override;

    // Counts the renderer while its slot is 2 and logs when a second one appears or leaves.
    void checkState();

private:
    // The visible prop of the node's slot-2 prop mapper for this renderer, or null.
    vtkProp* VisibleSlot2Prop(const DataNode* node);

    static int s_GlWorkAroundGlobalCount;

    bool m_Counted = false;
    int m_CameraMode = 0;
    PickingMode m_PickingMode = WorldPointPicking;
    vtkLightKit* m_LightKit = nullptr;
    MappersMap m_MappersMap;
    DataStorage::NodeSetConstPointer m_PickingObjects;
    unsigned int m_PickingPosition = 0;
    vtkSmartPointer<vtkAssemblyPath> m_LastPath;
};

} // namespace kova
