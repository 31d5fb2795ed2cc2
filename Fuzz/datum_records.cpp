// Fuzz target for a data item's two serialised forms. The first byte chooses the form:
//   even: a packet sequence, chunks of [id: u16][length: u16][payload with version suffix], the
//         first read by createFromPacket, the rest applied until EndOfDatum;
//   odd:  a store subtree, chunks of [u8 n][child name][u8 m][field name][u16 length][value
//         bytes], stored under the item's key (a field name of length 0 stores the child itself),
//         then read by createFromStore, from the store and from its rows scanned into memory
//         as loading reads them (both must read the same item).
// What is read is used as the inbox uses an item, then passed on through both forms: the item's
// sequence read back and sent again, and its subtree written, read back and written again, must
// reach the same bytes after one round. Nothing may read outside the bytes or touch a file.
#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenClient.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "repo/qenScannedRows.h"
#include "repo_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using qen::Datum;
using qen::Item;
using qen::MemoryStore;
using qen::Packet;
using qen::SmartPointer;

class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size) {}
    bool take(size_t count, const uint8_t*& out) {
        if (m_size - m_at < count)
            return false;
        out = m_data + m_at;
        m_at += count;
        return true;
    }
    bool u8(unsigned& value) {
        const uint8_t* bytes;
        if (!take(1, bytes))
            return false;
        value = bytes[0];
        return true;
    }
    bool u16(unsigned& value) {
        const uint8_t* bytes;
        if (!take(2, bytes))
            return false;
        value = unsigned(bytes[0]) | unsigned(bytes[1]) << 8;
        return true;
    }
    bool text(std::string& out, size_t length) {
        const uint8_t* bytes;
        if (!take(length, bytes))
            return false;
        out.assign(reinterpret_cast<const char*>(bytes), length);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class Collector : public qen::PacketWriter {
public:
    void write(Packet* packet) override {
        ids.push_back(packet->getID());
        payloads.push_back(fuzz::encode(*packet));
    }
    std::vector<int16_t> ids;
    std::vector<std::string> payloads;
};

// The repository whose cache directory the paths are stored against; no file is ever made.
qen::Repository* repository() {
    static SmartPointer<qen::Repository> shared(new qen::Repository(qen::Repository::Usage::Main));
    shared->cacheDirectory = "/nonexistent/qen-fuzz-cache";
    return shared.get();
}

Item itemKey(qen::Store* store) {
    Item key(store);
    key.addString("repository");
    key.addString("data");
    key.addGUID(qen::GUID());
    return key;
}

void use(Datum& datum) {
    const qen::String tag = datum.asLogTag(true);
    const qen::String modality = datum.getHRModality();
    fuzz::touch(tag.data(), tag.size());
    fuzz::touch(modality.data(), modality.size());
    double level = 0, window = 0;
    fuzz::g_sink = fuzz::g_sink + uint64_t(datum.getLevelWindow(false, true, level, window)) +
                   uint64_t(datum.isLocalComplete()) + uint64_t(datum.hasLocalData()) +
                   uint64_t(datum.getDownloadedRatio() * 1000) +
                   uint64_t(datum.clientHasDeleteableLocalData());
    fuzz::g_sink = fuzz::g_sink + uint64_t(Datum::isSamePatient(&datum, &datum));
    if (const qen::DatumExtCube* cube = datum.ext->cube.get()) {
        if (cube->m_cubeFlags.size() != cube->m_totalCubes || cube->m_cubeInfo.size() != cube->m_totalCubes ||
            cube->m_storedCubeCount > cube->m_totalCubes)
            __builtin_trap();
    }
}

// The item's whole sequence: every extension that travels, its own policy.
Collector sequenceOf(Datum& datum) {
    Collector collector;
    datum.sendSequence(&collector, 0x7FFF, datum.ext->policy.get(), false);
    return collector;
}

SmartPointer<Datum> readSequence(const Collector& sequence) {
    SmartPointer<Datum> datum;
    for (size_t i = 0; i < sequence.ids.size(); ++i) {
        const std::string& bytes = sequence.payloads[i];
        SmartPointer<Packet> packet =
            fuzz::receive(sequence.ids[i], Packet::FlagVersionSuffix, bytes.data(), bytes.size());
        if (!datum) {
            datum = Datum::createFromPacket(packet.get());
            if (!datum)
                __builtin_trap();
            datum->repository = repository();
        } else if (datum->updateFromDatumExtPacket(packet.get())) {
            return datum;
        }
    }
    __builtin_trap();
}

// Every stored key below the item's key with its value, as bytes.
std::vector<std::pair<std::string, std::string>> subtree(qen::Store& store) {
    const Item key = itemKey(&store);
    std::vector<std::pair<std::string, std::string>> entries;
    Item at = key;
    Item next;
    while (store.next(at, next) && next.length() >= key.length() &&
           std::memcmp(next.data(), key.data(), key.length()) == 0) {
        const Item* value = store.get(next);
        entries.emplace_back(std::string(reinterpret_cast<const char*>(next.data()), next.length()),
                             value
                                 ? std::string(reinterpret_cast<const char*>(value->data()), value->length())
                                 : std::string());
        at = next;
    }
    return entries;
}

// Writes the item into a fresh store, reads it back and returns both.
std::pair<SmartPointer<MemoryStore>, SmartPointer<Datum>> storeRound(Datum& datum) {
    SmartPointer<MemoryStore> store(new MemoryStore());
    datum.writeToStore(itemKey(store.get()));
    if (store->getTransactionDepth() != 0)
        __builtin_trap();
    SmartPointer<Datum> back = Datum::createFromStore(itemKey(store.get()), repository());
    if (!back)
        __builtin_trap();
    return {store, back};
}

void passOn(Datum& datum) {
    use(datum);
    const Collector first = sequenceOf(datum);
    SmartPointer<Datum> second = readSequence(first);
    const Collector secondSequence = sequenceOf(*second);
    SmartPointer<Datum> third = readSequence(secondSequence);
    const Collector thirdSequence = sequenceOf(*third);
    if (secondSequence.ids != thirdSequence.ids || secondSequence.payloads != thirdSequence.payloads)
        __builtin_trap();

    auto [storeB, itemB] = storeRound(datum);
    auto [storeC, itemC] = storeRound(*itemB);
    auto [storeD, itemD] = storeRound(*itemC);
    if (subtree(*storeC) != subtree(*storeD))
        __builtin_trap();
    use(*itemD);
}

void fromPackets(Reader& reader) {
    SmartPointer<Datum> datum;
    unsigned id, length;
    std::string payload;
    while (reader.u16(id) && reader.u16(length) && reader.text(payload, length)) {
        SmartPointer<Packet> packet =
            fuzz::receive(int16_t(id), Packet::FlagVersionSuffix, payload.data(), payload.size());
        if (!datum) {
            datum = Datum::createFromPacket(packet.get());
            if (!datum)
                return;
            datum->repository = repository();
        } else if (datum->updateFromDatumExtPacket(packet.get())) {
            break;
        }
    }
    if (datum)
        passOn(*datum);
}

void fromStore(Reader& reader) {
    SmartPointer<MemoryStore> store(new MemoryStore());
    const Item key = itemKey(store.get());
    key.store(Item());
    unsigned nameLength, fieldLength, valueLength;
    std::string name, field, value;
    while (reader.u8(nameLength) && reader.text(name, nameLength) && reader.u8(fieldLength) &&
           reader.text(field, fieldLength) && reader.u16(valueLength) && reader.text(value, valueLength)) {
        Item child = key;
        child.addString(name.c_str());
        if (!field.empty())
            child.addString(field.c_str());
        Item stored;
        stored.setData(value.data(), uint32_t(value.size()));
        store->set(child, stored);
    }
    SmartPointer<Datum> datum = Datum::createFromStore(key, repository());
    if (!datum)
        __builtin_trap();
    // Loading reads the item from its rows held in memory, record by record in one walk, its
    // records' members viewed in the rows; it must read what the store's own search reads.
    SmartPointer<qen::ScannedRows> rows(new qen::ScannedRows);
    rows->holdLargeValuesApart(true);
    rows->viewMembersInPackets(true);
    rows->appendItemRows(key);
    Item local = key;
    local.setStore(rows.get());
    SmartPointer<Datum> scanned = Datum::createFromStore(local, repository());
    if (!scanned || subtree(*storeRound(*datum).first) != subtree(*storeRound(*scanned).first))
        __builtin_trap();
    passOn(*datum);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Reader reader(data + 1, size - 1);
    if (data[0] & 1)
        fromStore(reader);
    else
        fromPackets(reader);
    return 0;
}
