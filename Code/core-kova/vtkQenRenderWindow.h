// vtkQenRenderWindow: the rendering library's window of a view, drawing in the framework's OpenGL
// context. It does no window-system work: it never creates, makes current or swaps a context. The
// library renders into its own framebuffers; swapping stays on so that the finished frame reaches the
// display framebuffer, but nothing is blitted there by the library: the view copies the frame into a
// rectangle of the framebuffer the framework has bound (BlitFrameTo).
#pragma once

#include <vtkGenericOpenGLRenderWindow.h>

class vtkQenRenderWindow : public vtkGenericOpenGLRenderWindow {
public:
    static vtkQenRenderWindow* New();
    vtkTypeMacro(vtkQenRenderWindow, vtkGenericOpenGLRenderWindow);
    void PrintSelf(ostream& os, vtkIndent indent) override;

    void SetDisplayId(void*) override {}
    void SetWindowId(void*) override {}
    void SetParentId(void*) override {}
    void* GetGenericDisplayId() override { return nullptr; }
    void* GetGenericWindowId() override { return nullptr; }
    void* GetGenericContext() override { return nullptr; }
    void* GetGenericParentId() override { return m_GenericParentId; }
    void* GetGenericDrawable() override { return m_GenericDrawable; }
    void SetWindowInfo(const char*) override {}
    void SetParentInfo(const char*) override {}
    // The window's own size.
    int* GetScreenSize() override { return Size; }
    void SetWindowName(const char*) override {}
    void Render() override;
    void MakeCurrent() override {}
    // Initialises once, then lets the library bind its framebuffers.
    void Start() override;
    void Finalize() override { DestroyWindow(); }
    // Resolves the finished frame into the display framebuffer; with no blit set, nothing reaches a
    // window-system buffer.
    void Frame() override;
    void HideCursor() override {}
    void ShowCursor() override {}
    void SetCurrentCursor(int) override {}
    void SetFullScreen(vtkTypeBool) override {}
    void SetStereoCapableWindow(vtkTypeBool) override {}
    void WindowRemap() override {}
    vtkTypeBool GetEventPending() override { return 0; }
    void SetNextWindowId(void*) override {}
    void SetNextWindowInfo(const char*) override {}
    bool IsCurrent() override { return true; }
    void SetForceMakeCurrent() override {}
    const char* ReportCapabilities() override { return ""; }
    int SupportsOpenGL() override { return 1; }
    vtkTypeBool IsDirect() override { return 1; }
    void CreateAWindow() override { Mapped = 1; }
    // Lets the renderers and the window give their graphics resources back (with the context
    // current, once initialised).
    void DestroyWindow() override;
    // Maps the window, attaches the renderers and initialises the library's GL state on the current
    // context.
    virtual void WindowInitialize();
    // WindowInitialize on the first call only.
    void Initialize() override;
    virtual void PrefFullScreen() {}

    bool IsInitialized() const { return m_Initialized; }
    int GetNumberOfWindowInitializations() const { return m_WindowInitializations; }
    // Copies the last finished frame into the rectangle (x, y from the lower left, width, height) of
    // the framebuffer bound for drawing; the read binding is left as it was.
    void BlitFrameTo(int x, int y, int width, int height);
    // Copies the rectangle (x, y from the lower left, width, height) of the last finished frame to the
    // same place of the framebuffer bound for drawing: a view drawn into a viewport of a window the
    // size of the whole framebuffer leaves the rest of the framebuffer alone.
    void BlitRectTo(int x, int y, int width, int height);

protected:
    vtkQenRenderWindow();
    ~vtkQenRenderWindow() override;

private:
    vtkQenRenderWindow(const vtkQenRenderWindow&) = delete;
    void operator=(const vtkQenRenderWindow&) = delete;

    // Copies the source rectangle of the last finished frame to the destination rectangle.
    void BlitRect(int sx, int sy, int sw, int sh, int x, int y, int width, int height);
    // Every renderer of the window, from the first on while each is an OpenGL renderer.
    void ForEachOpenGLRenderer(void (*action)(vtkRenderer*, vtkRenderWindow*));

    void* m_GenericParentId = nullptr;
    void* m_GenericDrawable = nullptr;
    bool m_Initialized = false;
    int m_WindowInitializations = 0;
};
