// The GL entry-point table: loading it from the platform's lookup, and the deletions that first
// make sure a context is current.
#include "glue-opengl/qenGLFunctions.h"

#include "core/system/qenLogging.h"

#include <cassert>

namespace qen {

GLFunctions gl;

namespace {

// The entry points as loaded; the table's deletion entries call them after the context check.
GLFunctions s_loaded;
void* (*s_currentContext)() = nullptr;

// Without a loaded table there is no context either.
bool hasCurrentContext(const char* entry, bool loaded) {
    if (loaded && (!s_currentContext || s_currentContext()))
        return true;
    QEN_LOG_ERROR << entry << " without a current context";
    assert(!"a GL object is deleted without a current context");
    return false;
}

// The deletions of the table: the loaded entry point, once a context is current.
#define QEN_GL_CHECKED_DELETE(name, parameters, arguments)                                                   \
    void APIENTRY checked##name parameters {                                                                 \
        if (hasCurrentContext("gl" #name, s_loaded.name != nullptr))                                         \
            s_loaded.name arguments;                                                                         \
    }
QEN_GL_CHECKED_DELETE(DeleteBuffers, (GLsizei count, const GLuint* names), (count, names))
QEN_GL_CHECKED_DELETE(DeleteFramebuffers, (GLsizei count, const GLuint* names), (count, names))
QEN_GL_CHECKED_DELETE(DeleteProgram, (GLuint name), (name))
QEN_GL_CHECKED_DELETE(DeleteRenderbuffers, (GLsizei count, const GLuint* names), (count, names))
QEN_GL_CHECKED_DELETE(DeleteShader, (GLuint name), (name))
QEN_GL_CHECKED_DELETE(DeleteTextures, (GLsizei count, const GLuint* names), (count, names))
#undef QEN_GL_CHECKED_DELETE

void installCheckedDeletions() {
    gl.DeleteBuffers = &checkedDeleteBuffers;
    gl.DeleteFramebuffers = &checkedDeleteFramebuffers;
    gl.DeleteProgram = &checkedDeleteProgram;
    gl.DeleteRenderbuffers = &checkedDeleteRenderbuffers;
    gl.DeleteShader = &checkedDeleteShader;
    gl.DeleteTextures = &checkedDeleteTextures;
}

} // namespace

bool loadGLFunctions(void* (*getProcAddress)(const char*)) {
    unloadGLFunctions();
    if (!getProcAddress) {
        QEN_LOG_ERROR << "no lookup for gl functions";
        return false;
    }
    GLFunctions loaded;
#define QEN_GL_LOAD_ENTRY(name)                                                                              \
    loaded.name = reinterpret_cast<decltype(loaded.name)>(getProcAddress("gl" #name));                       \
    if (!loaded.name) {                                                                                      \
        QEN_LOG_ERROR << "gl function missing: gl" #name;                                                    \
        return false;                                                                                        \
    }
    QEN_GL_FUNCTIONS(QEN_GL_LOAD_ENTRY)
#undef QEN_GL_LOAD_ENTRY
    s_loaded = loaded;
    gl = loaded;
    installCheckedDeletions();
    return true;
}

void unloadGLFunctions() {
    gl = GLFunctions();
    s_loaded = GLFunctions();
    // An object that outlives the context reaches the check, not an empty entry.
    installCheckedDeletions();
}

void setGLContextQuery(void* (*currentContext)()) {
    s_currentContext = currentContext;
}

} // namespace qen
