// kova::SurfaceSource: a new source's one output, the surfaces it makes for indices and names, and
// its indexed outputs.
#include "core-kova/kovaSurfaceSource.h"

#include "core-kova/kovaSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kova::Surface;
using kova::SurfaceSource;

TEST(SurfaceSource, StartsWithOneEmptySurface) {
    SurfaceSource::Pointer source = SurfaceSource::New();
    EXPECT_EQ(source->GetNumberOfIndexedOutputs(), 1u);
    EXPECT_EQ(source->GetNumberOfOutputs(), 1u);
    Surface* output = source->GetOutput();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(source->GetOutput(0), output);
    // An index past the last output gives null and does not throw.
    EXPECT_EQ(source->GetOutput(1), nullptr);
    // The output refers back to its source. Through this link a surface can ask for a mesh that it
    // does not hold.
    EXPECT_EQ(output->GetSource().GetPointer(), source.GetPointer());
    EXPECT_EQ(output->GetTimeGeometry()->CountTimeSteps(), 1u);
    // Looking up a missing mesh asks the source for it, so this also covers a plain source that
    // generates nothing: the lookup must end with null.
    EXPECT_EQ(output->GetVtkPolyData(0), nullptr);
    EXPECT_TRUE(output->IsEmptyTimeStep(0));
    EXPECT_STREQ(source->GetNameOfClass(), "SurfaceSource");
    EXPECT_EQ(source->GetClassHierarchy(),
              (std::vector<std::string>{"SurfaceSource", "BaseDataSource", "ProcessObject", "Object"}));
    // Updating a source that makes nothing leaves its surface as it was.
    source->Update();
    EXPECT_EQ(source->GetOutput(), output);
    EXPECT_EQ(output->GetVtkPolyData(0), nullptr);
}

TEST(SurfaceSource, MakesSurfacesForIndicesAndNames) {
    SurfaceSource::Pointer source = SurfaceSource::New();
    // The list mixes an index in use, an index without an output, a string literal and std::string
    // names, so each way of calling MakeOutput is covered. The smart pointers in the list keep the
    // new objects alive during the loop.
    for (const itk::DataObject::Pointer& made :
         {source->MakeOutput(0), source->MakeOutput(3), source->MakeOutput("Primary"),
          source->MakeOutput(std::string("_1")), source->MakeOutput(std::string("anything"))}) {
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->GetNameOfClass(), "Surface");
        // MakeOutput only creates an object. It does not hand out or replace the output that the
        // source already has.
        EXPECT_NE(made.GetPointer(), source->GetOutput());
    }
}

} // namespace
