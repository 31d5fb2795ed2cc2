// qen::Image::synthesize: the test picture follows the frame clock with a period of 2^17 ms, is
// always 384 × 216 BGRA8 (reusing a large enough buffer), does not depend on the processor count,
// and matches the goldens of the two half periods within 2 per colour channel.
#include "core/media/qenImage.h"

#include "support/qenBuildPath.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenPictureFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using qen::Image;

class ImageSynthesisTest : public qen::test::FrameClockTest {
protected:
    // The picture at clock time t, and its ray count.
    unsigned frameAt(uint64_t t, Image& image) {
        setClock(t);
        return image.synthesize();
    }
};

bool sameBytes(const Image& a, const Image& b) {
    return a.m_planeBytes[0] == b.m_planeBytes[0] &&
           std::memcmp(a.m_planeData[0], b.m_planeData[0], size_t(a.m_planeBytes[0])) == 0;
}

void expectOutputLayout(const Image& image) {
    EXPECT_EQ(image.m_format, 209);
    EXPECT_EQ(image.m_planeCount, 1u);
    EXPECT_EQ(image.m_planeSize[0].x, 384);
    EXPECT_EQ(image.m_planeSize[0].y, 216);
    EXPECT_EQ(image.m_planeRowBytes[0], 384 * 4);
}

TEST_F(ImageSynthesisTest, RepeatsWithinAMillisecondAndAfterAPeriod) {
    Image first, again, period, later;
    const unsigned rays = frameAt(5000, first);
    EXPECT_EQ(frameAt(5000, again), rays);
    EXPECT_TRUE(sameBytes(first, again));
    EXPECT_EQ(frameAt(5000 + 131072, period), rays);
    EXPECT_TRUE(sameBytes(first, period));
    // The scene does move: a quarter period later the picture is another.
    frameAt(5000 + 131072 + 32768, later);
    EXPECT_FALSE(sameBytes(first, later));
    EXPECT_GT(rays, 384u * 216u / 4u); // at least one ray per render pixel
}

TEST_F(ImageSynthesisTest, AlwaysGivesTheSameLayoutWhateverTheImageHeld) {
    struct Row {
        const char* name;
        qen::FormatID format;
        int width, height;
    };
    const Row rows[] = {
        {"empty", 0, 0, 0},
        {"yuv camera frame", 500, 640, 480},
        {"tiny rgba", 204, 2, 2},
        {"larger bgra", 209, 1000, 800},
        {"same layout", 209, 384, 216},
    };
    Image reference;
    frameAt(9000, reference);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image image;
        if (row.format)
            image.initialize(row.format, {row.width, row.height});
        const bool largeEnough = image.m_buffer.length() >= 384u * 216u * 4u;
        const unsigned char* before = image.m_buffer.data();
        image.synthesize();
        expectOutputLayout(image);
        EXPECT_TRUE(sameBytes(image, reference));
        if (largeEnough) {
            EXPECT_EQ(image.m_buffer.data(), before) << "a large enough buffer serves again";
        }
    }
}

TEST_F(ImageSynthesisTest, PixelsAndRayCountDoNotDependOnTheProcessorCount) {
    Image reference;
    system().logicalProcessorCount = 1;
    const unsigned rays = frameAt(20000, reference);
    for (uint32_t processors : {2u, 3u, 8u, 64u}) {
        SCOPED_TRACE(processors);
        system().logicalProcessorCount = processors;
        Image image;
        EXPECT_EQ(frameAt(20000, image), rays);
        EXPECT_TRUE(sameBytes(image, reference));
    }
}

TEST_F(ImageSynthesisTest, HalfPeriodFramesMatchTheirGoldens) {
    struct Row {
        uint64_t clock;
        const char* scene;
    };
    // The frame clock never reads 0: a whole period stands for t = 0.
    const Row rows[] = {{131072, "synth_t0"}, {131072 + 65536, "synth_t65536"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scene);
        Image image;
        frameAt(row.clock, image);
        expectOutputLayout(image);
        EXPECT_TRUE(qen::test::colourMatchesGolden(qen::test::buildPath(QEN_TEST_DATA_DIR) + "/golden",
                                                   qen::test::buildPath(QEN_TEST_OUTPUT_DIR), row.scene,
                                                   image, 2));
    }
}

TEST(ImageSynthesisWithoutSystemTest, LeavesTheImageAlone) {
    Image image(201, {4, 4});
    EXPECT_EQ(image.synthesize(), 0u);
    EXPECT_EQ(image.m_format, 201);
    EXPECT_EQ(image.m_planeSize[0].x, 4);
}

} // namespace
