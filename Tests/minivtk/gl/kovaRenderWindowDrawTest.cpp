// A toolkit view drawing in the picture rig's context: prop mappers ordered by "layer" in a 2D view,
// and the frame of a render window: the framework's framebuffer untouched until the copy, its GL state
// back after the frame, and no GL names left behind by frames.
#include "core-kova/kovaDataTesting.h"
#include "core-kova/kovaGeometryTesting.h"
#include "core-kova/kovaQenRenderWindow.h"
#include "core-kova/kovaRenderingManager.h"
#include "core-kova/kovaStandaloneDataStorage.h"
#include "core-kova/kovaVtkMapper.h"
#include "core-kova/vtkQenRenderWindow.h"
#include "minivtk/gl/vtkQenGLTest.h"
#include "support/qenGoldenImage.h"

#include <gtest/gtest.h>
#include <vtkActor.h>
#include <vtkPlaneSource.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtk_glew.h>

#include <array>

namespace {

using kova::DataNode;
using kova::QenRenderWindow;
using kova::VtkPropRenderer;
using qen::test::matchesGolden;
using qen::test::RGBA;
using qen::test::RGBAPicture;
using qen::test::windowPixel;

// Draws a flat quad over x0..x1 and y0..y1 (mm) in the node's colour, lifted off the plane z = 0.5
// towards the camera by a tenth of a millimetre per "layer", as the views' image mappers place their
// slices.
class QuadMapper : public kova::VtkMapper {
public:
    KOVA_CLASS(QuadMapper, kova::VtkMapper);
    itkNewMacro(Self);

    void SetQuad(double x0, double x1, double y0, double y1) { m_X0 = x0, m_X1 = x1, m_Y0 = y0, m_Y1 = y1; }
    vtkProp* GetVtkProp(kova::BaseRenderer*) override { return m_Actor; }

protected:
    QuadMapper() {
        m_Mapper->SetInputConnection(m_Plane->GetOutputPort());
        m_Actor->SetMapper(m_Mapper);
        m_Actor->GetProperty()->LightingOff();
    }
    void GenerateDataForRenderer(kova::BaseRenderer* renderer) override {
        int layer = 1;
        GetDataNode()->GetIntProperty("layer", layer, renderer);
        const float towardsCamera =
            renderer->GetCurrentWorldPlaneGeometry()->GetNormal()[2] > 0 ? 1.0f : -1.0f;
        const double z = 0.5 + 0.1 * layer * towardsCamera;
        m_Plane->SetOrigin(m_X0, m_Y0, z);
        m_Plane->SetPoint1(m_X1, m_Y0, z);
        m_Plane->SetPoint2(m_X0, m_Y1, z);
        ApplyProperties(m_Actor, renderer);
    }

private:
    double m_X0 = 0, m_X1 = 0, m_Y0 = 0, m_Y1 = 0;
    vtkNew<vtkPlaneSource> m_Plane;
    vtkNew<vtkPolyDataMapper> m_Mapper;
    vtkNew<vtkActor> m_Actor;
};

// Data spanning the 64 mm square plane z = 0..1.
kova::BaseData::Pointer squareData() {
    kova::test::TestData::Pointer data = kova::test::TestData::New();
    data->InitializeTimeGeometry(1);
    const std::array<float, 6> bounds = {0, 64, 0, 64, 0, 1};
    data->GetGeometry(0)->SetBounds(kova::BaseGeometry::BoundsArrayType(bounds.data()));
    data->GetTimeGeometry()->Update();
    return data.GetPointer();
}

class KovaViewDrawTest : public qen::test::VtkGLTest {
protected:
    // A 2D view of `size` pixels over a toolkit window, showing a storage of quads.
    void openView(int size) {
        scene.reset();
        setTarget(size, size);
        context.bindTarget();
        window = vtkSmartPointer<vtkQenRenderWindow>::New();
        window->SetSize(size, size);
        wrapper = QenRenderWindow::New(window);
        storage = kova::StandaloneDataStorage::New();
    }
    void TearDown() override {
        if (window)
            window->Finalize();
        wrapper = nullptr;
        storage = nullptr;
        window = nullptr;
        VtkGLTest::TearDown();
    }
    DataNode::Pointer addQuad(double x0, double x1, int layer, const std::array<float, 3>& colour) {
        DataNode::Pointer node = DataNode::New();
        node->SetData(squareData());
        QuadMapper::Pointer mapper = QuadMapper::New();
        mapper->SetQuad(x0, x1, 0, 64);
        node->SetMapper(1, mapper);
        node->SetIntProperty("layer", layer);
        node->SetColor(colour.data());
        storage->Add(node);
        return node;
    }
    // One frame as the view draws it: reset state, camera, render, copy into the bound framebuffer.
    void frame(int x, int y, int size) {
        context.bindTarget();
        wrapper->BeginFrame();
        wrapper->GetRenderer()->PrepareRender();
        window->Render();
        window->BlitFrameTo(x, y, size, size);
        wrapper->EndFrame();
    }
    // The pixel showing the plane point (x, y) mm, read through the display geometry.
    RGBA at(const RGBAPicture& picture, float x, float y) {
        kova::Point2D display;
        wrapper->GetRenderer()->GetDisplayGeometry()->WorldToDisplay(kova::test::P2(x, y), display);
        return windowPixel(picture, int(display[0]), int(display[1]));
    }

