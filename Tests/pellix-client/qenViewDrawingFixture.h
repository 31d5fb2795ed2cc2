// qen::test::ViewDrawingTest: a view test that draws with the OpenGL renderer into a 256 x 256
// target of its own (the framebuffer sized alike), skipped where nothing can be drawn. The views'
// GL objects go while the context is current.
#pragma once

#include "glue-opengl/qenRendererOpenGL.h"
#include "pellix-client/qenViewFixture.h"
#include "support/qenGLTestContext.h"

#include <string>

namespace qen::test {

class ViewDrawingTest : public ViewTest {
public:
    static constexpr int Size = 256;

protected:
    void SetUp() override {
        ViewTest::SetUp();
        if (HasFatalFailure())
            return;
        std::string why;
        if (!context.open(why))
            QEN_SKIP_WITHOUT_DRAWING(why);
        opened = true;
        target(Size, Size);
        gl = new RendererOpenGL();
    }
    void TearDown() override {
        if (opened) {
            context.bindTarget();
            ZadiviVavivu::releaseSingleton();
            gl = nullptr;
            system().signalFreeCaches.send();
            context.close();
        }
        ViewTest::TearDown();
    }
    void target(int width, int height) {
        context.setTarget(width, height);
        system().processFramebufferSizeChange(width, height);
    }

    GLTestContext context;
    SmartPointer<RendererOpenGL> gl;
    bool opened = false;
};

} // namespace qen::test
