// The audio-note extensions: the info record read and written back to the same bytes; the data
// extension's first append making the file (mode 0600, in the cache directory) and a fresh key;
// frames read back in order; damage of every kind (flipped bytes in the first or a later frame, a
// cut file, counters beyond the file, an impossible length, a wrong key) repaired to the frames
// that still read, or the file deleted when none does and a new file and key made at the next
// append; the checks at opening; ":cache:" both ways; paths from records that lead out of the
// cache directory never touched; frames too large refused; the key never logged.
#include "repo/qenDatumExtAudioData.h"

#include "core/types/qenBuffer.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "crypto/qenBinary.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAudioInfo.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace Repo = qen::RepositoryProtocol;

using qen::Buffer;
using qen::ConstByteSpan;
using qen::Datum;
using qen::DatumExtAudioData;
using qen::DatumExtAudioInfo;
using qen::Packet;
using qen::Repository;
using qen::SmartPointer;
using qen::test::hexOf;
using qen::test::LogCapture;
using qen::test::payloadOf;
using qen::test::received;

TEST(DatumExtAudioInfoTest, ARecordIsReadAndWrittenBackToTheSameBytes) {
    SmartPointer<Packet> written(new Packet(Repo::DatumExtAudioInfo, -1));
    // 3000000001 lies above 2147483647, the largest signed 32-bit value, so a reader that went
    // through a signed integer and widened it would show up here.
    written->setInteger("totalFrames", 3000000001u);
    written->setInteger("sampleRate", 16000);
    written->setInteger("compressionFormat", 407);
    written->setInteger("totalSamples", 480000);
    written->setInteger("totalBytes", 123457);
    SmartPointer<DatumExtAudioInfo> info = DatumExtAudioInfo::createFromPacket(
        received(219, Packet::FlagVersionSuffix, payloadOf(*written)).get());
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->getDynamicClassName(), "DatumExtAudioInfo");
    EXPECT_EQ(info->totalFrames, 3000000001u);
    EXPECT_EQ(info->sampleRate, 16000u);
    EXPECT_EQ(info->compressionFormat, 407);
    EXPECT_EQ(info->totalSamples, 480000u);
    EXPECT_EQ(info->totalBytes, 123457u);
    EXPECT_EQ(hexOf(payloadOf(*info->serialize())), hexOf(payloadOf(*written)));

    SmartPointer<DatumExtAudioInfo> fresh(new DatumExtAudioInfo());
    EXPECT_EQ(fresh->sampleRate + fresh->totalSamples + fresh->totalFrames + fresh->totalBytes, 0u);
    EXPECT_EQ(fresh->compressionFormat, 0);
    std::string cut = payloadOf(*written);
    // Nine bytes end the record before its fields are complete; the reader must give nullptr, not
    // a half-filled object.
    cut.resize(9);
    LogCapture log;
    EXPECT_EQ(DatumExtAudioInfo::createFromPacket(received(219, Packet::FlagVersionSuffix, cut).get()),
              nullptr);
    EXPECT_EQ(DatumExtAudioInfo::createFromPacket(nullptr), nullptr);
}

// Makes frames that can be told apart and repeated: byte i is (31 * i + 7 * seed) mod 256, so seed
// 1 starts 7, 38, 69. Frames with different small seeds differ from their first byte on, and size
// 0 gives an empty frame.
std::string frameOf(size_t size, int seed) {
    std::string frame(size, '\0');
    for (size_t i = 0; i < size; ++i)
        frame[i] = char((i * 31 + size_t(seed) * 7) & 0xFF);
    return frame;
}

// The span only points into the string, so the string has to outlive its use. That is why the
// tests keep each frame in a named variable or a vector.
ConstByteSpan span(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size())};
}

std::string asString(const Buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length());
}