    vtkSmartPointer<vtkQenRenderWindow> window;
    QenRenderWindow::Pointer wrapper;
    kova::StandaloneDataStorage::Pointer storage;
};

const std::array<float, 3> red = {1, 0, 0};
const std::array<float, 3> green = {0, 1, 0};

TEST_F(KovaViewDrawTest, TheHigherLayerCoversTheLowerOne) {
    struct Row {
        const char* golden;
        int planeLayer, halfLayer;
        RGBA left, right;
    };
    for (const Row& row : {Row{"kova_layers_half_on_top", 1, 2, {0, 255, 0, 255}, {255, 0, 0, 255}},
                           Row{"kova_layers_plane_on_top", 2, 1, {255, 0, 0, 255}, {255, 0, 0, 255}}}) {
        SCOPED_TRACE(row.golden);
        openView(64);
        addQuad(0, 64, row.planeLayer, red);
        addQuad(0, 32, row.halfLayer, green);
        wrapper->GetRenderer()->SetDataStorage(storage);
        frame(0, 0, 64);
        const RGBAPicture picture = context.readPixels();
        EXPECT_TRUE(matchesGolden(row.golden, picture));
        EXPECT_EQ(at(picture, 16, 32), row.left);
        EXPECT_EQ(at(picture, 48, 32), row.right);
        window->Finalize();
        wrapper = nullptr;
        window = nullptr;
    }
}

struct FrameworkState {
    GLint program, vertexArray, viewport[4], scissorBox[4];
    GLboolean blend, scissor, depth;
    GLint blendSrc, blendDst;
    static FrameworkState read() {
        FrameworkState s{};
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
        s.blend = glIsEnabled(GL_BLEND);
        s.scissor = glIsEnabled(GL_SCISSOR_TEST);
        s.depth = glIsEnabled(GL_DEPTH_TEST);
        glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrc);
        glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDst);
        return s;
    }
    bool operator==(const FrameworkState& o) const {
        return program == o.program && vertexArray == o.vertexArray &&
               std::equal(viewport, viewport + 4, o.viewport) &&
               std::equal(scissorBox, scissorBox + 4, o.scissorBox) && blend == o.blend &&
               scissor == o.scissor && depth == o.depth && blendSrc == o.blendSrc && blendDst == o.blendDst;
    }
};

