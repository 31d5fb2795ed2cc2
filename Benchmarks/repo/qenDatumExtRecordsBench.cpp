// Cost of reading each data item extension from a received record, as a repository list
// delivers them: the packet made from the bytes, fitted and read into a new extension (the
// thumbnail with the copy of its 64 x 64 RGB pixels).
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "qenReceivedRecord.h"
#include "repo/qenDatum.h"
#include "repo/qenRepositoryProtocol.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace {

using qen::Packet;
using qen::SmartPointer;

using qen::bench::bytesOf;
using qen::bench::received;

// Times how fast each kind of extension is read back from its serialized record. Each benchmark
// fills one sample record, mostly by serializing a populated extension, and passes it to
// readRecord together with a function that tries to create the extension from a packet. readRecord
// flattens the record once, then in each timed pass rebuilds a packet from the bytes and calls
// that function. guidOf supplies repeatable GUIDs that differ for different small numbers.
qen::GUID guidOf(uint64_t order) {
    qen::GUID guid;
    guid.setWord(3, order);
    guid.setWord(0, order * 7919);
    return guid;
}

// Reads the record over and over; `read` returns whether an extension came out.
void readRecord(benchmark::State& state, SmartPointer<Packet> record,
                const std::function<bool(Packet*)>& read) {
    // Bytes and ID are taken once, outside the clock; together they are what received needs to
    // make an equal packet in each pass, so writing the record is not part of the figure.
    const std::string bytes = bytesOf(*record);
    const int16_t id = record->getID();
    for (auto _ : state) {
        SmartPointer<Packet> packet = received(id, bytes);
        // A failed read marks the whole run as failed, so a record that stops matching its reader
        // shows up as an error and not as a very fast result.
        if (!read(packet.get()))
            state.SkipWithError("record does not read");
    }
    state.SetItemsProcessed(state.iterations());
    // The size is that of the serialized record, so kinds of different length can be compared by
    // bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

template <class Extension>
std::function<bool(Packet*)> reader() {
    // The created extension is a temporary that is gone when the lambda returns, so its release is
    // timed with its creation. Only the null test leaves the lambda.
    return [](Packet* packet) { return Extension::createFromPacket(packet) != nullptr; };
}

void BM_ReadImage(benchmark::State& state) {
    SmartPointer<qen::DatumExtImage> image = qen::DatumExtImage::create2D(104, {512, 512}, {0.4f, 0.4f});
    // create2D takes two sizes only; the third is set afterwards, giving 512 x 512 x 120.
    image->extents[2] = 120;
    readRecord(state, image->serialize(), reader<qen::DatumExtImage>());
}
BENCHMARK(BM_ReadImage);

void BM_ReadFile(benchmark::State& state) {
    qen::DatumExtFile file(nullptr);
    file.multiFileID = "2.999.4712.88.1.20.7.5.512.1010.77.1000.3.4";
    // The unsigned product wraps modulo 2^32 and is padded to 32 hex digits: i = 1 ends in
    // 9e3779b1, i = 2 in 3c6ef362. The odd factor keeps the four values distinct.
    for (int i = 0; i < 4; ++i)
        file.signatures.insert(qen::String::format("%032x#/pool/series/%04d.dcm", i * 2654435761u, i));
    // This createFromPacket takes an extra first argument, so the reader template does not fit and
    // a lambda passes the null.
    readRecord(state, file.serialize(), [](Packet* packet) {
        return qen::DatumExtFile::createFromPacket(nullptr, packet) != nullptr;
    });
}
BENCHMARK(BM_ReadFile);

void BM_ReadThumbnail(benchmark::State& state) {
    // Written field by field instead of through an extension's serialize, so names and types here
    // must match what the thumbnail's createFromPacket reads.
    SmartPointer<Packet> record(new Packet(qen::RepositoryProtocol::DatumExtThumb, -1));
    // Three bytes for each of 64 x 64 pixels, 12288 in all, which must agree with the width and
    // height below. The string lives until readRecord returns, so the record can rely on it
    // throughout.
    std::string pixels(64 * 64 * 3, '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 31);
    record->setInteger("format", 203);
    record->setInteger("width", 64);
    record->setInteger("height", 64);
    record->setBuffer("data", reinterpret_cast<const unsigned char*>(pixels.data()), unsigned(pixels.size()),
                      false);
    readRecord(state, record, reader<qen::DatumExtThumb>());
}
BENCHMARK(BM_ReadThumbnail);

void BM_ReadMeta(benchmark::State& state) {
    qen::DatumExtMeta meta;
    qen::Item entry;
    // An entry is a key followed by its value, wrapped as one sub item of the list.
    entry.addString(qen::DatumExtMeta::KeyLossyTransfer);
    entry.addInteger(1);
    meta.extraMetaData.addSubItem(entry);
    meta.importTime = 133000000000000000LL;
    readRecord(state, meta.serialize(), reader<qen::DatumExtMeta>());
}
BENCHMARK(BM_ReadMeta);

void BM_ReadAccess(benchmark::State& state) {
    qen::DatumExtAccess access;
    for (uint64_t i = 0; i < 8; ++i)
        access.users.insert(guidOf(i));
    // Both marked GUIDs are also among the eight users above.
    access.favorites.insert(guidOf(2));
    access.viewed.insert(guidOf(3));
    readRecord(state, access.serialize(), reader<qen::DatumExtAccess>());
}
BENCHMARK(BM_ReadAccess);

void BM_ReadPolicy(benchmark::State& state) {
    qen::DatumExtPolicy policy;
    policy.policies.addString(qen::DatumExtPolicy::AutodownloadWifi);
    policy.policies.addString(qen::DatumExtPolicy::AutodownloadMobile);
    policy.localDeleteEnabled = 1;
    policy.localDeleteTime = 10080;
    readRecord(state, policy.serialize(), reader<qen::DatumExtPolicy>());
}
BENCHMARK(BM_ReadPolicy);

// A series of as many slices as the argument: two ordered maps of texts to fill, so the cost
// grows with the slices.
void BM_ReadUidIndexMap(benchmark::State& state) {
    qen::DatumExtUidIndexMap uidMap;
    // The last UID component is the index, so no two entries collide and the map holds exactly as
    // many pairs as the argument asks for.
    for (int i = 0; i < int(state.range(0)); ++i)
        uidMap.map.insert_right(
            {qen::String::format("2.999.4712.88.1.20.7.5.512.1010.77.1000.3.4.%d", i), i});
    readRecord(state, uidMap.serialize(), reader<qen::DatumExtUidIndexMap>());
}
BENCHMARK(BM_ReadUidIndexMap)->Arg(1)->Arg(8)->Arg(120);

// A state with a measurement's worth of objects and one reference.
void BM_ReadPresentationState(benchmark::State& state) {
    qen::DatumExtPresentationState ps;
    ps.contentDescription = "Knee";
    for (int i = 0; i < 6; ++i) {
        qen::DatumExtPresentationState::GraphicObject object;
        // Odd objects get type 264 and even ones type 1, three of each, with two points apiece.
        object.type = i % 2 ? 264 : 1;
        object.points = {{float(i), 2}, {30, float(i * 5)}};
        ps.graphicObjects.push_back(object);
    }
    // Only the first text is filled in; the second keeps its defaults, so the record also carries
    // an untouched text object.
    ps.textObjects.resize(2);
    ps.textObjects[0].text = "12.5 mm";
    ps.qenReferences.push_back({guidOf(9), 60, 0, 0});
    ps.referencedSeriesUID = "2.999.4712.88.1.20.7.5.512.1010.77.1000.3.4";
    readRecord(state, ps.serialize(false), reader<qen::DatumExtPresentationState>());
}
BENCHMARK(BM_ReadPresentationState);

void BM_ReadContact(benchmark::State& state) {
    qen::DatumExtContact contact;
    contact.userName = "Dr. Anna Example";
    contact.userGUID = guidOf(44);
    readRecord(state, contact.serialize(), reader<qen::DatumExtContact>());
}
BENCHMARK(BM_ReadContact);

void BM_ReadStructuredReport(benchmark::State& state) {
    qen::DatumExtStructuredReport report;
    qen::Item children;
    for (const char* label : {"patient-id", "patient-name", "patient-birthdate", "study-id", "content"}) {
        qen::Item entry;
        // Elements are told apart by their order: node kind, label, value, then children. A leaf
        // entry still carries an empty item as its children.
        entry.addInteger(qen::DatumExtStructuredReport::NodeEntry);
        entry.addString(label);
        entry.addString("a value of some length for the entry");
        entry.addSubItem(qen::Item());
        children.addSubItem(entry);
    }
    // The root follows the same four-element order as the entries, with an empty value and the
    // five entries as its children.
    report.root.addInteger(qen::DatumExtStructuredReport::NodeSection);
    report.root.addString("MR Knee left");
    report.root.addString("");
    report.root.addSubItem(children);
    readRecord(state, report.serialize(), reader<qen::DatumExtStructuredReport>());
}
BENCHMARK(BM_ReadStructuredReport);

} // namespace
