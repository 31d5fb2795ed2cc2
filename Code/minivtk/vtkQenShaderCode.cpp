// vtkQenShaderCode: the sources are composed from shared pieces at compile time. The polygon
// mapper replaces the "//VTK::" tags with its declarations (the texture coordinate `tcoord`, the
// matrices, the normal, and in the fragment shader's TMap tag the samplers `texture1` and
// `texture2`) and makes the sources GLSL 1.50, where `gl_FragData[0]` becomes the output that its
// Output tag declares.
#include "minivtk/vtkQenShaderCode.h"

#include "core/system/qenLogging.h"

// The mapper's declaration tags, in the order it expects them.
#define QEN_SHADER_TAGS                                                                                      \
    "//VTK::System::Dec\n"                                                                                   \
    "//VTK::PositionVC::Dec\n"                                                                               \
    "//VTK::Normal::Dec\n"                                                                                   \
    "//VTK::Light::Dec\n"                                                                                    \
    "//VTK::TCoord::Dec\n"                                                                                   \
    "//VTK::Color::Dec\n"                                                                                    \
    "//VTK::Clip::Dec\n"                                                                                     \
    "//VTK::Camera::Dec\n"                                                                                   \
    "//VTK::PrimID::Dec\n"

#define QEN_SHADER_VARYINGS                                                                                  \
    "varying highp vec4 vTexCoords;\n"                                                                       \
    "varying highp vec2 vTexCoordsUnnorm;\n"                                                                 \
    "varying highp vec4 vOffset;\n"                                                                          \
    "varying lowp vec3 vColor;\n"

// uLwTexel is (W, H, 1/W, 1/H) of the image texture.
#define QEN_VERTEX_SHADER(shading)                                                                           \
    QEN_SHADER_TAGS                                                                                          \
    "attribute highp vec4 vertexMC;\n"                                                                       \
    "uniform highp vec4 uLwTexel;\n" QEN_SHADER_VARYINGS "void main()\n"                                     \
    "{\n"                                                                                                    \
    "    gl_Position = MCDCMatrix * vertexMC;\n" shading                                                     \
    "    vTexCoordsUnnorm = tcoord * uLwTexel.xy - vec2(0.5);\n"                                             \
    "    vTexCoords = vec4(tcoord, 0.0, 1.0);\n"                                                             \
    "    vOffset = vec4(0.25, 0.25, 1.25, 1.25) * uLwTexel.zwzw;\n"                                          \
    "}\n"

const char* const vtkVertexShaderTexture = QEN_VERTEX_SHADER("    vColor = vec3(1.0);\n");

const char* const vtkVertexShaderTextureLight =
    QEN_VERTEX_SHADER("    highp vec3 n = normalize(normalMatrix * normalMC);\n"
                      "    vColor = vec3(0.8 * abs(n.z) + 0.2);\n");

// Every fragment shader: its declarations, then one of the level functions below, then one of
// the main functions.
#define QEN_FRAGMENT_HEADER(coefficientPrecision)                                                            \
    QEN_SHADER_TAGS                                                                                          \
    "//VTK::TMap::Dec\n"                                                                                     \
    "//VTK::Output::Dec\n"                                                                                   \
    "uniform " coefficientPrecision " vec3 uLwCoeff;\n"                                                      \
    "uniform highp vec4 uLwTexel;\n"                                                                         \
    "uniform highp vec2 lookupMAD;\n" QEN_SHADER_VARYINGS

// The four reads of the own bilinear interpolation: a quarter texel inside texels (i, j),
// (i+1, j), (i, j+1) and (i+1, j+1), sampled nearest; each column is blended vertically first.
#define QEN_BILINEAR_READS                                                                                   \
    "    highp vec2 f = fract(vTexCoordsUnnorm);\n"                                                          \
    "    highp vec2 b = floor(vTexCoordsUnnorm) * uLwTexel.zw;\n"                                            \
    "    highp vec4 t00 = texture2D(texture1, b + vOffset.xy);\n"                                            \
    "    highp vec4 t10 = texture2D(texture1, b + vOffset.zy);\n"                                            \
    "    highp vec4 t01 = texture2D(texture1, b + vOffset.xw);\n"                                            \
    "    highp vec4 t11 = texture2D(texture1, b + vOffset.zw);\n"