// The GL names of each kind in use among the first `limit`.
std::array<int, 6> namesInUse(GLuint limit = 2000) {
    std::array<int, 6> counts{};
    for (GLuint name = 1; name < limit; ++name) {
        counts[0] += glIsTexture(name);
        counts[1] += glIsBuffer(name);
        counts[2] += glIsFramebuffer(name);
        counts[3] += glIsRenderbuffer(name);
        counts[4] += glIsProgram(name) + glIsShader(name);
        counts[5] += glIsVertexArray(name);
    }
    return counts;
}

TEST_F(KovaViewDrawTest, AFrameLeavesTheFrameworkAloneUntilTheCopy) {
    openView(64);
    setTarget(96, 96);
    addQuad(0, 64, 1, red);
    addQuad(0, 32, 2, green);
    wrapper->GetRenderer()->SetDataStorage(storage);

    // The framework's state before the frame: its own program and vertex array, blending, a
    // scissor and a viewport of its own, no depth test.
    context.bindTarget();
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    const char* source = "void main() { gl_Position = vec4(0.0); }";
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glUseProgram(program);
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(1, 2, 30, 40);
    glScissor(3, 4, 50, 60);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    const FrameworkState before = FrameworkState::read();
    const RGBAPicture cleared = context.readPixels();
    context.bindTarget();
    glViewport(1, 2, 30, 40);

    wrapper->BeginFrame();
    wrapper->GetRenderer()->PrepareRender();
    window->Render();
    GLint drawFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    // Nothing of the frame has reached the framework's framebuffer yet.
    EXPECT_EQ(context.readPixels().pixels, cleared.pixels);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
    window->BlitFrameTo(16, 16, 64, 64);
    wrapper->EndFrame();
    EXPECT_TRUE(FrameworkState::read() == before);

    const RGBAPicture picture = context.readPixels();
    // Outside the rectangle the framework's picture stays; inside is the view's.
    EXPECT_EQ(windowPixel(picture, 4, 4), windowPixel(cleared, 4, 4));
    EXPECT_EQ(windowPixel(picture, 90, 90), windowPixel(cleared, 90, 90));
    EXPECT_EQ(windowPixel(picture, 16 + 16, 16 + 32), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(windowPixel(picture, 16 + 48, 16 + 32), (RGBA{255, 0, 0, 255}));

    // After a first frame made what frames need, thirty more make no GL names.
    const std::array<int, 6> names = namesInUse();
    for (int i = 0; i < 30; ++i)
        frame(16, 16, 64);
    EXPECT_EQ(namesInUse(), names);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
    glDeleteShader(shader);
}

TEST_F(KovaViewDrawTest, APendingRequestRendersTheViewAndEndsInactive) {
    openView(64);
    addQuad(0, 64, 1, red);
    wrapper->GetRenderer()->SetDataStorage(storage);
    kova::RenderingManager* manager = kova::RenderingManager::GetInstance();
    manager->RequestUpdate(window);
    ASSERT_EQ(manager->GetRenderWindowState(window), kova::RenderingManager::RenderingRequested);
    context.bindTarget();
    manager->ExecutePendingRequests();
    EXPECT_EQ(manager->GetRenderWindowState(window), kova::RenderingManager::RenderingInactive);
    EXPECT_FALSE(manager->IsUpdatePending());
    context.bindTarget();
    window->BlitFrameTo(0, 0, 64, 64);
    const RGBAPicture picture = context.readPixels();
    EXPECT_EQ(at(picture, 32, 32), (RGBA{255, 0, 0, 255}));
}

TEST_F(KovaViewDrawTest, TheVtkWindowInitialisesOnce) {
    openView(64);
    window->Initialize();
    window->Initialize();
    EXPECT_EQ(window->GetNumberOfWindowInitializations(), 1);
    EXPECT_TRUE(window->GetMapped());
    EXPECT_EQ(vtkErrors(), 0);
}

} // namespace
