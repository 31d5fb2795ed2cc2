// The download progress of a data item: counts from completeness and the cube extension, the
// red bar row without connection under the dimmed green progress, the icon while a download of an
// incomplete item runs (red offline, green transferring, white queued) in the top-right corner,
// nothing at all for a complete item with the bar switched off, and an empty bar for a cube
// extension without cubes.
#include "repo/qenDatumProgressActor.h"

#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/rendering/qenColorPreset.h"
#include "net/qenPeer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepositoryClient.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenRecordingRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::DatumExtCube;
using qen::Float2;
using qen::Float4;
using qen::Rect;
using qen::SmartPointer;
using qen::ColorPreset::White;
using qen::ColorPreset::WhiteGreen;
using qen::ColorPreset::WhiteRed;
using qen::test::RecordedDraw;

const Float4 DimGreen(WhiteGreen.x * 0.65f, WhiteGreen.y * 0.65f, WhiteGreen.z * 0.65f, 1.0f);

Rect box(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

void expectRect(const Rect& actual, const Rect& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.leftTop.x, expected.leftTop.x) << what;
    EXPECT_FLOAT_EQ(actual.leftTop.y, expected.leftTop.y) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.x, expected.rightBottom.x) << what;
    EXPECT_FLOAT_EQ(actual.rightBottom.y, expected.rightBottom.y) << what;
}

void expectColor(const Float4& actual, const Float4& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-6) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-6) << what;
}

class DatumProgressActorTest : public qen::test::FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        system().resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        system().getTheme()->m_sizeA = 40;
        system().getTheme()->m_pixelScale = 1;
        readClock(5000);
        renderer.start();
    }
    void TearDown() override {
        client = nullptr;
        peer = nullptr;
        FrameClockTest::TearDown();
    }

    // An image item of 64 x 64 x 32 voxels (4 cubes) with `stored` of them stored, or without a
    // cube extension when stored is empty.
    SmartPointer<Datum> volumeItem(std::optional<uint32_t> stored) {
        SmartPointer<Datum> datum(new Datum());
        datum->ext->image = qen::test::imageExtension(64, 64, 32, 104);
        if (stored) {
            datum->ext->cube = new DatumExtCube(datum.get());
            datum->ext->cube->m_storedCubeCount = *stored;
        }
        return datum;
    }
    // A remote client over a peer that is neither closed nor muted: connection quality 0.25.
    void goOnline(Datum* datum) {
        peer = new qen::Peer(nullptr, nullptr, true);
        client = new qen::RepositoryClient(peer.get(), qen::RepositoryProtocol::ServiceName);
        datum->addRemote(client.get());
        ASSERT_GT(datum->getRemoteConnectionQuality(), 0.0f);
    }
    std::vector<RecordedDraw> draw(qen::DatumProgressActor& actor, Datum* datum) {
        actor.m_datum = datum;
        actor.setBounds(box(10, 20, 110, 70));
        renderer.draws.clear();
        actor.onRender(&renderer);
        return {renderer.draws.begin(), renderer.draws.end()};
    }
    static std::vector<RecordedDraw> of(const std::vector<RecordedDraw>& draws, RecordedDraw::Kind kind) {
        std::vector<RecordedDraw> found;
        std::copy_if(draws.begin(), draws.end(), std::back_inserter(found),
                     [kind](const RecordedDraw& d) { return d.kind == kind; });
        return found;
    }

    qen::test::RecordingRenderer renderer;
    SmartPointer<qen::Peer> peer;
    SmartPointer<qen::RepositoryClient> client;
};

TEST_F(DatumProgressActorTest, DefaultsComeFromTheTheme) {
    system().getTheme()->m_pixelScale = 2;
    qen::DatumProgressActor actor;
    EXPECT_EQ(actor.m_barHeight, 4.0f);
    EXPECT_EQ(actor.m_iconSize, 40.0f);
    EXPECT_TRUE(actor.m_alwaysShowBar);
    EXPECT_EQ(actor.m_datum.get(), nullptr);
    actor.onRender(&renderer); // no item: nothing
    EXPECT_TRUE(renderer.draws.empty());
}

