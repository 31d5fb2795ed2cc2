// qen::Datum: the item's two serialised forms. The packet sequence (Datum, extension records,
// EndOfDatum) that the server sends and the client uploads, and the subtree of the local store:
// the Datum record's fields and the item's scalar fields as children of the item's key, then one
// child per present extension holding that extension's record.
#include "core/db/qenStore.h"
#include "core/system/qenLogging.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "net/qenClient.h"
#include "repo/qenDatum.h"
#include "repo/qenRecordFields.h"
#include "repo/qenRecordMembers.h"
#include "repo/qenRepositoryProtocol.h"
#include "repo/qenScannedRows.h"
#include "repo/qenStoreSubtree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace qen {

namespace {

// Record ids of the sequence.
enum : int16_t {
    IdDatum = 200,
    IdEndOfDatum = 201,
    IdImage = 202,
    IdDICOM = 203,
    IdFile = 205,
    IdCube = 206,
    IdThumb = 207,
    IdMeta = 209,
    IdAccess = 210,
    IdPolicy = 213,
    IdUidIndexMap = 214,
    IdPresentationState = 215,
    IdContact = 218,
    IdAudioInfo = 219,
    IdAudioData = 220,
    IdStructuredReport = 230,
};

// Puts the extension built from the record into the field, with a warning behind the item's
// tag when it replaces one.
template <class Extension, class Build>
void replaceExtension(const Datum& datum, SmartPointer<Extension>& field, const char* logName, Build build) {
    if (field)
        QEN_LOG_WARNING << datum.asLogTag(false) << logName;
    field = build();
}

// The record packets an item's reader fills, kept for the next item read on the same thread: a
// load reads thousands of items of a dozen records at most, and a packet made anew for each record
// is three blocks allocated and freed. A kept packet is handed out again only while nothing else
// holds it (a reader that kept it, or an outer read still filling it), set back to what a new
// packet of its scheme holds: its fixed part as new, its dynamic members empty.
class RecordPackets {
public:
    static SmartPointer<Packet> take(PacketScheme* scheme) {
        thread_local RecordPackets kept;
        return kept.packetOf(scheme);
    }

private:
    struct Entry {
        PacketScheme* scheme;
        SmartPointer<Packet> packet;
        std::vector<uint8_t> fresh;
    };
    SmartPointer<Packet> packetOf(PacketScheme* scheme) {
        for (Entry& entry : m_entries) {
            if (entry.scheme != scheme)
                continue;
            if (entry.packet->getReferenceCount() != 1) {
                entry.packet = new Packet(scheme, -1);
                return entry.packet;
            }
            Packet& packet = *entry.packet;
            for (const PacketScheme::Element* member : scheme->getDynamicElements())
                packet.viewBuffer(*member, nullptr, 0);
            std::memcpy(packet.getFixedData(), entry.fresh.data(), entry.fresh.size());
            return entry.packet;
        }
        SmartPointer<Packet> packet(new Packet(scheme, -1));
        m_entries.push_back(
            {scheme, packet, std::vector<uint8_t>(packet->getFixedData(), packet->getFixedData() + packet->getFixedSize())});
        return packet;
    }
    std::vector<Entry> m_entries;
};

// Puts the extension read from the record's rows into the field as replaceExtension does; false,
// with the field untouched, when the record was left to the packet.
template <class Extension>
bool placeExtension(const Datum& datum, SmartPointer<Extension>& field, const char* logName,
                    SmartPointer<Extension> read) {
    if (!read)
        return false;
    replaceExtension(datum, field, logName, [&] { return std::move(read); });
    return true;
}

// Reads the record under key from rows held in memory straight into its field of the item, or
// returns false to have it read through its packet.
using FieldsReader = bool (*)(ScannedRows& rows, const Item& key, Datum& datum);

// The store children of the extensions, with the record scheme each is read with, in the order
// in which they are read back (the image before the cube, whose grid it gives), and for the
// records every item has, their reader without a packet.
struct ExtensionChild {
    const char* name;
    PacketScheme* const* scheme;
    FieldsReader readFields = nullptr;
};
const ExtensionChild extensionChildrenInReadOrder[] = {
    {"ext_file", &RepositoryProtocol::DatumExtFile},
    {"ext_image", &RepositoryProtocol::DatumExtImage,
     [](ScannedRows& rows, const Item& key, Datum& datum) {
         return placeExtension(datum, datum.ext->image, "overwriting ext->image",
                               DatumExtImage::createFromRows(rows, key));
     }},
    {"ext_cube", &RepositoryProtocol::DatumExtCube},
    {"ext_dicom", &RepositoryProtocol::DatumExtDICOM,
     [](ScannedRows& rows, const Item& key, Datum& datum) {
         return placeExtension(datum, datum.ext->dicom, "overwriting ext->dicom",
                               DatumExtDICOM::createFromRows(rows, key));
     }},
    {"ext_meta", &RepositoryProtocol::DatumExtMeta_V2,
     [](ScannedRows& rows, const Item& key, Datum& datum) {
         return placeExtension(datum, datum.ext->meta, "overwriting ext->meta",
                               DatumExtMeta::createFromRows(rows, key));
     }},
    {"ext_thumb", &RepositoryProtocol::DatumExtThumb},
    {"ext_access", &RepositoryProtocol::DatumExtAccess,
     [](ScannedRows& rows, const Item& key, Datum& datum) {
         return placeExtension(datum, datum.ext->access, "overwriting ext->access",
                               DatumExtAccess::createFromRows(rows, key));
     }},
    {"ext_policy", &RepositoryProtocol::DatumExtPolicy_V2,
     [](ScannedRows& rows, const Item& key, Datum& datum) {
         return placeExtension(datum, datum.ext->policy, "overwriting ext->policy",
                               DatumExtPolicy::createFromRows(rows, key));
     }},
    {"ext_uidIndexMap", &RepositoryProtocol::DatumExtUidIndexMap},
    {"ext_presentationState", &RepositoryProtocol::DatumExtPresentationState},
    {"ext_structuredReport", &RepositoryProtocol::DatumExtStructuredReport},
    {"ext_contact", &RepositoryProtocol::DatumExtContact},
    {"ext_audioInfo", &RepositoryProtocol::DatumExtAudioInfo},
    {"ext_audioData", &RepositoryProtocol::DatumExtAudioData},
};

// key + STR(name), bound to key's store.
Item childKey(const Item& key, const char* name) {
    Item child = key;
    child.addString(name);
    return child;
}

// The value stored under key + name, valid until the store's next operation; null when none.
const Item* childValue(const Item& key, const char* name) {
    return key.getStore()->get(childKey(key, name));
}

void readGUIDChild(const Item* stored, GUID& field) {
    int position = 0;
    GUID value;
    if (stored && stored->decodeElementAsGUID(position, value))
        field = value;
}

template <class Integer>
void readIntegerChild(const Item* stored, Integer& field) {
    int position = 0;
    int64_t value = 0;
    if (stored && stored->decodeElementAsInteger(position, value))
        field = Integer(value);
}

// The item's own fields kept as children of its key, in key order, each with the reader that
// sets its field from the stored value (none: the field stays). finalVersion is read as a number.
struct ScalarChild {
    const char* name;
    void (*read)(Datum& datum, const Item* stored, int64_t& finalVersion);
};
constexpr ScalarChild scalarChildren[] = {
    {"autodownloadUsed", [](Datum& d, const Item* s, int64_t&) { readIntegerChild(s, d.autodownloadUsed); }},
    {"creatorUserGUID", [](Datum& d, const Item* s, int64_t&) { readGUIDChild(s, d.creatorUserGUID); }},
    {"downloadDataUserGUID",
     [](Datum& d, const Item* s, int64_t&) { readGUIDChild(s, d.downloadDataUserGUID); }},
    {"downloadMask", [](Datum& d, const Item* s, int64_t&) { readIntegerChild(s, d.downloadMask); }},
    {"downloadMetaUserGUID",
     [](Datum& d, const Item* s, int64_t&) { readGUIDChild(s, d.downloadMetaUserGUID); }},
    {"finalVersion", [](Datum&, const Item* s, int64_t& finalVersion) { readIntegerChild(s, finalVersion); }},
    {"flags", [](Datum& d, const Item* s, int64_t&) { readIntegerChild(s, d.flags); }},
    {"uploadDataUserGUID", [](Datum& d, const Item* s, int64_t&) { readGUIDChild(s, d.uploadDataUserGUID); }},
    {"uploadMetaUserGUID", [](Datum& d, const Item* s, int64_t&) { readGUIDChild(s, d.uploadMetaUserGUID); }},
    {"version", [](Datum& d, const Item* s, int64_t&) { readIntegerChild(s, d.version); }},
};

// The Datum record's members, found once, for its reader and its writer.
struct DatumMembers {
    static const PacketScheme::Element& find(const char* name) {
        return RecordMembers::find(RepositoryProtocol::Datum, name);
    }
    const PacketScheme::Element& datumGUID = find("datumGUID");
    const PacketScheme::Element& creatorUserGUID = find("creatorUserGUID");
    const PacketScheme::Element& version = find("version");
    const PacketScheme::Element& finalVersion = find("finalVersion");
    const PacketScheme::Element& flags = find("flags");
};

const DatumMembers& datumMembers() {
    static const DatumMembers members;
    return members;
}

// The Datum record's members in the order of their names, for reading it from rows held in memory
// without a packet.
const RecordFields::Field<Datum> datumFields[] = {
    {"creatorUserGUID", RecordFields::Form::Guid,
     [](Datum& d, const Item& v) { return RecordFields::readGuid(v, d.creatorUserGUID); }},
    {"datumGUID", RecordFields::Form::Guid,
     [](Datum& d, const Item& v) { return RecordFields::readGuid(v, d.datumGUID); }},
    {"finalVersion", RecordFields::Form::Int32,
     [](Datum& d, const Item& v) {
         int32_t number = 0;
         RecordFields::readInt32(v, number);
         d.finalVersion = number != 0;
         return true;
     }},
    {"flags", RecordFields::Form::Int32,
     [](Datum& d, const Item& v) { return RecordFields::readInt32(v, d.flags); }},
    {"version", RecordFields::Form::Int32,
     [](Datum& d, const Item& v) { return RecordFields::readInt32(v, d.version); }},
};

// The item read from its Datum record's rows as createFromPacket reads the record; null when the
// record is left to the packet.
SmartPointer<Datum> datumFromRows(ScannedRows& rows, const Item& key) {
    static const RecordFields::Table table(RepositoryProtocol::Datum, datumFields);
    // Every field of the record starts as a record without members reads.
    SmartPointer<Datum> datum(new Datum());
    datum->datumGUID = GUID();
    datum->creatorUserGUID = GUID();
    datum->version = 0;
    datum->finalVersion = false;
    datum->flags = 0;
    if (!table.read(rows, key, *datum))
        return nullptr;
    return datum;
}

} // namespace