// Gives each test a datum in a repository whose cache directory lies in a temporary directory, and
// a note that has neither file nor key yet. A second directory, "other", stands beside the cache
// for files that the notes must leave alone.
class DatumExtAudioDataTest : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        temp.makeDirectory("cache");
        temp.makeDirectory("other");
        cacheDirectory = temp / "cache";
        repository = new Repository(Repository::Usage::AudioNotes);
        repository->cacheDirectory = cacheDirectory;
        repository->signalChanged.connect([this] { ++changes; });
        datum = new Datum();
        datum->datumGUID = qen::test::guidOf(0xA0D10);
        // The datum has to join the repository before the note makes a file, because the note
        // finds the cache directory through its owner's repository.
        repository->addDatum(datum.get());
        note = new DatumExtAudioData(datum.get());
        datum->ext->audioData = note;
    }

    // The note as the next start of the program reads it back from its record.
    SmartPointer<DatumExtAudioData> reload(const DatumExtAudioData& from) {
        // Goes through the payload bytes instead of handing the packet over directly, so the tests
        // see just what survives in a stored record.
        const SmartPointer<Packet> record = from.serialize();
        SmartPointer<DatumExtAudioData> back = DatumExtAudioData::createFromPacket(
            datum.get(), received(220, Packet::FlagVersionSuffix, payloadOf(*record)).get());
        EXPECT_NE(back, nullptr);
        return back;
    }

    std::string fileName(const DatumExtAudioData& data) const {
        // Drops the temporary directory and the slash after it, leaving a name such as
        // "cache/cache_audio_….qen", the form that temp.read, temp.write and temp.exists take.
        return data.cacheFilePath.substr(temp.path().size() + 1);
    }

    // Appends the frames; their sizes in the file.
    std::vector<uint32_t> appendAll(DatumExtAudioData& data, const std::vector<std::string>& frames) {
        std::vector<uint32_t> sizes;
        for (const std::string& frame : frames) {
            EXPECT_TRUE(data.appendFrame(span(frame)));
            // Each frame takes 8 bytes more in the file than its content, so 100 bytes become 108.
            // The offsets and totals in the tests below rest on this.
            sizes.push_back(uint32_t(frame.size() + 8));
        }
        return sizes;
    }

    // Members are destroyed in reverse order, so with the directory declared first, the note, the
    // datum and the repository are gone before it.
    qen::test::TemporaryDirectory temp;
    std::string cacheDirectory;
    SmartPointer<Repository> repository;
    SmartPointer<Datum> datum;
    SmartPointer<DatumExtAudioData> note;
    int changes = 0;
};

// A new note has no path and no key; the first append makes both before it writes. The checks then
// cover the file's name, mode and size, the key's length, and that a second note shares neither
// path nor key with the first.
TEST_F(DatumExtAudioDataTest, TheFirstAppendMakesTheFileAndAFreshKey) {
    EXPECT_STREQ(note->getDynamicClassName(), "DatumExtAudioData");
    EXPECT_TRUE(note->cacheFilePath.empty());
    EXPECT_TRUE(note->encryptionKey.empty());
    EXPECT_EQ(note->getOwner(), datum.get());
    const std::string frame = frameOf(100, 1);
    ASSERT_TRUE(note->appendFrame(span(frame)));
    EXPECT_EQ(note->totalBytes, 108u);
    EXPECT_EQ(note->totalFrames, 1u);
    EXPECT_FALSE(note->corrupted);
    EXPECT_GE(changes, 1) << "the new path and key must reach the store";
    const std::string name = fileName(*note);
    EXPECT_EQ(name.substr(0, 18), "cache/cache_audio_") << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".qen");
    struct stat status;
    ASSERT_EQ(stat(note->cacheFilePath.c_str(), &status), 0);
    // The mask drops the file type bits from st_mode; what remains must be read and write for the
    // owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The file is as long as its one frame, 100 + 8, so nothing precedes the first frame and
    // offset 0 is where reading starts.
    EXPECT_EQ(uint64_t(status.st_size), 108u);
    ASSERT_EQ(note->encryptionKey.span().length, 32u);

    // Another note gets another key.
    SmartPointer<DatumExtAudioData> other(new DatumExtAudioData(datum.get()));
    ASSERT_TRUE(other->appendFrame(span(frame)));
    EXPECT_NE(other->cacheFilePath, note->cacheFilePath);
    EXPECT_FALSE(std::equal(other->encryptionKey.span().data, other->encryptionKey.span().data + 32,
                            note->encryptionKey.span().data));
    // The frame is enciphered: its bytes do not appear in the file.
    EXPECT_EQ(temp.read(name).find(frame.substr(0, 16)), std::string::npos);
}

