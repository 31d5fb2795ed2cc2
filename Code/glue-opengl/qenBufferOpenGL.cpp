// qen::BufferOpenGL: creating, filling and deleting one static GL buffer.
#include "glue-opengl/qenBufferOpenGL.h"

#include "glue-opengl/qenGLFunctions.h"

namespace qen {

BufferOpenGL::BufferOpenGL(unsigned target, unsigned size, const void* data)
    : m_target(target) {
    gl.GenBuffers(1, &m_buffer);
    gl.BindBuffer(m_target, m_buffer);
    gl.BufferData(m_target, GLsizeiptr(size), data, GL_STATIC_DRAW);
    gl.BindBuffer(m_target, 0);
}

BufferOpenGL::~BufferOpenGL() {
    if (m_buffer)
        gl.DeleteBuffers(1, &m_buffer);
}

} // namespace qen