// (value − m)/w of a 16-bit value held as low byte (blue) and high byte (alpha).
#define QEN_LEVEL_LA8                                                                                        \
    "highp float level()\n"                                                                                  \
    "{\n"                                                                                                    \
    "    highp vec4 t = texture2D(texture1, vTexCoords.xy);\n"                                               \
    "    return t.b * uLwCoeff.x + t.a * uLwCoeff.y + uLwCoeff.z;\n"                                         \
    "}\n"

// The own bilinear interpolation blends greys, not stored values: each of the four reads goes
// through the level window and is clamped to 0..1 before the blend, as the texture filters the
// software level window's 8-bit slice. The edge between two regions then shows half-way between
// their greys on the border of their voxels, whatever the window. Blended before the window, an
// edge whose side lies beyond the window moves towards the other side: a disc of water in air at
// level 40, window 400 would show its border 0.34 to 0.42 of a voxel inside its outer voxels, and a
// measurement across it would read short. l holds the reads of (i, j), (i+1, j), (i, j+1), (i+1, j+1);
// each column is blended vertically first.
#define QEN_BLEND_LEVELS(l)                                                                                  \
    "    highp vec4 g = clamp(" l ", 0.0, 1.0);\n"                                                           \
    "    highp vec2 c = mix(g.xy, g.zw, f.y);\n"                                                             \
    "    return mix(c.x, c.y, f.x);\n"

#define QEN_LEVEL_LA8_BILINEAR                                                                               \
    "highp float level()\n"                                                                                  \
    "{\n" QEN_BILINEAR_READS QEN_BLEND_LEVELS(                                                               \
        "vec4(t00.b, t10.b, t01.b, t11.b) * uLwCoeff.x + vec4(t00.a, t10.a, t01.a, t11.a) * uLwCoeff.y + "   \
        "uLwCoeff.z") "}\n"

#define QEN_LEVEL_R16                                                                                        \
    "highp float level()\n"                                                                                  \
    "{\n"                                                                                                    \
    "    return texture2D(texture1, vTexCoords.xy).r * uLwCoeff.x + uLwCoeff.y;\n"                           \
    "}\n"

#define QEN_LEVEL_R16_BILINEAR                                                                               \
    "highp float level()\n"                                                                                  \
    "{\n" QEN_BILINEAR_READS QEN_BLEND_LEVELS(                                                               \
        "vec4(t00.r, t10.r, t01.r, t11.r) * uLwCoeff.x + uLwCoeff.y") "}\n"

// Grey without lookup. The grey is clamped to 0..1 before the shading of a lit plane, as the
// interpolating reads clamp theirs: a value beyond the window shows as white (or black) shaded
// like white, the same interpolated or not.
#define QEN_MAIN_GREY                                                                                        \
    "void main()\n"                                                                                          \
    "{\n"                                                                                                    \
    "    gl_FragData[0] = vec4(vColor * clamp(level(), 0.0, 1.0), 1.0);\n"                                   \
    "}\n"

// The lookup row alternates between the lookup texture's two rows in a checkerboard of window
// pixels: 0.75 (row 1) where x + y is even, 0.25 (row 0) where it is odd.
#define QEN_LOOKUP_ROW "    highp float y = 0.25 + fract(0.5 * (gl_FragCoord.x + gl_FragCoord.y));\n"

// lookupMAD maps 0 and 1 onto the centres of the first and last texel of a 4096-texel row; the
// lookup texture's edge clamp takes values beyond them.
#define QEN_MAIN_GREY_LOOKUP                                                                                 \
    "void main()\n"                                                                                          \
    "{\n"                                                                                                    \
    "    highp float x = lookupMAD.x * level() + lookupMAD.y;\n" QEN_LOOKUP_ROW                              \
    "    gl_FragData[0] = vec4(vColor * texture2D(texture2, vec2(x, y)).rgb, 1.0);\n"                        \
    "}\n"

#define QEN_MAIN_RGB                                                                                         \
    "void main()\n"                                                                                          \
    "{\n"                                                                                                    \
    "    vec3 c = texture2D(texture1, vTexCoords.xy).rgb;\n"                                                 \
    "    gl_FragData[0] = vec4(vColor * (c * uLwCoeff.x + uLwCoeff.y), 1.0);\n"                              \
    "}\n"

