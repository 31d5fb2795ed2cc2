// qen::BufferOpenGL: one GL buffer object with static contents (the renderer's quad buffer and
// glyph index buffer). Main thread, with the context current.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class BufferOpenGL : public Object {
    QEN_OBJECT(BufferOpenGL)
public:
    // Generates a buffer, uploads `size` bytes from `data` to `target` with static-draw usage and
    // leaves the target unbound.
    BufferOpenGL(unsigned target, unsigned size, const void* data);
    // Deletes the buffer.
    ~BufferOpenGL() override;
    BufferOpenGL(const BufferOpenGL&) = delete;
    BufferOpenGL& operator=(const BufferOpenGL&) = delete;

    // The GL binding point and the buffer name.
    unsigned m_target = 0;
    unsigned m_buffer = 0;
};

} // namespace qen
