// qen::ShaderOpenGL: one GL program built from a qen::ShaderDeclaration (qenShaderCode.h), with
// the five vertex attributes bound to their fixed locations and the samplers u_texture0 to
// u_texture3 on texture units 0 to 3. Main thread, with the context current.
#pragma once

#include "core/types/qenObject.h"
#include "glue-opengl/qenShaderCode.h"

namespace qen {

class ShaderOpenGL : public Object {
    QEN_OBJECT(ShaderOpenGL)
public:
    // Compiles both stages and, when both compiled, links them. A stage that fails logs "gles
    // shader compilation failed: " with the info log and leaves no program; a failed link logs
    // "gles shader linkage failed: " and keeps the program object.
    explicit ShaderOpenGL(const ShaderDeclaration& declaration);
    // Deletes the shaders and the program that exist.
    ~ShaderOpenGL() override;
    ShaderOpenGL(const ShaderOpenGL&) = delete;
    ShaderOpenGL& operator=(const ShaderOpenGL&) = delete;

    // Makes the program current (program 0 when there is none).
    void activate();
    // Set a uniform of this program, looked up by name on every call, on the program in use.
    void uniform1f(const char* name, float value);
    void uniform4fv(const char* name, int count, float* values);

    // GL object names, 0 when absent.
    unsigned m_vertexShader = 0;
    unsigned m_fragmentShader = 0;
    unsigned m_program = 0;
};

} // namespace qen
