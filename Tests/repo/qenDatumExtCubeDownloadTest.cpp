// The volume's side of the cube download: each refusal of a received cube with its line and
// nothing stored changed; a copy of a cube whose save is pending is accepted and saved once;
// aborted saves and a file whose last record no cube names are repaired before anything is
// appended, so no cube index ever has two records; the choice of the next cubes follows the
// views' slab orders, views taking turns between requests, then index order; a share of a
// split download asks only its own cubes, in that order.
#include "core/types/qenPacket.h"
#include "repo/qenCubeCacheTestFixture.h"
#include "repo/qenDatumExtCubeSaveJob.h"
#include "repo/qenDatumUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using qen::DatumExtCube;
using qen::SmartPointer;
using qen::test::CubeCacheTest;
using qen::test::cubePacket;
using qen::test::cubePayload;
using qen::test::LogCapture;

// For each record of the file (walked by its clear lengths), the cubes under whose key stream
// it deciphers to a matching CRC.
std::vector<std::vector<uint32_t>> cubesOfRecords(const std::string& file, const unsigned char* key,
                                                  uint32_t totalCubes) {
    std::vector<std::vector<uint32_t>> cubes;
    for (uint64_t position : qen::test::recordPositions(file))
        cubes.push_back(qen::test::cubesOfRecord(file, key, position, totalCubes));
    return cubes;
}

// No two records of the file carry one cube, and each carries exactly one.
void expectOneRecordPerCube(const std::string& file, const unsigned char* key, uint32_t totalCubes) {
    std::set<uint32_t> seen;
    for (const std::vector<uint32_t>& cubes : cubesOfRecords(file, key, totalCubes)) {
        ASSERT_EQ(cubes.size(), 1u);
        EXPECT_TRUE(seen.insert(cubes[0]).second) << "cube " << cubes[0] << " has two records";
    }
}

class CubeReceiptTest : public CubeCacheTest {
public:
    void SetUp() override {
        CubeCacheTest::SetUp();
        DatumExtCube& volume = makeVolume(96, 64, 40); // 3 x 2 x 2 cubes of 65536 bytes
        ASSERT_TRUE(volume.enableMemoryRepresentation());
        ASSERT_TRUE(receive(1, 401, cubePayload(1, 300)));
        drain(volume);
    }
};