TEST_F(DatumExtAudioDataTest, FramesReadBackInOrderAndTravelAsCargo) {
    // The sizes include the edges: an empty frame, a single byte, and 4096 bytes, the largest
    // content a frame may have.
    const std::vector<std::string> frames = {frameOf(100, 1), frameOf(1, 2), frameOf(0, 3), frameOf(4096, 4)};
    appendAll(*note, frames);
    EXPECT_EQ(note->totalFrames, 4u);
    EXPECT_EQ(note->totalBytes, 100u + 1 + 0 + 4096 + 4 * 8);
    // readFrame moves the position by the frame's size in the file: 0, 108, 117, 125 and finally
    // 4229, which equals totalBytes. The second pass starts at 0 again to show that reading uses
    // nothing up.
    for (int pass = 0; pass < 2; ++pass) {
        unsigned position = 0;
        for (const std::string& frame : frames) {
            Buffer out;
            ASSERT_TRUE(note->readFrame(position, out));
            EXPECT_EQ(asString(out), frame);
        }
        EXPECT_EQ(position, note->totalBytes);
    }
    // Out as packet cargo, into another note.
    SmartPointer<DatumExtAudioData> copy(new DatumExtAudioData(datum.get()));
    // The copy has a file and a key of its own, so the cargo has to be usable without the first
    // note's key. createFramePacket moves the position on, as the loop never sets it itself.
    unsigned position = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SmartPointer<Packet> packet(new Packet(Repo::AudioDataUploadSession::Data, -1));
        ASSERT_TRUE(note->createFramePacket(packet.get(), position));
        ASSERT_TRUE(copy->appendFrameFromPacket(packet.get()));
    }
    EXPECT_EQ(copy->totalBytes, note->totalBytes);
    position = 0;
    Buffer out;
    ASSERT_TRUE(copy->readFrame(position, out));
    EXPECT_EQ(asString(out), frames[0]);
    EXPECT_FALSE(copy->appendFrameFromPacket(nullptr));
    EXPECT_FALSE(copy->createFramePacket(nullptr, position));
}

TEST_F(DatumExtAudioDataTest, AReadAtTheEndMarksARepairThatKeepsEveryFrame) {
    const std::vector<std::string> frames = {frameOf(50, 1), frameOf(60, 2), frameOf(70, 3)};
    appendAll(*note, frames);
    // Position 204 is the end of the file, 50 + 60 + 70 and three times 8, so there is no frame to
    // read. The failed read marks the note corrupted although its file is intact.
    unsigned position = note->totalBytes;
    Buffer out;
    LogCapture log;
    EXPECT_FALSE(note->readFrame(position, out));
    EXPECT_TRUE(note->corrupted);
    EXPECT_EQ(position, note->totalBytes) << "a failed read does not move";
    position = 0;
    // The marked note is repaired inside this call, before the read. Since every frame still
    // reads, the repair must clear the mark and cut nothing.
    ASSERT_TRUE(note->readFrame(position, out)) << "the next use repairs and reads";
    EXPECT_FALSE(note->corrupted);
    EXPECT_EQ(asString(out), frames[0]);
    EXPECT_EQ(note->totalFrames, 3u);
    EXPECT_EQ(note->totalBytes, 50u + 60 + 70 + 24);
    EXPECT_EQ(temp.read(fileName(*note)).size(), note->totalBytes);
}

