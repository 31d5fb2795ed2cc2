// qen::ShaderOpenGL: compiling the two stages from their source lists and linking the program.
#include "glue-opengl/qenShaderOpenGL.h"

#include "core/system/qenLogging.h"
#include "glue-opengl/qenGLFunctions.h"

#include <iterator>
#include <string>

namespace qen {

namespace {

// The info log of a shader or a program, read through the matching pair of GL queries.
template <class GetParameter, class GetLog>
std::string infoLog(GLuint object, GetParameter getParameter, GetLog getLog) {
    GLint length = 0;
    // GL_INFO_LOG_LENGTH is the same enum for shaders and programs, and counts the terminating
    // null: a three-letter log reports 4, and the null is popped below. Without a log it is 0 and
    // the text stays empty.
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        getLog(object, length, nullptr, text.data());
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// The sources go to the GL as separate strings, in the order given; 0 when the stage does not
// compile.
GLuint compileStage(GLenum type, const char* const* sources, GLsizei count) {
    const GLuint shader = gl.CreateShader(type);
    // Null lengths tell the GL that each string is null-terminated.
    gl.ShaderSource(shader, count, sources, nullptr);
    gl.CompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return shader;
    // The log belongs to the shader object, so it has to be read before the deletion.
    QEN_LOG_ERROR << "gles shader compilation failed: "
                  << infoLog(shader, gl.GetShaderiv, gl.GetShaderInfoLog);
    gl.DeleteShader(shader);
    return 0;
}

// The index is the attribute location, so reordering this list changes which vertex data each
// attribute receives.
constexpr const char* AttributeNames[] = {"a_position", "a_color", "a_secondColor", "a_transform",
                                          "a_sourceTransform"};
// The index is the texture unit, matching the plane number that TextureOpenGL::activate binds to.
constexpr const char* SamplerNames[] = {"u_texture0", "u_texture1", "u_texture2", "u_texture3"};

} // namespace

ShaderOpenGL::ShaderOpenGL(const ShaderDeclaration& declaration) {
    const char* const vertexSources[] = {ShaderCode::CommonHeader, ShaderCode::AttributeHeader,
                                         declaration.shared, declaration.vertexMain};
    const char* const fragmentSources[] = {ShaderCode::CommonHeader, declaration.shared,
                                           declaration.fragmentMain};
    // Both stages are compiled before either is checked, so one run logs the errors of both.
    m_vertexShader = compileStage(GL_VERTEX_SHADER, vertexSources, 4);
    m_fragmentShader = compileStage(GL_FRAGMENT_SHADER, fragmentSources, 3);
    // m_program stays 0 here; a stage that did compile is kept until the destructor deletes it.
    if (!m_vertexShader || !m_fragmentShader)
        return;

    m_program = gl.CreateProgram();
    gl.AttachShader(m_program, m_vertexShader);
    gl.AttachShader(m_program, m_fragmentShader);
    // Bindings take effect only at the next link, so they must precede LinkProgram. Binding a name
    // the program does not use is no error.
    for (GLuint location = 0; location < std::size(AttributeNames); ++location)
        gl.BindAttribLocation(m_program, location, AttributeNames[location]);
    gl.LinkProgram(m_program);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        QEN_LOG_ERROR << "gles shader linkage failed: "
                      << infoLog(m_program, gl.GetProgramiv, gl.GetProgramInfoLog);
        return;
    }
    // Uniform1i writes to the program in use, so this one must be current first, and it remains
    // current after construction. The values stay with the program, so the samplers are set just
    // once.
    gl.UseProgram(m_program);
    // A sampler the program lacks has location -1, which the GL ignores.
    for (GLint unit = 0; unit < GLint(std::size(SamplerNames)); ++unit)
        gl.Uniform1i(gl.GetUniformLocation(m_program, SamplerNames[unit]), unit);
}

ShaderOpenGL::~ShaderOpenGL() {
    if (m_vertexShader)
        gl.DeleteShader(m_vertexShader);
    if (m_fragmentShader)
        gl.DeleteShader(m_fragmentShader);
    // Shaders still attached are only marked by DeleteShader and go away with the program.
    if (m_program)
        gl.DeleteProgram(m_program);
}

void ShaderOpenGL::activate() {
    gl.UseProgram(m_program);
}

void ShaderOpenGL::uniform1f(const char* name, float value) {
    // Call activate() first: the location is from m_program, but the value goes to the current
    // program. A name the program lacks gives -1 and is ignored.
    gl.Uniform1f(gl.GetUniformLocation(m_program, name), value);
}

void ShaderOpenGL::uniform4fv(const char* name, int count, float* values) {
    // count is in vec4s, so values must hold 4 * count floats: uFading takes count 1 and four
    // floats.
    gl.Uniform4fv(gl.GetUniformLocation(m_program, name), count, values);
}

} // namespace qen
