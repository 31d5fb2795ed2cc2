// The chat photo viewer over the recording renderer, with a 97 x 61 RGB photo item: nothing
// without thumbnail and data; thumbnail with the download mark; thumbnail with progress while
// downloading; the full picture once complete, one texture per visible period (dropped off
// screen and on free-caches, rebuilt on return); the same item twice changes nothing; items that
// are not one RGB8 slice keep their thumbnail.
#include "repo/qenGadgetImageViewer.h"

#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/media/qenImage.h"
#include "core/rendering/qenTexture.h"
#include "repo/qenCubeMemoryTestFixture.h"
#include "repo/qenDatumExtThumb.h"
#include "support/qenRecordingRenderer.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

namespace gadget_image_viewer_test {

using qen::Float2;
using qen::Rect;
using qen::SmartPointer;
using qen::test::RecordedDraw;

constexpr int W = 97, H = 61;

class GadgetImageViewerTest : public qen::test::CubeMemoryTest {
protected:
    void SetUp() override {
        CubeMemoryTest::SetUp();
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::test::setWidgetTheme(system().getTheme()); // A 40, B 8
        makeVolume(W, H, 1, 203);
        viewer = new qen::GadgetImageViewer();
        viewer->setBounds(Rect{Float2(0, 0), Float2(200, 200)});
        viewer->validateLayout();
        renderer.start();
    }
    void TearDown() override {
        viewer = nullptr;
        CubeMemoryTest::TearDown();
    }
    void giveThumbnail() {
        qen::Image picture(203, qen::IVec2<int>(W, H));
        datum->ext->thumb = qen::DatumExtThumb::createFromQenImage(datum.get(), &picture);
        ASSERT_NE(datum->ext->thumb, nullptr);
    }
    void completeData() {
        std::vector<unsigned char> photo(size_t(W) * H * 3);
        for (size_t i = 0; i < photo.size(); ++i)
            photo[i] = static_cast<unsigned char>(i * 7 + 3);
        cube().fillCompressedEncrypted(photo.data());
        drain(cube());
        ASSERT_TRUE(datum->isLocalComplete());
    }
    // One frame's draws.
    qen::Vector<RecordedDraw> frame() {
        renderer.draws.clear();
        viewer->onRender(&renderer);
        return renderer.draws;
    }
    static bool at(const RecordedDraw& draw, const Rect& r) {
        return draw.rect.leftTop.x == r.leftTop.x && draw.rect.leftTop.y == r.leftTop.y &&
               draw.rect.rightBottom.x == r.rightBottom.x && draw.rect.rightBottom.y == r.rightBottom.y;
    }
    int drawsInside(const qen::Vector<RecordedDraw>& draws, const Rect& r) {
        int n = 0;
        for (const RecordedDraw& d : draws)
            n += d.rect.leftTop.x >= r.leftTop.x && d.rect.leftTop.y >= r.leftTop.y &&
                 d.rect.rightBottom.x <= r.rightBottom.x && d.rect.rightBottom.y <= r.rightBottom.y;
        return n;
    }

