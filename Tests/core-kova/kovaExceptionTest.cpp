// kova::Exception grows its description with <<, and the ITK-style error names class and address.
#include "core-kova/kovaException.h"

#include "core-kova/kovaGeometry3D.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Exception, StreamingAppendsToTheDescription) {
    try {
        // The macro argument is a chain of << pieces, so numbers and text join in order into one
        // description.
        KOVA_THROW_EXCEPTION("size " << 3 << " is " << 1.5 << "x too big");
    } catch (const kova::Exception& exception) {
        EXPECT_STREQ(exception.GetDescription(), "size 3 is 1.5x too big");
        EXPECT_STREQ(exception.GetNameOfClass(), "ClassName");
        EXPECT_STREQ(exception.GetLocation(), "unknown");
        // The file matches because the macro is expanded here, in the test's own source.
        EXPECT_STREQ(exception.GetFile(), __FILE__);
        EXPECT_GT(exception.GetLine(), 0u);
        return;
    }
    FAIL() << "nothing thrown";
}

TEST(Exception, ItkErrorNamesTheObject) {
    kova::Geometry3D::Pointer geometry = kova::Geometry3D::New();
    std::ostringstream expected;
    // The address is printed from the same live object that raises the error, so the expected text
    // holds wherever it was allocated.
    expected << "itk::ERROR: Geometry3D(" << static_cast<const void*>(geometry.GetPointer()) << "): broken";
    try {
        KOVA_THROW_ITK_ERROR(geometry.GetPointer(), "broken");
    } catch (const kova::Exception&) {
        // Handlers are tried in order, so this one stands first to reject a kova::Exception before
        // the general ITK handler could accept it.
        FAIL() << "the ITK-style error is a plain itk::ExceptionObject";
    } catch (const itk::ExceptionObject& exception) {
        EXPECT_EQ(exception.GetDescription(), expected.str());
        EXPECT_STREQ(exception.GetLocation(), "unknown");
        EXPECT_STREQ(exception.GetFile(), __FILE__);
        return;
    }
    // Reached only if the macro returns without throwing.
    FAIL() << "nothing thrown";
}

} // namespace
