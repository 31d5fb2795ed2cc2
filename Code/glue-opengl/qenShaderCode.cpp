// The GLSL ES 1.00 sources of the thirteen programs. Every vertex stage maps a_position.xy to clip
// space through a_transform (scale in xy, offset in zw); textured programs take their texture
// coordinate from a_position.zw, scaled and moved by a_sourceTransform except for glyph quads,
// whose coordinates are absolute.
#include "glue-opengl/qenShaderCode.h"

namespace qen::ShaderCode {

namespace {

// The scale is applied before the offset, so the offset is in clip units: position 1 with scale
// 0.5 and offset -0.25 lands at 0.25. It reads attributes, so it belongs in vertex stages only.
#define QEN_POSITION "gl_Position = vec4(a_position.xy * a_transform.xy + a_transform.zw, 0.0, 1.0);\n"
// Picks a sub-rectangle of the texture: corner (1, 0) with scale (0.25, 0.5) and offset (0.5,
// 0.25) samples at (0.75, 0.25). The program's shared part must declare v_texCoord.
#define QEN_SOURCE_COORD "v_texCoord = a_position.zw * a_sourceTransform.xy + a_sourceTransform.zw;\n"

#define QEN_COLOR_VARYING "varying lowp vec4 v_color;\n"
#define QEN_COORD_VARYING "varying highp vec2 v_texCoord;\n"
// Kept highp because lowp floats are only guaranteed a range of about -2 to 2, too small for a
// column position.
#define QEN_POSX_VARYING "varying highp float v_posx;\n"

// These strings are compiled into both stages, so a varying cannot end up with different types in
// the two and fail to link. Each must declare whatever its program's vertex and fragment mains
// use.
const char* const ColorShared = QEN_COLOR_VARYING;
const char* const ColorTextureShared = QEN_COLOR_VARYING QEN_COORD_VARYING;
const char* const TextureShared = QEN_COORD_VARYING;
const char* const FadeShared = QEN_COLOR_VARYING QEN_COORD_VARYING QEN_POSX_VARYING;

const char* const ColorVertex = "void main() {\n" QEN_POSITION "v_color = a_color;\n}\n";
const char* const ColorTextureVertex =
    "void main() {\n" QEN_POSITION "v_color = a_color;\n" QEN_SOURCE_COORD "}\n";
const char* const TextureVertex = "void main() {\n" QEN_POSITION QEN_SOURCE_COORD "}\n";
// The two colours multiply per channel, so alphas of 0.5 and 0.5 give 0.25. a_sourceTransform is
// not read, and its value has no effect on glyph quads.
const char* const FontVertex = "void main() {\n" QEN_POSITION "v_color = a_color * a_secondColor;\n"
                               "v_texCoord = a_position.zw;\n}\n";
// v_posx is taken from the position before a_transform is applied, so uOffset and the fade ramps
// share the units of a_position.x, not clip space.
const char* const FontFadeVertex = "uniform highp float uOffset;\n"
                                   "void main() {\n" QEN_POSITION "v_color = a_color * a_secondColor;\n"
                                   "v_texCoord = a_position.zw;\n"
                                   "v_posx = a_position.x + uOffset;\n}\n";

#define QEN_SAMPLER0 "uniform lowp sampler2D u_texture0;\n"
// An expression without a semicolon, so that users can append a swizzle such as .r or multiply it.
#define QEN_TEXEL0 "texture2D(u_texture0, v_texCoord)"

// The fade factor of a framebuffer column: 0 beyond the faded edges, 1 inside them.
#define QEN_FADE                                                                                             \
    "highp vec2 f = v_posx * uFading.zw + uFading.xy;\n"                                                     \
    "gl_FragColor.a *= clamp(min(f.x, f.y), 0.0, 1.0);\n"
// uFading holds two linear ramps, slopes in zw and offsets in xy. With (-1, 11, 0.1, -0.1), alpha
// rises from 0 at column 10 to 1 at 20 and falls from 1 at 100 to 0 at 110; column 15 gives
// min(0.5, 9.5), half the alpha. This declares u_texture0 itself, so it replaces QEN_SAMPLER0 and
// must not be combined with it.
#define QEN_FADE_UNIFORMS "uniform highp sampler2D u_texture0;\nuniform highp vec4 uFading;\n"

const char* const ColorFragment = "void main() {\ngl_FragColor = v_color;\n}\n";
const char* const ColorTextureFragment =
    QEN_SAMPLER0 "void main() {\ngl_FragColor = v_color * " QEN_TEXEL0 ";\n}\n";
// Coverage comes from red because a GL_LUMINANCE texture samples as (L, L, L, 1): its alpha would
// be 1 everywhere. Only alpha is scaled, so v_color.a 0.5 with a texel of 0.5 gives 0.25 and the
// colour stays as it was.
const char* const ColorTextureAlphaFragment =
    QEN_SAMPLER0 "void main() {\ngl_FragColor = vec4(v_color.rgb, v_color.a * " QEN_TEXEL0 ".r);\n}\n";
const char* const TextureAlphaFragment =
    QEN_SAMPLER0 "void main() {\ngl_FragColor = vec4(1.0, 1.0, 1.0, " QEN_TEXEL0 ".r);\n}\n";
const char* const TextureFragment = QEN_SAMPLER0 "void main() {\ngl_FragColor = " QEN_TEXEL0 ";\n}\n";
// QEN_FADE multiplies gl_FragColor.a in place, so it has to follow the assignment.
const char* const FontFadeFragment =
    QEN_FADE_UNIFORMS "void main() {\ngl_FragColor = v_color * " QEN_TEXEL0 ";\n" QEN_FADE "}\n";
const char* const FontAlphaFadeFragment = QEN_FADE_UNIFORMS
    "void main() {\ngl_FragColor = vec4(v_color.rgb, v_color.a * " QEN_TEXEL0 ".r);\n" QEN_FADE "}\n";

// Full-range YCbCr to RGB, no offset or scaling on luma; cb and cr are centred on 0.
#define QEN_YCBCR_TO_RGB                                                                                     \
    "const mediump vec3 cbFactor = vec3(0.000, -0.343, 1.765);\n"                                            \
    "const mediump vec3 crFactor = vec3(1.400, -0.711, 0.000);\n"                                            \
    "mediump vec3 toRGB(mediump float y, mediump float cb, mediump float cr) {\n"                            \
    "return vec3(y) + cb * cbFactor + cr * crFactor;\n}\n"
// Luma on unit 0, interleaved chroma (Cb in luminance, Cr in alpha) on unit 1.
#define QEN_YCBCR_RGB                                                                                        \
    QEN_SAMPLER0 "uniform lowp sampler2D u_texture1;\n" QEN_YCBCR_TO_RGB "mediump vec3 rgb() {\n"            \
                 "lowp vec4 c = texture2D(u_texture1, v_texCoord);\n"                                        \
                 "return toRGB(" QEN_TEXEL0 ".r, c.r - 0.5, c.a - 0.5);\n}\n"
// Luma on unit 0, Cb on unit 1, Cr on unit 2.
#define QEN_YV12_RGB                                                                                         \
    QEN_SAMPLER0 "uniform lowp sampler2D u_texture1;\nuniform lowp sampler2D u_texture2;\n" QEN_YCBCR_TO_RGB \
                 "mediump vec3 rgb() {\n"                                                                    \
                 "return toRGB(" QEN_TEXEL0 ".r, texture2D(u_texture1, v_texCoord).r - 0.5,\n"               \
                 "             texture2D(u_texture2, v_texCoord).r - 0.5);\n}\n"

// Alpha comes from v_color alone, as the video has none. Luma 0.5 with chroma texel r 0.5 and a
// 0.7 gives cb 0 and cr 0.2, so rgb() returns about (0.78, 0.36, 0.5) before the tint.
const char* const ColorTextureYCbCrFragment = QEN_YCBCR_RGB "void main() {\n"
                                                            "gl_FragColor = v_color * vec4(rgb(), 1.0);\n}\n";
const char* const TextureYCbCrFragment = QEN_YCBCR_RGB "void main() {\ngl_FragColor = vec4(rgb(), 1.0);\n}\n";
// The planes share one v_texCoord: coordinates are normalised, so half-size chroma planes need no
// scaling. Cb must be on unit 1 and Cr on unit 2, whichever order the image stored them in.
const char* const ColorTextureYV12Fragment = QEN_YV12_RGB "void main() {\n"
                                                          "gl_FragColor = v_color * vec4(rgb(), 1.0);\n}\n";
const char* const TextureYV12Fragment = QEN_YV12_RGB "void main() {\ngl_FragColor = vec4(rgb(), 1.0);\n}\n";

} // namespace

// Must stay the first string of a stage, since only comments and white space may precede #version.
// The precision line matters in the fragment stage, where GLSL ES 1.00 defines no default for
// floats.
const char* const CommonHeader = "#version 100\n"
                                 "#pragma optimize(on)\n"
                                 "#pragma debug(off)\n"
                                 "precision highp float;\n";

// Kept apart from CommonHeader because attributes are illegal in a fragment stage. A program may
// leave some unused, but the names must match the list that ShaderOpenGL binds.
const char* const AttributeHeader = "attribute highp vec4 a_position;\n"
                                    "attribute lowp vec4 a_color;\n"
                                    "attribute lowp vec4 a_secondColor;\n"
                                    "attribute highp vec4 a_transform;\n"
                                    "attribute highp vec4 a_sourceTransform;\n";

// In each declaration the shared part must cover the varyings of both mains. The extern
// declarations in the header give these const objects external linkage; without them they would be
// local to this file.
const ShaderDeclaration Color = {ColorShared, ColorVertex, ColorFragment};
const ShaderDeclaration ColorTexture = {ColorTextureShared, ColorTextureVertex, ColorTextureFragment};
const ShaderDeclaration ColorTextureAlpha = {ColorTextureShared, ColorTextureVertex,
                                             ColorTextureAlphaFragment};
const ShaderDeclaration TextureAlpha = {TextureShared, TextureVertex, TextureAlphaFragment};
const ShaderDeclaration Texture = {TextureShared, TextureVertex, TextureFragment};
// The font programs reuse the fragment stages of the textured ones; only the vertex stage differs.
const ShaderDeclaration Font = {ColorTextureShared, FontVertex, ColorTextureFragment};
const ShaderDeclaration FontFade = {FadeShared, FontFadeVertex, FontFadeFragment};
const ShaderDeclaration FontAlpha = {ColorTextureShared, FontVertex, ColorTextureAlphaFragment};
const ShaderDeclaration FontAlphaFade = {FadeShared, FontFadeVertex, FontAlphaFadeFragment};
const ShaderDeclaration ColorTextureYCbCr = {ColorTextureShared, ColorTextureVertex,
                                             ColorTextureYCbCrFragment};
const ShaderDeclaration TextureYCbCr = {TextureShared, TextureVertex, TextureYCbCrFragment};
const ShaderDeclaration ColorTextureYV12 = {ColorTextureShared, ColorTextureVertex, ColorTextureYV12Fragment};
const ShaderDeclaration TextureYV12 = {TextureShared, TextureVertex, TextureYV12Fragment};

} // namespace qen::ShaderCode
