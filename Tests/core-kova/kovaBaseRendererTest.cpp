// kova::BaseRenderer: the name given to the constructor, or "unnamed renderer" with ITK's warning.
#include "core-kova/kovaBaseRenderer.h"
#include "kovaDataTesting.h"

#include <gtest/gtest.h>

namespace {

using kova::test::TestRenderer;

TEST(BaseRenderer, AnUnnamedRendererIsNamedSoWithAWarning) {
    kova::test::ItkOutputCapture output;
    TestRenderer::Pointer named = TestRenderer::New("axial");
    EXPECT_EQ(named->GetName(), "axial");
    EXPECT_TRUE(output.text().empty());
    TestRenderer::Pointer unnamed = TestRenderer::New(nullptr);
    EXPECT_EQ(unnamed->GetName(), "unnamed renderer");
    EXPECT_EQ(output.count("Created unnamed renderer. Bad for serialization. Please choose a name."), 1);
}

} // namespace
