// qen::gl: the table of OpenGL entry points that the OpenGL ES back end calls. Whoever makes a
// context fills it through loadGLFunctions with the platform's lookup (SDL, GLX or EGL stay in
// the platform adapter); tests replace entries to count or observe the calls.
#pragma once

// Only the types and prototypes of the headers are used: nothing here links the GL library, so
// a call that bypasses the table fails to link.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace qen {

// Every entry point of the table, as X(name) with the GL function glname.
#define QEN_GL_FUNCTIONS(X)                                                                                  \
    X(ActiveTexture)                                                                                         \
    X(AttachShader)                                                                                          \
    X(BindAttribLocation)                                                                                    \
    X(BindBuffer)                                                                                            \
    X(BindFramebuffer)                                                                                       \
    X(BindRenderbuffer)                                                                                      \
    X(BindTexture)                                                                                           \
    X(BlendFunc)                                                                                             \
    X(BufferData)                                                                                            \
    X(CheckFramebufferStatus)                                                                                \
    X(Clear)                                                                                                 \
    X(ClearColor)                                                                                            \
    X(ClearDepth)                                                                                            \
    X(CompileShader)                                                                                         \
    X(CreateProgram)                                                                                         \
    X(CreateShader)                                                                                          \
    X(DeleteBuffers)                                                                                         \
    X(DeleteFramebuffers)                                                                                    \
    X(DeleteProgram)                                                                                         \
    X(DeleteRenderbuffers)                                                                                   \
    X(DeleteShader)                                                                                          \
    X(DeleteTextures)                                                                                        \
    X(DepthMask)                                                                                             \
    X(Disable)                                                                                               \
    X(DisableVertexAttribArray)                                                                              \
    X(DrawArrays)                                                                                            \
    X(DrawElements)                                                                                          \
    X(Enable)                                                                                                \
    X(EnableVertexAttribArray)                                                                               \
    X(Finish)                                                                                                \
    X(Flush)                                                                                                 \
    X(FramebufferRenderbuffer)                                                                               \
    X(GenBuffers)                                                                                            \
    X(GenFramebuffers)                                                                                       \
    X(GenRenderbuffers)                                                                                      \
    X(GenTextures)                                                                                           \
    X(GenerateMipmap)                                                                                        \
    X(GetError)                                                                                              \
    X(GetIntegerv)                                                                                           \
    X(GetProgramInfoLog)                                                                                     \
    X(GetProgramiv)                                                                                          \
    X(GetShaderInfoLog)                                                                                      \
    X(GetShaderPrecisionFormat)                                                                              \
    X(GetShaderiv)                                                                                           \
    X(GetString)                                                                                             \
    X(GetUniformLocation)                                                                                    \
    X(LinkProgram)                                                                                           \
    X(PixelStorei)                                                                                           \
    X(ReadPixels)                                                                                            \
    X(RenderbufferStorage)                                                                                   \
    X(ShaderSource)                                                                                          \
    X(TexImage2D)                                                                                            \
    X(TexParameteri)                                                                                         \
    X(Uniform1f)                                                                                             \
    X(Uniform1i)                                                                                             \
    X(Uniform4fv)                                                                                            \
    X(UseProgram)                                                                                            \
    X(VertexAttrib4fv)                                                                                       \
    X(VertexAttribPointer)                                                                                   \
    X(Viewport)

// One pointer per entry point, typed after the GL prototype; null until loaded.
struct GLFunctions {
#define QEN_GL_TABLE_ENTRY(name) decltype(&::gl##name) name = nullptr;
    QEN_GL_FUNCTIONS(QEN_GL_TABLE_ENTRY)
#undef QEN_GL_TABLE_ENTRY
};

// The table the back end calls through. Main thread only, like the context.
extern GLFunctions gl;

// Fills the table from the platform's lookup, which must answer for the current context. False,
// with an error line naming the first entry point it lacks, when any is missing; the table then
// stays empty.
bool loadGLFunctions(void* (*getProcAddress)(const char*));

// Empties the table when its context goes; only the deletions stay, and they delete nothing.
void unloadGLFunctions();

// Tells the table how to ask for the current context (null: no way to ask). With assertions on,
// deleting a GL object while no context is current (or after the table was emptied) stops the
// program: the names would belong to no context, or to another one. Without assertions the
// deletion is skipped with an error line.
void setGLContextQuery(void* (*currentContext)());

} // namespace qen
