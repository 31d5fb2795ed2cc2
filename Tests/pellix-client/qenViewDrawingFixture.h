// qen::test::ViewDrawingTest: a view test that draws with the OpenGL renderer into a 256 x 256
// target of its own (the framebuffer sized alike), skipped where nothing can be drawn. The views'
// GL objects go while the context is current. A frame of the view is its render window's timer
// step and drawing, read back; pixelShowing finds where a world point lies in it.
#pragma once

#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaPlaneGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenGadgetTreeList.h"
#include "glue-opengl/qenRendererOpenGL.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenViewFixture.h"
#include "support/qenGLTestContext.h"

#include <cmath>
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
    RGBAPicture frame() {
        view->getRenderWindow()->onTimer(1);
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        view->getRenderWindow()->onRender(gl.get());
        gl->stop();
        return context.readPixels();
    }
    // A list window laid over the whole target as on a phone, given timer passes to build the
    // rows it was told to rebuild, and drawn.
    RGBAPicture drawListWindow(GadgetTreeList* tree) {
        tree->m_sidePanel = false;
        tree->setBounds(Rect{Float2(0, 0), Float2(Size, Size)});
        tree->setActiveSkipAnim(true);
        for (int i = 0; i < 5; ++i)
            tree->forwardTimer(1);
        context.bindTarget();
        gl->start();
        gl->clearInternal(Float4(0, 0, 0, 1));
        tree->forwardRender(gl.get());
        gl->stop();
        return context.readPixels();
    }
    // The pixel showing the world point's projection onto the view's plane, and that projection.
    RGBA pixelShowing(const RGBAPicture& picture, const kova::Point3D& world, kova::Point3D& shown) {
        GadgetRenderWindow* window = view->getRenderWindow();
        const kova::PlaneGeometry* plane = window->getToolkitRenderer()->GetCurrentWorldPlaneGeometry();
        plane->Project(world, shown);
        kova::Point2D mm, display;
        plane->Map(shown, mm);
        window->getToolkitRenderer()->GetDisplayGeometry()->WorldToDisplay(mm, display);
        return picture.pixel(int(std::floor(display[0])), Size - 1 - int(std::floor(display[1])));
    }

    GLTestContext context;
    SmartPointer<RendererOpenGL> gl;
    bool opened = false;
};

} // namespace qen::test
