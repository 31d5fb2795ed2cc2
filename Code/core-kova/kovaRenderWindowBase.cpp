// kova::RenderWindowBase: setting a view's renderer up and taking it down again, the controllers, and
// the GL state handed between the framework and the rendering library around each frame.
#include "core-kova/kovaRenderWindowBase.h"

#include "core-kova/kovaCameraRotationController.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaSliceNavigationController.h"
#include "core-kova/vtkKovaRenderProp.h"

#include <vtkOpenGLRenderWindow.h>
#include <vtkOpenGLShaderCache.h>
#include <vtkOpenGLState.h>
#include <vtkRenderer.h>
#include <vtk_glew.h>

namespace kova {

// What the framework's 2D renderer expects to find again after the library drew.
struct RenderWindowBase::SavedGLState {
    // The initial values only fill the fields until Save runs; BeginFrame calls Save before
    // EndFrame can reach Restore, so they are not what gets restored.
    GLint program = 0;
    GLint vertexArray = 0;
    GLint arrayBuffer = 0;
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint activeTexture = GL_TEXTURE0;
    // The 2D binding of one texture unit, the one that was active at the time of saving; bindings
    // on other units are not recorded.
    GLint texture2D = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissorBox[4] = {0, 0, 0, 0};
    GLboolean scissorTest = GL_FALSE;
    GLboolean blend = GL_FALSE;
    GLint blendSrcRGB = GL_ONE, blendDstRGB = GL_ZERO, blendSrcAlpha = GL_ONE, blendDstAlpha = GL_ZERO;
    GLint blendEquationRGB = GL_FUNC_ADD, blendEquationAlpha = GL_FUNC_ADD;
    GLboolean depthTest = GL_FALSE;
    GLboolean depthMask = GL_TRUE;
    GLint depthFunc = GL_LESS;
    GLboolean cullFace = GL_FALSE;
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLfloat clearColor[4] = {0, 0, 0, 0};
    GLint unpackAlignment = 4;
    GLint packAlignment = 4;

    // Only reads the GL, so it must run before anything in the frame changes it. A field added
    // here needs its counterpart in Restore.
    void Save() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2D);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        scissorTest = glIsEnabled(GL_SCISSOR_TEST);
        blend = glIsEnabled(GL_BLEND);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRGB);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRGB);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationRGB);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha);
        depthTest = glIsEnabled(GL_DEPTH_TEST);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        cullFace = glIsEnabled(GL_CULL_FACE);
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    }

    static void Enable(GLenum capability, GLboolean on) {
        if (on)
            glEnable(capability);
        else
            glDisable(capability);
    }

    // Writes straight to the GL, past the library's state cache, which is why EndFrame resets that
    // cache afterwards. It needs the same context current as Save did, since the object names
    // belong to it.
    void Restore() const {
        glUseProgram(GLuint(program));
        glBindVertexArray(GLuint(vertexArray));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
        // The unit has to be selected before the texture is bound: glBindTexture acts on the
        // active unit, and the saved name was read from this one.
        glActiveTexture(GLenum(activeTexture));
        glBindTexture(GL_TEXTURE_2D, GLuint(texture2D));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        Enable(GL_SCISSOR_TEST, scissorTest);
        Enable(GL_BLEND, blend);
        glBlendFuncSeparate(GLenum(blendSrcRGB), GLenum(blendDstRGB), GLenum(blendSrcAlpha),
                            GLenum(blendDstAlpha));
        glBlendEquationSeparate(GLenum(blendEquationRGB), GLenum(blendEquationAlpha));
        Enable(GL_DEPTH_TEST, depthTest);
        glDepthMask(depthMask);
        glDepthFunc(GLenum(depthFunc));
        Enable(GL_CULL_FACE, cullFace);
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
        glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    }
};

RenderWindowBase::RenderWindowBase() = default;

// Defaulted here, where SavedGLState is a complete type, because deleting the saved state needs
// its definition. Unregistering is left to the derived destructor: Destroy calls the virtual
// GetVtkRenderWindow, which no longer reaches the derived class from here.
RenderWindowBase::~RenderWindowBase() = default;

