// kova::QenRenderWindow: the toolkit render window of a view, over a vtkQenRenderWindow that the view
// creates. It registers itself under the renderer name "name" with the rendering manager singleton on
// construction and takes the registrations back when it goes.
#pragma once

#include "core-kova/kovaRenderWindowBase.h"

#include <itkObject.h>

namespace kova {

class QenRenderWindow : public RenderWindowBase, public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(QenRenderWindow, itk::Object, "Object");

    // The wrapper takes no reference to the window of its own.
    static Pointer New(vtkRenderWindow* window);

    vtkRenderWindow* GetVtkRenderWindow() override { return m_RenderWindow; }

protected:
    explicit QenRenderWindow(vtkRenderWindow* window);
    ~QenRenderWindow() override;

private:
    vtkRenderWindow* m_RenderWindow;
};

} // namespace kova
