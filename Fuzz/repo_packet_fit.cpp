// Fuzz target for the repository records: arbitrary bytes received as a packet of a repository
// record, fitted to every scheme of its ID, then every member read, the item members walked,
// and the packet encoded again. What fits must fit again from its own encoding, to the same
// bytes; nothing may read past the received payload.
//
// Input: the packet ID (2 bytes, little-endian; an ID no record has picks a record by its
// value), a flags byte (bit 1 the version suffix), then the payload.
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenRepositoryProtocol.h"
#include "repo_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace Repo = qen::RepositoryProtocol;

using fuzz::touch;

const std::vector<qen::PacketScheme*>& schemes() {
    // The records without a pointer are built here from their classes.
    static Repo::typeDatumExtAnno anno;
    static Repo::typeDatumExtThumbV2 thumbV2;
    static Repo::typeImportTransferFinished importTransferFinished;
    static Repo::typeScanProgress scanProgress;
    static Repo::UploadDatumMetaSession::typeUploadDatumMetaQuery uploadDatumMetaQuery;
    static Repo::UploadDatumMetaSession::typeStayAliveHack stayAliveHack;
    static const std::vector<qen::PacketScheme*> all = {
        Repo::Repository,
        Repo::EndOfRepository,
        Repo::Datum,
        Repo::EndOfDatum,
        Repo::DatumExtImage,
        Repo::DatumExtDICOM,
        Repo::DatumExtFile,
        Repo::DatumExtCube,
        Repo::DatumExtThumb,
        &anno,
        Repo::DatumExtMeta_V2,
        Repo::DatumExtAccess,
        &thumbV2,
        Repo::DatumExtPolicy_V2,
        Repo::DatumExtUidIndexMap,
        Repo::DatumExtPresentationState,
        Repo::DatumExtPresentationState_FIXIT,
        Repo::DatumExtContact,
        Repo::DatumExtAudioInfo,
        Repo::DatumExtAudioData,
        Repo::DatumExtStructuredReport,
        &importTransferFinished,
        &scanProgress,
        &uploadDatumMetaQuery,
        Repo::UploadDatumMetaSession::UpdateDatumAck,
        &stayAliveHack,
        Repo::CubeDownloadSession::CubeDownloadSelectDatum,
        Repo::CubeDownloadSession::CubeDownloadRequest,
        Repo::CubeDownloadSession::CubeDownloadData,
        Repo::CubeDownloadSession::CubeDownloadFeedback,
        Repo::CubeDownloadSession::CubeDownloadBlock,
        Repo::RepositoryDownloadSession::RepositoryQuery,
        Repo::ThumbnailDownloadSession::DatumExtThumbQuery,
        Repo::AudioDataDownloadSession::SelectDatum,
        Repo::AudioDataDownloadSession::Data,
        Repo::AudioDataUploadSession::SelectDatum,
        Repo::AudioDataUploadSession::ServerPos,
        Repo::AudioDataUploadSession::Data,
        Repo::AudioDataUploadSession::DataAck,
        Repo::DownloadDatumMetaSession::SelectDatum,
    };
    return all;
}

// Every element of an item member, as the extension readers walk them.
void walkItem(const qen::Item& item) {
    int position = 0;
    while (position < int(item.length())) {
        qen::Item nested;
        int at = position;
        if (item.decodeElementAsSubItemExternalBuffer(at, nested))
            walkItem(nested);
        const int before = position;
        item.decodeSkipElement(position);
        if (position == before)
            break;
    }
}

void readEverything(const qen::Packet& packet) {
    for (const auto& [name, element] : packet.getScheme()->getElements()) {
        const char* member = name.c_str();
        fuzz::g_sink = fuzz::g_sink + uint64_t(packet.getInteger(member));
        fuzz::g_sink = fuzz::g_sink + uint64_t(packet.getFloat(member) == 0);
        const qen::ConstByteSpan bytes = packet.getBuffer(member);
        touch(bytes.data, bytes.length);
        unsigned count = 0;
        const void* elements = packet.get(member, count, *element.type);
        touch(elements, size_t(count) * element.elementSize);
        if (element.typeClass == qen::PacketScheme::ClassText) {
            const qen::String text = Repo::readText(packet, member);
            touch(text.data(), text.size());
        } else if (element.typeClass == qen::PacketScheme::ClassBlob) {
            walkItem(packet.getItem(member));
        }
    }
    const qen::ConstByteSpan cargo = packet.getCargo();
    touch(cargo.data, cargo.length);
}

void fitAndCheck(qen::PacketScheme* scheme, uint16_t flags, const uint8_t* payload, size_t size) {
    qen::SmartPointer<qen::Packet> packet = fuzz::receive(scheme->getID(), flags, payload, size);
    if (!packet->fit(scheme))
        return;
    readEverything(*packet);
    // Encoded again, the packet fits from its own bytes and encodes to them once more.
    const std::string first = fuzz::encode(*packet);
    qen::SmartPointer<qen::Packet> again =
        fuzz::receive(scheme->getID(), packet->getFlags(), first.data(), first.size());
    if (!again->fit(scheme))
        __builtin_trap();
    readEverything(*again);
    if (fuzz::encode(*again) != first)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const int16_t id = int16_t(data[0] | data[1] << 8);
    const uint16_t flags = data[2];
    const std::vector<qen::PacketScheme*>& all = schemes();
    bool known = false;
    for (qen::PacketScheme* scheme : all) {
        if (scheme->getID() == id) {
            known = true;
            fitAndCheck(scheme, flags, data + 3, size - 3);
        }
    }
    if (!known)
        fitAndCheck(all[uint16_t(id) % all.size()], flags, data + 3, size - 3);
    return 0;
}
