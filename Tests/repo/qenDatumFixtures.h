// Data items for the repository tests and benchmarks: extensions made from records written
// member by member, an item holding every extension (its volume and audio note named inside the
// repository's cache directory), each extension's record as bytes, and packet writers that
// collect or count what an item sends.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenClient.h"
#include "repo/qenDatum.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qen::test {

inline SmartPointer<DatumExtImage> imageExtension(int32_t width, int32_t height, int32_t depth,
                                                  FormatID format) {
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtImage, -1));
    packet->setInteger("externalFormat", format);
    packet->setInteger("internalFormat", format);
    const int32_t extents[] = {width, height, depth};
    packet->set("extents", extents, 3, typeid(int32_t));
    const double origin[] = {-100.5, 20.25, 3.0}, spacing[] = {0.5, 0.625, 1.25};
    packet->set("origin", origin, 3, typeid(double));
    packet->set("spacing", spacing, 3, typeid(double));
    packet->setFloat("scaleScalar", 1.0);
    packet->setFloat("biasScalar", -1024.0);
    packet->setFloat("minScalar", -1024.0);
    packet->setFloat("maxScalar", 3071.0);
    return DatumExtImage::createFromPacket(packet.get());
}

// A square RGB thumbnail of side x side pixels; seed varies the pixels.
inline SmartPointer<DatumExtThumb> thumbExtension(int side, int seed = 0) {
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtThumb, -1));
    packet->setInteger("format", DatumExtImage::FormatRGB8);
    packet->setInteger("width", side);
    packet->setInteger("height", side);
    std::vector<unsigned char> pixels(size_t(side) * size_t(side) * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7 + 1 + size_t(seed));
    packet->setBuffer("data", pixels.data(), unsigned(pixels.size()), false);
    return DatumExtThumb::createFromPacket(packet.get());
}

// A 64 x 64 RGB thumbnail of a bright disc on a grey ramp, a picture test can tell apart.
inline SmartPointer<DatumExtThumb> discThumbExtension() {
    std::vector<unsigned char> pixels(64 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int d = (x - 32) * (x - 32) + (y - 32) * (y - 32);
            const unsigned char v = d < 400 ? 230 : (unsigned char)(60 + x);
            for (int c = 0; c < 3; ++c)
                pixels[size_t(y * 64 + x) * 3 + size_t(c)] = v;
        }
    SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtThumb, -1));
    packet->setInteger("format", DatumExtImage::FormatRGB8);
    packet->setInteger("width", 64);
    packet->setInteger("height", 64);
    packet->setBuffer("data", pixels.data(), unsigned(pixels.size()), false);
    return DatumExtThumb::createFromPacket(packet.get());
}

// A DICOM extension with extraTagCount further tags beside the creator tag.
inline SmartPointer<DatumExtDICOM> dicomExtension(int extraTagCount) {
    SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
    dicom->patientID = "PID-42";
    dicom->patientName = "Doe^Jane";
    dicom->patientBirth = "19700102";
    dicom->patientSex = "F";
    dicom->studyInstanceUID = "1.2.840.99.1";
    dicom->seriesInstanceUID = "1.2.840.99.1.5";
    dicom->seriesNumber = "5";
    dicom->modality = "MR";
    dicom->bitsStored = 12;
    dicom->windowAvailable = 1;
    dicom->windowCenter = 40;
    dicom->windowWidth = 400;
    for (int i = 0; i < extraTagCount; ++i) {
        Item value;
        value.addString(String::format("value %d", i).c_str());
        dicom->extraTags[0x00200000u + uint32_t(i)] = value;
    }
    return dicom;
}

inline SmartPointer<Packet> newRecord(PacketScheme* scheme) {
    return SmartPointer<Packet>(new Packet(scheme, -1));
}

// The extents of the full item's volume, in voxels.
struct VolumeExtents {
    int32_t width = 512;
    int32_t height = 512;
    int32_t depth = 128;
};

