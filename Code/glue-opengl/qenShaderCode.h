// qen::ShaderCode: the GLSL ES 1.00 sources of the back end's thirteen programs, and the two
// headers every program shares. qen::ShaderOpenGL (qenShaderOpenGL.h) compiles them.
#pragma once

namespace qen {

// One program's own sources: the varyings (compiled into both stages), then each stage's main.
struct ShaderDeclaration {
    const char* shared;
    const char* vertexMain;
    const char* fragmentMain;
};

namespace ShaderCode {

// First in both stages: the language version and high float precision.
extern const char* const CommonHeader;
// Second in the vertex stage: the five attributes at their fixed locations 0 to 4.
extern const char* const AttributeHeader;

extern const ShaderDeclaration Color;
extern const ShaderDeclaration ColorTexture;
extern const ShaderDeclaration ColorTextureAlpha;
extern const ShaderDeclaration TextureAlpha;
extern const ShaderDeclaration Texture;
extern const ShaderDeclaration Font;
extern const ShaderDeclaration FontFade;
extern const ShaderDeclaration FontAlpha;
extern const ShaderDeclaration FontAlphaFade;
extern const ShaderDeclaration ColorTextureYCbCr;
extern const ShaderDeclaration TextureYCbCr;
extern const ShaderDeclaration ColorTextureYV12;
extern const ShaderDeclaration TextureYV12;

} // namespace ShaderCode

} // namespace qen