TEST_F(DatumProgressActorTest, BarAndIconFollowTheItem) {
    // Icon side: 40 / 2 + 0.1 * min(100, 50) = 25, at the top right of (10, 20, 110, 70).
    const Rect icon = box(85, 20, 110, 45);
    const Rect row = box(10, 68, 110, 70);
    struct Case {
        const char* name;
        std::optional<uint32_t> stored; // none: no cube extension
        bool online;
        int downloadMask;
        bool transferring;
        bool alwaysShow;
        bool offlineRow;                // the red row under the bar
        float barRight;                 // right edge of the progress bar (10 = width 0)
        bool barDrawn;                  // a bar of width 0 draws nothing
        std::optional<Float4> iconTint; // none: no icon
    };
    const Case cases[] = {
        {"complete", 4u, false, 1, false, true, false, 110, true, {}},
        {"complete, bar off", 4u, false, 1, false, false, false, 110, false, {}},
        {"no cubes yet, idle", {}, false, 0, false, true, true, 10, false, {}},
        {"no cubes yet, downloading offline", {}, false, 1, false, true, true, 10, false, WhiteRed},
        {"a quarter, queued", 1u, true, 1, false, true, false, 35, true, White},
        {"a quarter, transferring", 1u, true, 2, true, true, false, 35, true, WhiteGreen},
        {"three quarters offline, bar off", 3u, false, 1, true, false, true, 85, true, WhiteRed},
        {"a quarter online, not downloading", 1u, true, 0, false, true, false, 35, true, {}},
    };
    for (const Case& c : cases) {
        SmartPointer<Datum> datum = volumeItem(c.stored);
        if (c.online)
            goOnline(datum.get());
        datum->downloadMask = c.downloadMask;
        datum->downloadActive = c.transferring;
        qen::DatumProgressActor actor;
        actor.m_alwaysShowBar = c.alwaysShow;
        const std::vector<RecordedDraw> draws = draw(actor, datum.get());
        const std::vector<RecordedDraw> rects = of(draws, RecordedDraw::Rect);
        size_t next = 0;
        if (c.offlineRow) {
            ASSERT_GT(rects.size(), next) << c.name;
            expectRect(rects[next].rect, row, c.name);
            expectColor(rects[next].tint, WhiteRed, c.name);
            ++next;
        }
        if (c.barDrawn) {
            ASSERT_GT(rects.size(), next) << c.name;
            expectRect(rects[next].rect, box(10, 68, c.barRight, 70), c.name);
            expectColor(rects[next].tint, DimGreen, c.name);
            ++next;
        } else if (std::string(c.name) != "complete, bar off") {
            expectRect(actor.m_barActor.m_bounds, box(10, 68, c.barRight, 70), c.name);
        }
        EXPECT_EQ(rects.size(), next) << c.name;
        const std::vector<RecordedDraw> textures = of(draws, RecordedDraw::Texture);
        if (c.iconTint) {
            // The drop shadow first, then the icon in its colour.
            ASSERT_EQ(textures.size(), 2u) << c.name;
            expectColor(textures[0].tint, qen::ColorPreset::Shadow * *c.iconTint, c.name);
            expectRect(textures[1].rect, icon, c.name);
            expectColor(textures[1].tint, *c.iconTint, c.name);
            // Left as it was found: white, no shadow.
            expectColor(actor.m_iconActor.m_color, White, c.name);
            EXPECT_FALSE(actor.m_iconActor.m_shadow) << c.name;
        } else {
            EXPECT_TRUE(textures.empty()) << c.name;
        }
        client = nullptr;
        peer = nullptr;
    }
}

TEST_F(DatumProgressActorTest, ACubeExtensionWithoutCubesDrawsAnEmptyBar) {
    // An item whose cube grid was refused (no image extension): 0 cubes, not complete.
    SmartPointer<Datum> datum(new Datum());
    datum->ext->cube = new DatumExtCube(datum.get());
    ASSERT_EQ(datum->ext->cube->m_totalCubes, 0u);
    ASSERT_FALSE(datum->isLocalComplete());
    datum->downloadMask = 1;
    qen::DatumProgressActor actor;
    const std::vector<RecordedDraw> draws = draw(actor, datum.get());
    expectRect(actor.m_barActor.m_bounds, box(10, 68, 10, 70), "empty bar");
    EXPECT_EQ(of(draws, RecordedDraw::Texture).size(), 2u) << "the download icon";
}

TEST_F(DatumProgressActorTest, ARunningDownloadStampsTheChangeTime) {
    SmartPointer<Datum> datum = volumeItem(1u);
    qen::DatumProgressActor actor;
    system().changeStamp = 0;
    draw(actor, datum.get());
    EXPECT_EQ(system().changeStamp, 0u) << "no download wanted";
    datum->downloadMask = 1;
    draw(actor, datum.get());
    EXPECT_EQ(system().changeStamp, 5000u);
}

TEST_F(DatumProgressActorTest, NothingIsDrawnUnderAnEmptyClip) {
    SmartPointer<Datum> datum = volumeItem(1u);
    datum->downloadMask = 1;
    renderer.pushClip(qen::IVec4<int>(0, 0, 0, 0));
    qen::DatumProgressActor actor;
    system().changeStamp = 0;
    EXPECT_TRUE(draw(actor, datum.get()).empty());
    EXPECT_EQ(system().changeStamp, 0u);
    renderer.popClip();
}

} // namespace