SmartPointer<Packet> Datum::serialize() const {
    const DatumMembers& m = datumMembers();
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::Datum, -1));
    RecordMembers::set(*packet, m.datumGUID, &datumGUID, 1);
    RecordMembers::set(*packet, m.creatorUserGUID, &creatorUserGUID, 1);
    RecordMembers::setInteger(*packet, m.version, version);
    RecordMembers::setInteger(*packet, m.finalVersion, finalVersion ? 1 : 0);
    RecordMembers::setInteger(*packet, m.flags, flags);
    return packet;
}

SmartPointer<Datum> Datum::createFromPacket(Packet* packet) {
    if (!packet || !packet->fit(RepositoryProtocol::Datum))
        return nullptr;
    const DatumMembers& m = datumMembers();
    SmartPointer<Datum> datum(new Datum());
    datum->datumGUID = RecordMembers::guid(*packet, m.datumGUID);
    datum->creatorUserGUID = RecordMembers::guid(*packet, m.creatorUserGUID);
    datum->version = int32_t(packet->getInteger(m.version));
    datum->finalVersion = packet->getInteger(m.finalVersion) != 0;
    datum->flags = int32_t(packet->getInteger(m.flags));
    return datum;
}

bool Datum::updateFromDatumExtPacket(Packet* packet) {
    if (!packet)
        return false;
    DatumExtensions& e = *ext;
    switch (packet->getID()) {
    case IdEndOfDatum:
        return true;
    case IdImage:
        replaceExtension(*this, e.image, "overwriting ext->image",
                         [&] { return DatumExtImage::createFromPacket(packet); });
        break;
    case IdDICOM:
        replaceExtension(*this, e.dicom, "overwriting ext->dicom",
                         [&] { return DatumExtDICOM::createFromPacket(packet); });
        break;
    case IdFile:
        replaceExtension(*this, e.file, "overwriting ext->file",
                         [&] { return DatumExtFile::createFromPacket(this, packet); });
        break;
    case IdCube:
        // The field holds the new extension even when the record does not fit; its grid comes
        // from the image extension read before it.
        replaceExtension(*this, e.cube, "overwriting ext->cube",
                         [&] { return SmartPointer<DatumExtCube>(new DatumExtCube(this)); });
        e.cube->updateFromPacket(packet);
        break;
    case IdThumb:
        replaceExtension(*this, e.thumb, "overwriting ext->thumb",
                         [&] { return DatumExtThumb::createFromPacket(packet); });
        break;
    case IdMeta:
        replaceExtension(*this, e.meta, "overwriting ext->meta",
                         [&] { return DatumExtMeta::createFromPacket(packet); });
        break;
    case IdAccess:
        replaceExtension(*this, e.access, "overwriting ext->access",
                         [&] { return DatumExtAccess::createFromPacket(packet); });
        break;
    case IdPolicy:
        replaceExtension(*this, e.policy, "overwriting ext->policy",
                         [&] { return DatumExtPolicy::createFromPacket(packet); });
        break;
    case IdUidIndexMap:
        replaceExtension(*this, e.uidIndexMap, "overwriting ext->uidIndexMap",
                         [&] { return DatumExtUidIndexMap::createFromPacket(packet); });
        break;
    case IdPresentationState:
        replaceExtension(*this, e.presentationState, "overwriting ext->presentationState",
                         [&] { return DatumExtPresentationState::createFromPacket(packet); });
        break;
    case IdContact:
        replaceExtension(*this, e.contact, "overwriting ext->contact",
                         [&] { return DatumExtContact::createFromPacket(packet); });
        break;
    case IdAudioInfo:
        replaceExtension(*this, e.audioInfo, "overwriting ext->audioInfo",
                         [&] { return DatumExtAudioInfo::createFromPacket(packet); });
        if (!e.audioInfo)
            QEN_LOG_INFO << "ERROR";
        break;
    case IdAudioData:
        replaceExtension(*this, e.audioData, "overwriting ext->audioData",
                         [&] { return DatumExtAudioData::createFromPacket(this, packet); });
        if (!e.audioData)
            QEN_LOG_INFO << "ERROR";
        break;
    case IdStructuredReport:
        replaceExtension(*this, e.structuredReport, "overwriting ext->structuredReport",
                         [&] { return DatumExtStructuredReport::createFromPacket(packet); });
        break;
    default:
        QEN_LOG_WARNING << asLogTag(false) << "unknown DatumExt (" << packet->getID()
                        << ") encountered, ignoring";
        break;
    }
    return false;
}

