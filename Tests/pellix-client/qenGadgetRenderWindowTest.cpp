// qen::GadgetRenderWindow without drawing:
// - Viewport: the renderer's size and viewport for a gadget rectangle in the framebuffer, and no
//   division by a zero framebuffer.
#include "pellix-client/qenGadgetRenderWindow.h"

#include "core-kova/kovaVtkPropRenderer.h"
#include "support/qenFrameClockFixture.h"

#include <gtest/gtest.h>
#include <vtkRenderer.h>

namespace {

using namespace qen;

class RenderWindowTest : public test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        system().processFramebufferSizeChange(800, 600);
    }
};

TEST_F(RenderWindowTest, Viewport) {
    SmartPointer<GadgetRenderWindow> gadget(new GadgetRenderWindow(nullptr));
    gadget->kovaSetViewport(Rect{Float2(100, 50), Float2(356, 306)});
    kova::VtkPropRenderer* renderer = gadget->getToolkitRenderer();
    EXPECT_EQ(renderer->GetSize()[0], 256);
    EXPECT_EQ(renderer->GetSize()[1], 256);
    double viewport[4];
    renderer->GetVtkRenderer()->GetViewport(viewport);
    EXPECT_DOUBLE_EQ(viewport[0], 0.125);
    EXPECT_DOUBLE_EQ(viewport[1], 0.49);
    EXPECT_DOUBLE_EQ(viewport[2], 0.445);
    EXPECT_DOUBLE_EQ(viewport[3], 1 - 50.0 / 600.0);
    // The library's window covers the whole framebuffer, from its origin.
    EXPECT_EQ(gadget->getToolkitWindow()->GetVtkRenderWindow()->GetSize()[0], 800);
    EXPECT_EQ(gadget->getToolkitWindow()->GetVtkRenderWindow()->GetSize()[1], 600);

    // Half pixels round up; a headless framebuffer of zero size leaves the viewport as it was.
    system().processFramebufferSizeChange(0, 0);
    gadget->kovaSetViewport(Rect{Float2(0, 0), Float2(10.5f, 20.4f)});
    EXPECT_EQ(renderer->GetSize()[0], 11);
    EXPECT_EQ(renderer->GetSize()[1], 20);
    double unchanged[4];
    renderer->GetVtkRenderer()->GetViewport(unchanged);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(unchanged[i], viewport[i]) << i;
}

} // namespace