TEST_F(CubeReceiptTest, EachBadPacketIsRefusedWithItsLineAndNothingChanges) {
    const std::string bad = "[ERROR] received invalid cube data";
    const struct {
        const char* name;
        std::function<SmartPointer<qen::Packet>(CubeReceiptTest&)> packet;
        std::string line; // empty: refused without a line
    } rows[] = {
        {"index beyond the volume", [](CubeReceiptTest&) { return cubePacket(12, 401, cubePayload(12, 40)); },
         "[ERROR] received index out of bounds\n"},
        {"a huge index", [](CubeReceiptTest&) { return cubePacket(0xFFFFFFFFu, 401, cubePayload(0, 40)); },
         "[ERROR] received index out of bounds\n"},
        {"a cube stored already", [](CubeReceiptTest&) { return cubePacket(1, 401, cubePayload(1, 300)); },
         // Requests overlap by design: the copy is refused on an info line, not an error.
         "received index that was already downloaded\n"},
        {"L = 0", [](CubeReceiptTest&) { return cubePacket(2, 401, ""); }, bad},
        {"L beyond the cube size", [](CubeReceiptTest&) { return cubePacket(2, 401, cubePayload(2, 65537)); },
         bad},
        {"a raw cube shorter than a cube",
         [](CubeReceiptTest&) { return cubePacket(2, 400, cubePayload(2, 65535)); }, bad},
        {"coding 402", [](CubeReceiptTest&) { return cubePacket(2, 402, cubePayload(2, 40)); }, bad},
        {"coding 407", [](CubeReceiptTest&) { return cubePacket(2, 407, cubePayload(2, 40)); }, bad},
        {"coding 0", [](CubeReceiptTest&) { return cubePacket(2, 0, cubePayload(2, 40)); }, bad},
        {"a packet cut short",
         [](CubeReceiptTest&) {
             const SmartPointer<qen::Packet> whole = cubePacket(2, 401, cubePayload(2, 40));
             return qen::test::received(whole->getID(), 0, qen::test::payloadOf(*whole).substr(0, 3));
         },
         ""},
        {"a packet of another scheme",
         [](CubeReceiptTest& t) { return qen::test::asReceived(*t.cube().serialize()); }, ""},
        {"while the file needs repair",
         [](CubeReceiptTest& t) {
             t.cube().m_needsRepair = true;
             return cubePacket(2, 401, cubePayload(2, 40));
         },
         ""},
        {"without a data item",
         [](CubeReceiptTest& t) {
             t.cube().m_datum = nullptr;
             return cubePacket(2, 401, cubePayload(2, 40));
         },
         "[ERROR] internal error at receiving chunk\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        DatumExtCube& volume = cube();
        const std::string before = file();
        const std::vector<uint8_t> flags(volume.m_cubeFlags.begin(), volume.m_cubeFlags.end());
        const uint64_t size = volume.m_fileSize;
        const int64_t pending = pendingSaveBytes();
        const SmartPointer<qen::Packet> packet = row.packet(*this);
        LogCapture log;
        EXPECT_FALSE(volume.receivedCubeDataPacket(packet.get()));
        if (row.line.empty() || row.line[0] != '[') {
            EXPECT_EQ(log.count("[ERROR]"), 0) << log.text();
        }
        if (!row.line.empty()) {
            EXPECT_EQ(log.count(row.line), 1) << log.text();
        }
        volume.m_datum = datum.get();
        EXPECT_TRUE(volume.m_saveJobs.empty());
        EXPECT_EQ(volume.m_fileSize, size);
        EXPECT_EQ(pendingSaveBytes(), pending);
        EXPECT_EQ(std::vector<uint8_t>(volume.m_cubeFlags.begin(), volume.m_cubeFlags.end()), flags);
        drain(volume);
        EXPECT_TRUE(file() == before);
    }
}

TEST_F(CubeReceiptTest, ACopyOfACubeBeingSavedIsAcceptedAndSavedOnce) {
    DatumExtCube& volume = cube();
    const int64_t pending = pendingSaveBytes();
    ASSERT_TRUE(receive(2, 401, cubePayload(2, 500)));
    EXPECT_EQ(volume.m_cubeFlags[2], DatumExtCube::FlagSavePending);
    {
        LogCapture log;
        EXPECT_TRUE(receive(2, 401, cubePayload(2, 700, 1))) << "the download goes on";
        EXPECT_EQ(log.count("cube already being saved, copy ignored, realIndex=2\n"), 1) << log.text();
    }
    EXPECT_EQ(volume.m_saveJobs.size(), 1u);
    EXPECT_EQ(pendingSaveBytes(), pending + 500) << "counted once";
    EXPECT_EQ(volume.m_fileSize, 320u + 512u);
    drain(volume);
    EXPECT_EQ(volume.m_storedCubeCount, 2u);
    EXPECT_EQ(pendingSaveBytes(), pending);
    const std::string bytes = file();
    EXPECT_EQ(bytes.size(), 320u + 512u);
    expectOneRecordPerCube(bytes, key(), volume.m_totalCubes);
    const qen::test::CubeRecord record = qen::test::readCubeRecord(bytes, key(), 2, 320);
    EXPECT_TRUE(record.crcMatches() && record.payload == cubePayload(2, 500)) << "the first copy stands";

    // Once stored, a further copy ends the download.
    LogCapture log;
    EXPECT_FALSE(receive(2, 401, cubePayload(2, 500)));
    EXPECT_EQ(log.count("received index that was already downloaded\n"), 1) << log.text();
    EXPECT_EQ(log.count("[ERROR]"), 0) << "an overlap of requests is no error: " << log.text();
}

TEST_F(CubeReceiptTest, AbortedSavesAreCutBeforeTheirCubesAreReceivedAgain) {
    const struct {
        const char* name;
        bool writesDone; // the records reached the file before the abort
    } rows[] = {{"aborted at once", false}, {"aborted after the writes", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        DatumExtCube& volume = cube();
        const int64_t pending = pendingSaveBytes();
        for (uint32_t index : {4u, 0u, 7u})
            ASSERT_TRUE(receive(index, 401, cubePayload(index, 1000 + index)));
        if (row.writesDone) {
            volume.m_saveQueues[0]->wait();
            volume.m_saveQueues[1]->wait();
        }
        volume.abortAllJobs();
        EXPECT_TRUE(volume.m_saveJobs.empty());
        EXPECT_EQ(pendingSaveBytes(), pending);
        EXPECT_TRUE(volume.m_needsRepair) << "dropped saves leave space no cube names";
        for (uint32_t index : {4u, 0u, 7u})
            EXPECT_EQ(volume.m_cubeFlags[index], 0u) << index;
        if (row.writesDone) {
            EXPECT_EQ(cubesOfRecords(file(), key(), volume.m_totalCubes).size(), 4u)
                << "written, never marked";
        }
        EXPECT_FALSE(receive(4, 401, cubePayload(4, 1004))) << "refused until repaired";

        // The next use repairs; the download asks for the same cubes again.
        ASSERT_TRUE(volume.enableMemoryRepresentation());
        EXPECT_FALSE(volume.m_needsRepair);
        EXPECT_EQ(volume.m_fileSize, 320u);
        qen::Vector<unsigned> next;
        volume.getNextCubeAndMarkAsPending(3, next);
        EXPECT_EQ(next, (qen::Vector<unsigned>{0, 2, 3}));
        for (uint32_t index : {4u, 0u, 7u})
            ASSERT_TRUE(receive(index, 401, cubePayload(index, 1000 + index)));
        drain(volume);
        EXPECT_EQ(volume.m_storedCubeCount, 4u);
        expectOneRecordPerCube(file(), key(), volume.m_totalCubes);
    }
}

TEST_F(CubeReceiptTest, AFileWhoseLastRecordNoCubeNamesIsCutBeforeTheNextCube) {
    // As a process killed between a save's write and its mark leaves it after the item was
    // stored with the reserved size: the file as long as tracked, its last record unnamed.
    DatumExtCube& volume = cube();
    ASSERT_TRUE(receive(5, 401, cubePayload(5, 90)));
    drain(volume);
    volume.m_cubeFlags[5] = 0;
    volume.m_storedCubeCount = 1;
    volume.disableMemoryRepresentation(true);
    {
        LogCapture log;
        EXPECT_TRUE(volume.validateFile());
        EXPECT_EQ(log.count("' ends in a record no cube names\n"), 1) << log.text();
        EXPECT_EQ(log.count("[ERROR]"), 0) << "the designed recovery: " << log.text();
    }
    EXPECT_TRUE(volume.m_needsRepair);
    ASSERT_TRUE(volume.enableMemoryRepresentation());
    EXPECT_EQ(file().size(), 320u);
    ASSERT_TRUE(receive(5, 401, cubePayload(5, 90, 1)));
    drain(volume);
    expectOneRecordPerCube(file(), key(), volume.m_totalCubes);

    // A file of stored records only passes as it is.
    LogCapture log;
    EXPECT_TRUE(volume.validateFile());
    EXPECT_FALSE(volume.m_needsRepair);
    EXPECT_EQ(log.text(), "");
}

// A view showing a slice along an axis.
class FakeView : public qen::DatumUserView {
public:
    FakeView(int axis, int slice)
        : axis(axis)
        , slice(slice) {}
    int DatumUserView_getSlice() override { return slice; }
    int DatumUserView_getAxis() override { return axis; }
    int axis;
    int slice;
};

// 96 x 64 x 96 voxels: 3 x 2 x 3 cubes. View A shows slice 40 along z (slab 1; slabs 1, 2, 0,
// each in rows along x); view B slice 70 along x (slab 2; slabs 2, 1, 0, each in rows along y).
class CubeChoiceTest : public CubeCacheTest {
public:
    void SetUp() override {
        CubeCacheTest::SetUp();
        makeVolume(96, 64, 96);
        cube().preparePrediction(&viewA);
        cube().preparePrediction(&viewB);
    }
    qen::Vector<unsigned> next(int count) {
        qen::Vector<unsigned> out;
        cube().getNextCubeAndMarkAsPending(count, out);
        return out;
    }
    FakeView viewA{2, 40};
    FakeView viewB{0, 70};
    FakeView hidden{-1, 0};
};

using Cubes = qen::Vector<unsigned>;

TEST_F(CubeChoiceTest, WithoutUsersMissingCubesComeInIndexOrder) {
    cube().m_cubeFlags[1] = DatumExtCube::FlagStored;
    cube().m_cubeFlags[3] = DatumExtCube::FlagSavePending;
    cube().m_cubeFlags[4] = 0x10 | 0x02; // loaded and an unused bit: still missing
    EXPECT_EQ(next(5), (Cubes{0, 2, 4, 5, 6}));
    EXPECT_EQ(next(5), (Cubes{0, 2, 4, 5, 6})) << "nothing is marked";
    EXPECT_EQ(next(0), Cubes{});
    EXPECT_EQ(next(100).size(), 16u);
}

TEST_F(CubeChoiceTest, ViewsTakeTurnsBetweenRequestsEachInItsSlabOrder) {
    datum->datumUsers = {&viewA, &viewB};
    cube().m_cubeFlags[7] = DatumExtCube::FlagStored;
    cube().m_cubeFlags[2] = DatumExtCube::FlagSavePending;
    EXPECT_EQ(next(8), (Cubes{6, 8, 9, 10, 11, 12, 13, 14})) << "A: slab z=1, then z=2";
    EXPECT_EQ(next(8), (Cubes{5, 8, 11, 14, 17, 1, 4, 10})) << "B: slab x=2, then x=1";
    EXPECT_EQ(next(3), (Cubes{6, 8, 9})) << "A again";

    // A request longer than what is missing lists each missing cube once, in the first view's
    // order; the second view and the index walk find nothing new.
    const Cubes all = next(100);
    EXPECT_EQ(all, (Cubes{5, 8, 11, 14, 17, 1, 4, 10, 13, 16, 0, 3, 6, 9, 12, 15}));
}

TEST_F(CubeChoiceTest, EachShareAsksItsOwnCubesInTheOrderOfTheWholeRequest) {
    cube().m_cubeFlags[7] = DatumExtCube::FlagStored;
    cube().m_cubeFlags[2] = DatumExtCube::FlagSavePending;
    struct Case {
        const char* name;
        std::vector<qen::DatumUser*> users;
    };
    const Case cases[] = {
        {"no views: index order", {}},
        {"one view: its slab order", {&viewB}},
        {"two views taking turns", {&viewA, &viewB}},
    };
    for (const Case& c : cases) {
        for (uint32_t shares : {1u, 2u, 3u, 5u, 16u, 20u}) {
            SCOPED_TRACE(std::string(c.name) + ", shares " + std::to_string(shares));
            std::set<unsigned> asked;
            for (uint32_t share = 0; share < shares; ++share) {
                // The same turn of the views for the whole request and for the share.
                datum->datumUsers.assign(c.users.begin(), c.users.end());
                const Cubes whole = next(100);
                datum->datumUsers.assign(c.users.begin(), c.users.end());
                Cubes mine;
                cube().getNextCubeAndMarkAsPending(100, mine, share, shares);
                Cubes expected;
                for (unsigned index : whole)
                    if (index % shares == share)
                        expected.push_back(index);
                EXPECT_EQ(mine, expected) << "share " << share;
                for (unsigned index : mine)
                    EXPECT_TRUE(asked.insert(index).second) << "cube " << index << " in two shares";
                // A short request takes the share's first cubes.
                datum->datumUsers.assign(c.users.begin(), c.users.end());
                Cubes first;
                cube().getNextCubeAndMarkAsPending(2, first, share, shares);
                EXPECT_EQ(first,
                          Cubes(expected.begin(), expected.begin() + std::min<size_t>(2, expected.size())));
            }
            EXPECT_EQ(asked.size(), 16u) << "every missing cube in some share";
        }
    }
    // A share outside the split asks for nothing.
    Cubes none{99};
    cube().getNextCubeAndMarkAsPending(100, none, 4, 4);
    EXPECT_EQ(none, Cubes{});
    cube().getNextCubeAndMarkAsPending(100, none, 0, 0);
    EXPECT_EQ(none, Cubes{});
}

TEST_F(CubeChoiceTest, AViewShowingNothingLeavesTheIndexOrder) {
    datum->datumUsers = {&hidden};
    cube().preparePrediction(&hidden);
    EXPECT_EQ(next(4), (Cubes{0, 1, 2, 3}));
    // A hidden view first in the list does not keep the request from the visible one.
    datum->datumUsers = {&hidden, &viewB};
    EXPECT_EQ(next(3), (Cubes{2, 5, 8}));
    EXPECT_EQ(next(3), (Cubes{2, 5, 8}));
}

} // namespace