// Every row damages the same four-frame file, or the note's record, in one way. The note is then
// loaded afresh, checked, read to the first failure and repaired. Repair keeps the frames in front
// of the damage, even when later ones are intact, and the note must take new frames afterwards.
TEST_F(DatumExtAudioDataTest, DamageIsCutAtTheFirstFrameThatNoLongerReads) {
    // In the file these take 108, 45, 258 and 13 bytes, so they start at 0, 108, 153 and 411. The
    // last entry of start is the end of the file, 424.
    const std::vector<std::string> frames = {frameOf(100, 1), frameOf(37, 2), frameOf(250, 3), frameOf(5, 4)};
    // Byte offsets of the frames in the file.
    const uint32_t start[] = {0, 108, 108 + 45, 108 + 45 + 258, 108 + 45 + 258 + 13};
    // Exclusive-or with a non-zero value always changes the byte, whatever the cipher put there,
    // so no run can leave the file undamaged by chance.
    auto flip = [](std::string& file, size_t at) { file[at] = char(file[at] ^ 0x20); };
    const struct {
        const char* name;
        std::function<void(std::string& file, DatumExtAudioData& note)> damage;
        // The number of whole frames before the damage. A flip at start[2] + 20, byte 173, lies in
        // the third frame, so two are kept.
        uint32_t keptFrames;
    } rows[] = {
        {"nothing", [](std::string&, DatumExtAudioData&) {}, 4},
        {"flipped byte in frame 3", [&](std::string& file, DatumExtAudioData&) { flip(file, start[2] + 20); },
         2},
        {"flipped byte in frame 1", [&](std::string& file, DatumExtAudioData&) { flip(file, 9); }, 0},
        {"flipped CRC of the last frame",
         [&](std::string& file, DatumExtAudioData&) { flip(file, start[4] - 1); }, 3},
        {"file cut inside frame 4", [&](std::string& file, DatumExtAudioData&) { file.resize(start[3] + 6); },
         3},
        {"file cut after frame 2", [&](std::string& file, DatumExtAudioData&) { file.resize(start[2]); }, 2},
        {"empty file", [](std::string& file, DatumExtAudioData&) { file.clear(); }, 0},
        {"counters beyond the file",
         [](std::string&, DatumExtAudioData& note) {
             // Only the counters are wrong here: 1424 bytes and 7 frames against a file of 424
             // bytes and 4 frames. Repair has to take its totals from the file and keep
             // everything.
             note.totalBytes += 1000;
             note.totalFrames += 3;
         },
         4},
        {"length field 0xFFFFFFFF in frame 2",
         [&](std::string& file, DatumExtAudioData&) { file.replace(start[1], 4, std::string(4, '\xff')); },
         1},
        {"wrong key",
         [](std::string&, DatumExtAudioData& note) {
             // With another key not even the first frame can be read, so the intact file counts as
             // having no usable frame and is given up.
             unsigned char other[32] = {9};
             note.encryptionKey.assign({other, 32});
         },
         0},
    };
    for (const auto& row : rows) {
        SmartPointer<DatumExtAudioData> written(new DatumExtAudioData(datum.get()));
        const std::vector<uint32_t> sizes = appendAll(*written, frames);
        const std::string name = fileName(*written);
        const std::string path = written->cacheFilePath;
        std::string file = temp.read(name);
        // This copy takes the changes that a row makes to key or counters; the frames are damaged
        // in the file's bytes instead.
        SmartPointer<DatumExtAudioData> stored = reload(*written);
        // Lets go of the note that wrote the file before the file is changed underneath it.
        written = nullptr;
        row.damage(file, *stored);
        temp.write(name, file);

        // The opening's checks, then the player from the start.
        LogCapture log;
        // Loading once more carries a changed key or counter through the record, as damage in the
        // store would arrive.
        SmartPointer<DatumExtAudioData> data = reload(*stored);
        // Must succeed in every row, even for the empty file: it looks at the path and whether the
        // file is there, not at the frames.
        ASSERT_TRUE(data->validateFile()) << row.name;
        // Marks the note when the file's size and totalBytes disagree, as in the rows with a cut
        // file. A flipped byte leaves the size as it was and is found only by reading.
        data->validateFileSize();
        unsigned position = 0;
        Buffer out;
        uint32_t read = 0;
        // totalBytes is looked at anew in each round because a read on a marked note repairs first
        // and may lower it. With the file cut after frame 2 it falls from 424 to 153, and the loop
        // ends after two frames.
        while (position < data->totalBytes && data->readFrame(position, out)) {
            EXPECT_EQ(asString(out), frames[read]) << row.name;
            ++read;
        }
        // The next use repairs.
        if (data->corrupted)
            data->repairFile();
        EXPECT_FALSE(data->corrupted) << row.name;
        EXPECT_EQ(data->totalFrames, row.keptFrames) << row.name;
        // The sizes of the kept frames added up; for two frames this is 108 + 45 = 153.
        uint32_t keptBytes = 0;
        for (uint32_t i = 0; i < row.keptFrames; ++i)
            keptBytes += sizes[i];
        EXPECT_EQ(data->totalBytes, keptBytes) << row.name;
        if (row.keptFrames) {
            EXPECT_EQ(data->cacheFilePath, path) << row.name;
            EXPECT_EQ(temp.read(name).size(), keptBytes) << row.name << ": cut after the last good frame";
            // The kept part must be byte for byte what was there: repair shortens the file and
            // does not write the frames again.
            EXPECT_EQ(temp.read(name), file.substr(0, keptBytes)) << row.name;
        } else {
            EXPECT_TRUE(data->cacheFilePath.empty()) << row.name;
            EXPECT_FALSE(temp.exists(name)) << row.name << ": deleted";
            EXPECT_TRUE(data->encryptionKey.empty()) << row.name;
            // A new file and a new key take the next frames.
            ASSERT_TRUE(data->appendFrame(span(frames[1]))) << row.name;
            // The path must differ from the old one: after a total loss the note starts over and
            // does not reuse the deleted file's name.
            EXPECT_NE(data->cacheFilePath, path) << row.name;
            EXPECT_EQ(data->totalFrames, 1u) << row.name;
            EXPECT_EQ(data->totalBytes, sizes[1]) << row.name;
            EXPECT_EQ(data->encryptionKey.span().length, 32u) << row.name;
            position = 0;
            ASSERT_TRUE(data->readFrame(position, out)) << row.name;
            EXPECT_EQ(asString(out), frames[1]) << row.name;
        }
        // Appending goes on after the kept frames.
        ASSERT_TRUE(data->appendFrame(span(frames[3]))) << row.name;
        // The new frame fills the last 13 bytes. After two kept frames the total is 153 + 13 =
        // 166, so it is read at 153, directly behind them.
        position = data->totalBytes - sizes[3];
        ASSERT_TRUE(data->readFrame(position, out)) << row.name;
        EXPECT_EQ(asString(out), frames[3]) << row.name;
    }
}