// Colour through the lookup: only the luma of YCgCo goes through it, the chroma is kept.
#define QEN_MAIN_RGB_LOOKUP                                                                                  \
    "void main()\n"                                                                                          \
    "{\n"                                                                                                    \
    "    vec3 c = texture2D(texture1, vTexCoords.xy).rgb;\n"                                                 \
    "    vec3 rgb = clamp(c * uLwCoeff.x + uLwCoeff.y, 0.0, 1.0);\n"                                         \
    "    highp float luma = 0.25 * rgb.r + 0.5 * rgb.g + 0.25 * rgb.b;\n"                                    \
    "    highp float cg = -0.25 * rgb.r + 0.5 * rgb.g - 0.25 * rgb.b;\n"                                     \
    "    highp float co = 0.5 * rgb.r - 0.5 * rgb.b;\n" QEN_LOOKUP_ROW                                       \
    "    highp float mapped = texture2D(texture2, vec2(lookupMAD.x * luma + lookupMAD.y, y)).g;\n"           \
    "    vec3 result = vec3(mapped - cg + co, mapped + cg, mapped - cg - co);\n"                             \
    "    gl_FragData[0] = vec4(vColor * result, 1.0);\n"                                                     \
    "}\n"

const char* const vtkFragmentShaderLA8CustomTexCoords =
    QEN_FRAGMENT_HEADER("highp") QEN_LEVEL_LA8_BILINEAR QEN_MAIN_GREY;
const char* const vtkFragmentShaderLA8 = QEN_FRAGMENT_HEADER("highp") QEN_LEVEL_LA8 QEN_MAIN_GREY;
const char* const vtkFragmentShaderR16CustomTexCoords =
    QEN_FRAGMENT_HEADER("highp") QEN_LEVEL_R16_BILINEAR QEN_MAIN_GREY;
const char* const vtkFragmentShaderR16 = QEN_FRAGMENT_HEADER("highp") QEN_LEVEL_R16 QEN_MAIN_GREY;
const char* const vtkFragmentShaderRGB8 = QEN_FRAGMENT_HEADER("") QEN_MAIN_RGB;
const char* const vtkFragmentShaderLA8CustomTexCoords_LOOKUP =
    QEN_FRAGMENT_HEADER("highp") QEN_LEVEL_LA8_BILINEAR QEN_MAIN_GREY_LOOKUP;
const char* const vtkFragmentShaderLA8_LOOKUP =
    QEN_FRAGMENT_HEADER("highp") QEN_LEVEL_LA8 QEN_MAIN_GREY_LOOKUP;
const char* const vtkFragmentShaderR16CustomTexCoords_LOOKUP =
    QEN_FRAGMENT_HEADER("highp") QEN_LEVEL_R16_BILINEAR QEN_MAIN_GREY_LOOKUP;
const char* const vtkFragmentShaderR16_LOOKUP =
    QEN_FRAGMENT_HEADER("highp") QEN_LEVEL_R16 QEN_MAIN_GREY_LOOKUP;
const char* const vtkFragmentShaderRGB8_LOOKUP = QEN_FRAGMENT_HEADER("") QEN_MAIN_RGB_LOOKUP;

void vtkGetShaderCodeByRenderMode(int mode, const char** vertexShader, const char** fragmentShader,
                                  bool light) {
    if (!vertexShader || !fragmentShader)
        return;
    static const char* const fragmentShaders[] = {
        vtkFragmentShaderLA8CustomTexCoords,
        vtkFragmentShaderLA8,
        vtkFragmentShaderR16CustomTexCoords,
        vtkFragmentShaderR16,
        vtkFragmentShaderRGB8,
        vtkFragmentShaderLA8CustomTexCoords_LOOKUP,
        vtkFragmentShaderLA8_LOOKUP,
        vtkFragmentShaderR16CustomTexCoords_LOOKUP,
        vtkFragmentShaderR16_LOOKUP,
        vtkFragmentShaderRGB8_LOOKUP,
    };
    if (mode < 1 || mode > 10) {
        QEN_LOG_ERROR << "unknown render mode";
        *vertexShader = nullptr;
        *fragmentShader = nullptr;
        return;
    }
    *vertexShader = light ? vtkVertexShaderTextureLight : vtkVertexShaderTexture;
    *fragmentShader = fragmentShaders[mode - 1];
}