void Datum::sendSequence(PacketWriter* writer, int mask, DatumExtPolicy* policy, bool presentationStateFlag) {
    if (!writer)
        return;
    auto send = [writer](const SmartPointer<Packet>& packet) {
        if (packet)
            writer->write(packet.get());
    };
    const DatumExtensions& e = *ext;
    send(serialize());
    if ((mask & SendFile) && e.file)
        send(e.file->serialize());
    if ((mask & SendImage) && e.image)
        send(e.image->serialize());
    if ((mask & SendCube) && e.cube) {
        // The volume's key never leaves the device's store: the record travels without it.
        const SmartPointer<Packet> record = e.cube->serialize();
        record->setBuffer("encryptionKey", nullptr, 0, false);
        send(record);
    }
    // The volume's cubes, each coded as the server sends them.
    if ((mask & SendCubeData) && e.cube)
        e.cube->uploadDataHack(writer);
    if ((mask & SendDICOM) && e.dicom)
        send(e.dicom->serialize());
    if ((mask & SendMeta) && e.meta)
        send(e.meta->serialize());
    if ((mask & SendThumb) && e.thumb)
        send(e.thumb->serialize());
    if ((mask & SendUidIndexMap) && e.uidIndexMap)
        send(e.uidIndexMap->serialize());
    if ((mask & SendPresentationState) && e.presentationState)
        send(e.presentationState->serialize(presentationStateFlag));
    if ((mask & SendStructuredReport) && e.structuredReport)
        send(e.structuredReport->serialize());
    if ((mask & SendContact) && e.contact)
        send(e.contact->serialize());
    if ((mask & SendAudioInfo) && e.audioInfo)
        send(e.audioInfo->serialize());
    if (policy)
        send(policy->serialize());
    send(SmartPointer<Packet>(new Packet(RepositoryProtocol::EndOfDatum, -1)));
}