// Here neither check at opening nor repairFile is called: a failed read only marks the note, and
// the append that follows has to repair it unasked.
TEST_F(DatumExtAudioDataTest, TheNextUseRepairsAFileWhoseFirstFrameIsDamaged) {
    const std::vector<std::string> frames = {frameOf(20, 1), frameOf(30, 2)};
    appendAll(*note, frames);
    const std::string name = fileName(*note);
    std::string file = temp.read(name);
    // The first frame covers bytes 0 to 27, so this damage leaves no readable frame in front of
    // it, and the intact second frame is lost as well.
    file[10] = char(file[10] ^ 1);
    temp.write(name, file);
    SmartPointer<DatumExtAudioData> data = reload(*note);
    note = nullptr;
    unsigned position = 0;
    Buffer out;
    LogCapture log;
    EXPECT_FALSE(data->readFrame(position, out));
    EXPECT_TRUE(data->corrupted);
    // The append that comes next repairs: nothing survives, the file goes, a new one takes the frame.
    ASSERT_TRUE(data->appendFrame(span(frames[1])));
    EXPECT_FALSE(temp.exists(name));
    EXPECT_EQ(data->totalFrames, 1u);
    EXPECT_EQ(data->totalBytes, 38u);
}

TEST_F(DatumExtAudioDataTest, OpeningWithoutKeyFailsAndMakesNoFileObject) {
    // The file must exist, so that the missing key is the sole reason for the refusal.
    temp.write("cache/cache_audio_00000001.qen", "");
    SmartPointer<Packet> record(new Packet(Repo::DatumExtAudioData, -1));
    record->setString("cacheFilePath", ":cache:/cache_audio_00000001.qen");
    SmartPointer<DatumExtAudioData> data = DatumExtAudioData::createFromPacket(datum.get(), record.get());
    ASSERT_NE(data, nullptr);
    LogCapture log;
    EXPECT_FALSE(data->enableFile());
    EXPECT_EQ(data->file, nullptr);
    const std::string frame = frameOf(10, 1);
    EXPECT_FALSE(data->appendFrame(span(frame)));
    // One line comes from enableFile and one from appendFrame. The append must not make a new key
    // for a file that already has a path.
    EXPECT_EQ(log.count("no encryption key"), 2);
    EXPECT_EQ(log.count("[ERROR]"), 0) << "a plain line";
    EXPECT_EQ(temp.read("cache/cache_audio_00000001.qen"), "");
}

