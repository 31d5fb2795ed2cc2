// vtkQenRenderWindow: a window without window-system work, initialised on the framework's context, and
// the copy of its frame into the framework's framebuffer.
#include "core-kova/vtkQenRenderWindow.h"

#include <vtkObjectFactory.h>
#include <vtkOpenGLFramebufferObject.h>
#include <vtkOpenGLRenderer.h>
#include <vtkOpenGLState.h>
#include <vtkRendererCollection.h>
#include <vtk_glew.h>

vtkQenRenderWindow* vtkQenRenderWindow::New() {
    // Built directly: no factory override is looked for.
    auto* window = new vtkQenRenderWindow;
    window->InitializeObjectBase();
    return window;
}

vtkQenRenderWindow::vtkQenRenderWindow() {
    SetSize(0, 0);
    SetPosition(0, 0);
    // The context belongs to the framework and is current whenever the window is used.
    OwnContext = 0;
    ReadyForRendering = true;
    CurrentStatus = true;
    DirectStatus = 1;
    SupportsOpenGLStatus = 1;
    SetMultiSamples(0);
    SetFrameBlitModeToNoBlit();
}

vtkQenRenderWindow::~vtkQenRenderWindow() {
    DestroyWindow();
    ForEachOpenGLRenderer(
        [](vtkRenderer* renderer, vtkRenderWindow*) { renderer->SetRenderWindow(nullptr); });
}

void vtkQenRenderWindow::PrintSelf(ostream& os, vtkIndent indent) {
    vtkOpenGLRenderWindow::PrintSelf(os, indent);
}

void vtkQenRenderWindow::ForEachOpenGLRenderer(void (*action)(vtkRenderer*, vtkRenderWindow*)) {
    vtkCollectionSimpleIterator it;
    Renderers->InitTraversal(it);
    while (vtkRenderer* renderer = Renderers->GetNextRenderer(it)) {
        if (!renderer->IsA("vtkOpenGLRenderer"))
            break;
        action(renderer, this);
    }
}

void vtkQenRenderWindow::Render() {
    vtkOpenGLRenderWindow::Render();
}

void vtkQenRenderWindow::Frame() {
    // Before the first initialisation there is neither a context nor a frame.
    if (m_Initialized)
        vtkOpenGLRenderWindow::Frame();
}

void vtkQenRenderWindow::Start() {
    Initialize();
    vtkOpenGLRenderWindow::Start();
}

void vtkQenRenderWindow::Initialize() {
    if (m_Initialized)
        return;
    WindowInitialize();
    m_Initialized = true;
}

void vtkQenRenderWindow::WindowInitialize() {
    ++m_WindowInitializations;
    CreateAWindow();
    ForEachOpenGLRenderer([](vtkRenderer* renderer, vtkRenderWindow* window) {
        renderer->SetRenderWindow(nullptr);
        renderer->SetRenderWindow(window);
    });
    OpenGLInit();
}

void vtkQenRenderWindow::DestroyWindow() {
    // Setting the window again makes a renderer release its props' resources.
    ForEachOpenGLRenderer([](vtkRenderer* renderer, vtkRenderWindow* window) {
        renderer->SetRenderWindow(nullptr);
        renderer->SetRenderWindow(window);
    });
    // The window's own framebuffers, shaders and buffers exist only once it was initialised on a
    // context; without one there is nothing to give back and no GL to call.
    if (m_Initialized) {
        ReleaseGraphicsResources(this);
        m_Initialized = false;
    }
    Mapped = 0;
}

void vtkQenRenderWindow::BlitFrameTo(int x, int y, int width, int height) {
    BlitRect(0, 0, Size[0], Size[1], x, y, width, height);
}

void vtkQenRenderWindow::BlitRectTo(int x, int y, int width, int height) {
    BlitRect(x, y, width, height, x, y, width, height);
}

void vtkQenRenderWindow::BlitRect(int sx, int sy, int sw, int sh, int x, int y, int width, int height) {
    if (!m_Initialized || !DisplayFramebuffer || sw <= 0 || sh <= 0)
        return;
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    // A blit obeys the scissor test: the whole rectangle is copied whatever the scissor says.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, DisplayFramebuffer->GetFBOIndex());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBlitFramebuffer(sx, sy, sx + sw, sy + sh, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}
