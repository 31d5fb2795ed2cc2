// kova::QenImageVtkMapper2D: draws the slice of a volume that a 2D view shows. Per renderer it keeps a
// small pipeline: unit spacing for the volume's description, the bricked reslicer on the view's plane
// (voxels come from the cube table the view links around each frame), the thick-slab filter for slabs,
// and a textured rectangle in the plane's own frame whose shaders apply the level window from
// uniforms; with the software level window, vtkQenLevelWindowFilter maps the slice before the texture.
// The slice is rebuilt only when the node, the data, the plane or a property list changed; a new level
// window costs three uniforms on the GPU path. The 3D plane mapper shows the same slice through this
// mapper's texture, lookup texture and actor property.
#pragma once

#include "core-kova/kovaLocalStorageHandler.h"
#include "core-kova/kovaVtkMapper.h"

#include <itkTimeStamp.h>
#include <vtkSmartPointer.h>

class vtkActor;
class vtkImageChangeInformation;
class vtkImageData;
class vtkOpenGLTexture;
class vtkPlaneSource;
class vtkKovaThickSlicesFilter;
class vtkQenImageReslice;
class vtkQenLevelWindowFilter;
class vtkQenOpenGLTexture;
class vtkQenPolyDataMapper;

namespace kova {

class Geometry3D;
class PlaneGeometry;

class QenImageVtkMapper2D : public VtkMapper {
public:
    KOVA_CLASS(QenImageVtkMapper2D, VtkMapper);
    itkNewMacro(Self);

    // One renderer's pipeline and the last slice it produced.
    class LocalStorage {
    public:
        LocalStorage();
        ~LocalStorage();
        LocalStorage(const LocalStorage&) = delete;
        LocalStorage& operator=(const LocalStorage&) = delete;

        // The display-calibration lookup (sampler "texture2", unit 1), stored by the view; not counted.
        vtkOpenGLTexture* m_LookupTexture = nullptr;
        vtkSmartPointer<vtkActor> m_Actor;
        vtkSmartPointer<vtkQenPolyDataMapper> m_Mapper;
        // The last slice produced; kept by every stop of a rebuild.
        vtkSmartPointer<vtkImageData> m_ReslicedImage;
        vtkSmartPointer<vtkPlaneSource> m_Plane;
        // The slice (sampler "texture1"), edges clamped.
        vtkSmartPointer<vtkQenOpenGLTexture> m_Texture;
        vtkSmartPointer<vtkQenImageReslice> m_Reslicer;
        vtkSmartPointer<vtkKovaThickSlicesFilter> m_TSFilter;
        // Gives the volume's description unit spacing: the reslicer works in index space.
        vtkSmartPointer<vtkImageChangeInformation> m_UnitSpacingImageFilter;
        itk::TimeStamp m_LastUpdateTime;
        // The plane: the centre of its first pixel, its unit axes and normal (mm, world).
        float m_PlaneOrigin[3] = {0, 0, 0};
        float m_PlaneAxis1[3] = {0, 0, 0};
        float m_PlaneAxis0[3] = {0, 0, 0};
        float m_PlaneNormal[3] = {0, 0, 0};
        // One output pixel along axis 0 and axis 1, mm.
        float m_mmPerPixel[2] = {0, 0};
        // Holds the level-window range for both paths; maps the slice on the software path.
        vtkSmartPointer<vtkQenLevelWindowFilter> m_LevelWindowFilter;
        // The render mode whose shaders the actor carries; 0 before any were installed.
        int m_ShaderRenderMode = 0;
        // A rebuild found no cube table linked: the next frame tries again, without a second line.
        bool m_MissedTable = false;
    };

    // The renderer's storage, made on first use; null for no renderer.
    LocalStorage* GetLocalStorage(BaseRenderer* renderer);
    // The storage's actor (never null for a renderer).
    vtkProp* GetVtkProp(BaseRenderer* renderer) override;

    // The software level window (true) or the shaders' (false) for the slices generated from now on.
    void UseSoftwareLevelWindow(bool software) { m_SoftwareLevelWindow = software; }
    bool GetUseSoftwareLevelWindow() const { return m_SoftwareLevelWindow; }
    // The stored values shown as black and as white. Changes uniforms only on the GPU path; on the
    // software path the filter runs again at the next draw. Never regenerates the slice.
    void SetLevelWindowForRenderer(BaseRenderer* renderer, float lower, float upper);

    // Rebuilds the renderer's slice when the node, its data, the plane or a property list changed.
    void Update(BaseRenderer* renderer) override;
    // The actor is placed by TransformActor: nothing to do.
    void UpdateVtkTransform(BaseRenderer*) override {}
    // The renderer's actor and slice texture give their GL objects back (the window is closing).
    void ReleaseGraphicsResources(BaseRenderer* renderer) override;

    // The part of the plane inside the box of `geometry`, in mm of the plane's frame from its origin
    // (x min, x max, y min, y max, 0, 0); false when the plane misses the box.
    static bool CalculateClippedPlaneBounds(const BaseGeometry* geometry, const PlaneGeometry* plane,
                                            double bounds[6]);

protected:
    QenImageVtkMapper2D();
    // Tells the 3D plane mapper first (DeleteEvent), then the storages go.
    ~QenImageVtkMapper2D() override;

    void GenerateDataForRenderer(BaseRenderer* renderer) override;
    // Interpolation and the actor's colour from the node's properties.
    void ApplyColor(BaseRenderer* renderer);
    // The plane frame of the reslice axes as the actor's transform, less half a pixel.
    void TransformActor(BaseRenderer* renderer);
    // The rectangle's depth in the plane's frame: in front of the far plane by the node's "layer".
    float CalculateLayerDepth(BaseRenderer* renderer);

private:
    LocalStorageHandler<LocalStorage> m_LSH;
    bool m_SoftwareLevelWindow = false;
};

} // namespace kova
