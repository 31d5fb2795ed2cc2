// kova::CameraController: puts the camera of a 3D view into one of the six standard anatomical views
// of everything in the view's data storage, and asks all views to render. A 2D view's camera is left
// to its renderer; the request still goes out.
#pragma once

#include "core-kova/kovaBaseController.h"

namespace kova {

class BaseRenderer;

class CameraController : public BaseController {
public:
    KOVA_CLASS(CameraController, BaseController);

    // Seen from: the front, the back, the left, the right, the head, the feet.
    enum StandardView : int { ANTERIOR = 0, POSTERIOR, SINISTER, DEXTER, CRANIAL, CAUDAL };

    // Not counted: the renderer sets itself in InitRenderer and clears itself when it dies.
    virtual void SetRenderer(const BaseRenderer* renderer);
    itkSetMacro(ZoomFactor, double);
    virtual const BaseRenderer* GetRenderer() const { return m_Renderer; }
    virtual double GetZoomFactor() const { return m_ZoomFactor; }
    virtual void Resize(int, int) {}

    virtual void SetViewToAnterior() { SetStandardView(ANTERIOR); }
    virtual void SetViewToPosterior() { SetStandardView(POSTERIOR); }
    virtual void SetViewToSinister() { SetStandardView(SINISTER); }
    virtual void SetViewToDexter() { SetStandardView(DEXTER); }
    virtual void SetViewToCranial() { SetStandardView(CRANIAL); }
    virtual void SetViewToCaudal() { SetStandardView(CAUDAL); }
    // Nothing without a renderer or a data storage. For a 3D renderer the camera looks at the centre of
    // the storage's box from 100000 mm out on the view's side and is then reset to fit the scene; the
    // zoom factor divides the one coordinate it was placed along.
    virtual void SetStandardView(StandardView view);

    // Made by the renderer that owns it.
    static Pointer New() { return AdoptNew(new Self(nullptr)); }

protected:
    explicit CameraController(const char* type);
    ~CameraController() override;

private:
    const BaseRenderer* m_Renderer = nullptr;
    double m_ZoomFactor = 1.0;
};

} // namespace kova