// Must be called from the derived class once its window pointer is set, as GetVtkRenderWindow is
// virtual. A repeated call keeps the existing renderer and prop and runs the registrations again.
void RenderWindowBase::Initialize(RenderingManager* manager, const char* name,
                                  BaseRenderer::RenderingMode::Type mode) {
    if (!manager)
        manager = RenderingManager::GetInstance();
    m_RenderingManager = manager;
    vtkRenderWindow* window = GetVtkRenderWindow();
    try {
        if (!m_Renderer)
            m_Renderer = VtkPropRenderer::New(name, window, manager, mode);
        m_Renderer->InitRenderer(window);
        BaseRenderer::AddInstance(window, m_Renderer);
        if (manager)
            manager->AddRenderWindow(window);
        // The prop is what lets the library's own render pass call back into the framework's
        // renderer, so it is added to the scene once, after the renderer exists.
        if (!m_RenderProp) {
            m_RenderProp = vtkKovaRenderProp::New();
            m_RenderProp->SetPropRenderer(m_Renderer);
            m_Renderer->GetVtkRenderer()->AddViewProp(m_RenderProp);
        }
        // A window of 10 pixels or less in either direction gets no initial size: 11 x 11 passes,
        // 800 x 10 does not. Such a view gets its size through resizeKovaEvent.
        const int* size = window ? window->GetSize() : nullptr;
        if (size && size[0] > 10 && size[1] > 10)
            m_Renderer->InitSize(size[0], size[1]);
    } catch (...) {
        // Takes back whatever was registered before the failure, so that no global table keeps a
        // pointer to a window whose construction is being abandoned; the caller still sees the
        // exception.
        Destroy();
        throw;
    }
    m_InResize = false;
}

// Undoes Initialize while the window pointer is still valid as a key. It also has to cope with a
// half-finished Initialize, hence the checks on the manager, renderer and prop.
void RenderWindowBase::Destroy() {
    vtkRenderWindow* window = GetVtkRenderWindow();
    // The renderer's own manager is preferred, with the one stored by Initialize as the fallback
    // when there is no renderer or it has none.
    RenderingManager* manager = m_Renderer && m_Renderer->GetRenderingManager()
                                    ? m_Renderer->GetRenderingManager()
                                    : m_RenderingManager.GetPointer();
    if (manager)
        manager->RemoveRenderWindow(window);
    BaseRenderer::RemoveInstance(window);
    if (m_RenderProp) {
        if (m_Renderer)
            m_Renderer->GetVtkRenderer()->RemoveViewProp(m_RenderProp);
        // The prop holds the renderer: let it go with the prop.
        m_RenderProp->SetPropRenderer(nullptr);
        m_RenderProp->Delete();
        // Clearing the pointer makes a second Destroy skip this block, and lets a later Initialize
        // create a new prop.
        m_RenderProp = nullptr;
    }
}

// A resize that triggers another one on the same thread is dropped by the flag, which prevents
// endless recursion; the inner call's size is not kept for later.
void RenderWindowBase::resizeKovaEvent(int width, int height) {
    if (m_InResize)
        return;
    m_InResize = true;
    if (m_Renderer)
        m_Renderer->Resize(width, height);
    m_InResize = false;
}

// Goes through the registry by window instead of using m_Renderer, so the answer follows the
// registration and is null when no renderer is found.
SliceNavigationController* RenderWindowBase::GetSliceNavigationController() {
    BaseRenderer* renderer = BaseRenderer::GetInstance(GetVtkRenderWindow());
    return renderer ? renderer->GetSliceNavigationController() : nullptr;
}

CameraRotationController* RenderWindowBase::GetCameraRotationController() {
    BaseRenderer* renderer = BaseRenderer::GetInstance(GetVtkRenderWindow());
    return renderer ? renderer->GetCameraRotationController() : nullptr;
}

BaseController* RenderWindowBase::GetController() {
    BaseRenderer* renderer = GetRenderer();
    if (!renderer)
        return nullptr;
    // Mapper id 2 selects camera rotation; every other id falls through to slice navigation.
    if (renderer->GetMapperID() == 2)
        return GetCameraRotationController();
    return GetSliceNavigationController();
}

// Hands the GL over to the library. Pair it with EndFrame: there is a single saved state, so a
// second call before EndFrame would overwrite the framework's values with the library's.
void RenderWindowBase::BeginFrame() {
    auto* window = vtkOpenGLRenderWindow::SafeDownCast(GetVtkRenderWindow());
    if (!window)
        return;
    // The first frame loads the library's GL entry points; the state is read only after that.
    window->Initialize();
    if (!m_SavedGLState)
        m_SavedGLState = std::make_unique<SavedGLState>();
    m_SavedGLState->Save();
    // From here on the GL is changed to the library's defaults, so this has to follow Save.
    window->OpenGLInitState();
    // The framework changed the GL without telling the library's cache; with stale entries the
    // library would skip calls it believes redundant.
    window->GetState()->Reset();
    // Likewise for the program: the library forgets which shader it bound last and binds its own
    // again, even if it is the same one as in the previous frame.
    window->GetShaderCache()->ClearLastShaderBound();
}

void RenderWindowBase::EndFrame() {
    // Without a state saved by BeginFrame, restoring would push the struct's initial values into
    // the GL, so nothing is touched.
    if (!m_SavedGLState)
        return;
    m_SavedGLState->Restore();
    // The library's cache no longer matches the GL: the next frame resets it first.
    if (auto* window = vtkOpenGLRenderWindow::SafeDownCast(GetVtkRenderWindow()))
        window->GetState()->Reset();
}

} // namespace kova
