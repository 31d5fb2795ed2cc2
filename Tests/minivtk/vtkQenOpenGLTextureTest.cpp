// vtkQenOpenGLTexture without a GL: the render mode each input calls for, with and without the
// lookup, by the Interpolate flag and the fragment precision, the error lines of unusable inputs,
// and the log bridge the texture installs. Uploads, filters, uniforms and pictures are drawing
// tests (minivtk/gl).
#include "minivtk/vtkQenOpenGLTexture.h"

#include "minivtk/vtkQenOutputWindow.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"

#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::test::LogLines;

vtkSmartPointer<vtkImageData> imageOf(int scalarType, int components) {
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(4, 3, 1);
    image->AllocateScalars(scalarType, components);
    return image;
}

class TextureRenderModeTest : public qen::test::SystemTest {};

TEST_F(TextureRenderModeTest, ChoosesTheModeOfEachInput) {
    const struct {
        const char* name;
        int scalarType; // -1: no input, 0: an image without scalars
        int components;
        bool interpolate;
        int precisionBits;
        int mode;
        int lookupMode;
        const char* error; // the "[VTK] " error line's message, or null for none
    } cases[] = {
        {"no input", -1, 0, false, 23, 0, 0, nullptr},
        {"no scalars", 0, 0, false, 23, 0, 0, "No scalar values found for texture input!"},
        {"16-bit grey, nearest", VTK_UNSIGNED_SHORT, 1, false, 23, 4, 9, nullptr},
        {"16-bit grey, interpolated, high precision", VTK_UNSIGNED_SHORT, 1, true, 23, 3, 8, nullptr},
        {"16-bit grey, interpolated, 20 bits", VTK_UNSIGNED_SHORT, 1, true, 20, 3, 8, nullptr},
        // No GL here: the precision is never asked, and the first frame's choice assumes what
        // every desktop GL answers, so its shaders match the filters of the first upload.
        {"16-bit grey, interpolated, precision not asked", VTK_UNSIGNED_SHORT, 1, true, -1, 3, 8, nullptr},
        {"16-bit grey, interpolated, 19 bits", VTK_UNSIGNED_SHORT, 1, true, 19, 4, 9, nullptr},
        {"16-bit grey, nearest, low precision", VTK_UNSIGNED_SHORT, 1, false, 16, 4, 9, nullptr},
        {"RGB", VTK_UNSIGNED_CHAR, 3, true, 23, 5, 10, nullptr},
        {"RGBA", VTK_UNSIGNED_CHAR, 4, false, 16, 5, 10, nullptr},
        {"8-bit grey", VTK_UNSIGNED_CHAR, 1, false, 23, 0, 0, "unsupported input texture format"},
        {"8-bit grey and alpha", VTK_UNSIGNED_CHAR, 2, false, 23, 0, 0, "unsupported input texture format"},
        {"float", VTK_FLOAT, 1, false, 23, 0, 0, "unsupported input texture format"},
        {"signed 16-bit", VTK_SHORT, 1, false, 23, 0, 0, "unsupported input texture format"},
        {"two 16-bit components", VTK_UNSIGNED_SHORT, 2, false, 23, 0, 0, "unsupported input texture format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vtkNew<vtkQenOpenGLTexture> texture;
        texture->SetInterpolate(c.interpolate);
        texture->OverridePrecisionBits(c.precisionBits);
        if (c.scalarType == 0) {
            vtkNew<vtkImageData> empty;
            empty->SetDimensions(4, 3, 1);
            texture->SetInputData(empty);
        } else if (c.scalarType > 0) {
            texture->SetInputData(imageOf(c.scalarType, c.components));
        }
        for (const bool lookup : {false, true}) {
            LogLines log;
            EXPECT_EQ(texture->GetRenderModeFromInputData(lookup), lookup ? c.lookupMode : c.mode);
            const auto lines = log.lines();
            if (!c.error) {
                EXPECT_TRUE(lines.empty()) << lines.front().text;
                continue;
            }
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, qen::logging::Error);
            EXPECT_NE(lines[0].text.find("[VTK] "), std::string::npos) << lines[0].text;
            EXPECT_NE(lines[0].text.find(c.error), std::string::npos) << lines[0].text;
        }
        // Choosing records nothing: only an upload does.
        EXPECT_EQ(texture->RenderMode, 0);
    }
}

TEST_F(TextureRenderModeTest, InstallsTheLogBridge) {
    vtkOutputWindow::SetInstance(vtkSmartPointer<vtkOutputWindow>::New());
    ASSERT_FALSE(vtkQenOutputWindow::SafeDownCast(vtkOutputWindow::GetInstance()));
    vtkNew<vtkQenOpenGLTexture> texture;
    EXPECT_TRUE(vtkQenOutputWindow::SafeDownCast(vtkOutputWindow::GetInstance()));
}

} // namespace
