// A data item's records and its audio notes. An image item (image, DICOM with 20 extra tags, a
// 64 x 64 RGB thumbnail of 12 KiB, meta, access with 3 users, policy and the record of a volume of
// 1024 cubes) written to and read from the local database, against the same bytes kept as one
// plain value row of the same store; its packet sequence sent into a counting writer; and 100-byte
// audio frames appended to and read from a note's enciphered frame file. The writes' goals are
// the time a caller waits (a full write at most 150 us, an unchanged one at most 20 us): they and
// their plain peer are timed by the wall clock ("Time", writes to the disk included), with the
// processor time beside it ("CPU").
#include "core/system/qenSystem.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-sqlite/qenSQLiteStore.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepository.h"
#include "repo/qenScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using qen::Datum;
using qen::Item;
using qen::SmartPointer;
using qen::bench::ensureSystem;
using qen::bench::ScratchFolder;

// Writes per checkpoint of the write benchmarks: the store's alarm would checkpoint about as
// often, and the write-ahead log must not grow without end.
constexpr int WritesPerCheckpoint = 256;

// The image item of the figures: the full item without the extensions of other kinds of item.
SmartPointer<Datum> imageItem(qen::Repository* repository) {
    return qen::test::imageSeriesDatum(repository, 20);
}

struct Fixture {
    Fixture() {
        ensureSystem();
        repository = new qen::Repository(qen::Repository::Usage::Main);
        repository->cacheDirectory = folder.cache();
        store = new qen::SQLiteStore(folder.database().c_str(), true, nullptr);
        datum = imageItem(repository.get());
        key = Item(store.get());
        key.addString("repository");
        key.addString("data");
        key.addGUID(datum->datumGUID);
    }
    // The item's records, one after another: what the plain row holds.
    std::string recordBytes() const {
        std::string bytes = qen::test::payloadOf(*datum->serialize());
        for (const auto& [name, record] : qen::test::extensionRecords(*datum))
            bytes += record;
        return bytes;
    }

    ScratchFolder folder;
    SmartPointer<qen::Repository> repository;
    SmartPointer<qen::SQLiteStore> store;
    SmartPointer<Datum> datum;
    Item key;
};