void Datum::writeToStore(const Item& key) {
    Store* store = key.getStore();
    if (!store) {
        QEN_LOG_ERROR << asLogTag(false) << "writing datum to a key without store";
        return;
    }
    // Composed in memory, then merged into the store in one transaction: rows that did not
    // change since the last write are not written again.
    SmartPointer<StoreSubtree> subtree(new StoreSubtree(key));
    Item root = key;
    root.setStore(subtree.get());
    // The key's row without the ancestors Item::store would compose above it: they lie outside
    // the subtree, which replaceSubtree alone writes, and it makes them in the store when missing.
    subtree->set(root, Item());
    subtree->storeRecord(root, serialize());
    // The extensions and then the item's own fields, each in key order, so that nearly every
    // row lands right after the one before; the rows themselves do not depend on this order.
    const DatumExtensions& e = *ext;
    auto storeExtension = [&](const char* name, const auto& extension, auto write) {
        if (extension) {
            // Its parent, the item's key, was composed with the item's record.
            if (const SmartPointer<Packet> packet = write(*extension))
                subtree->storeRecord(childKey(root, name), packet);
        }
    };
    auto plain = [](const auto& extension) { return extension.serialize(); };
    storeExtension("ext_access", e.access, plain);
    storeExtension("ext_audioData", e.audioData, plain);
    storeExtension("ext_audioInfo", e.audioInfo, plain);
    storeExtension("ext_contact", e.contact, plain);
    storeExtension("ext_cube", e.cube, plain);
    storeExtension("ext_dicom", e.dicom, plain);
    storeExtension("ext_file", e.file, plain);
    storeExtension("ext_image", e.image, plain);
    storeExtension("ext_meta", e.meta, plain);
    storeExtension("ext_policy", e.policy, plain);
    storeExtension("ext_presentationState", e.presentationState,
                   [](const DatumExtPresentationState& state) { return state.serialize(false); });
    storeExtension("ext_structuredReport", e.structuredReport, plain);
    // The pixels are viewed, not copied: the record lives only while the rows are composed and
    // compared, and the sprite does not change meanwhile.
    storeExtension("ext_thumb", e.thumb,
                   [](const DatumExtThumb& thumb) { return thumb.serializeViewingPixels(); });
    storeExtension("ext_uidIndexMap", e.uidIndexMap, plain);

    // Written after the record, whose members of the same names they replace.
    Item value;
    auto storeGUID = [&](const char* name, const GUID& guid) {
        value.clear();
        value.addGUID(guid);
        subtree->set(childKey(root, name), value);
    };
    auto storeInteger = [&](const char* name, int64_t number) {
        value.clear();
        value.addInteger(number);
        subtree->set(childKey(root, name), value);
    };
    auto storeMarker = [&](const char* name, const GUID& marker) {
        if (marker != GUID())
            storeGUID(name, marker);
    };
    storeInteger("autodownloadUsed", autodownloadUsed);
    storeGUID("creatorUserGUID", creatorUserGUID);
    storeMarker("downloadDataUserGUID", downloadDataUserGUID);
    storeInteger("downloadMask", downloadMask);
    storeMarker("downloadMetaUserGUID", downloadMetaUserGUID);
    storeInteger("finalVersion", finalVersion ? 1 : 0);
    storeInteger("flags", flags);
    storeMarker("uploadDataUserGUID", uploadDataUserGUID);
    storeMarker("uploadMetaUserGUID", uploadMetaUserGUID);
    storeInteger("version", version);
    subtree->replaceSubtree(*store, key);
}