TEST_F(DatumExtAudioDataTest, FramesLargerThanTheFileTakesAreRefusedWithoutHarm) {
    // One byte above the limit; the 4096 bytes further down are the largest frame that is taken.
    const std::string frame = frameOf(4097, 1);
    LogCapture log;
    EXPECT_FALSE(note->appendFrame(span(frame)));
    EXPECT_EQ(log.count("[ERROR] audio frame too large"), 1);
    EXPECT_FALSE(note->corrupted);
    EXPECT_TRUE(note->cacheFilePath.empty()) << "no file made for it";
    const std::string small = frameOf(4096, 2);
    ASSERT_TRUE(note->appendFrame(span(small)));
    // The second refusal meets a note that already has a file. An oversized frame is the caller's
    // mistake, so it must not mark the note for repair or change its counters.
    EXPECT_FALSE(note->appendFrame(span(frame)));
    EXPECT_FALSE(note->corrupted) << "the file is fine";
    EXPECT_EQ(note->totalFrames, 1u);
}

// Loading turns the leading ":cache:" into the repository's cache directory, and serializing turns
// that directory back. A path elsewhere, or one whose owner has no repository, passes through
// unchanged both ways.
TEST_F(DatumExtAudioDataTest, PathsAreStoredRelativeToTheCacheDirectory) {
    const struct {
        const char* name;
        std::string stored;
        bool repository;
        std::string path;
    } rows[] = {
        {"placeholder", ":cache:/cache_audio_0000abcd.qen", true,
         cacheDirectory + "/cache_audio_0000abcd.qen"},
        {"outside", "/elsewhere/cache_audio_0000abcd.qen", true, "/elsewhere/cache_audio_0000abcd.qen"},
        {"no repository", ":cache:/cache_audio_0000abcd.qen", false, ":cache:/cache_audio_0000abcd.qen"},
        {"missing", "", true, ""},
    };
    for (const auto& row : rows) {
        SmartPointer<Datum> owner(new Datum());
        if (row.repository)
            repository->addDatum(owner.get());
        SmartPointer<Packet> record(new Packet(Repo::DatumExtAudioData, -1));
        record->setInteger("totalFrames", 3);
        record->setInteger("totalBytes", 99);
        if (!row.stored.empty())
            record->setString("cacheFilePath", row.stored);
        SmartPointer<DatumExtAudioData> data = DatumExtAudioData::createFromPacket(
            owner.get(), received(220, Packet::FlagVersionSuffix, payloadOf(*record)).get());
        ASSERT_NE(data, nullptr) << row.name;
        EXPECT_EQ(data->cacheFilePath, row.path) << row.name;
        // None of these files exists, yet the counters come back as stored: loading takes them
        // from the record and leaves the comparison with the file to validateFileSize.
        EXPECT_EQ(data->totalFrames, 3u);
        EXPECT_EQ(data->totalBytes, 99u);
        EXPECT_EQ(Repo::readText(*data->serialize(), "cacheFilePath"), row.stored) << row.name;
    }
}

TEST_F(DatumExtAudioDataTest, TheRecordCarriesTheKeyOnlyAtItsLength) {
    const std::string frame = frameOf(10, 1);
    ASSERT_TRUE(note->appendFrame(span(frame)));
    SmartPointer<DatumExtAudioData> back = reload(*note);
    ASSERT_EQ(back->encryptionKey.span().length, 32u);
    EXPECT_TRUE(std::equal(back->encryptionKey.span().data, back->encryptionKey.span().data + 32,
                           note->encryptionKey.span().data));
    EXPECT_TRUE(payloadOf(*back->serialize()) == payloadOf(*note->serialize())) << "compared, not printed";

    SmartPointer<Packet> record = note->serialize();
    // Half the required 32 bytes. The key alone is dropped with a log line; the record still
    // loads, since its other fields remain usable.
    const unsigned char shortKey[16] = {1};
    record->setBuffer("encryptionKey", shortKey, 16, false);
    LogCapture log;
    SmartPointer<DatumExtAudioData> cut = DatumExtAudioData::createFromPacket(datum.get(), record.get());
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->encryptionKey.empty());
    EXPECT_EQ(log.count("audio key of wrong length ignored"), 1);
    EXPECT_EQ(Repo::readText(*DatumExtAudioData(datum.get()).serialize(), "cacheFilePath"), "");
    EXPECT_EQ(DatumExtAudioData(datum.get()).serialize()->getBuffer("encryptionKey").length, 0u)
        << "no key, no bytes";
}

