// kova::QenGeometry2DDataVtkMapper3D: a 2D view's current slice plane in a 3D view. It cuts the plane
// to the volume's box, edges the cut with a tube in the view's colour and lays over it one textured
// copy per image of the storage, drawn with the 2D view's own slice texture, lookup texture and actor
// property (a slice is uploaded once for both views), under the lit shaders, over a black background
// copy drawn after them (of equal depths the first drawn wins). All of it hangs in one assembly; the
// per-image actors live until their 2D mapper or this mapper goes.
#pragma once

#include "core-kova/kovaBaseGeometry.h"
#include "core-kova/kovaDataStorage.h"
#include "core-kova/kovaPlaneGeometryDataToSurfaceFilter.h"
#include "core-kova/kovaVtkMapper.h"
#include "core-kova/kovaWeakPointer.h"

#include <itkCommand.h>
#include <map>
#include <vtkSmartPointer.h>

class vtkActor;
class vtkAssembly;
class vtkCleanPolyData;
class vtkFeatureEdges;
class vtkHedgeHog;
class vtkPolyDataMapper;
class vtkTransformPolyDataFilter;
class vtkTubeFilter;

namespace kova {

class PlaneGeometryData;
class QenImageVtkMapper2D;
class Surface;

class QenGeometry2DDataVtkMapper3D : public VtkMapper {
public:
    KOVA_CLASS(QenGeometry2DDataVtkMapper3D, VtkMapper);
    itkNewMacro(Self);

    // One image's textured copy of the plane and the observer on its 2D mapper.
    struct ActorInfo {
        ActorInfo(vtkActor* actor, itk::Object* sender, unsigned long tag);
        // Removes the observer while the sender lives, then deletes the actor.
        ~ActorInfo();
        ActorInfo(const ActorInfo&) = delete;
        ActorInfo& operator=(const ActorInfo&) = delete;

        vtkActor* m_Actor;
        // The 2D mapper, not counted; null once it is being destroyed.
        itk::Object* m_Sender;
        unsigned long m_ObserverTag;
        // The render mode whose shaders the actor's polygon mapper carries; 0 for none.
        int m_ShaderRenderMode = 0;
    };
    using ActorInfoMap = std::map<QenImageVtkMapper2D*, ActorInfo>;
    // Image actors by layer, ascending; equal layers in the order they were met.
    using LayerSortedActorList = std::multimap<int, vtkActor*>;

    // The node's data as plane-geometry data, unchecked.
    virtual PlaneGeometryData* GetInput();
    // The storage whose images are drawn on the plane; null or the same storage changes nothing.
    virtual void SetDataStorageForTexture(DataStorage* storage);
    DataStorage* GetDataStorageForTexture() const { return m_DataStorage; }

    // The prop assembly; with a node, the image assembly first takes the node's transform of step 0.
    vtkProp* GetVtkProp(BaseRenderer* renderer) override;
    // The image assembly takes the node's transform for the mapper's time step.
    void UpdateVtkTransform(BaseRenderer* renderer) override;

    // One image node: its textured copy of the plane, entered in `layers`. Nothing for an invisible
    // node, another kind of 2D mapper, or a plane without a live 2D renderer.
    void ProcessNode(DataNode* node, BaseRenderer* renderer, Surface* surface, LayerSortedActorList& layers);
    // A 2D image mapper is being destroyed: its record goes without touching the dying mapper.
    void ImageMapperDeletedCallback(itk::Object* caller, const itk::EventObject& event);

    // The plane's own 2D renderer, named by the node's global "renderer" property, while the
    // renderer registry still holds it; otherwise null.
    BaseRenderer* GetPlaneRenderer() const;

    // For tests and benchmarks: the pipeline's parts.
    vtkAssembly* GetPropAssembly() const { return m_Prop3DAssembly; }
    vtkAssembly* GetImageAssembly() const { return m_ImageAssembly; }
    vtkActor* GetEdgeActor() const { return m_EdgeActor; }
    vtkActor* GetBackgroundActor() const { return m_BackgroundActor; }
    vtkActor* GetFrontNormalsActor() const { return m_FrontNormalsActor; }
    vtkActor* GetBackNormalsActor() const { return m_BackNormalsActor; }
    vtkHedgeHog* GetFrontHedgeHog() const { return m_FrontHedgeHog; }
    vtkHedgeHog* GetBackHedgeHog() const { return m_BackHedgeHog; }
    vtkTubeFilter* GetEdgeTuber() const { return m_EdgeTuber; }
    PlaneGeometryDataToSurfaceFilter* GetSurfaceCreator() const { return m_SurfaceCreator; }
    const ActorInfoMap& GetImageActors() const { return m_ImageActors; }

protected:
    QenGeometry2DDataVtkMapper3D();
    ~QenGeometry2DDataVtkMapper3D() override;

    void GenerateDataForRenderer(BaseRenderer* renderer) override;

private:
    // Empties the image assembly.
    void RemoveImageParts();
    // Step of the update: the box of the reference geometry or the storage, and the tube's radius.
    double SetUpBoundingBox(const PlaneGeometryData* input);
    void UpdateNormals(BaseRenderer* renderer, vtkPolyData* mesh, bool drawNormals, bool invertNormals,
                       const float front[3], const float back[3]);

    vtkAssembly* m_Prop3DAssembly;
    vtkAssembly* m_ImageAssembly;
    PlaneGeometryDataToSurfaceFilter::Pointer m_SurfaceCreator;
    BaseGeometry::BoundingBoxType::Pointer m_SurfaceCreatorBoundingBox;
    BaseGeometry::BoundingBoxType::PointsContainer::Pointer m_SurfaceCreatorPointsContainer;
    vtkFeatureEdges* m_Edges;
    vtkTransformPolyDataFilter* m_EdgeTransformer;
    vtkTubeFilter* m_EdgeTuber;
    vtkPolyDataMapper* m_EdgeMapper;
    vtkActor* m_EdgeActor;
    vtkSmartPointer<vtkPolyDataMapper> m_BackgroundMapper;
    vtkActor* m_BackgroundActor;
    vtkTransformPolyDataFilter* m_NormalsTransformer;
    vtkPolyDataMapper* m_FrontNormalsMapper;
    vtkPolyDataMapper* m_BackNormalsMapper;
    vtkHedgeHog* m_FrontHedgeHog;
    vtkHedgeHog* m_BackHedgeHog;
    vtkActor* m_FrontNormalsActor;
    vtkActor* m_BackNormalsActor;
    vtkCleanPolyData* m_Cleaner;
    bool m_NormalsActorAdded = false;
    WeakPointer<DataStorage> m_DataStorage;
    ActorInfoMap m_ImageActors;
    itk::MemberCommand<Self>::Pointer m_ImageMapperDeletedCommand;
};

} // namespace kova
