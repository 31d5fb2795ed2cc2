// vtkQenOpenGLTexture: the render-mode choice, the unconverted upload with its formats, filters
// and wraps, the decimation of oversized images, and the level-window uniforms.
#include "minivtk/vtkQenOpenGLTexture.h"

#include "core/system/qenLogging.h"
#include "minivtk/vtkQenOutputWindow.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkScalarsToColors.h>
#include <vtkShaderProgram.h>
#include <vtkTextureObject.h>
#include <vtk_glew.h>

#include <cmath>
#include <cstring>
#include <vector>

vtkStandardNewMacro(vtkQenOpenGLTexture);

namespace {

// The fragment stage's high-float precision in bits, asked once per process at the first Load
// (a context is current there); -1 until then.
int s_precisionBits = -1;

int queryPrecisionBits() {
    if (s_precisionBits >= 0)
        return s_precisionBits;
    GLint range[2] = {0, 0};
    GLint precision = 0;
    if (glGetShaderPrecisionFormat) {
        glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
    } else {
        // Without the ES 2 compatibility query a desktop GL's floats are IEEE single precision.
        precision = 23;
    }
    s_precisionBits = precision;
    return s_precisionBits;
}

// The two dimensions that remain of a slice; false for a true 3D image.
bool sliceDimensions(const int dims[3], int& width, int& height) {
    if (dims[0] == 1) {
        width = dims[1];
        height = dims[2];
        return true;
    }
    width = dims[0];
    if (dims[1] == 1) {
        height = dims[2];
        return true;
    }
    height = dims[1];
    return dims[2] == 1;
}

// Every factor-th texel of every factor-th row: the values stay exact, as a 16-bit value split
// into bytes would not under the library's byte-wise resampling.
std::vector<unsigned char> decimate(const unsigned char* data, int width, int height, int texelBytes,
                                    int factorX, int factorY, int& newWidth, int& newHeight) {
    newWidth = (width + factorX - 1) / factorX;
    newHeight = (height + factorY - 1) / factorY;
    std::vector<unsigned char> copy(size_t(newWidth) * size_t(newHeight) * size_t(texelBytes));
    unsigned char* out = copy.data();
    for (int y = 0; y < newHeight; ++y) {
        const unsigned char* row = data + size_t(y) * size_t(factorY) * size_t(width) * size_t(texelBytes);
        for (int x = 0; x < newWidth; ++x, out += texelBytes)
            std::memcpy(out, row + size_t(x) * size_t(factorX) * size_t(texelBytes), size_t(texelBytes));
    }
    return copy;
}

bool allFinite(const float (&values)[3]) {
    return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

// uLwCoeff of a render mode for the range m..m+w; false for a mode outside 1..10.
bool levelWindowCoefficients(int mode, float m, float w, float (&coefficients)[3]) {
    switch (mode) {
    case 1:
    case 2:
    case 6:
    case 7:
        coefficients[0] = 255.0f / w;
        coefficients[1] = 65280.0f / w;
        coefficients[2] = -m / w;
        return true;
    case 3:
    case 4:
    case 8:
    case 9:
        coefficients[0] = 65535.0f / w;
        coefficients[1] = -m / w;
        coefficients[2] = 0.0f;
        return true;
    case 5:
    case 10:
        coefficients[0] = 255.0f / w;
        coefficients[1] = -m / w;
        coefficients[2] = 0.0f;
        return true;
    default:
        coefficients[0] = coefficients[1] = coefficients[2] = 0.0f;
        return false;
    }
}

} // namespace

vtkQenOpenGLTexture::vtkQenOpenGLTexture() {
    vtkQenOutputWindow::Install();
}

bool vtkQenOpenGLTexture::isHighPrecision() const {
    const int bits = this->PrecisionBitsOverride >= 0 ? this->PrecisionBitsOverride : s_precisionBits;
    // Not asked yet (the owner chooses the first shaders before the first Load): desktop GLs have
    // single-precision fragment floats, and assuming so keeps the first frame's shaders and the
    // upload's filters in step.
    return bits < 0 || bits >= 20;
}

int vtkQenOpenGLTexture::GetRenderModeFromInputData(bool lookup) {
    vtkImageData* input = this->GetInput();
    if (!input)
        return 0;
    vtkDataArray* scalars = this->GetInputArrayToProcess(0, input);
    if (!scalars) {
        vtkErrorMacro("No scalar values found for texture input!");
        return 0;
    }
    const int components = scalars->GetNumberOfComponents();
    const int type = scalars->GetDataType();
    int mode = 0;
    if (components == 1 && type == VTK_UNSIGNED_SHORT) {
        mode = this->Interpolate && this->isHighPrecision() ? 3 : 4;
    } else if ((components == 3 || components == 4) && type == VTK_UNSIGNED_CHAR) {
        mode = 5;
    } else {
        vtkErrorMacro("unsupported input texture format");
        return 0;
    }
    return lookup ? mode + 5 : mode;
}

bool vtkQenOpenGLTexture::needsUpload(vtkRenderWindow* window) {
    vtkImageData* input = this->GetInput();
    auto* glWindow = vtkOpenGLRenderWindow::SafeDownCast(window);
    const vtkMTimeType loaded = this->LoadTime.GetMTime();
    return this->GetMTime() > loaded || (input && input->GetMTime() > loaded) ||
           (this->LookupTable && this->LookupTable->GetMTime() > loaded) || window != this->RenderWindow ||
           (glWindow && glWindow->GetContextCreationTime() > loaded);
}

bool vtkQenOpenGLTexture::upload(vtkRenderWindow* window) {
    auto* glWindow = vtkOpenGLRenderWindow::SafeDownCast(window);
    if (this->RenderWindow && this->RenderWindow != window)
        this->ReleaseGraphicsResources(this->RenderWindow);
    this->RenderWindow = window;
    if (!this->TextureObject)
        this->TextureObject = vtkTextureObject::New();
    this->TextureObject->ResetFormatAndType();
    this->TextureObject->SetContext(glWindow);

    vtkImageData* input = this->GetInput();
    if (!input)
        return false;
    vtkDataArray* scalars = this->GetInputArrayToProcess(0, input);
    if (!scalars) {
        vtkErrorMacro("No scalar values found for texture input!");
        return false;
    }
    int dims[3];
    input->GetDimensions(dims);
    // Cell scalars: one value fewer than points along every dimension that has cells.
    if (input->GetNumberOfCells() == scalars->GetNumberOfTuples()) {
        for (int& dim : dims) {
            if (dim > 1)
                --dim;
        }
    }

    const int components = scalars->GetNumberOfComponents();
    const int type = scalars->GetDataType();
    int mode = 0;
    int texelBytes = 0;
    if (components == 1 && type == VTK_UNSIGNED_SHORT) {
        // The values go up unconverted into a normalised 16-bit red channel.
        mode = this->isHighPrecision() ? 3 : 4;
        texelBytes = 2;
        this->TextureObject->SetInternalFormat(GL_R16);
        this->TextureObject->SetFormat(GL_RED);
        this->TextureObject->SetDataType(GL_UNSIGNED_SHORT);
    } else if ((components == 3 || components == 4) && type == VTK_UNSIGNED_CHAR) {
        mode = 5;
        texelBytes = components;
        this->TextureObject->SetInternalFormat(components == 3 ? GL_RGB8 : GL_RGBA8);
        this->TextureObject->SetFormat(components == 3 ? GL_RGB : GL_RGBA);
        this->TextureObject->SetDataType(GL_UNSIGNED_BYTE);
    } else {
        vtkErrorMacro("unsupported input texture format");
        return false;
    }

    int width = 0;
    int height = 0;
    if (!sliceDimensions(dims, width, height)) {
        vtkErrorMacro("3D texture maps currently are not supported!");
        return false;
    }
    if (width <= 0 || height <= 0 || scalars->GetNumberOfTuples() < vtkIdType(width) * vtkIdType(height))
        return false;

    auto* data = static_cast<unsigned char*>(scalars->GetVoidPointer(0));
    std::vector<unsigned char> decimated;
    const int maxSize = vtkTextureObject::GetMaximumTextureSize(glWindow);
    if (maxSize > 0 && (width > maxSize || height > maxSize)) {
        const int factorX = (width + maxSize - 1) / maxSize;
        const int factorY = (height + maxSize - 1) / maxSize;
        int newWidth = 0;
        int newHeight = 0;
        decimated = decimate(data, width, height, texelBytes, factorX, factorY, newWidth, newHeight);
        vtkWarningMacro("texture of " << width << "x" << height << " exceeds the maximum size " << maxSize
                                      << ": every " << factorX << "x" << factorY << " texel goes up, "
                                      << newWidth << "x" << newHeight);
        width = newWidth;
        height = newHeight;
        data = decimated.data();
    }

    if (!this->TextureObject->Create2DFromRaw(unsigned(width), unsigned(height), components, type, data))
        return false;
    this->RenderMode = mode;
    // Hardware filtering where the shader reads once; the shader's own interpolation needs the
    // texels themselves.
    const bool linear = this->Interpolate && (mode == 4 || mode == 5);
    this->TextureObject->SetMinificationFilter(linear ? vtkTextureObject::Linear : vtkTextureObject::Nearest);
    this->TextureObject->SetMagnificationFilter(linear ? vtkTextureObject::Linear
                                                       : vtkTextureObject::Nearest);
    const int wrap = this->GetRepeat() ? vtkTextureObject::Repeat : vtkTextureObject::ClampToEdge;
    this->TextureObject->SetWrapS(wrap);
    this->TextureObject->SetWrapT(wrap);
    this->TextureObject->SetWrapR(wrap);
    this->LoadTime.Modified();
    return true;
}

void vtkQenOpenGLTexture::Load(vtkRenderer* renderer) {
    vtkRenderWindow* window = renderer ? renderer->GetRenderWindow() : nullptr;
    if (!vtkOpenGLRenderWindow::SafeDownCast(window))
        return;
    queryPrecisionBits();
    if (this->needsUpload(window) && !this->upload(window))
        return;
    this->TextureObject->Activate();
}

void vtkQenOpenGLTexture::PostRender(vtkRenderer*) {
    if (this->TextureObject)
        this->TextureObject->Deactivate();
}

void vtkQenOpenGLTexture::UpdateUniforms(vtkShaderProgram* program, int lookup) {
    if (!program)
        return;
    if (lookup) {
        // Exact in single precision: 0 and 1 fall on the centres of the first and last texel of a
        // 4096-texel row.
        const float lookupMAD[2] = {4095.0f / 4096.0f, 1.0f / 8192.0f};
        program->SetUniform2f("lookupMAD", lookupMAD);
        return;
    }
    float m = this->LwRangeMin;
    const float w = this->LwRangeMax - m;
    float coefficients[3];
    if (!levelWindowCoefficients(this->RenderMode, m, w, coefficients)) {
        QEN_LOG_ERROR << "unsupported rendermode";
    } else if (w == 0.0f || !std::isfinite(w) || !allFinite(coefficients)) {
        // An empty, infinite or undefined range (or one so narrow that its coefficients overflow)
        // becomes a threshold at its lower end, so no inf or NaN reaches the shaders.
        if (!std::isfinite(m))
            m = std::isfinite(this->LwRangeMax) ? this->LwRangeMax : 0.0f;
        levelWindowCoefficients(this->RenderMode, m, 1.0f, coefficients);
    }
    program->SetUniform3f("uLwCoeff", coefficients);

    float texel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (this->TextureObject && this->TextureObject->GetWidth() && this->TextureObject->GetHeight()) {
        texel[0] = float(this->TextureObject->GetWidth());
        texel[1] = float(this->TextureObject->GetHeight());
        texel[2] = 1.0f / texel[0];
        texel[3] = 1.0f / texel[1];
    }
    program->SetUniform4f("uLwTexel", texel);
}
