// kova::QenRenderWindow: registration on construction, and the frame left in the window's display
// framebuffer for the view to copy.
#include "core-kova/kovaQenRenderWindow.h"

#include <vtkOpenGLRenderWindow.h>

namespace kova {

QenRenderWindow::Pointer QenRenderWindow::New(vtkRenderWindow* window) {
    return AdoptNew(new QenRenderWindow(window));
}

QenRenderWindow::QenRenderWindow(vtkRenderWindow* window)
    : m_RenderWindow(window) {
    Initialize(nullptr, "name", BaseRenderer::RenderingMode::Standard);
    // Switching swapping off would leave the finished frame in the library's render framebuffer,
    // where nobody sees it: swapping stays on and nothing is blitted, the view copies the frame.
    if (auto* openGLWindow = vtkOpenGLRenderWindow::SafeDownCast(window)) {
        openGLWindow->SwapBuffersOn();
        openGLWindow->SetFrameBlitModeToNoBlit();
    }
}

QenRenderWindow::~QenRenderWindow() {
    Destroy();
}

} // namespace kova
