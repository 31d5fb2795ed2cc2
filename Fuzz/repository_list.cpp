// Fuzz target for a server's item sequences as the repository client receives them. The first
// byte chooses the query (even: the list query, odd: the meta download); then chunks of
// [id: u16][length: u16][payload with version suffix] arrive as received packets, in order. The
// queries have no connection, so nothing is sent. Whatever the stream, every completed item is
// filed under its own GUID, and no volume or audio note of the server's making names a file, a
// key or a stored cube here. The items are then merged into a repository holding a local volume
// (the list, or each meta download as it arrives): the local volume keeps its file and key, and
// unmerging afterwards loses no item.
#include "core/system/qenSystem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenPeer.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryClient.h"
#include "repo_fuzz_support.h"

#include <cstddef>
#include <cstdint>

namespace {

using qen::Datum;
using qen::RepositoryClient;
using qen::SmartPointer;

// The server's volume and audio records leave nothing of their local state behind.
void check(const Datum& datum) {
    if (const qen::DatumExtCube* cube = datum.ext->cube.get()) {
        if (!cube->m_cacheFilePath.empty() || !cube->m_encryptionKey.empty() ||
            cube->m_storedCubeCount != 0 || cube->m_fileSize != 0)
            __builtin_trap();
        for (uint8_t flags : cube->m_cubeFlags)
            if (flags)
                __builtin_trap();
    }
    if (datum.ext->audioData)
        __builtin_trap();
    fuzz::touch(datum.datumGUID.data(), qen::GUID::Size);
}

// The GUID of the local volume: a list item of this GUID meets local state.
qen::GUID localGUID() {
    qen::GUID guid;
    guid.setWord(0, 1);
    return guid;
}

// A repository with one local volume whose file and key must survive any merge.
SmartPointer<qen::Repository> localRepository() {
    SmartPointer<qen::Repository> repository(new qen::Repository(qen::Repository::Usage::Main));
    repository->cacheDirectory = "/nonexistent-cache";
    Datum* local = repository->acquireDatum(localGUID());
    local->ext->image = qen::DatumExtImage::create2D(qen::DatumExtImage::FormatRGB8, {32, 32}, {1, 1});
    local->ext->cube = new qen::DatumExtCube(local);
    local->ext->cube->m_cacheFilePath = "/nonexistent-cache/cache_image_00000001.qen";
    local->ext->cube->m_encryptionKey.generate();
    local->grantAccess(localGUID());
    return repository;
}

// The local volume is still the one made above.
void checkLocal(qen::Repository& repository) {
    Datum* local = repository.getDatum(localGUID());
    if (!local || !local->ext->cube || local->ext->cube->m_datum != local ||
        local->ext->cube->m_cacheFilePath != "/nonexistent-cache/cache_image_00000001.qen" ||
        local->ext->cube->m_encryptionKey.empty())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    qen::System::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    SmartPointer<RepositoryClient> client(new RepositoryClient(nullptr, "repository"));
    SmartPointer<RepositoryClient::RepositoryQuery> list;
    SmartPointer<RepositoryClient::DownloadDatumMetaQuery> meta;
    SmartPointer<qen::Repository> repository = localRepository();
    if (data[0] & 1) {
        meta = new RepositoryClient::DownloadDatumMetaQuery(client.get(), qen::GUID(), 0);
        meta->signalDatumReceived.connect([](Datum* datum) -> Datum* {
            check(*datum);
            return datum;
        });
        meta->signalDatumReceived.connect(repository.get(), &qen::Repository::integrateDatumMeta);
    } else {
        list = new RepositoryClient::RepositoryQuery(client.get());
        list->maximumItems = 64;
    }
    size_t at = 1;
    while (size - at >= 4) {
        const int16_t id = int16_t(data[at] | data[at + 1] << 8);
        const size_t length = size_t(data[at + 2] | data[at + 3] << 8);
        at += 4;
        if (size - at < length)
            break;
        SmartPointer<qen::Packet> packet =
            fuzz::receive(id, qen::Packet::FlagVersionSuffix, data + at, length);
        at += length;
        if (list)
            list->packetReceived(packet.get());
        else
            meta->packetReceived(packet.get());
    }
    if (list) {
        if (list->datums.size() > 64)
            __builtin_trap();
        for (const auto& [guid, datum] : list->datums) {
            if (!datum || datum->datumGUID != guid)
                __builtin_trap();
            check(*datum);
        }
        // Merged through a connection of a signed-in user.
        SmartPointer<qen::Peer> peer(new qen::Peer(nullptr, nullptr, true));
        peer->userGUID = localGUID();
        SmartPointer<RepositoryClient> merging(new RepositoryClient(peer.get(), "repository"));
        long long latest = 0;
        int fresh = 0;
        repository->mergeRemoteRepository(merging.get(), list->datums, latest, fresh);
    }
    checkLocal(*repository);
    const size_t before = repository->datums.size();
    repository->unmergeNotAvailableDatums();
    if (repository->datums.size() + repository->removedDatums.size() != before)
        __builtin_trap();
    return 0;
}
