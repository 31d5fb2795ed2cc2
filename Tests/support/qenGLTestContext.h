// qen::test::GLTestContext: a GL context for drawing tests and benchmarks: a hidden SDL2 window
// with its GLX context on Mesa's software rasteriser (llvmpipe, 128-bit vectors so the bytes are
// the same with or without AVX2), drawing into a framebuffer object of the scene's size whose
// pixels are read back top row first.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "glue-linux/qenLinuxGLWindow.h"
#include "support/qenGoldenImage.h"

#include <gtest/gtest.h>

#include <string>

namespace qen::test {

// Whether drawing tests must run here (QEN_REQUIRE_GL=1, as under scripts/test) rather than skip.
bool drawingRequired();
// Why there is no display to draw on, or "" when DISPLAY is set.
std::string missingDisplay();

// Skips the test with the reason, or fails it where drawing must run.
#define QEN_SKIP_WITHOUT_DRAWING(why)                                                                        \
    do {                                                                                                     \
        if (::qen::test::drawingRequired())                                                                  \
            FAIL() << "drawing must run here (QEN_REQUIRE_GL=1): " << (why);                                 \
        GTEST_SKIP() << (why);                                                                               \
    } while (0)

// The same, for tests that need a display at all.
#define QEN_SKIP_WITHOUT_DISPLAY()                                                                           \
    do {                                                                                                     \
        const std::string missing = ::qen::test::missingDisplay();                                           \
        if (!missing.empty())                                                                                \
            QEN_SKIP_WITHOUT_DRAWING(missing);                                                               \
    } while (0)

class GLTestContext : public Object {
    QEN_OBJECT(GLTestContext)
public:
    GLTestContext() = default;
    // Closes what is still open.
    ~GLTestContext() override;
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    // Opens the hidden window and its context. False, with the reason in `why`, when there is no
    // display or no context can be made.
    bool open(std::string& why);
    // A framebuffer object of that size (RGBA8) becomes the render target: bound now and by the
    // System's bind delegate, and the System's framebuffer size. Needs a System.
    void setTarget(int width, int height);
    // Binds the target; the System's bind delegate calls this.
    void bindTarget();
    // The target's pixels after all drawing finished, top row first.
    RGBAPicture readPixels();
    // Deletes the target and closes the window; GL objects of the caller must be gone before.
    void close();

private:
    void deleteTarget();

    SmartPointer<LinuxGLWindow> m_window;
    unsigned m_framebuffer = 0;
    unsigned m_colorBuffer = 0;
    int m_width = 0;
    int m_height = 0;
};

} // namespace qen::test