// The three failures are told apart: no path at all, a size that doesn't match the counters, and a
// path whose file is gone.
TEST_F(DatumExtAudioDataTest, TheChecksAtOpeningNameWhatIsWrong) {
    const std::string tag = datum->asLogTag(false);
    {
        LogCapture log;
        EXPECT_FALSE(note->validateFile());
        EXPECT_EQ(log.count("[ERROR] " + tag + "memorymapped file name invalid"), 1);
    }
    const std::string frame = frameOf(10, 1);
    ASSERT_TRUE(note->appendFrame(span(frame)));
    EXPECT_TRUE(note->validateFile());
    note->validateFileSize();
    EXPECT_FALSE(note->corrupted);
    // The file holds 18 bytes and the counter now says 19; a difference of a single byte is enough
    // to mark the note.
    note->totalBytes += 1;
    {
        LogCapture log;
        note->validateFileSize();
        EXPECT_TRUE(note->corrupted);
        EXPECT_EQ(log.count("corrupted file validate filesize"), 1);
    }
    // The file is removed behind the note's back, so validateFile has to look for it on disk and
    // not rely on the earlier success.
    ASSERT_EQ(unlink(note->cacheFilePath.c_str()), 0);
    LogCapture log;
    EXPECT_FALSE(note->validateFile());
    EXPECT_EQ(log.count("[ERROR] " + tag + "memorymapped file '" + note->cacheFilePath +
                        "' does not exist anymore"),
              1);
}

TEST_F(DatumExtAudioDataTest, DeletingRemovesTheFileAndForgetsPathAndKey) {
    const std::string frame = frameOf(10, 1);
    ASSERT_TRUE(note->appendFrame(span(frame)));
    const std::string name = fileName(*note);
    // Clears what the setup and the append counted, so that only a signal from deleteFile can
    // satisfy the check below.
    changes = 0;
    note->deleteFile();
    EXPECT_FALSE(temp.exists(name));
    EXPECT_TRUE(note->cacheFilePath.empty());
    EXPECT_TRUE(note->encryptionKey.empty());
    EXPECT_EQ(note->file, nullptr);
    EXPECT_GE(changes, 1);
    // A second call finds no path, key or file object and must do nothing harmful.
    note->deleteFile();
}

TEST_F(DatumExtAudioDataTest, NoFileCanBeMadeWithoutAUsableCacheDirectory) {
    const std::string frame = frameOf(10, 1);
    // The directory was never made, so creating the file fails. Path and key must both stay empty,
    // or later calls would take the note for one that has a file.
    repository->cacheDirectory = temp / "missing";
    LogCapture log;
    EXPECT_FALSE(note->appendFrame(span(frame)));
    EXPECT_EQ(log.count("[ERROR] can not create audio file: "), 1);
    EXPECT_EQ(log.count("[ERROR] no file"), 1);
    EXPECT_TRUE(note->cacheFilePath.empty());
    EXPECT_TRUE(note->encryptionKey.empty());
    // Without an owner there is no repository to name a cache directory, so no file can be made.
    SmartPointer<DatumExtAudioData> loose(new DatumExtAudioData(nullptr));
    EXPECT_FALSE(loose->createEmptyFile());
}

