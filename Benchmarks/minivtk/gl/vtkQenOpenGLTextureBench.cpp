// The slice texture on llvmpipe, 512 × 512 16-bit slice drawn 1:1: 100 level changes, each drawn
// and finished, against the library's way (window-level colours to RGBA, re-upload, draw); the
// first upload against the library's texture with its defaults; and a render-mode change
// (install and first draw), with the shader cache warm and cold. The GL renderer is the label.
#include "glue-opengl/qenGLBenchContext.h"
#include "minivtk/gl/vtkQenSliceScene.h"

#include <vtkImageMapToWindowLevelColors.h>
#include <vtkOpenGLTexture.h>
#include <vtkPolyDataMapper.h>
#include <vtkTexture.h>
#include <vtkTextureObject.h>
#include <vtkUnsignedShortArray.h>
#include <vtk_glew.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int Size = 512;
constexpr int LevelChanges = 100;

// A CT-like slice: a disc of soft tissue values over air with a bright ring and some texture.
vtkSmartPointer<vtkImageData> slice() {
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(Size, Size, 1);
    image->AllocateScalars(VTK_UNSIGNED_SHORT, 1);
    auto* values = static_cast<unsigned short*>(image->GetScalarPointer());
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const int dx = x - Size / 2;
            const int dy = y - Size / 2;
            const int r2 = dx * dx + dy * dy;
            int v = r2 < 200 * 200 ? 1040 + (x * 7 + y * 13) % 60 : 24;
            if (r2 > 180 * 180 && r2 < 200 * 200)
                v = 2400;
            values[y * Size + x] = static_cast<unsigned short>(v);
        }
    }
    return image;
}

// The rig's context with a slice scene of the benchmark's size drawing the slice.
struct Scene {
    explicit Scene(benchmark::State& state)
        : gl(state, Size, Size) {
        if (!gl.ready())
            return;
        scene = std::make_unique<qen::test::SliceScene>(Size, Size);
        image = slice();
        scene->setImage(image);
        scene->setRange(1000, 1400);
        state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    }
    ~Scene() { scene.reset(); }
    bool ready() const { return bool(scene); }
    void drawAndFinish() {
        gl.context.bindTarget();
        scene->render();
        glFinish();
    }

    qen::bench::GLBenchContext gl;
    std::unique_ptr<qen::test::SliceScene> scene;
    vtkSmartPointer<vtkImageData> image;
};

// A level window that moves each step, as a drag does.
double levelOf(int step) {
    return 1100.0 + (step % 50) * 4.0;
}

void BM_LevelChangesQenTexture(benchmark::State& state) {
    Scene s(state);
    if (!s.ready())
        return;
    s.scene->chooseShaders();
    s.drawAndFinish();
    for (auto _ : state) {
        for (int step = 0; step < LevelChanges; ++step) {
            const double level = levelOf(step);
            s.scene->setRange(float(level - 200), float(level + 200));
            s.drawAndFinish();
        }
    }
    state.SetItemsProcessed(state.iterations() * LevelChanges);
}
BENCHMARK(BM_LevelChangesQenTexture)->Unit(benchmark::kMillisecond);

// The library's own path: the window-level colour filter maps the slice to RGBA on the CPU, and
// the library's texture uploads it again for every change.
void BM_LevelChangesLibraryTexture(benchmark::State& state) {
    Scene s(state);
    if (!s.ready())
        return;
    vtkNew<vtkImageMapToWindowLevelColors> windowLevel;
    windowLevel->SetInputData(s.image);
    windowLevel->SetOutputFormatToRGBA();
    vtkNew<vtkTexture> texture;
    texture->SetInputConnection(windowLevel->GetOutputPort());
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputConnection(s.scene->plane->GetOutputPort());
    vtkNew<vtkActor> actor;
    actor->SetMapper(mapper);
    actor->SetTexture(texture);
    actor->SetOrigin(s.scene->actor->GetOrigin());
    s.scene->renderer->RemoveActor(s.scene->actor);
    s.scene->renderer->AddActor(actor);
    windowLevel->SetWindow(400);
    windowLevel->SetLevel(1200);
    s.drawAndFinish();
    for (auto _ : state) {
        for (int step = 0; step < LevelChanges; ++step) {
            windowLevel->SetLevel(levelOf(step));
            s.drawAndFinish();
        }
    }
    state.SetItemsProcessed(state.iterations() * LevelChanges);
    s.scene->renderer->RemoveActor(actor);
}
BENCHMARK(BM_LevelChangesLibraryTexture)->Unit(benchmark::kMillisecond);

// Each round creates the GL texture and uploads the slice, then waits for the GL.
void firstUploads(benchmark::State& state, Scene& s, vtkOpenGLTexture* texture) {
    texture->SetInputData(s.image);
    texture->Update();
    for (auto _ : state) {
        texture->ReleaseGraphicsResources(s.scene->window);
        texture->Load(s.scene->renderer);
        texture->PostRender(s.scene->renderer);
        glFinish();
    }
    texture->Load(s.scene->renderer);
    vtkTextureObject* object = texture->GetTextureObject();
    if (!object || object->GetWidth() != unsigned(Size) || object->GetHeight() != unsigned(Size))
        state.SkipWithError("the slice was not uploaded");
    texture->ReleaseGraphicsResources(s.scene->window);
    state.SetBytesProcessed(state.iterations() * int64_t(Size) * Size * 2);
}

void BM_FirstUploadQenTexture(benchmark::State& state) {
    Scene s(state);
    if (!s.ready())
        return;
    s.drawAndFinish();
    vtkNew<vtkQenOpenGLTexture> texture;
    firstUploads(state, s, texture);
}
BENCHMARK(BM_FirstUploadQenTexture)->Unit(benchmark::kMicrosecond);

void BM_FirstUploadLibraryTexture(benchmark::State& state) {
    Scene s(state);
    if (!s.ready())
        return;
    s.drawAndFinish();
    vtkNew<vtkOpenGLTexture> texture;
    firstUploads(state, s, texture);
}
BENCHMARK(BM_FirstUploadLibraryTexture)->Unit(benchmark::kMicrosecond);

// Switching between the shaders' own interpolation and the single read (modes 3 and 4): install
// the sources and draw once. Warm: both programs stay in the library's shader cache; cold: the
// cache is emptied first, so every switch compiles and links.
void BM_RenderModeChange(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    Scene s(state);
    if (!s.ready())
        return;
    s.scene->install(3);
    s.drawAndFinish();
    s.scene->install(4);
    s.drawAndFinish();
    int mode = 3;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            s.scene->window->GetShaderCache()->ReleaseGraphicsResources(s.scene->window);
            state.ResumeTiming();
        }
        s.scene->install(mode);
        s.drawAndFinish();
        mode = 7 - mode;
    }
}
BENCHMARK(BM_RenderModeChange)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
