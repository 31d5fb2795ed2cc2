// vtkQenShaderCode without a GL: the table hands out the lit or unlit vertex shader and each
// mode's fragment shader, leaves everything alone without an out-pointer, and gives no sources
// (with the error line) for an unknown mode; every source opens with the polygon mapper's tags in
// the mapper's order. That every pair compiles, links and draws is a drawing test (minivtk/gl).
#include "minivtk/vtkQenShaderCode.h"

#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::test::LogLines;

class ShaderCodeTest : public qen::test::SystemTest {};

TEST_F(ShaderCodeTest, GivesEachModeItsFragmentShaderAndTheLightsVertexShader) {
    const char* const fragmentShaders[] = {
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
    LogLines log;
    for (int mode = 1; mode <= 10; ++mode) {
        for (const bool light : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (light ? ", lit" : ""));
            const char* vertex = nullptr;
            const char* fragment = nullptr;
            vtkGetShaderCodeByRenderMode(mode, &vertex, &fragment, light);
            EXPECT_EQ(vertex, light ? vtkVertexShaderTextureLight : vtkVertexShaderTexture);
            EXPECT_EQ(fragment, fragmentShaders[mode - 1]);
        }
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ShaderCodeTest, UnknownModesGiveNoSourcesAndAnErrorLine) {
    for (const int mode : {0, 11, -1, 1000}) {
        SCOPED_TRACE(mode);
        LogLines log;
        const char* vertex = vtkVertexShaderTexture;
        const char* fragment = vtkFragmentShaderR16;
        vtkGetShaderCodeByRenderMode(mode, &vertex, &fragment, false);
        EXPECT_EQ(vertex, nullptr);
        EXPECT_EQ(fragment, nullptr);
        EXPECT_EQ(log.count(qen::logging::Error, "unknown render mode"), 1);
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST_F(ShaderCodeTest, DoesNothingWithoutAnOutPointer) {
    LogLines log;
    const char* kept = "kept";
    vtkGetShaderCodeByRenderMode(4, &kept, nullptr, false);
    EXPECT_STREQ(kept, "kept");
    vtkGetShaderCodeByRenderMode(4, nullptr, &kept, true);
    EXPECT_STREQ(kept, "kept");
    vtkGetShaderCodeByRenderMode(0, nullptr, &kept, true);
    EXPECT_STREQ(kept, "kept");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ShaderCodeTest, EverySourceOpensWithTheMappersTagsInOrder) {
    const std::string tags = "//VTK::System::Dec\n//VTK::PositionVC::Dec\n//VTK::Normal::Dec\n"
                             "//VTK::Light::Dec\n//VTK::TCoord::Dec\n//VTK::Color::Dec\n"
                             "//VTK::Clip::Dec\n//VTK::Camera::Dec\n//VTK::PrimID::Dec\n";
    for (const bool light : {false, true}) {
        const char* vertex = nullptr;
        const char* fragment = nullptr;
        vtkGetShaderCodeByRenderMode(1, &vertex, &fragment, light);
        EXPECT_EQ(std::string(vertex).rfind(tags, 0), 0u) << vertex;
    }
    for (int mode = 1; mode <= 10; ++mode) {
        SCOPED_TRACE(mode);
        const char* vertex = nullptr;
        const char* fragment = nullptr;
        vtkGetShaderCodeByRenderMode(mode, &vertex, &fragment, false);
        // The samplers and the output are declared where the mapper's fragment tags put them.
        EXPECT_EQ(std::string(fragment).rfind(tags + "//VTK::TMap::Dec\n//VTK::Output::Dec\n", 0), 0u)
            << fragment;
    }
}

} // namespace
