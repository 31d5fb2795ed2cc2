// qen::test::VtkGLTest: the fixture of the toolkit's drawing tests: the picture rig's context
// and target (skipping with one line without a display, failing where drawing must run), a
// slice scene of the target's size, 64 × 64 unless a test opens another, and readers of the GL
// state the scene leaves: pixels by window coordinates, the last program's uniforms and the
// slice texture's parameters.
#pragma once

#include "minivtk/gl/vtkQenSliceScene.h"
#include "support/qenGLTestFixture.h"
#include "support/qenLogLines.h"

#include <vtkImageData.h>
#include <vtkSmartPointer.h>
#include <vtkTextureObject.h>
#include <vtk_glew.h>

#include <array>
#include <functional>
#include <memory>

namespace qen::test {

// A one-slice image of width × height with `components` values of `scalarType` per point, each
// set by value(x, y, component).
inline vtkSmartPointer<vtkImageData> makeImage(int width, int height, int scalarType, int components,
                                               const std::function<double(int, int, int)>& value) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(width, height, 1);
    image->AllocateScalars(scalarType, components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c)
                image->SetScalarComponentFromDouble(x, y, 0, c, value(x, y, c));
        }
    }
    return image;
}

inline vtkSmartPointer<vtkImageData> makeGreyImage(int width, int height,
                                                   const std::function<int(int, int)>& value) {
    return makeImage(width, height, VTK_UNSIGNED_SHORT, 1, [&](int x, int y, int) { return value(x, y); });
}

// A pixel by window coordinates (x to the right, y up from the bottom row), which are the texel
// coordinates of a slice drawn one texel a pixel.
inline RGBA windowPixel(const RGBAPicture& picture, int x, int y) {
    return picture.pixel(x, picture.height - 1 - y);
}

class VtkGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        log = std::make_unique<LogLines>();
        openScene(64, 64);
    }
    void TearDown() override {
        scene.reset();
        log.reset();
        GLTest::TearDown();
    }

    void openScene(int width, int height) {
        scene.reset();
        setTarget(width, height);
        scene = std::make_unique<SliceScene>(width, height);
    }
    // Draws one frame into the target and reads it back, top row first. GL errors of earlier
    // steps are dropped first, so glGetError afterwards speaks of this frame.
    RGBAPicture draw() {
        context.bindTarget();
        while (glGetError() != GL_NO_ERROR) {
        }
        scene->render();
        return context.readPixels();
    }
    // The target cleared to the scene's background (blue, alpha 0), as a picture.
    RGBAPicture background() const {
        RGBAPicture picture(scene->window->GetSize()[0], scene->window->GetSize()[1]);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                unsigned char* p = picture.at(x, y);
                p[0] = p[1] = p[3] = 0;
                p[2] = 255;
            }
        }
        return picture;
    }
    // Chooses the shaders as the owner does, then draws.
    RGBAPicture chooseAndDraw() {
        scene->chooseShaders();
        return draw();
    }

    // The float uniform `name` (1 to 4 components) of the last draw's program, read from the GL.
    std::array<float, 4> uniform(const char* name) {
        std::array<float, 4> values = {-1.0f, -1.0f, -1.0f, -1.0f};
        vtkShaderProgram* program = scene->program();
        if (!program) {
            ADD_FAILURE() << "no program drew";
            return values;
        }
        const GLint location = glGetUniformLocation(program->GetHandle(), name);
        if (location < 0) {
            ADD_FAILURE() << "the program has no uniform " << name;
            return values;
        }
        glGetUniformfv(program->GetHandle(), location, values.data());
        return values;
    }
    int samplerUnit(const char* name) {
        vtkShaderProgram* program = scene->program();
        if (!program)
            return -100;
        GLint unit = -100;
        glGetUniformiv(program->GetHandle(), glGetUniformLocation(program->GetHandle(), name), &unit);
        return unit;
    }

    // A parameter of the slice texture (as glGetTexParameteriv) and of its level 0 (as
    // glGetTexLevelParameteriv); -1 when the texture has no GL texture.
    GLint textureParameter(GLenum name) {
        return readTexture([&](GLint& v) { glGetTexParameteriv(GL_TEXTURE_2D, name, &v); });
    }
    GLint levelParameter(GLenum name) {
        return readTexture([&](GLint& v) { glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &v); });
    }
    // The slice texture's level 0 as bytes of `format` and `type`.
    std::vector<unsigned char> texels(GLenum format, GLenum type, size_t bytes) {
        std::vector<unsigned char> data(bytes, 0xcd);
        readTexture([&](GLint&) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, 0, format, type, data.data());
        });
        return data;
    }

    // Error lines of the rendering library since the fixture's log began.
    int vtkErrors() { return log->count(logging::Error, "[VTK] "); }

    std::unique_ptr<SliceScene> scene;
    std::unique_ptr<LogLines> log;

private:
    GLint readTexture(const std::function<void(GLint&)>& read) {
        vtkTextureObject* object = scene->texture->GetTextureObject();
        if (!object || !object->GetHandle())
            return -1;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, object->GetHandle());
        GLint value = -1;
        read(value);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
        return value;
    }
};

} // namespace qen::test
