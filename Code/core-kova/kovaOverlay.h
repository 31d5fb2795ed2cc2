// kova::Overlay: something shown over the scene of every renderer an overlay manager serves, either in
// the renderer's own scene or, when it asks for the foreground, in a vtkRenderer the manager lays on
// top of the renderer's layers. Only what the manager calls: the concrete overlays attach their props.
#pragma once

#include "core-kova/kovaCommon.h"

#include <itkObject.h>

class vtkRenderer;

namespace kova {

class BaseRenderer;

class Overlay : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(Overlay, itk::Object, "Object");

    bool IsForceInForeground() const { return m_ForceInForeground; }
    void SetForceInForeground(bool force) {
        if (force != m_ForceInForeground) {
            m_ForceInForeground = force;
            Modified();
        }
    }

    virtual void AttachToRenderer(BaseRenderer* renderer) = 0;
    virtual void AttachToForegroundRenderer(BaseRenderer* renderer, vtkRenderer* foreground) = 0;
    virtual void DetachFromRenderer(BaseRenderer* renderer) = 0;
    virtual void DetachFromForegroundRenderer(BaseRenderer* renderer, vtkRenderer* foreground) = 0;
    virtual void UpdateForRenderer(BaseRenderer* renderer) = 0;

protected:
    Overlay() = default;

private:
    bool m_ForceInForeground = false;
};

// Arranges the overlays of one renderer; the manager only asks it to lay them out.
class OverlayLayouter : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(OverlayLayouter, itk::Object, "Object");

    virtual void ComputeLayout() = 0;

protected:
    OverlayLayouter() = default;
};

} // namespace kova