// An item holding every extension with values that differ from the defaults. The volume is
// 512 x 512 x 128 voxels of 16-bit grey by default: 16 x 16 x 4 = 1024 cubes; a test that codes
// every cube for sending asks for a smaller one. Its cache file and the audio note's file are
// named inside the repository's cache directory (the files are not made); the keys come from the
// System's random source, so a System must exist.
inline SmartPointer<Datum> fullDatum(Repository* repository, int extraTagCount = 3,
                                     VolumeExtents volume = {}) {
    SmartPointer<Datum> datum(new Datum());
    datum->repository = repository;
    datum->datumGUID = guidOf(0x1234, 0x5678);
    datum->creatorUserGUID = guidOf(0x77, 1);
    datum->version = 4;
    datum->finalVersion = true;
    datum->flags = 0x10 | 0x40;
    datum->downloadMask = 3;
    datum->autodownloadUsed = 1;
    datum->uploadDataUserGUID = guidOf(0x88, 2);
    datum->downloadMetaUserGUID = guidOf(0x99, 3);
    DatumExtensions& ext = *datum->ext;

    ext.image = imageExtension(volume.width, volume.height, volume.depth, 104);
    ext.dicom = dicomExtension(extraTagCount);
    ext.thumb = thumbExtension(64);

    SmartPointer<Packet> file = newRecord(RepositoryProtocol::DatumExtFile);
    file->setString("multiFileID", "set-19");
    file->setInteger("numberOfFiles", 2);
    file->setStringList("signatures", Vector<String>{"s1#one.dcm", "s2#two.dcm"});
    ext.file = DatumExtFile::createFromPacket(datum.get(), file.get());

    ext.cube = new DatumExtCube(datum.get());
    DatumExtCube& cube = *ext.cube;
    const String directory = repository ? repository->cacheDirectory : String("/var/cache");
    cube.m_cacheFilePath = directory + "/cache_image_0000abcd.qen";
    cube.m_encryptionKey.generate();
    for (uint32_t i = 0; i < cube.m_totalCubes; ++i) {
        if (i % 3 == 0) {
            cube.m_cubeFlags[i] = DatumExtCube::FlagStored | (i % 7 == 0 ? 0x20 : 0);
            cube.m_cubeInfo[i].m_startBlock = i * 5 + 1;
            ++cube.m_storedCubeCount;
        }
    }
    cube.m_fileSize = 123456789012ull;
    cube.m_usedLossyCompression = true;

    ext.meta = new DatumExtMeta();
    ext.meta->importTime = 133000000000000000LL;
    Item entry;
    entry.addString("origin");
    entry.addString("import");
    ext.meta->extraMetaData.addSubItem(entry);

    ext.access = new DatumExtAccess();
    ext.access->lastAccess = 133000000000000077LL;
    ext.access->users = {guidOf(1), guidOf(2), guidOf(3)};
    ext.access->favorites = {guidOf(2)};
    ext.access->viewed = {guidOf(1)};
    ext.access->hides = {guidOf(3)};

    ext.policy = new DatumExtPolicy();
    ext.policy->poolGUID = guidOf(0x5000);
    ext.policy->localDeleteEnabled = 1;
    ext.policy->localDeleteTime = 1440;
    ext.policy->policies.addString(DatumExtPolicy::AutodownloadWifi);
    ext.policy->createCachedDownloadMask();

    ext.uidIndexMap = new DatumExtUidIndexMap();
    ext.uidIndexMap->map.insert_right({"1.2.840.99.1.5.1", 0});
    ext.uidIndexMap->map.insert_right({"1.2.840.99.1.5.2", 1});

    ext.presentationState = new DatumExtPresentationState();
    ext.presentationState->contentDescription = "Knee";
    ext.presentationState->level = 40;
    ext.presentationState->window = -400;

    ext.structuredReport = new DatumExtStructuredReport();
    ext.structuredReport->root.addInteger(DatumExtStructuredReport::NodeSection);
    ext.structuredReport->root.addString("report");

    ext.contact = new DatumExtContact();
    ext.contact->userName = "Ward 7";
    ext.contact->userGUID = guidOf(0x70);
    ext.contact->userFlags = 1;

    ext.audioInfo = new DatumExtAudioInfo();
    ext.audioInfo->sampleRate = 16000;
    ext.audioInfo->compressionFormat = 407;
    ext.audioInfo->totalSamples = 48000;
    ext.audioInfo->totalFrames = 3;
    ext.audioInfo->totalBytes = 300;

    ext.audioData = new DatumExtAudioData(datum.get());
    ext.audioData->cacheFilePath = directory + "/cache_audio_00001234.qen";
    ext.audioData->totalFrames = 3;
    ext.audioData->totalBytes = 300;
    ext.audioData->encryptionKey.generate();
    return datum;
}

// The full item as an image series holds it: without the extensions of other kinds of item.
inline SmartPointer<Datum> imageSeriesDatum(Repository* repository, int extraTagCount) {
    SmartPointer<Datum> datum = fullDatum(repository, extraTagCount);
    DatumExtensions& e = *datum->ext;
    e.file = nullptr;
    e.uidIndexMap = nullptr;
    e.presentationState = nullptr;
    e.structuredReport = nullptr;
    e.contact = nullptr;
    e.audioInfo = nullptr;
    e.audioData = nullptr;
    return datum;
}

// Each present extension's record as bytes, by store child name; the presentation state in its
// current layout.
inline std::vector<std::pair<std::string, std::string>> extensionRecords(const Datum& datum) {
    std::vector<std::pair<std::string, std::string>> records;
    const DatumExtensions& e = *datum.ext;
    auto add = [&](const char* name, const SmartPointer<Packet>& packet) {
        records.emplace_back(name, packet ? payloadOf(*packet) : std::string("(no record)"));
    };
    if (e.file)
        add("ext_file", e.file->serialize());
    if (e.cube)
        add("ext_cube", e.cube->serialize());
    if (e.image)
        add("ext_image", e.image->serialize());
    if (e.dicom)
        add("ext_dicom", e.dicom->serialize());
    if (e.meta)
        add("ext_meta", e.meta->serialize());
    if (e.thumb)
        add("ext_thumb", e.thumb->serialize());
    if (e.access)
        add("ext_access", e.access->serialize());
    if (e.policy)
        add("ext_policy", e.policy->serialize());
    if (e.uidIndexMap)
        add("ext_uidIndexMap", e.uidIndexMap->serialize());
    if (e.presentationState)
        add("ext_presentationState", e.presentationState->serialize(false));
    if (e.structuredReport)
        add("ext_structuredReport", e.structuredReport->serialize());
    if (e.contact)
        add("ext_contact", e.contact->serialize());
    if (e.audioInfo)
        add("ext_audioInfo", e.audioInfo->serialize());
    if (e.audioData)
        add("ext_audioData", e.audioData->serialize());
    return records;
}

// Keeps every packet written, in order.
class CollectingWriter : public PacketWriter {
public:
    void write(Packet* packet) override { packets.emplace_back(packet); }

    std::vector<int> ids() const {
        std::vector<int> result;
        for (const SmartPointer<Packet>& packet : packets)
            result.push_back(packet->getID());
        return result;
    }

    std::vector<SmartPointer<Packet>> packets;
};

// Counts the packets and their payload bytes, keeping none.
class CountingWriter : public PacketWriter {
public:
    void write(Packet* packet) override {
        ++count;
        bytes += packet->getPayloadSize();
    }

    uint64_t count = 0;
    uint64_t bytes = 0;
};

} // namespace qen::test