SmartPointer<Datum> Datum::createFromStore(const Item& key, Repository* repository) {
    if (!key.getStore())
        return nullptr;
    // Rows held in memory (loading, a lazy read) are walked record by record; another store is
    // asked member by member.
    ScannedRows* rows = dynamic_cast<ScannedRows*>(key.getStore());
    auto fetch = [rows](const Item& recordKey, Packet* packet, ScannedRows::MemberView* view = nullptr) {
        return rows ? rows->fetchRecord(recordKey, packet, view) : recordKey.fetchPacket(packet);
    };
    SmartPointer<Datum> datum = rows ? datumFromRows(*rows, key) : nullptr;
    if (!datum) {
        SmartPointer<Packet> record = RecordPackets::take(RepositoryProtocol::Datum);
        if (!fetch(key, record.get()))
            return nullptr;
        datum = createFromPacket(record.get());
        if (!datum)
            return nullptr;
    }
    datum->repository = repository;
    constexpr size_t ExtensionCount = std::size(extensionChildrenInReadOrder);
    // Each child sets a field of its own, so they are read in key order: a store read from memory
    // (loading) lists them all in one walk, which also tells which records are there; another
    // store is asked child by child.
    // Every name the walk may find a field under, ascending as the walk lists the children: each
    // child's name is looked for from the last one found on, most often the very next name.
    struct ChildName {
        std::string_view name;
        const ScalarChild* scalar; // null for an extension's record
        size_t extension;
    };
    static const std::vector<ChildName> childNames = [] {
        std::vector<ChildName> names;
        for (const ScalarChild& child : scalarChildren)
            names.push_back({child.name, &child, 0});
        for (size_t i = 0; i < ExtensionCount; ++i)
            names.push_back({extensionChildrenInReadOrder[i].name, nullptr, i});
        std::sort(names.begin(), names.end(),
                  [](const ChildName& a, const ChildName& b) { return a.name < b.name; });
        return names;
    }();
    // The walk's state in one place, so the visitor holds a single reference and fits the
    // function wrapper without a block of its own for every item.
    struct Fields {
        Datum& datum;
        int64_t finalVersion;
        std::array<bool, ExtensionCount> present{};
        size_t nextName = 0;
    } fields{*datum, datum->finalVersion ? 1 : 0};
    auto visitField = [&fields](std::string_view name, const Item& value) {
        size_t& next = fields.nextName;
        int order = -1;
        while (next < childNames.size() && (order = childNames[next].name.compare(name)) < 0)
            ++next;
        if (order != 0)
            return;
        const ChildName& known = childNames[next++];
        if (known.scalar)
            known.scalar->read(fields.datum, &value, fields.finalVersion);
        else
            fields.present[known.extension] = true;
    };
    if (!rows || !rows->visitTextChildren(key, visitField)) {
        for (const ScalarChild& child : scalarChildren)
            child.read(*datum, childValue(key, child.name), fields.finalVersion);
        fields.present.fill(true);
    }
    datum->finalVersion = fields.finalVersion != 0;
    const std::array<bool, ExtensionCount>& present = fields.present;

    // The records are fetched in key order, for the same reason, and applied in read order; a
    // record the walk did not see is not there to fetch. A record read from memory without its
    // packet is placed at once: it logs nothing, and none of the records applied after it reads it
    // but the cube, which reads the image and comes after it in read order too.
    static const std::array<size_t, ExtensionCount> keyOrder = [] {
        std::array<size_t, ExtensionCount> order;
        for (size_t i = 0; i < ExtensionCount; ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [](size_t a, size_t b) {
            return std::strcmp(extensionChildrenInReadOrder[a].name, extensionChildrenInReadOrder[b].name) <
                   0;
        });
        return order;
    }();
    // The thumbnail's pixels are viewed where the rows hold them, or taken over where the rows
    // hold them apart: a copy into the packet on the way, or into the thumbnail's own image,
    // would be one more.
    ScannedRows::MemberView thumbPixels;
    thumbPixels.member = &DatumExtThumb::pixelsMember();
    thumbPixels.take = true;
    std::array<SmartPointer<Packet>, ExtensionCount> fetched;
    for (size_t i : keyOrder) {
        if (!present[i])
            continue;
        const ExtensionChild& child = extensionChildrenInReadOrder[i];
        const Item recordKey = childKey(key, child.name);
        if (rows && child.readFields && child.readFields(*rows, recordKey, *datum))
            continue;
        SmartPointer<Packet> packet = RecordPackets::take(*child.scheme);
        const bool thumb = *child.scheme == RepositoryProtocol::DatumExtThumb;
        if (fetch(recordKey, packet.get(), thumb ? &thumbPixels : nullptr))
            fetched[i] = std::move(packet);
    }
    for (const SmartPointer<Packet>& packet : fetched) {
        if (!packet)
            continue;
        if (packet->getScheme() == RepositoryProtocol::DatumExtThumb && thumbPixels.viewed) {
            replaceExtension(*datum, datum->ext->thumb, "overwriting ext->thumb", [&] {
                if (thumbPixels.owned.length() != 0)
                    return DatumExtThumb::createFromPacket(packet.get(), std::move(thumbPixels.owned));
                return DatumExtThumb::createFromPacket(packet.get(), thumbPixels.bytes);
            });
            continue;
        }
        datum->updateFromDatumExtPacket(packet.get());
    }
    return datum;
}

} // namespace qen
