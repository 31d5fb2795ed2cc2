// The phantom the test server serves for the end-to-end road: its tissues where the road's probes
// look, the thumbnail's greys, the cubes' layout (slices the other way round, as the repository
// stores them), and the server's refusal of a phantom setting it does not know.
#include "tools/qenPhantomStudy.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace phantom_study_test {
namespace {

using Phantom = qen::test::PhantomStudy;

// The table probes both sides of each boundary, so a shape that is off by one voxel fails. Rows 14
// and 16 in column 127 bracket the disc's upper edge, columns 95 and 96 the soft tissue's right
// edge, and slices 31 and 32 the end of the bone.
TEST(PhantomStudy, TissuesAndGreys) {
    struct Case {
        const char* name;
        int x, y, z;
        int hu;
        int grey;
    };
    const Case cases[] = {
        {"air in the corner", 0, 0, 0, -1000, 0},
        {"air just outside the disc", 127, 127 - 113, 5, -1000, 0},
        {"water just inside the disc", 127, 127 - 111, 5, 0, 102},
        {"water at the centre", 128, 128, 40, 0, 102},
        {"soft tissue", 48, 104, 63, 40, 128},
        {"soft tissue's last column", 95, 151, 0, 40, 128},
        {"water right of the soft tissue", 96, 120, 0, 0, 102},
        {"bone", 160, 104, 0, 700, 255},
        {"bone's last slice", 207, 151, 31, 700, 255},
        {"water where the bone ends", 184, 128, 32, 0, 102},
        {"water below the squares", 184, 152, 10, 0, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Phantom::hu(c.x, c.y, c.z), c.hu);
        // Stored values are shifted by 1024, so air at -1000 becomes 24 and no tissue here is
        // negative.
        EXPECT_EQ(Phantom::stored(c.x, c.y, c.z), c.hu + 1024);
        EXPECT_EQ(Phantom::grey(c.hu), c.grey);
    }
    // Grey 0 begins at -160. Water's 102 lies 160 above that, which makes 0.6375 grey per unit;
    // soft tissue at 40 then comes to 127.5, expected as 128.
    EXPECT_EQ(Phantom::grey(-160), 0);
}

TEST(PhantomStudy, ThumbnailIsTheMiddleSliceEveryFourthVoxel) {
    const std::vector<unsigned char> pixels = Phantom::thumbnail();
    ASSERT_EQ(pixels.size(), 64u * 64u * 3u);
    // Pixels are row by row with three bytes each; this reads the first byte, and the loop checks
    // that the other two equal it.
    const auto pixel = [&](int i, int j) { return pixels[(size_t(j) * 64 + size_t(i)) * 3]; };
    for (int j = 0; j < 64; j += 7)
        for (int i = 0; i < 64; i += 5) {
            SCOPED_TRACE(testing::Message() << i << ", " << j);
            // Pixel (i, j) takes voxel (4i + 1, 4j + 1) of slice 32, so pixel (18, 32) shows voxel
            // (73, 129), which is soft tissue.
            EXPECT_EQ(pixel(i, j), Phantom::grey(Phantom::hu(4 * i + 1, 4 * j + 1, 32)));
            EXPECT_EQ(pixels[(size_t(j) * 64 + size_t(i)) * 3 + 1], pixel(i, j));
            EXPECT_EQ(pixels[(size_t(j) * 64 + size_t(i)) * 3 + 2], pixel(i, j));
        }
    // The loop compares the thumbnail with the phantom's own functions; these fixed greys would
    // also catch an error the two share.
    EXPECT_EQ(pixel(32, 16), 102) << "water";
    EXPECT_EQ(pixel(18, 32), 128) << "soft tissue";
    EXPECT_EQ(pixel(46, 32), 102) << "no bone in slice 32";
    EXPECT_EQ(pixel(0, 0), 0) << "air";
}

TEST(PhantomStudy, CubesHoldTheSlicesTheOtherWayRound) {
    ASSERT_EQ(Phantom::CubesX * Phantom::CubesY * Phantom::CubesZ, 128);
    struct Case {
        int x, y, z;
    };
    // Bone in the first slice and in its last, water in the slice after it, air in the last slice.
    for (const Case& c : {Case{184, 128, 0}, Case{160, 104, 31}, Case{207, 151, 32}, Case{3, 250, 63}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        // Slices 31 and 32 become stored slices 32 and 31, on either side of the border between
        // the two layers of cubes.
        const int stored = Phantom::Depth - 1 - c.z;
        // x runs fastest, then y, then the stored slice. Voxel (184, 128, 0) is in stored slice
        // 63, hence cube 5 + 8 * 4 + 64 * 1 = 101.
        const uint32_t index = uint32_t(c.x / 32 + 8 * (c.y / 32) + 64 * (stored / 32));
        const std::vector<unsigned char> cube = Phantom::cubeVoxels(index);
        ASSERT_EQ(cube.size(), size_t(Phantom::CubeBytes));
        // Two bytes a voxel: the same voxel sits at (31 * 1024 + 0 * 32 + 24) * 2 = 63536.
        const size_t at = (size_t(stored % 32) * 1024 + size_t(c.y % 32) * 32 + size_t(c.x % 32)) * 2;
        // The low byte comes first.
        EXPECT_EQ(cube[at] | cube[at + 1] << 8, Phantom::stored(c.x, c.y, c.z));
    }
    // Indices run from 0 to 127, so 128 is the first one past the end.
    EXPECT_TRUE(Phantom::cubeVoxels(128).empty());
}

// The server takes yes, no and hostile (any case); anything else is a configuration it refuses
// with status 2 before it listens.
TEST(PhantomStudy, ServerRefusesAnUnknownPhantomSetting) {
    qen::test::TemporaryDirectory temp;
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
    qen::test::addSanitizerOptions(environment);
    struct Case {
        const char* setting;
        bool listens;
    };
    for (const Case& c :
         {Case{"maybe", false}, Case{"", false}, Case{"Hostile", true}, Case{"archive", true}}) {
        SCOPED_TRACE(c.setting);
        temp.write("server.ini",
                   std::string("[server]\nport = 0\nphantom = ") + c.setting + "\n[users]\nalice = pw\n");
        qen::test::ChildProcess server;
        ASSERT_TRUE(server.start(qen::test::buildPath(QEN_TEST_SERVER), {"--config", temp / "server.ini"},
                                 environment, temp.path()));
        if (c.listens) {
            // The signal must wait for this line, as a SIGTERM before the server handles it would
            // kill the process instead of letting it exit with 0. A failed expectation still goes
            // on to stop the server.
            EXPECT_TRUE(server.waitForOutput("listening on 127.0.0.1:", std::chrono::seconds(60)));
            server.sendSignal(SIGTERM);
        }
        // A refusing server gets no signal and has to end by itself.
        const int status = server.finish(std::chrono::seconds(60));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.listens ? 0 : 2);
        if (!c.listens) {
            EXPECT_NE(server.errors().find("[server] phantom must be yes, no, hostile or archive"),
                      std::string::npos)
                << server.errors();
            EXPECT_EQ(server.output().find("listening"), std::string::npos);
        }
    }
}

} // namespace
} // namespace phantom_study_test
