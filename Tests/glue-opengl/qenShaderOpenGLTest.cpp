// qen::ShaderOpenGL: a declaration that does not compile logs the compiler's complaint and
// yields no program; one that compiles but does not link logs that and keeps its program; the
// uniforms set by name reach the program, shown by the fading glyph program's ramp.
#include "glue-opengl/qenShaderOpenGL.h"

#include "core/media/qenImage.h"
#include "glue-opengl/qenGLFunctions.h"
#include "glue-opengl/qenTextureOpenGL.h"
#include "support/qenGLTestFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using qen::ShaderDeclaration;
using qen::ShaderOpenGL;
using qen::SmartPointer;

class ShaderOpenGLTest : public qen::test::GLTest {};

TEST_F(ShaderOpenGLTest, DeclarationThatDoesNotCompileYieldsNoProgram) {
    const ShaderDeclaration broken = {"varying lowp vec4 v_color;\n",
                                      "void main() {\ngl_Position = a_position;\nv_color = a_color;\n}\n",
                                      "void main() {\ngl_FragColor = v_colour;\n}\n"};
    qen::test::LogCapture log;
    SmartPointer<ShaderOpenGL> shader(new ShaderOpenGL(broken));
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("[ERROR] gles shader compilation failed: ", 0), 0u) << log.text();
    // The compiler's own words follow: it names what it did not know.
    EXPECT_NE(log.text().find("v_colour"), std::string::npos) << log.text();
    EXPECT_NE(shader->m_vertexShader, 0u);
    EXPECT_EQ(shader->m_fragmentShader, 0u);
    EXPECT_EQ(shader->m_program, 0u);
    EXPECT_STREQ(shader->getDynamicClassName(), "ShaderOpenGL");
}

TEST_F(ShaderOpenGLTest, DeclarationThatDoesNotLinkKeepsItsProgram) {
    // The fragment stage reads a varying the vertex stage never declares.
    const ShaderDeclaration unlinked = {
        "", "void main() {\ngl_Position = a_position;\n}\n",
        "varying lowp vec4 v_missing;\nvoid main() {\ngl_FragColor = v_missing;\n}\n"};
    qen::test::LogCapture log;
    SmartPointer<ShaderOpenGL> shader(new ShaderOpenGL(unlinked));
    EXPECT_NE(log.text().find("[ERROR] gles shader linkage failed: "), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("compilation failed"), std::string::npos) << log.text();
    EXPECT_NE(shader->m_program, 0u);
}

// The fading glyph program multiplies alpha by clamp(min((x − L)/F + 1, (R − x)/F + 1), 0, 1) for
// the framebuffer column x, with uFading = (1 − L/F, 1 + R/F, 1/F, −1/F) and x = a_position.x +
// uOffset: drawn white over black, each column's grey is that factor.
TEST_F(ShaderOpenGLTest, FadingProgramRampsAlphaBeyondBothEdges) {
    setTarget(48, 4);
    qen::Image white(204, {1, 1});
    std::fill_n(white.m_planeData[0], 4, 255);
    SmartPointer<qen::Texture> texture = renderer->createTextureInternal();
    texture->uploadData(white);

    const float left = 12;
    const float right = 30;
    const float width = 8;
    const float offset = 2; // glyph positions are relative to the line origin
    beginFrame(qen::Float4(0, 0, 0, 1));
    renderer->initTransform(qen::Float2(offset, 0), qen::Float2(1, 1));
    ASSERT_TRUE(static_cast<qen::TextureOpenGL*>(texture.get())->activate());
    ShaderOpenGL* fade = renderer->m_programs[qen::RendererOpenGL::ProgramFontFade].get();
    fade->activate();
    fade->uniform1f("uOffset", offset);
    float fading[4] = {1 - left / width, 1 + right / width, 1 / width, -1 / width};
    fade->uniform4fv("uFading", 1, fading);
    const float one[4] = {1, 1, 1, 1};
    qen::gl.VertexAttrib4fv(qen::RendererOpenGL::AttributeColor, one);
    qen::gl.VertexAttrib4fv(qen::RendererOpenGL::AttributeSecondColor, one);
    // A quad over the whole target in line coordinates, sampling the one white texel.
    const float quad[16] = {-offset,     0, 0.5f, 0.5f, -offset,     4, 0.5f, 0.5f,
                            48 - offset, 0, 0.5f, 0.5f, 48 - offset, 4, 0.5f, 0.5f};
    qen::gl.EnableVertexAttribArray(qen::RendererOpenGL::AttributePosition);
    qen::gl.VertexAttribPointer(qen::RendererOpenGL::AttributePosition, 4, GL_FLOAT, GL_FALSE, 16, quad);
    qen::gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    const qen::test::RGBAPicture picture = context.readPixels();

    for (int x = 0; x < 48; ++x) {
        const float column = float(x) + 0.5f;
        const float factor =
            std::clamp(std::min((column - left) / width + 1, (right - column) / width + 1), 0.0f, 1.0f);
        EXPECT_NEAR(picture.pixel(x, 1)[1], factor * 255, 1.5) << "column " << x;
    }
}

} // namespace
