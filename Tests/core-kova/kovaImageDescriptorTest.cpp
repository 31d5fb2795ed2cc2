// kova::ImageDescriptor and kova::ChannelDescriptor: a fresh descriptor, channels sized by the
// dimensions when they are added and named after their pixel type, the out-of-range answers, and the
// refusals that leave the descriptor unchanged.
#include "core-kova/kovaImageDescriptor.h"
#include "kovaDataTesting.h"

#include <gtest/gtest.h>

namespace {

using namespace kova;
using kova::test::InvalidArgument;

// Both throwing getters must give this same text, compared character by character.
const char* const OutOfRange = "The given id exceeds the number of active channel.";

// The last argument is the pixel type name, which an unnamed channel shows in square brackets.
PixelType NamedType(const char* pixelTypeName) {
    return PixelType(ComponentType::UnsignedShort, itk::IOPixelEnum::SCALAR, 2, 1, "unsigned_short",
                     pixelTypeName);
}

TEST(ImageDescriptor, FreshDescriptorHasNoChannelsNoDimensionsAndSizesOfOne) {
    ImageDescriptor::Pointer descriptor = ImageDescriptor::New();
    EXPECT_EQ(descriptor->GetNumberOfChannels(), 0u);
    EXPECT_EQ(descriptor->GetNumberOfDimensions(), 0u);
    // The size table has eight entries whatever the dimension count. With 1 as the default, the
    // unused entries do not change a product of sizes.
    for (unsigned int i = 0; i < 8; ++i)
        EXPECT_EQ(descriptor->GetDimensions()[i], 1u) << i;
    EXPECT_STREQ(descriptor->GetNameOfClass(), "ImageDescriptor");
    EXPECT_EQ(descriptor->GetClassHierarchy(), (std::vector<std::string>{"ImageDescriptor", "Object"}));
    EXPECT_STREQ(descriptor->CreateAnother()->GetNameOfClass(), "ImageDescriptor");
}

TEST(ImageDescriptor, ChannelsCountTheDimensionsWhenAddedAndAreNamedAfterTheirPixelType) {
    ImageDescriptor::Pointer descriptor = ImageDescriptor::New();
    const unsigned int sizes[] = {4, 5, 6};
    // The sizes must be set before the channel is added, because the channel's element count is
    // worked out at that moment: 4 x 5 x 6 = 120.
    descriptor->Initialize(sizes, 3);
    descriptor->AddNewChannel(NamedType("scalar"), nullptr);
    EXPECT_EQ(descriptor->GetNumberOfChannels(), 1u);
    EXPECT_EQ(descriptor->GetChannelName(0), "Unnamed [scalar]");
    const ChannelDescriptor first = descriptor->GetChannelDescriptor(0);
    EXPECT_EQ(first.GetSize(), 120u);
    EXPECT_EQ(first.GetPixelType().GetPixelTypeAsString(), "scalar");
    // The channel's own name stays empty. The text with the brackets is made by the descriptor
    // when it is asked for the name.
    EXPECT_EQ(first.GetName(), "");
    EXPECT_EQ(first.GetData(), nullptr);

    // Sizes beyond the count keep their value; the first channel keeps its count.
    const unsigned int smaller[] = {2, 3, 99};
    // A count of 2 means that 99 is not taken over and the third entry stays 6.
    descriptor->Initialize(smaller, 2);
    EXPECT_EQ(descriptor->GetDimensions()[2], 6u);
    descriptor->AddNewChannel(MakeScalarPixelType(ComponentType::Float), "density");
    descriptor->AddNewChannel(MakeScalarPixelType(ComponentType::Float), nullptr);
    EXPECT_EQ(descriptor->GetNumberOfChannels(), 3u);
    EXPECT_EQ(descriptor->GetChannelDescriptor(0).GetSize(), 120u);
    // 2 x 3 = 6 elements: the kept third entry lies beyond the count and does not enter the
    // product.
    EXPECT_EQ(descriptor->GetChannelDescriptor(1).GetSize(), 6u);
    EXPECT_EQ(descriptor->GetChannelName(1), "density");
    EXPECT_EQ(descriptor->GetChannelName(2), "Unnamed []");
    EXPECT_EQ(descriptor->GetChannelTypeById(1).GetComponentType(), ComponentType::Float);

    // No dimensions: one pixel.
    ImageDescriptor::Pointer point = ImageDescriptor::New();
    point->AddNewChannel(NamedType(""));
    EXPECT_EQ(point->GetChannelDescriptor(0).GetSize(), 1u);
}

TEST(ImageDescriptor, OutOfRangeIdsThrowOrAnswerTheFixedText) {
    ImageDescriptor::Pointer descriptor = ImageDescriptor::New();
    EXPECT_EQ(InvalidArgument([&] { descriptor->GetChannelTypeById(0); }), OutOfRange);
    descriptor->AddNewChannel(NamedType(""));
    // With one channel, id 1 is the first one out of range, and 0xFFFFFFFF is what -1 becomes as
    // an unsigned id. The name getter answers a text where the other two throw.
    for (unsigned int id : {1u, 2u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(InvalidArgument([&] { descriptor->GetChannelTypeById(id); }), OutOfRange);
        EXPECT_EQ(InvalidArgument([&] { descriptor->GetChannelDescriptor(id); }), OutOfRange);
        EXPECT_EQ(descriptor->GetChannelName(id), "Out-of-range-access");
    }
    EXPECT_EQ(descriptor->GetNumberOfChannels(), 1u);
    EXPECT_EQ(descriptor->GetChannelName(0), "Unnamed []");
}

TEST(ImageDescriptor, RefusesNineDimensionsMissingSizesAndChannelsBeyond32BitsUnchanged) {
    ImageDescriptor::Pointer descriptor = ImageDescriptor::New();
    const unsigned int sizes[] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
    // The array really has nine entries, so the count alone is refused.
    EXPECT_NE(InvalidArgument([&] { descriptor->Initialize(sizes, 9); }), "nothing");
    EXPECT_NE(InvalidArgument([&] { descriptor->Initialize(nullptr, 2); }), "nothing");
    EXPECT_EQ(descriptor->GetNumberOfDimensions(), 0u);
    // Eight dimensions are the most that is accepted.
    descriptor->Initialize(sizes, 8);
    EXPECT_EQ(descriptor->GetNumberOfDimensions(), 8u);

    // 65536 x 65536 is 2^32, one more than 32 bits can hold, and would wrap to 0 elements.
    // Initialize accepts such sizes; the refusal comes when a channel has to be counted.
    const unsigned int huge[] = {65536, 65536};
    descriptor->Initialize(huge, 2);
    EXPECT_NE(InvalidArgument([&] { descriptor->AddNewChannel(NamedType("")); }), "nothing");
    // The refusal leaves the channel list empty, so id 0 is still out of range.
    EXPECT_EQ(descriptor->GetNumberOfChannels(), 0u);
    EXPECT_EQ(descriptor->GetChannelName(0), "Out-of-range-access");
}

} // namespace
