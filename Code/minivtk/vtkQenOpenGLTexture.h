// vtkQenOpenGLTexture: the slice texture. It uploads a 16-bit grey or 8-bit colour image as it lies
// in memory and records the render mode whose shaders (vtkQenShaderCode) apply the level window
// per fragment from uniforms, so a new level window never re-uploads. vtkQenPolyDataMapper feeds
// the uniforms; the owner writes LwRangeMin and LwRangeMax before each draw.
#pragma once

#include <vtkOpenGLTexture.h>

class vtkShaderProgram;

class vtkQenOpenGLTexture : public vtkOpenGLTexture {
public:
    static vtkQenOpenGLTexture* New();
    vtkTypeMacro(vtkQenOpenGLTexture, vtkOpenGLTexture);

    // Render modes: 3 (8 with the lookup) one normalised 16-bit red channel interpolated by the
    // shader, 4 (9) the same read once, 5 (10) 8-bit RGB or RGBA; 1, 2, 6 and 7 (16-bit values as
    // byte pairs) exist in the shader table and the uniforms only; 0 none.
    //
    // The mode the current input calls for: 0 silently without input; 0 and a "[VTK] " error
    // without scalars ("No scalar values found for texture input!") or for any input other than
    // one unsigned-short component or three or four unsigned-char components ("unsupported input
    // texture format"). 16-bit grey gives 3 when Interpolate is on and the fragment stage has
    // high-precision floats (20 bits or more; not yet asked before the first Load counts as high,
    // as on every desktop GL), else 4.
    int GetRenderModeFromInputData(bool lookup);

    // Uploads the input when it, the texture or the render window changed since the last load,
    // recording RenderMode (3 with high precision, else 4; 5 for colour) and setting the filters
    // (linear only with Interpolate in modes 4 and 5) and wraps (clamp-to-edge unless Repeat);
    // then activates the texture on a unit. 16-bit values and colour bytes go up from the array's
    // own memory; an image larger than the GL's maximum texture size is decimated by the smallest
    // integer factor per axis that fits, nearest, with one warning. Nothing is uploaded or bound
    // for missing scalars, an unsupported format, a 3D image or an empty image.
    void Load(vtkRenderer* renderer) override;
    // Releases the unit that Load activated.
    void PostRender(vtkRenderer* renderer) override;

    // Sets this texture's uniforms on the bound program: lookupMAD (4095/4096, 1/8192) when
    // `lookup` is non-zero; otherwise uLwCoeff from the range and the render mode and uLwTexel
    // (W, H, 1/W, 1/H) of the uploaded texture. An empty or non-finite range counts as w = 1 (a
    // threshold at LwRangeMin); a mode outside 1..10 gives (0, 0, 0) and the error line
    // "unsupported rendermode".
    void UpdateUniforms(vtkShaderProgram* program, int lookup);

    // Test seam: the fragment stage's high-float precision in bits, in place of asking the GL;
    // -1 asks the GL again (once per process, at the first Load).
    void OverridePrecisionBits(int bits) { this->PrecisionBitsOverride = bits; }

    // When the texture last uploaded its input.
    vtkMTimeType GetLoadTime() const { return this->LoadTime.GetMTime(); }

    // The mode recorded by the last successful upload; 0 before.
    int RenderMode = 0;
    // The values the shaders map to black and to white. Written directly by the owner: they
    // change uniforms, not the texture's modification time.
    float LwRangeMin = 0.0f;
    float LwRangeMax = 0.0f;

protected:
    vtkQenOpenGLTexture();
    ~vtkQenOpenGLTexture() override = default;

private:
    vtkQenOpenGLTexture(const vtkQenOpenGLTexture&) = delete;
    void operator=(const vtkQenOpenGLTexture&) = delete;

    bool isHighPrecision() const;
    bool needsUpload(vtkRenderWindow* window);
    // False, with the reason logged, when nothing was uploaded.
    bool upload(vtkRenderWindow* window);

    int PrecisionBitsOverride = -1;
};
