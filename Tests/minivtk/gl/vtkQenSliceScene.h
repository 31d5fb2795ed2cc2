// qen::test::SliceScene: a slice as the 2D views draw it, for drawing tests and benchmarks: a
// quad with the slice texture ("texture1") and optionally the display lookup ("texture2"), drawn
// by VTK through a vtkGenericOpenGLRenderWindow over the picture rig's current context into the
// framebuffer bound when it renders. The quad is width × height world units under a parallel
// camera that fits it to the target, so a texture of the target's size lands one texel a pixel.
#pragma once

#include "minivtk/vtkQenOpenGLTexture.h"
#include "minivtk/vtkQenPolyDataMapper.h"
#include "minivtk/vtkQenShaderCode.h"

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkOpenGLShaderCache.h>
#include <vtkOpenGLState.h>
#include <vtkPlaneSource.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkShaderProgram.h>
#include <vtkShaderProperty.h>

namespace qen::test {

class SliceScene {
public:
    // Needs the rig's context current; the target must be width × height.
    SliceScene(int width, int height) {
        window->SetSize(width, height);
        window->SetMultiSamples(0);
        window->SetReadyForRendering(true);
        window->SetIsCurrent(true);
        window->SetSupportsOpenGL(true);
        window->SetIsDirect(true);
        window->SetMapped(true);
        window->SetOwnContext(false);
        // The finished frame goes into whatever framebuffer the caller has bound.
        window->SetFrameBlitModeToBlitToCurrent();
        window->AddRenderer(renderer);
        renderer->SetBackground(0.0, 0.0, 1.0);
        // Loads the library's GL entry points from the current context.
        window->OpenGLInit();

        plane->SetOrigin(0.0, 0.0, 0.0);
        plane->SetPoint1(width, 0.0, 0.0);
        plane->SetPoint2(0.0, height, 0.0);
        mapper->SetInputConnection(plane->GetOutputPort());
        // The mapper hands each draw's program to its observers after setting the uniforms.
        programObserver->SetClientData(this);
        programObserver->SetCallback([](vtkObject*, unsigned long, void* client, void* program) {
            auto* scene = static_cast<SliceScene*>(client);
            scene->lastProgram = static_cast<vtkShaderProgram*>(program);
            scene->imageUnit = scene->texture->GetTextureUnit();
            scene->lookupUnit = scene->lookup->GetTextureUnit();
        });
        mapper->AddObserver(vtkCommand::UpdateShaderEvent, programObserver);
        actor->SetMapper(mapper);
        actor->SetOrigin(width / 2.0, height / 2.0, 0.0);
        // As the views' owners set them: the edges clamp, the lookup is read texel by texel.
        texture->RepeatOff();
        lookup->RepeatOff();
        lookup->InterpolateOff();
        actor->GetProperty()->SetTexture("texture1", texture);
        renderer->AddActor(actor);

        vtkCamera* camera = renderer->GetActiveCamera();
        camera->ParallelProjectionOn();
        camera->SetFocalPoint(width / 2.0, height / 2.0, 0.0);
        camera->SetPosition(width / 2.0, height / 2.0, 1000.0);
        camera->SetViewUp(0.0, 1.0, 0.0);
        camera->SetParallelScale(height / 2.0);
        camera->SetClippingRange(1.0, 2000.0);
    }
    // Every GL object of the scene goes while the context is still current.
    ~SliceScene() { window->Finalize(); }
    SliceScene(const SliceScene&) = delete;
    SliceScene& operator=(const SliceScene&) = delete;

    void setImage(vtkImageData* image) { texture->SetInputData(image); }
    void setLookup(vtkImageData* image) {
        lookup->SetInputData(image);
        actor->GetProperty()->SetTexture("texture2", lookup);
    }
    void setRange(float minimum, float maximum) {
        texture->LwRangeMin = minimum;
        texture->LwRangeMax = maximum;
    }

    // Installs the sources of `mode`; false for a mode without sources.
    bool install(int mode, bool light = false) {
        const char* vertex = nullptr;
        const char* fragment = nullptr;
        vtkGetShaderCodeByRenderMode(mode, &vertex, &fragment, light);
        if (!vertex || !fragment)
            return false;
        actor->GetShaderProperty()->SetVertexShaderCode(vertex);
        actor->GetShaderProperty()->SetFragmentShaderCode(fragment);
        return true;
    }
    // What the owner does before each draw: brings the texture's input up to date, asks for the
    // mode and installs its shaders when it changed. Returns the mode.
    int chooseShaders(bool light = false) {
        texture->Update();
        const bool hasLookup = actor->GetProperty()->GetAllTextures().count("texture2") != 0;
        const int mode = texture->GetRenderModeFromInputData(hasLookup);
        if (mode != installedMode && install(mode, light))
            installedMode = mode;
        return mode;
    }

    // One frame into the bound framebuffer. As the views do each frame, the library's record of
    // the GL state is read afresh: the framework draws in the same context.
    void render() {
        window->OpenGLInitState();
        window->GetState()->ResetFramebufferBindings();
        window->GetShaderCache()->ClearLastShaderBound();
        lastProgram = nullptr;
        imageUnit = lookupUnit = -1;
        window->Render();
    }

    // The program of the last draw.
    vtkShaderProgram* program() const { return lastProgram; }

    vtkNew<vtkGenericOpenGLRenderWindow> window;
    vtkNew<vtkRenderer> renderer;
    vtkNew<vtkPlaneSource> plane;
    vtkNew<vtkQenPolyDataMapper> mapper;
    vtkNew<vtkActor> actor;
    vtkNew<vtkQenOpenGLTexture> texture;
    vtkNew<vtkQenOpenGLTexture> lookup;
    vtkNew<vtkCallbackCommand> programObserver;
    vtkShaderProgram* lastProgram = nullptr;
    // The units the two textures were activated on while the last draw set its uniforms.
    int imageUnit = -1;
    int lookupUnit = -1;
    int installedMode = 0;
};

} // namespace qen::test
