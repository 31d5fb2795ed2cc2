// Fuzz target for the data item extensions: the bytes as the payload of a received record,
// offered to the reader of every extension record. What reads is used as the inbox and viewer
// use it (graphic segments, referenced slice, download mask, UID map, extra-metadata walk, the
// largest stored value, the thumbnail's pixels); its record, written and read again, must write
// the same bytes once more. No reader may read outside the bytes.
#include "core/rendering/qenSprite.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAccess.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtFile.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenDatumExtStructuredReport.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenDatumExtUidIndexMap.h"
#include "repo_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using qen::Packet;
using qen::SmartPointer;

SmartPointer<Packet> receive(int16_t id, const std::string& bytes) {
    return fuzz::receive(id, Packet::FlagVersionSuffix, bytes.data(), bytes.size());
}

// Reads the record with `read`, uses the extension, then writes it, reads that back and writes
// again: the two written records must be the same bytes.
template <class Extension, class Read, class Write, class Use>
void check(int16_t id, const std::string& bytes, Read read, Write write, Use use) {
    SmartPointer<Extension> extension = read(receive(id, bytes).get());
    if (!extension)
        return;
    use(*extension);
    SmartPointer<Packet> packet = write(*extension);
    if (!packet)
        return;
    const std::string written = fuzz::encode(*packet);
    SmartPointer<Extension> back = read(receive(packet->getID(), written).get());
    if (!back)
        __builtin_trap();
    SmartPointer<Packet> again = write(*back);
    if (!again || fuzz::encode(*again) != written)
        __builtin_trap();
}

template <class Extension, class Use>
void checkPlain(int16_t id, const std::string& bytes, Use use) {
    check<Extension>(
        id, bytes, [](Packet* packet) { return Extension::createFromPacket(packet); },
        [](const Extension& extension) { return extension.serialize(); }, use);
}

void usePresentationState(qen::DatumExtPresentationState& state) {
    for (qen::DatumExtPresentationState::GraphicObject& object : state.graphicObjects) {
        object.calculateCachedPoints({2.0f, 3.0f});
        object.calculateCachedPoints({-1.0f, 0.5f});
        fuzz::touch(object.cachedPoints.data(), object.cachedPoints.size() * sizeof(qen::Float2));
    }
    fuzz::g_sink = fuzz::g_sink + uint64_t(state.equals(&state));
    // An item named by the first reference, with an image to check the slice against.
    SmartPointer<qen::Datum> item(new qen::Datum());
    if (!state.qenReferences.empty())
        item->datumGUID = state.qenReferences.front().datumGUID;
    else if (!state.dicomReferences.empty())
        item->datumGUID = state.dicomReferences.front().datumGUID;
    item->ext->image = qen::DatumExtImage::create2D(203, {64, 48}, {0.5f, 0.5f});
    int slice = 0, viewMode = 0, thickSlices = 0;
    fuzz::g_sink =
        fuzz::g_sink + uint64_t(state.getReferencedSlices(item.get(), slice, viewMode, thickSlices));
    const qen::Float4 area = state.getDisplayedAreaWorld(item.get());
    fuzz::touch(&area, sizeof area);
}

void useUidMap(qen::DatumExtUidIndexMap& uidMap) {
    for (const auto& [index, uid] : uidMap.map.left()) {
        const auto found = uidMap.map.right().find(uid);
        if (found == uidMap.map.right().end() || found->second != index)
            __builtin_trap();
    }
    if (uidMap.map.left().size() != uidMap.map.right().size())
        __builtin_trap();
    qen::DatumExtUidIndexMap copy;
    copy.deserializeFromItem(uidMap.serializeToItem());
    if (copy.map.left() != uidMap.map.left())
        __builtin_trap();
}

void useMeta(qen::DatumExtMeta& meta) {
    fuzz::g_sink = fuzz::g_sink + uint64_t(meta.hasExtraMetaData(qen::DatumExtMeta::KeyLossyTransfer));
    // The key of the first entry, when there is one, must be found.
    int position = 0;
    qen::Item entry;
    if (meta.extraMetaData.decodeElementAsSubItemExternalBuffer(position, entry)) {
        int at = 0;
        if (const char* key = entry.decodeElementAsCStr(at); key && !meta.hasExtraMetaData(key))
            __builtin_trap();
    }
}

void usePolicy(qen::DatumExtPolicy& policy) {
    const int32_t mask = policy.cachedDownloadMask;
    policy.createCachedDownloadMask();
    if (policy.cachedDownloadMask != mask || (mask & ~3))
        __builtin_trap();
    // Not asserted: times that are not numbers make a policy unequal even to itself.
    fuzz::g_sink = fuzz::g_sink + uint64_t(policy.equals(&policy));
}

void useThumb(qen::DatumExtThumb& thumb) {
    const qen::IVec2<int> size = thumb.sprite->getSize();
    const int pixelBytes = qen::util::getFormatSizeBits(thumb.sprite->getFormat()) / 8;
    fuzz::touch(thumb.sprite->getData(), size_t(size.x) * size_t(size.y) * size_t(pixelBytes));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkPlain<qen::DatumExtImage>(
        202, bytes, [](qen::DatumExtImage& image) { fuzz::g_sink = fuzz::g_sink + image.getMaxValue(); });
    checkPlain<qen::DatumExtDICOM>(203, bytes, [](qen::DatumExtDICOM& dicom) {
        const qen::String key = dicom.getPatientKey();
        fuzz::touch(key.data(), key.size());
    });
    check<qen::DatumExtFile>(
        205, bytes, [](Packet* packet) { return qen::DatumExtFile::createFromPacket(nullptr, packet); },
        [](const qen::DatumExtFile& file) { return file.serialize(); },
        [](qen::DatumExtFile& file) { fuzz::g_sink = fuzz::g_sink + file.signatures.size(); });
    checkPlain<qen::DatumExtThumb>(207, bytes, useThumb);
    checkPlain<qen::DatumExtMeta>(209, bytes, useMeta);
    checkPlain<qen::DatumExtAccess>(210, bytes, [](qen::DatumExtAccess& access) {
        fuzz::g_sink = fuzz::g_sink + access.users.size() + access.favorites.size() + access.hides.size() +
                       access.viewed.size();
    });
    checkPlain<qen::DatumExtPolicy>(213, bytes, usePolicy);
    checkPlain<qen::DatumExtUidIndexMap>(214, bytes, useUidMap);
    for (bool fixit : {false, true}) {
        check<qen::DatumExtPresentationState>(
            215, bytes,
            [](Packet* packet) { return qen::DatumExtPresentationState::createFromPacket(packet); },
            [fixit](const qen::DatumExtPresentationState& state) { return state.serialize(fixit); },
            usePresentationState);
    }
    checkPlain<qen::DatumExtContact>(218, bytes, [](qen::DatumExtContact& contact) {
        fuzz::g_sink = fuzz::g_sink + uint64_t(contact.isGroup());
    });
    checkPlain<qen::DatumExtStructuredReport>(230, bytes, [](qen::DatumExtStructuredReport& report) {
        fuzz::touch(report.root.data(), report.root.length());
    });
    return 0;
}
