// kova::Mapper: the base of everything that draws one data node's data in a renderer. A node holds one
// mapper per mapper slot (kovaDataNode.h) and tells it, when stored, which node it draws; the mapper
// keeps no counted reference back, since the node owns it. The prop renderer updates every mapper of
// its queue once per opaque pass (time step, then regenerate or reset) and lets it draw in each pass.
#pragma once

#include "core-kova/kovaCommon.h"

#include <itkObject.h>

class vtkActor;

namespace kova {

class BaseRenderer;
class DataNode;
class LevelWindow;
class OverlayManager;

class Mapper : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(Mapper, itk::Object, "Object");

    // The render passes; kova::VtkPropRenderer::RenderType names the same values.
    enum RenderType : int { Opaque = 0, Translucent = 1, Overlay = 2, Volumetric = 3 };

    // Marks the mapper modified only when the node changes.
    virtual void SetDataNode(DataNode* node);
    virtual DataNode* GetDataNode() const { return m_DataNode; }

    // The node's property for the renderer (its own list first, then the global one); false, and the
    // output untouched, without a node or a property.
    virtual bool GetColor(float rgb[3], BaseRenderer* renderer, const char* name = "color") const;
    virtual bool GetVisibility(bool& visible, BaseRenderer* renderer, const char* name = "visible") const;
    virtual bool GetOpacity(float& opacity, BaseRenderer* renderer, const char* name = "opacity") const;
    virtual bool GetLevelWindow(LevelWindow& levelWindow, BaseRenderer* renderer,
                                const char* name = "levelwindow") const;
    // True unless the node's bool property says otherwise; true without a node.
    virtual bool IsVisible(BaseRenderer* renderer, const char* name = "visible") const;

    // Whether the mapper draws through a rendering-library prop.
    virtual bool IsVtkBased() const = 0;
    // Brings the mapper up to date for the renderer: time step, then regenerate or reset.
    virtual void Update(BaseRenderer* renderer);
    virtual void KovaRender(BaseRenderer* renderer, RenderType type) = 0;
    virtual void ApplyColorAndOpacityProperties(BaseRenderer* renderer, vtkActor* actor) = 0;
    virtual bool IsLODEnabled(BaseRenderer*) const { return false; }

    unsigned int GetTimestep() const { return m_TimeStep; }

protected:
    Mapper();
    ~Mapper() override;

    virtual void GenerateData() {}
    // Each mapper decides itself whether anything is rebuilt.
    virtual void GenerateDataForRenderer(BaseRenderer*) {}
    // The time step of the node's data for the renderer; 0 without renderer or node.
    virtual void CalculateTimeStep(BaseRenderer* renderer);
    // Called instead of GenerateDataForRenderer when the data has no valid time step.
    virtual void ResetMapper(BaseRenderer*) {}
    // No mapper of this system shows overlays.
    virtual OverlayManager* GetOverlayManager() const { return nullptr; }

private:
    DataNode* m_DataNode = nullptr;
    unsigned int m_TimeStep = 0;
};

} // namespace kova