    qen::test::RecordingRenderer renderer;
    SmartPointer<qen::GadgetImageViewer> viewer;
    // The image area between A above and below; the mark is the A square in the middle.
    const Rect area{Float2(0, 40), Float2(200, 160)};
    const Rect mark{Float2(80, 80), Float2(120, 120)};
};

TEST_F(GadgetImageViewerTest, ThumbnailMarkAndProgress) {
    EXPECT_TRUE(frame().empty()) << "no item";
    viewer->setDatum(datum.get());
    EXPECT_TRUE(frame().empty()) << "no thumbnail, no data: no mark either";

    giveThumbnail();
    qen::Vector<RecordedDraw> draws = frame();
    EXPECT_EQ(viewer->m_internals->m_imageActor.m_sprite, datum->ext->thumb->sprite);
    ASSERT_EQ(draws.size(), 3u) << "thumbnail, circle, download icon";
    EXPECT_TRUE(at(draws[0], area));
    EXPECT_EQ(drawsInside(draws, mark), 2);
    EXPECT_TRUE(viewer->m_internals->m_circle.m_color.w == 0.25f);

    // Downloading: the thumbnail and the progress bar (B / 2 high) along the area's bottom.
    datum->downloadMask = 1;
    draws = frame();
    ASSERT_GE(draws.size(), 2u);
    EXPECT_TRUE(at(draws[0], area));
    bool bar = false;
    for (const RecordedDraw& d : draws)
        bar |= d.rect.rightBottom.y == area.rightBottom.y && d.rect.height() == 4;
    EXPECT_TRUE(bar);
    EXPECT_EQ(drawsInside(draws, mark), 0) << "no download mark while it runs";
    EXPECT_EQ(viewer->m_internals->m_texture, nullptr);
}

TEST_F(GadgetImageViewerTest, TheFullPictureLivesWhileVisible) {
    giveThumbnail();
    completeData();
    viewer->setDatum(datum.get());
    frame();
    qen::Texture* first = viewer->m_internals->m_texture.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(viewer->m_internals->m_imageActor.m_sprite, nullptr);
    ASSERT_EQ(renderer.textures.size(), 1u);
    qen::test::RecordingTexture* texture = renderer.textures[0];
    EXPECT_EQ(texture->uploads, 1);
    EXPECT_EQ(texture->uploaded.getImageFormat(), 203u);
    EXPECT_EQ(texture->uploaded.m_planeSize[0].x, W);
    EXPECT_EQ(texture->uploaded.m_planeSize[0].y, H);
    EXPECT_EQ(texture->uploaded.m_planeData[0][3], static_cast<unsigned char>(3 * 7 + 3));
    qen::Vector<RecordedDraw> draws = frame();
    ASSERT_EQ(draws.size(), 1u) << "the picture alone";
    EXPECT_EQ(draws[0].texture, first);
    EXPECT_EQ(renderer.textures.size(), 1u) << "one texture per visible period";

    // The same item again changes nothing.
    viewer->setDatum(datum.get());
    EXPECT_EQ(viewer->m_internals->m_texture.get(), first);

    // Off screen: dropped; back: built again.
    viewer->setBounds(Rect{Float2(-900, 0), Float2(-700, 200)});
    viewer->validateLayout();
    frame();
    EXPECT_EQ(viewer->m_internals->m_texture, nullptr);
    viewer->setBounds(Rect{Float2(0, 0), Float2(200, 200)});
    viewer->validateLayout();
    frame();
    EXPECT_NE(viewer->m_internals->m_texture, nullptr);
    EXPECT_EQ(renderer.textures.size(), 2u);

    // Going to the background drops it; the thumbnail stays with the item.
    system().signalFreeCaches.send();
    EXPECT_EQ(viewer->m_internals->m_texture, nullptr);
    EXPECT_EQ(viewer->m_internals->m_imageActor.m_texture, nullptr);
    frame();
    EXPECT_EQ(renderer.textures.size(), 3u);
}

// The dense copy writes the item's own elements: only one RGB8 slice fits the picture's plane.
TEST_F(GadgetImageViewerTest, OnlyASingleRGBSliceIsDecoded) {
    makeVolume(W, H, 1, 104);
    giveThumbnail();
    std::vector<unsigned char> grey(size_t(W) * H * 2, 9);
    cube().fillCompressedEncrypted(grey.data());
    drain(cube());
    ASSERT_TRUE(datum->isLocalComplete());
    viewer->setDatum(datum.get());
    qen::Vector<RecordedDraw> draws = frame();
    EXPECT_TRUE(renderer.textures.empty() || viewer->m_internals->m_texture == nullptr);
    EXPECT_EQ(viewer->m_internals->m_texture, nullptr);
    EXPECT_EQ(viewer->m_internals->m_imageActor.m_sprite, datum->ext->thumb->sprite);
    EXPECT_EQ(drawsInside(draws, mark), 0) << "complete: nothing to download";
}

} // namespace gadget_image_viewer_test
