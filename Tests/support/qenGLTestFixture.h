// qen::test::GLTest: the fixture of drawing tests: a System with an injected frame clock, a GL
// test context drawing into a target of the scene's size, and an OpenGL ES renderer. Without a
// display the test is skipped with one line saying why; where drawing must run (QEN_REQUIRE_GL=1,
// set by scripts/test) it fails instead.
#pragma once

#include "core/system/qenSystem.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenGLTestContext.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <string>

namespace qen::test {

class GLTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        std::string why;
        if (!context.open(why))
            QEN_SKIP_WITHOUT_DRAWING(why);
        setTarget(64, 64);
        renderer = new RendererOpenGL();
    }

    // GL objects go while the context is current: the renderer, then every sprite texture.
    void TearDown() override {
        renderer = nullptr;
        system().signalFreeCaches.send();
        context.close();
        FrameClockTest::TearDown();
    }

    void setTarget(int width, int height) { context.setTarget(width, height); }

    // Starts a frame on the target cleared to `background`.
    void beginFrame(const Float4& background = Float4(0, 0, 0, 0)) {
        context.bindTarget();
        renderer->start();
        renderer->clearInternal(background);
    }

    GLTestContext context;
    SmartPointer<RendererOpenGL> renderer;
};

// The pictures of gadgets: a GLTest with the generated test fonts and the widget theme.
class WidgetGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        useGeneratedFonts(system());
        setWidgetTheme(system().getTheme());
    }
};

} // namespace qen::test
