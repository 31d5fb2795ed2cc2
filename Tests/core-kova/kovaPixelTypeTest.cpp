// kova::PixelType and the component type table: pixel sizes and bits, the toolkit's own numbers
// against ITK 5.2's names and enumeration, the platform's bytes per component, and the two pixel types
// of cube volumes.
#include "core-kova/kovaPixelType.h"

#include <gtest/gtest.h>

#include <itkImageIOBase.h>

namespace {

using namespace kova;

TEST(PixelType, SizeIsComponentsTimesBytesAndCopiesKeepEveryField) {
    struct Row {
        unsigned int bytes;
        unsigned int components;
        std::size_t size;
        unsigned int bits;
    };
    // Size is bytes times components and bits are bytes times 8: 8 bytes by 4 components gives 32
    // and 64. With no components the size is 0 while the bits per component stay 32. The byte
    // count is the one passed in, not derived from the component type, which is Float in every
    // row.
    const Row rows[] = {{1, 3, 3, 8}, {2, 1, 2, 16}, {8, 4, 32, 64}, {4, 0, 0, 32}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.components << " x " << row.bytes);
        const PixelType type(ComponentType::Float, itk::IOPixelEnum::VECTOR, row.bytes, row.components,
                             "float", "vector");
        const PixelType copy = type;
        // The original is checked along with the copy, so every getter must answer the same for
        // both.
        for (const PixelType* t : {&type, &copy}) {
            EXPECT_EQ(t->GetSize(), row.size);
            EXPECT_EQ(t->GetBitsPerComponent(), row.bits);
            EXPECT_EQ(t->GetNumberOfComponents(), row.components);
            EXPECT_EQ(t->GetComponentType(), ComponentType::Float);
            EXPECT_EQ(t->GetPixelType(), itk::IOPixelEnum::VECTOR);
            EXPECT_EQ(t->GetComponentTypeAsString(), "float");
            EXPECT_EQ(t->GetPixelTypeAsString(), "vector");
        }
    }
    // A pixel of 2^32 − 1 components of 8 bytes does not wrap.
    EXPECT_EQ(PixelType(ComponentType::Double, itk::IOPixelEnum::SCALAR, 8, 0xFFFFFFFFu).GetSize(),
              std::size_t(0xFFFFFFFFu) * 8);
}

TEST(PixelType, ComponentTypesKeepTheirNumbersWithItksNamesAndThePlatformsSizes) {
    // The two long types take their expected bytes from sizeof, because their width depends on the
    // platform; the other known types have fixed sizes here.
    struct Row {
        int number;
        const char* name;
        itk::IOComponentEnum itk;
        unsigned int bytes;
    };
    // The toolkit's numbers run 1..10 with float and double at 9 and 10; ITK 5.2 puts them at 11, 12.
    const Row rows[] = {
        {1, "unsigned_char", itk::IOComponentEnum::UCHAR, 1},
        {2, "char", itk::IOComponentEnum::CHAR, 1},
        {3, "unsigned_short", itk::IOComponentEnum::USHORT, 2},
        {4, "short", itk::IOComponentEnum::SHORT, 2},
        {5, "unsigned_int", itk::IOComponentEnum::UINT, 4},
        {6, "int", itk::IOComponentEnum::INT, 4},
        {7, "unsigned_long", itk::IOComponentEnum::ULONG, sizeof(unsigned long)},
        {8, "long", itk::IOComponentEnum::LONG, sizeof(long)},
        {9, "float", itk::IOComponentEnum::FLOAT, 4},
        {10, "double", itk::IOComponentEnum::DOUBLE, 8},
        {0, "unknown", itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE, 0},
        {11, "unknown", itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE, 0},
        {-1, "unknown", itk::IOComponentEnum::UNKNOWNCOMPONENTTYPE, 0},
    };
    // The numbers 0, 11 and -1 lie outside the range 1 to 10 and must give "unknown" and 0 bytes
    // instead of failing. A caller that divides by the size has to rule out that 0 first.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(GetComponentTypeName(row.number), row.name);
        // The conversion has to go through a mapping: a plain cast of 9 or 10 would not yield
        // ITK's float or double.
        EXPECT_EQ(ToItkComponentType(row.number), row.itk);
        EXPECT_EQ(GetComponentTypeSize(row.number), row.bytes);
    }
    EXPECT_EQ(ComponentType::Float, 9);
    EXPECT_EQ(ComponentType::Double, 10);
    // Long follows the platform: 8 bytes on 64-bit Linux.
    EXPECT_EQ(GetComponentTypeSize(ComponentType::Long), 8u);
}

TEST(PixelType, CubeVolumesUseOneUnsignedShortOrThreeUnsignedChars) {
    // The component count is left out and defaults to one, so the size is 2 bytes times 1.
    const PixelType grey = MakeScalarPixelType(ComponentType::UnsignedShort);
    EXPECT_EQ(grey.GetComponentType(), 3);
    // The pixel type is a scoped enumeration, so it needs the cast before it can be compared with
    // a number; 1 is ITK's SCALAR.
    EXPECT_EQ(static_cast<int>(grey.GetPixelType()), 1);
    EXPECT_EQ(grey.GetSize(), 2u);
    EXPECT_EQ(grey.GetNumberOfComponents(), 1u);
    EXPECT_EQ(grey.GetComponentTypeAsString(), "unsigned_short");
    // The scalar helper leaves the pixel type's text empty, so code that needs to tell pixel types
    // apart must use the enumeration and not this string.
    EXPECT_EQ(grey.GetPixelTypeAsString(), "");

    // Colour goes through the same helper with three components: 3 times 1 byte gives a size of 3,
    // while the bits still describe a single component and stay at 8.
    const PixelType colour = MakeScalarPixelType(ComponentType::UnsignedChar, 3);
    EXPECT_EQ(colour.GetComponentType(), 1);
    EXPECT_EQ(colour.GetSize(), 3u);
    EXPECT_EQ(colour.GetBitsPerComponent(), 8u);
    EXPECT_EQ(colour.GetComponentTypeAsString(), "unsigned_char");
    EXPECT_EQ(colour.GetPixelTypeAsString(), "");
}

} // namespace