TEST_F(DatumExtAudioDataTest, PathsLeadingOutOfTheCacheDirectoryAreNeverTouched) {
    // A valid note's file moved out of the cache directory, and a link to it from inside.
    const std::vector<std::string> frames = {frameOf(40, 1), frameOf(50, 2)};
    appendAll(*note, frames);
    const std::string outside = temp / "other/cache_audio_00000077.qen";
    // The moved file keeps its valid frames, and the records below carry its right key. It is
    // refused purely for where it lies, not for what it holds.
    ASSERT_EQ(rename(note->cacheFilePath.c_str(), outside.c_str()), 0);
    const std::string content = temp.read("other/cache_audio_00000077.qen");
    ASSERT_EQ(symlink(outside.c_str(), (cacheDirectory + "/cache_audio_00000078.qen").c_str()), 0);
    // Three ways out: an absolute path, a climb with ".." behind the placeholder, and a link whose
    // own name lies inside the cache directory. The last can be found only by following the link.
    const std::string paths[] = {outside, ":cache:/../other/cache_audio_00000077.qen",
                                 ":cache:/cache_audio_00000078.qen"};
    for (const std::string& stored : paths) {
        SmartPointer<Packet> record = note->serialize();
        record->setString("cacheFilePath", stored);
        SmartPointer<DatumExtAudioData> data = DatumExtAudioData::createFromPacket(datum.get(), record.get());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(Repo::readText(*data->serialize(), "cacheFilePath"), stored)
            << "the stored text round-trips";
        LogCapture log;
        EXPECT_FALSE(data->validateFile()) << stored;
        // The file does exist, but a path that leads outside is reported just like a missing file.
        EXPECT_EQ(log.count("does not exist anymore"), 1) << stored;
        data->validateFileSize();
        EXPECT_TRUE(data->corrupted) << stored << ": as if the file had vanished";
        unsigned position = 0;
        Buffer out;
        // The result is ignored on purpose: what counts is that neither this read nor the repair
        // after it changes the outside file, which is compared below.
        data->readFrame(position, out);
        data->repairFile();
        // The note starts over in a file of its own.
        ASSERT_TRUE(data->appendFrame(span(frames[0]))) << stored;
        // The 13 extra characters are "/cache_audio_", so this checks that the new file lies
        // directly in the cache directory.
        EXPECT_EQ(data->cacheFilePath.substr(0, cacheDirectory.size() + 13),
                  cacheDirectory + "/cache_audio_");
        EXPECT_EQ(data->totalFrames, 1u);
        data->deleteFile();
        EXPECT_EQ(temp.read("other/cache_audio_00000077.qen"), content) << stored;
        // Repaired or deleted straight after loading: forgotten, not touched.
        for (auto operation : {&DatumExtAudioData::repairFile, &DatumExtAudioData::deleteFile}) {
            // Each operation gets a newly loaded note, because the first would clear the path and
            // leave the second nothing to act on.
            SmartPointer<DatumExtAudioData> loaded =
                DatumExtAudioData::createFromPacket(datum.get(), record.get());
            ((*loaded).*operation)();
            EXPECT_TRUE(loaded->cacheFilePath.empty()) << stored;
            EXPECT_EQ(temp.read("other/cache_audio_00000077.qen"), content) << stored;
        }
    }
    EXPECT_TRUE(temp.exists("cache/cache_audio_00000078.qen")) << "the link was not deleted either";
}

TEST_F(DatumExtAudioDataTest, TheKeyNeverReachesTheLog) {
    // Capturing starts before the first append, so the making of the key is covered too.
    LogCapture log;
    const std::vector<std::string> frames = {frameOf(40, 1), frameOf(50, 2)};
    appendAll(*note, frames);
    const std::string key(reinterpret_cast<const char*>(note->encryptionKey.span().data), 32);
    std::string file = temp.read(fileName(*note));
    // Byte 3 belongs to the length field at the start of the first frame. The damage sends the
    // calls below through their failure paths, where log lines are to be expected.
    file[3] = char(file[3] ^ 1);
    temp.write(fileName(*note), file);
    SmartPointer<DatumExtAudioData> data = reload(*note);
    data->validateFile();
    data->validateFileSize();
    unsigned position = 0;
    Buffer out;
    data->readFrame(position, out);
    data->repairFile();
    datum->asLogTag(true);
    const std::string text = log.text();
    // Searching for the first few bytes instead of all 32 also finds a key that was logged in
    // part.
    EXPECT_EQ(text.find(key.substr(0, 6)), std::string::npos);
    EXPECT_EQ(text.find(hexOf(key.substr(0, 3))), std::string::npos);
    // The search is case-sensitive, so the same three bytes are looked for in upper-case hex as
    // well.
    std::string upper;
    for (unsigned char byte : key.substr(0, 3))
        upper += qen::String::format("%02X", byte);
    EXPECT_EQ(text.find(upper), std::string::npos);
}

} // namespace
