// qen::test::GLTestContext: the software rasteriser's settings, the hidden window, and the
// framebuffer object that drawing tests render into and read back.
#include "support/qenGLTestContext.h"

#include "core/system/qenSystem.h"
#include "glue-opengl/qenGLFunctions.h"

#include <cstdlib>
#include <cstring>

namespace qen::test {

// Gives drawing tests an off-screen target: open() makes the hidden window and its context,
// setTarget() builds a framebuffer object, and readPixels() copies out what was drawn there. The
// calls must come in that order, since the GL functions need a current context. close() undoes
// both, and the destructor calls it too.
bool drawingRequired() {
    const char* required = std::getenv("QEN_REQUIRE_GL");
    return required && std::strcmp(required, "1") == 0;
}

std::string missingDisplay() {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as none.
    if (display && *display)
        return "";
    return "no display (DISPLAY is not set); drawing tests run under xvfb-run -a -s \"-screen 0 1280x1024x24 "
           "-noreset\", as scripts/test does";
}

GLTestContext::~GLTestContext() {
    close();
}

bool GLTestContext::open(std::string& why) {
    why = missingDisplay();
    if (!why.empty())
        return false;
    // Mesa reads both when the driver loads: llvmpipe whatever the machine has, and vectors of
    // 128 bits so that AVX2 and SSE machines give the same bytes.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
    m_window = new LinuxGLWindow();
    LinuxGLWindow::Options options;
    options.title = "pellix test";
    options.width = 64;
    options.height = 64;
    options.hidden = true;
    if (!m_window->open(options)) {
        // Dropping the window makes a later close() return at once.
        m_window = nullptr;
        why = "no OpenGL context on display " + std::string(std::getenv("DISPLAY")) +
              " (the log line above says why)";
        return false;
    }
    return true;
}

void GLTestContext::setTarget(int width, int height) {
    // The former target goes first, so a test may change size repeatedly without leaking GL
    // objects.
    deleteTarget();
    m_width = width;
    m_height = height;
    gl.GenRenderbuffers(1, &m_colorBuffer);
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.GenFramebuffers(1, &m_framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    if (System* system = internal::g_system) {
        system->processFramebufferSizeChange(width, height);
        system->delegateBindFramebuffer.connect(this, &GLTestContext::bindTarget);
    }
}

void GLTestContext::bindTarget() {
    // With no target the current binding stays as it is.
    if (m_framebuffer)
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
}

RGBAPicture GLTestContext::readPixels() {
    RGBAPicture picture(m_width, m_height);
    // Without a target the picture comes back as constructed, with no GL call made.
    if (!m_framebuffer)
        return picture;
    bindTarget();
    gl.Finish();
    // Rows must be packed without gaps to fit the picture: at an alignment of 8, a row 3 pixels
    // wide would take 16 bytes instead of 12.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    RGBAPicture bottomUp(m_width, m_height);
    gl.ReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.pixels.data());
    // The GL counts rows from the bottom; pictures start at the top.
    const size_t rowBytes = size_t(m_width) * 4;
    // With a height of 3, rows 0, 1, 2 are taken from GL rows 2, 1, 0.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(picture.at(0, y), bottomUp.at(0, m_height - 1 - y), rowBytes);
    return picture;
}

void GLTestContext::deleteTarget() {
    if (m_framebuffer) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &m_framebuffer);
        // Zero marks the object as gone, so a repeated deletion does nothing and bindTarget() does
        // not bind a deleted name.
        m_framebuffer = 0;
    }
    if (m_colorBuffer) {
        gl.DeleteRenderbuffers(1, &m_colorBuffer);
        m_colorBuffer = 0;
    }
}

void GLTestContext::close() {
    if (!m_window)
        return;
    // The target must go before the window, because deleting GL objects needs the context that
    // closes with it.
    deleteTarget();
    m_window->close();
    m_window = nullptr;
}

} // namespace qen::test