// Argument 0: the item unchanged since its last write (nothing is written again); 1: its last
// access changed (one row); 2: every row changed (two items of different values in turn).
void BM_DatumWriteToStore(benchmark::State& state) {
    Fixture fixture;
    SmartPointer<Datum> other = imageItem(fixture.repository.get());
    other->datumGUID = fixture.datum->datumGUID;
    other->version += 1;
    other->flags ^= 0x08;
    other->downloadMask = 1;
    other->ext->image->origin[0] += 1;
    other->ext->dicom->patientName = "Doe^John";
    for (auto& [tag, value] : other->ext->dicom->extraTags)
        value.addInteger(tag);
    other->ext->thumb = qen::test::thumbExtension(64, 3);
    other->ext->meta->importTime += 1;
    other->ext->access->lastAccess += 1;
    other->ext->policy->localDeleteTime += 1;
    for (uint8_t& flag : other->ext->cube->m_cubeFlags)
        flag ^= 1;
    for (auto& info : other->ext->cube->m_cubeInfo)
        info.m_startBlock += 1;
    other->ext->cube->m_fileSize += 16;
    const int64_t variant = state.range(0);
    fixture.datum->writeToStore(fixture.key);
    int writes = 0;
    for (auto _ : state) {
        Datum* datum = fixture.datum.get();
        if (variant == 1)
            datum->ext->access->lastAccess += 1;
        else if (variant == 2 && writes % 2 == 0)
            datum = other.get();
        datum->writeToStore(fixture.key);
        if (++writes % WritesPerCheckpoint == 0)
            fixture.store->flush();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatumWriteToStore)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DatumCreateFromStore(benchmark::State& state) {
    Fixture fixture;
    fixture.datum->writeToStore(fixture.key);
    fixture.store->flush();
    for (auto _ : state) {
        SmartPointer<Datum> back = Datum::createFromStore(fixture.key, fixture.repository.get());
        if (!back || !back->ext->cube)
            state.SkipWithError("item does not read");
        benchmark::DoNotOptimize(back.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatumCreateFromStore)->Unit(benchmark::kMicrosecond);

// The peer: the same bytes as one value under one key, in one transaction each.
void BM_PlainRowWrite(benchmark::State& state) {
    Fixture fixture;
    Item value;
    const std::string bytes = fixture.recordBytes();
    value.addBuffer(bytes.data(), uint32_t(bytes.size()));
    int writes = 0;
    for (auto _ : state) {
        fixture.store->begin();
        fixture.store->set(fixture.key, value);
        fixture.store->commit();
        if (++writes % WritesPerCheckpoint == 0)
            fixture.store->flush();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PlainRowWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainRowRead(benchmark::State& state) {
    Fixture fixture;
    Item value;
    const std::string bytes = fixture.recordBytes();
    value.addBuffer(bytes.data(), uint32_t(bytes.size()));
    fixture.store->set(fixture.key, value);
    fixture.store->flush();
    for (auto _ : state) {
        const Item* stored = fixture.store->get(fixture.key);
        if (!stored)
            state.SkipWithError("row does not read");
        // A copy the caller keeps, as the item's reader keeps what it reads.
        Item copy = *stored;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PlainRowRead)->Unit(benchmark::kMicrosecond);

void BM_DatumSendSequence(benchmark::State& state) {
    ensureSystem();
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = "/var/cache/qen";
    SmartPointer<Datum> datum = imageItem(repository.get());
    SmartPointer<qen::test::CountingWriter> writer(new qen::test::CountingWriter());
    for (auto _ : state)
        datum->sendSequence(writer.get(), -1, datum->ext->policy.get(), false);
    state.SetItemsProcessed(state.iterations());
    state.counters["packets"] = double(writer->count) / double(state.iterations());
    state.counters["bytes"] = double(writer->bytes) / double(state.iterations());
}
BENCHMARK(BM_DatumSendSequence)->Unit(benchmark::kMicrosecond);

// A note of the repository, starting without file.
struct AudioFixture {
    AudioFixture() {
        ensureSystem();
        repository = new qen::Repository(qen::Repository::Usage::AudioNotes);
        repository->cacheDirectory = folder.cache();
        datum = new Datum();
        repository->addDatum(datum.get());
        renew();
    }
    void renew() {
        if (datum->ext->audioData)
            datum->ext->audioData->deleteFile();
        datum->ext->audioData = new qen::DatumExtAudioData(datum.get());
    }
    qen::DatumExtAudioData& note() { return *datum->ext->audioData; }

    ScratchFolder folder;
    SmartPointer<qen::Repository> repository;
    SmartPointer<Datum> datum;
};

constexpr uint32_t FrameBytes = 100;
// Frames per note before a new one starts, so the file stays small.
constexpr uint32_t FramesPerNote = 1 << 16;

void BM_AudioAppendFrame(benchmark::State& state) {
    AudioFixture fixture;
    unsigned char frame[FrameBytes];
    for (uint32_t i = 0; i < FrameBytes; ++i)
        frame[i] = static_cast<unsigned char>(i * 13);
    for (auto _ : state) {
        if (!fixture.note().appendFrame({frame, FrameBytes}))
            state.SkipWithError("append failed");
        if (fixture.note().totalFrames == FramesPerNote)
            fixture.renew();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AudioAppendFrame);

void BM_AudioReadFrame(benchmark::State& state) {
    AudioFixture fixture;
    unsigned char frame[FrameBytes] = {};
    for (int i = 0; i < 4096; ++i)
        fixture.note().appendFrame({frame, FrameBytes});
    unsigned position = 0;
    qen::Buffer out;
    for (auto _ : state) {
        if (position >= fixture.note().totalBytes)
            position = 0;
        if (!fixture.note().readFrame(position, out))
            state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AudioReadFrame);

} // namespace
