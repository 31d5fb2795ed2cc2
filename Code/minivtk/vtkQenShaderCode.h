// vtkQenShaderCode: the shader sources of textured slices and planes, one vertex shader with and
// one without per-vertex lighting and one fragment shader per render mode of
// vtkQenOpenGLTexture, and the table that picks them by render mode.
#pragma once

// Vertex shaders: unlit for slices in 2D views, lit (0.8·|n.z| + 0.2) for planes in 3D views.
extern const char* const vtkVertexShaderTexture;
extern const char* const vtkVertexShaderTextureLight;

// Fragment shaders of render modes 1 to 10. "LA8" reads a 16-bit value from a texel's blue and
// alpha components (low and high byte), "R16" from a normalised 16-bit red channel, "RGB8" an
// 8-bit colour; "CustomTexCoords" interpolates four nearest reads itself; "_LOOKUP" passes the
// grey through the display lookup texture.
extern const char* const vtkFragmentShaderLA8CustomTexCoords;
extern const char* const vtkFragmentShaderLA8;
extern const char* const vtkFragmentShaderR16CustomTexCoords;
extern const char* const vtkFragmentShaderR16;
extern const char* const vtkFragmentShaderRGB8;
extern const char* const vtkFragmentShaderLA8CustomTexCoords_LOOKUP;
extern const char* const vtkFragmentShaderLA8_LOOKUP;
extern const char* const vtkFragmentShaderR16CustomTexCoords_LOOKUP;
extern const char* const vtkFragmentShaderR16_LOOKUP;
extern const char* const vtkFragmentShaderRGB8_LOOKUP;

// Stores the sources of render mode `mode` (1..10): the lit or unlit vertex shader and the mode's
// fragment shader. Nothing happens when either out-pointer is null. Any other mode logs the
// error "unknown render mode" and stores null in both, so callers keep the shaders they have.
void vtkGetShaderCodeByRenderMode(int mode, const char** vertexShader, const char** fragmentShader,
                                  bool light);
