// qen::test::TestRepositoryService: the server side of "repository" and "audiorepositoryservice"
// for the serving host of tests. The image service lists three studies (a CT of 16 x 16 x 2 cubes
// coded DeltaRice, an RGB photo coded as 8-bit cube JPEG and an MR coded as 12-bit cube JPEG) with
// their thumbnails, and beside them, when asked, the CT phantom of qenPhantomStudy.h with its
// patient, study and series; the audio service lists one final audio note. Tests may serve
// further volumes beside the three. Every cube's voxels come from a formula of the item and the
// cube index, so a test recomputes them. It can close a connection after a number of cubes to
// play a server that goes away mid-download.
//
// It answers list, cube, thumbnail, meta download, meta upload and audio sessions. What a meta
// upload of a new item sends, the cube packets of its volume included, is kept (qenTestUploads.h)
// once its end arrives and it passed the checks below, and served like the studies to whoever
// may see it: in the list, the meta download, the thumbnail and the cubes; an upload that ends
// half way leaves nothing. An upload of a served study is acknowledged and not kept. Refused,
// with one warning line and a failed acknowledgement: a record that does not fit its scheme, an
// item without GUID, one that another user uploaded, an older version than the kept one, cube
// packets without an image, beyond the volume, of an unknown coding or larger than a coded cube
// can be, a volume left incomplete, and uploads larger than MaxUploadBytes. The users who newly
// see an item get the notification "pellix.repository_changed". A meta download stays open: an
// item that is not there yet is sent when it arrives, and each newer version of it again; an
// audio download likewise gets the frames of a note still being recorded as they are uploaded.
// Header-only, so the test server and the tests share it.
#pragma once

#include "core/system/qenLogging.h"
#include "core/types/qenContainers.h"
#include "core/types/qenFormat.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenClient.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "net/qenSession.h"
#include "repo/cubeJPEG/qenJPEG12BitEncoder.h"
#include "repo/cubeJPEG/qenJPEG8BitEncoder.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtUidIndexMap.h"
#include "repo/qenDeltaRiceCodec.h"
#include "repo/qenRepositoryProtocol.h"
#include "tools/qenPhantomStudy.h"
#include "tools/qenTestRootNotification.h"
#include "tools/qenTestUploads.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace qen::test {

class TestRepositoryService : public Service {
    QEN_OBJECT(TestRepositoryService)

public:
    static constexpr const char* RepositoryChanged = "pellix.repository_changed";
    // The largest meta upload kept: records and coded cubes together.
    static constexpr uint64_t MaxUploadBytes = 256u << 20;

    // One served volume.
    struct Volume {
        GUID guid;
        const char* modality;
        FormatID internalFormat;
        FormatID coding;
        int32_t extents[3];
        uint32_t cubeBytes;
        // The CT phantom (qenPhantomStudy.h): its voxels, geometry, DICOM and thumbnail.
        bool phantom = false;
    };
    // The studies of the image service.
    static const std::vector<Volume>& volumes() {
        static const std::vector<Volume> list = {
            {guidOf(0xC7), "CT", 104, 401, {512, 512, 64}, 32 * 32 * 32 * 2},
            {guidOf(0xF0), "XC", 203, 405, {64, 64, 1}, 32 * 32 * 1 * 3},
            {guidOf(0x3A), "MR", 104, 406, {64, 64, 32}, 32 * 32 * 32 * 2},
        };
        return list;
    }
    // Its GUID is below the three studies': rows without an import time keep the repository's
    // order, and the phantom's patient heads the inbox.
    static Volume phantomVolume() {
        return {guidOf(0x1A),
                PhantomStudy::Modality,
                PhantomStudy::InternalFormat,
                PhantomStudy::Coding,
                {PhantomStudy::Width, PhantomStudy::Height, PhantomStudy::Depth},
                PhantomStudy::CubeBytes,
                true};
    }
    static GUID audioNoteGUID() { return guidOf(0xAD); }
    static constexpr uint32_t AudioFrames = 5;
    // The largest stored value of the grey volumes.
    static constexpr unsigned MaxValue = 4095;

    // The decoded voxels of a cube as the server holds them: smooth enough for the JPEG codings
    // to come back close, different in every cube.
    static std::vector<unsigned char> cubeVoxels(const Volume& volume, uint32_t index) {
        if (volume.phantom)
            return PhantomStudy::cubeVoxels(index);
        std::vector<unsigned char> voxels(volume.cubeBytes);
        if (volume.internalFormat == 203) {
            for (uint32_t i = 0; i < volume.cubeBytes / 3; ++i) {
                const uint32_t x = i % 32, y = i / 32 % 32;
                voxels[3 * i] = static_cast<unsigned char>(4 * x + 8 * index);
                voxels[3 * i + 1] = static_cast<unsigned char>(4 * y + 16);
                voxels[3 * i + 2] = static_cast<unsigned char>(2 * (x + y) + 30 * index);
            }
            return voxels;
        }
        const bool lossless = volume.coding == 401;
        for (uint32_t i = 0; i < volume.cubeBytes / 2; ++i) {
            const uint32_t x = i % 32, y = i / 32 % 32, z = i / 1024;
            uint32_t value = (index * 97 + 20 * x + 30 * y + 40 * z) % (MaxValue + 1);
            if (lossless)
                value = (value + (i * 2654435761u >> 20) % 13) % (MaxValue + 1);
            voxels[2 * i] = static_cast<unsigned char>(value);
            voxels[2 * i + 1] = static_cast<unsigned char>(value >> 8);
        }
        return voxels;
    }
    static std::string audioFrame(uint32_t n) { return std::string(20 + n * 7, char('A' + n)); }

    // Uploads are kept in memory, and also under `state` when that is bound to a store.
    explicit TestRepositoryService(const char* name = RepositoryProtocol::ServiceName,
                                   const Item& state = Item())
        : Service(name)
        , uploads(state)
        , m_audio(std::string(name) == RepositoryProtocol::AudioServiceName) {
        namespace RP = RepositoryProtocol;
        registerSessionFactory(RP::RepositoryDownloadSession::SessionID, new SessionFactory<ListSession>);
        registerSessionFactory(RP::CubeDownloadSession::SessionID, new SessionFactory<CubeSession>);
        registerSessionFactory(RP::ThumbnailDownloadSession::SessionID, new SessionFactory<ThumbSession>);
        registerSessionFactory(RP::UploadDatumMetaSession::SessionID, new SessionFactory<MetaUploadSession>);
        registerSessionFactory(RP::DownloadDatumMetaSession::SessionID,
                               new SessionFactory<MetaDownloadSession>);
        registerSessionFactory(RP::AudioDataDownloadSession::SessionID,
                               new SessionFactory<AudioDownloadSession>);
        registerSessionFactory(RP::AudioDataUploadSession::SessionID, new SessionFactory<AudioUploadSession>);
    }
    // Its sessions end while it is still a TestRepositoryService: their end() reaches back into it.
    ~TestRepositoryService() override { endSessions(); }

    // The volumes the image service lists and serves: the three studies unless a test adds more.
    std::vector<Volume> served = volumes();
    // After this many cube packets (over all connections) the connection that sent the last one
    // is closed, once; 0 never closes.
    uint32_t closeAfterCubes = 0;
    // Set, the phantom is served with the hostile variant's patient name, study and series
    // descriptions.
    bool hostileNames = false;
    uint32_t cubesSent = 0;
    // Cleared, thumbnail requests go unanswered: a server that never replies.
    bool answerThumbnails = true;
    // Set, each listed volume is a patient of its own ("TEST" + its position, name "TEST^<modality>",
    // study UID "1.2.826.0.1.<position>"), imported at 10^9 ticks times its position plus one.
    bool describePatients = false;
    // Versions of the meta uploads acknowledged (kept or not).
    std::vector<int32_t> acknowledgedVersions;
    // Meta uploads refused.
    int refusedUploads = 0;
    // What clients uploaded.
    TestUploads uploads;

    static GUID guidOf(uint64_t n) {
        GUID guid;
        guid.setWord(0, 0x5E57);
        guid.setWord(1, n);
        return guid;
    }

    // A message of `from` to the receivers names the item: each receiver may see it from now on,
    // if `from` may, and is told that the repository changed.
    void shareAttachment(const GUID& item, const GUID& from, const std::vector<GUID>& receivers) {
        for (const GUID& to : receivers)
            if (to != from && uploads.share(item, from, to))
                madeVisible(item, {to});
    }

    // Whether the item is one of the service's own (a study or the audio note).
    bool isServed(const GUID& guid) const {
        if (m_audio)
            return guid == audioNoteGUID();
        for (const Volume& volume : served)
            if (volume.guid == guid)
                return true;
        return false;
    }

private:
    static void send(Session* session, Packet* packet) {
        packet->setDestinationPort(session->remotePort);
        packet->setSourcePort(session->service->getPort());
        session->peer->sendPacket(packet, false);
    }
    static SmartPointer<Packet> packetOf(PacketScheme* scheme) {
        return SmartPointer<Packet>(new Packet(scheme, -1));
    }
    static GUID userOf(Session* session) { return session->peer->serverUserGUID; }

    // Collects an item's sequence for sending.
    class Collector : public PacketWriter {
    public:
        void write(Packet* packet) override { packets.emplace_back(packet); }
        std::vector<SmartPointer<Packet>> packets;
    };

    static SmartPointer<DatumExtImage> imageOf(const Volume& volume) {
        if (volume.phantom)
            return phantomImage();
        SmartPointer<Packet> packet = packetOf(RepositoryProtocol::DatumExtImage);
        packet->setInteger("externalFormat", volume.internalFormat);
        packet->setInteger("internalFormat", volume.internalFormat);
        packet->set("extents", volume.extents, 3, typeid(int32_t));
        const double origin[] = {0, 0, 0}, spacing[] = {1, 1, 1};
        packet->set("origin", origin, 3, typeid(double));
        packet->set("spacing", spacing, 3, typeid(double));
        packet->setFloat("scaleScalar", 1.0);
        packet->setFloat("biasScalar", 0.0);
        packet->setFloat("minScalar", 0.0);
        packet->setFloat("maxScalar", volume.internalFormat == 203 ? 255.0 : double(MaxValue));
        return DatumExtImage::createFromPacket(packet.get());
    }
    static SmartPointer<DatumExtImage> phantomImage() {
        SmartPointer<Packet> packet = packetOf(RepositoryProtocol::DatumExtImage);
        packet->setInteger("externalFormat", PhantomStudy::ExternalFormat);
        packet->setInteger("internalFormat", PhantomStudy::InternalFormat);
        const int32_t extents[] = {PhantomStudy::Width, PhantomStudy::Height, PhantomStudy::Depth};
        packet->set("extents", extents, 3, typeid(int32_t));
        const double origin[] = {0, 0, 0};
        const double spacing[] = {PhantomStudy::SpacingX, PhantomStudy::SpacingY, PhantomStudy::SpacingZ};
        packet->set("origin", origin, 3, typeid(double));
        packet->set("spacing", spacing, 3, typeid(double));
        packet->setFloat("scaleScalar", PhantomStudy::Scale);
        packet->setFloat("biasScalar", PhantomStudy::Bias);
        packet->setFloat("minScalar", PhantomStudy::Minimum);
        packet->setFloat("maxScalar", PhantomStudy::Maximum);
        return DatumExtImage::createFromPacket(packet.get());
    }
    SmartPointer<DatumExtDICOM> phantomDICOM() const {
        SmartPointer<DatumExtDICOM> dicom(new DatumExtDICOM());
        dicom->patientName = hostileNames ? PhantomStudy::HostilePatientName : PhantomStudy::PatientName;
        dicom->patientID = PhantomStudy::PatientID;
        dicom->patientBirth = PhantomStudy::PatientBirthDate;
        dicom->studyInstanceUID = PhantomStudy::StudyInstanceUID;
        dicom->studyDescription =
            hostileNames ? PhantomStudy::HostileStudyDescription : PhantomStudy::StudyDescription;
        dicom->studyID = PhantomStudy::StudyID;
        dicom->seriesInstanceUID = PhantomStudy::SeriesInstanceUID;
        dicom->seriesDescription =
            hostileNames ? PhantomStudy::HostileSeriesDescription : PhantomStudy::SeriesDescription;
        dicom->seriesNumber = PhantomStudy::SeriesNumber;
        dicom->modality = PhantomStudy::Modality;
        dicom->bitsStored = PhantomStudy::BitsStored;
        dicom->sopClassUid = PhantomStudy::SOPClassUID;
        dicom->windowAvailable = 1;
        dicom->windowCenter = PhantomStudy::WindowCenter;
        dicom->windowWidth = PhantomStudy::WindowWidth;
        GregorianDate date;
        date.year = int16_t(PhantomStudy::StudyYear);
        date.month = int8_t(PhantomStudy::StudyMonth);
        date.day = int8_t(PhantomStudy::StudyDay);
        dicom->studyDate = date;
        date.hour = int8_t(PhantomStudy::SeriesHour);
        date.minute = int8_t(PhantomStudy::SeriesMinute);
        dicom->date = date;
        dicom->dateAvailable = 1;
        dicom->timeAvailable = 1;
        for (const auto& [tag, value] : PhantomStudy::extraTags()) {
            Item text;
            text.addString(value.c_str());
            dicom->extraTags[tag] = text;
        }
        return dicom;
    }
    static SmartPointer<DatumExtUidIndexMap> phantomInstances() {
        SmartPointer<DatumExtUidIndexMap> instances(new DatumExtUidIndexMap());
        for (int z = 0; z < PhantomStudy::Depth; ++z)
            instances->map.insert_right({String(PhantomStudy::instanceUID(z)), z});
        return instances;
    }
    // The phantom lies in the archive like any study: a report or key image made on it gets a
    // copy of this policy.
    static SmartPointer<DatumExtPolicy> archivePolicy() {
        SmartPointer<DatumExtPolicy> policy(new DatumExtPolicy());
        policy->poolGUID = TestUploads::archivePool();
        return policy;
    }
    SmartPointer<Packet> thumbnailOf(const GUID& guid, const GUID& user) const {
        for (const Volume& volume : served)
            if (volume.phantom && volume.guid == guid) {
                SmartPointer<Packet> packet = packetOf(RepositoryProtocol::DatumExtThumb);
                packet->setInteger("format", DatumExtImage::FormatRGB8);
                packet->setInteger("width", PhantomStudy::ThumbnailSize);
                packet->setInteger("height", PhantomStudy::ThumbnailSize);
                const std::vector<unsigned char> pixels = PhantomStudy::thumbnail();
                packet->setBuffer("data", pixels.data(), unsigned(pixels.size()), false);
                return packet;
            }
        if (const TestUploads::Entry* upload = uploads.find(guid);
            upload && TestUploads::visibleTo(*upload, user) && upload->datum->ext->thumb)
            if (SmartPointer<Packet> packet = upload->datum->ext->thumb->serialize())
                return packet;
        SmartPointer<Packet> packet = packetOf(RepositoryProtocol::DatumExtThumb);
        packet->setInteger("format", DatumExtImage::FormatRGB8);
        packet->setInteger("width", 8);
        packet->setInteger("height", 8);
        std::vector<unsigned char> pixels(8 * 8 * 3, static_cast<unsigned char>(guid.getWord(1)));
        packet->setBuffer("data", pixels.data(), unsigned(pixels.size()), false);
        return packet;
    }

    // What a list or a meta download sends of an upload: every record it came with, the
    // thumbnail (fetched apart) and the cubes aside.
    static constexpr int UploadMask = Datum::SendImage | Datum::SendDICOM | Datum::SendMeta |
                                      Datum::SendUidIndexMap | Datum::SendPresentationState |
                                      Datum::SendStructuredReport | Datum::SendContact | Datum::SendAudioInfo;

    // The service's items that the user may see with the extensions each sends: the audio note
    // or the volumes, then the uploads.
    std::vector<std::pair<SmartPointer<Datum>, int>> items(const GUID& user) const {
        std::vector<std::pair<SmartPointer<Datum>, int>> list;
        if (m_audio) {
            SmartPointer<Datum> note(new Datum);
            note->datumGUID = audioNoteGUID();
            note->version = 1;
            note->finalVersion = true;
            note->ext->audioInfo = new DatumExtAudioInfo();
            note->ext->audioInfo->totalFrames = AudioFrames;
            list.emplace_back(note, Datum::SendAudioInfo);
        }
        for (const Volume& volume : m_audio ? std::vector<Volume>() : served) {
            SmartPointer<Datum> datum(new Datum);
            datum->datumGUID = volume.guid;
            datum->version = 1;
            datum->ext->image = imageOf(volume);
            datum->ext->dicom = new DatumExtDICOM();
            datum->ext->dicom->modality = volume.modality;
            int mask = Datum::SendImage | Datum::SendDICOM;
            if (volume.phantom) {
                datum->ext->dicom = phantomDICOM();
                datum->ext->uidIndexMap = phantomInstances();
                datum->ext->policy = archivePolicy();
                mask |= Datum::SendUidIndexMap;
            } else if (describePatients) {
                const int position = int(list.size());
                DatumExtDICOM& dicom = *datum->ext->dicom;
                dicom.patientID = "TEST" + std::to_string(position);
                dicom.patientName = std::string("TEST^") + volume.modality;
                dicom.studyInstanceUID = "1.2.826.0.1." + std::to_string(position);
                datum->ext->meta = new DatumExtMeta();
                datum->ext->meta->importTime = 1000000000LL * (position + 1);
                mask |= Datum::SendMeta;
            }
            list.emplace_back(datum, mask);
        }
        for (const auto& [guid, upload] : uploads.entries())
            if (TestUploads::visibleTo(upload, user))
                list.emplace_back(upload.datum, UploadMask);
        return list;
    }
    static void appendSequence(std::vector<SmartPointer<Packet>>& packets, Datum* datum, int mask) {
        Collector collector;
        datum->sendSequence(&collector, mask, datum->ext->policy.get(), false);
        packets.insert(packets.end(), collector.packets.begin(), collector.packets.end());
    }

    // The list of this service's items for the user, in sequence form, behind the repository
    // record that names the server's pools.
    std::vector<SmartPointer<Packet>> listPackets(const GUID& user) const {
        SmartPointer<Packet> repository = packetOf(RepositoryProtocol::Repository);
        const GUID archive = TestUploads::archivePool(), share = TestUploads::sharePool();
        repository->set("pacsUploadPoolGUID", &archive, 1, typeid(GUID));
        repository->set("sharePoolGUID", &share, 1, typeid(GUID));
        std::vector<SmartPointer<Packet>> packets{repository};
        for (auto& [datum, mask] : items(user))
            appendSequence(packets, datum.get(), mask);
        packets.push_back(packetOf(RepositoryProtocol::EndOfRepository));
        return packets;
    }
    // The item's sequence for a meta download, and its version in `held`: empty when the user
    // may not see it or holds that version already.
    std::vector<SmartPointer<Packet>> metaPackets(const GUID& guid, const GUID& user, int64_t& held) const {
        std::vector<SmartPointer<Packet>> packets;
        for (auto& [datum, mask] : items(user))
            if (datum->datumGUID == guid && datum->version > held) {
                appendSequence(packets, datum.get(), mask);
                held = datum->version;
            }
        return packets;
    }

    // The users newly allowed to see the item are told; a meta download and an audio download
    // that waited for it are answered.
    void madeVisible(const GUID& item, const std::vector<GUID>& users) {
        const TestUploads::Entry* upload = uploads.find(item);
        Host* owner = getHost();
        if (owner && upload) {
            const DatumExtPolicy* policy = upload->datum->ext->policy.get();
            if (policy && policy->poolGUID == TestUploads::archivePool())
                notifyListeners(owner->getRootService(), RepositoryChanged);
            else
                for (const GUID& user : users)
                    notifyListeners(owner->getRootService(), RepositoryChanged, &user);
        }
        for (MetaDownloadSession* session : m_metaDownloads)
            session->offer(item);
        for (AudioDownloadSession* session : m_audioDownloads)
            session->offer(item);
    }

    // The coded cube; empty for an index outside the volume. A repository keeps its cubes
    // coded: each is coded once, on its first request, and sent as stored from then on.
    SmartPointer<Packet> cubePacket(const Volume& volume, uint32_t index) {
        const uint32_t cubes = uint32_t((volume.extents[0] + 31) / 32) *
                               uint32_t((volume.extents[1] + 31) / 32) *
                               uint32_t((volume.extents[2] + 31) / 32);
        if (index >= cubes)
            return nullptr;
        std::string key(reinterpret_cast<const char*>(&volume.guid), sizeof volume.guid);
        for (int32_t field : {int32_t(volume.internalFormat), int32_t(volume.coding), volume.extents[0],
                              volume.extents[1], volume.extents[2], int32_t(volume.phantom)})
            key.append(reinterpret_cast<const char*>(&field), sizeof field);
        std::vector<unsigned char>& coded = m_codedCubes[{key, index}];
        if (coded.empty())
            coded = codeCube(volume, index);
        if (coded.empty())
            return nullptr;
        return cubePacket(index, volume.coding, coded);
    }
    static SmartPointer<Packet> cubePacket(uint32_t index, FormatID coding,
                                           const std::vector<unsigned char>& coded) {
        SmartPointer<Packet> packet = packetOf(RepositoryProtocol::CubeDownloadSession::CubeDownloadData);
        packet->setInteger("realIndex", index);
        packet->setInteger("compressionFormat", coding);
        // Raw cubes travel without the large-cargo flag, as the client sends them.
        packet->setCargo(coded.data(), unsigned(coded.size()), coding != 400);
        return packet;
    }
    // The cube in the volume's coding; empty when the coder fails.
    std::vector<unsigned char> codeCube(const Volume& volume, uint32_t index) {
        const std::vector<unsigned char> voxels = cubeVoxels(volume, index);
        std::vector<unsigned char> coded(voxels.size() + 1024);
        int length = -1;
        const ConstByteSpan in{voxels.data(), uint32_t(voxels.size())};
        const ByteSpan out{coded.data(), uint32_t(coded.size())};
        if (volume.coding == 401)
            length = util::compressDeltaRiceCodec(coded.data(), volume.internalFormat, voxels.data(),
                                                  int(voxels.size()));
        else if (volume.coding == 405)
            length = m_jpeg8->compressCubeJPEG_RGB8(out, in, 90);
        else
            length = m_jpeg12->compressCubeJPEG_Gray12(out, in, MaxValue, 90);
        if (length <= 0)
            return {};
        coded.resize(size_t(length));
        return coded;
    }

    class ListSession : public Session {
        QEN_OBJECT(ListSession)

    public:
        bool packetReceived(Packet* packet) override {
            if (packet->getID() != RepositoryProtocol::RepositoryDownloadSession::RepositoryQuery->getID())
                return true;
            for (SmartPointer<Packet>& reply :
                 static_cast<TestRepositoryService*>(service)->listPackets(userOf(this)))
                send(this, reply.get());
            return true;
        }
    };

    class CubeSession : public Session {
        QEN_OBJECT(CubeSession)

    public:
        bool packetReceived(Packet* packet) override {
            namespace CD = RepositoryProtocol::CubeDownloadSession;
            auto* self = static_cast<TestRepositoryService*>(service);
            if (packet->getID() == CD::CubeDownloadSelectDatum->getID() &&
                packet->fit(CD::CubeDownloadSelectDatum)) {
                const GUID guid = RepositoryProtocol::readGUID(*packet, "datumGUID");
                volume.reset();
                upload = GUID();
                for (const Volume& candidate : self->served)
                    if (candidate.guid == guid)
                        volume = candidate;
                const TestUploads::Entry* entry = self->uploads.find(guid);
                if (!volume && entry && TestUploads::visibleTo(*entry, userOf(this)))
                    upload = guid;
                return true;
            }
            if (packet->getID() != CD::CubeDownloadRequest->getID() ||
                !packet->fit(CD::CubeDownloadRequest) || (!volume && upload == GUID()))
                return true;
            unsigned count = 0;
            const auto* indexes =
                static_cast<const uint32_t*>(packet->get("realIndexes", count, typeid(uint32_t)));
            const TestUploads::Entry* entry = self->uploads.find(upload);
            for (unsigned i = 0; i < count; ++i) {
                SmartPointer<Packet> cube;
                if (volume) {
                    cube = self->cubePacket(*volume, indexes[i]);
                } else if (entry) {
                    const auto found = entry->cubes.find(indexes[i]);
                    if (found != entry->cubes.end())
                        cube = cubePacket(found->first, found->second.coding, found->second.bytes);
                }
                if (!cube)
                    continue;
                send(this, cube.get());
                if (++self->cubesSent == self->closeAfterCubes) {
                    peer->close(NetCode::ClosedLocally);
                    return true;
                }
            }
            // The window grows with what was asked for.
            SmartPointer<Packet> feedback = packetOf(CD::CubeDownloadFeedback);
            feedback->setInteger("position", count);
            send(this, feedback.get());
            return true;
        }

        // A copy: tests may add volumes while sessions run.
        std::optional<Volume> volume;
        // Or the upload whose cubes are served.
        GUID upload;
    };

    class ThumbSession : public Session {
        QEN_OBJECT(ThumbSession)

    public:
        bool packetReceived(Packet* packet) override {
            namespace TD = RepositoryProtocol::ThumbnailDownloadSession;
            auto* self = static_cast<TestRepositoryService*>(service);
            if (self->answerThumbnails && packet->getID() == TD::DatumExtThumbQuery->getID() &&
                packet->fit(TD::DatumExtThumbQuery))
                send(this, self->thumbnailOf(RepositoryProtocol::readGUID(*packet, "datumGUID"), userOf(this))
                               .get());
            return true;
        }
    };

    // Sends the item when the service's version is higher than the one the client holds, and
    // again whenever a newer version arrives while the session is open (a note whose recording
    // ended); an item the user may not see yet is sent once it arrives.
    class MetaDownloadSession : public Session {
        QEN_OBJECT(MetaDownloadSession)

    public:
        void begin() override { owner()->m_metaDownloads.push_back(this); }
        void end() override {
            auto& list = owner()->m_metaDownloads;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        bool packetReceived(Packet* packet) override {
            namespace MD = RepositoryProtocol::DownloadDatumMetaSession;
            if (packet->getID() != MD::SelectDatum->getID() || !packet->fit(MD::SelectDatum))
                return true;
            wanted = RepositoryProtocol::readGUID(*packet, "datumGUID");
            held = packet->getInteger("sendVersionHigher");
            offer(wanted);
            return true;
        }
        void offer(const GUID& item) {
            if (item != wanted || item == GUID())
                return;
            for (SmartPointer<Packet>& reply : owner()->metaPackets(wanted, userOf(this), held))
                send(this, reply.get());
        }

    private:
        TestRepositoryService* owner() const { return static_cast<TestRepositoryService*>(service); }
        GUID wanted;
        int64_t held = -1;
    };

    // One item: its Datum record, its extension records and, for a volume, its coded cubes,
    // then EndOfDatum. Kept only when the end arrives and everything passed.
    class MetaUploadSession : public Session {
        QEN_OBJECT(MetaUploadSession)

    public:
        bool packetReceived(Packet* packet) override {
            namespace RP = RepositoryProtocol;
            const int16_t id = packet->getID();
            if (id == RP::Datum->getID()) {
                start(packet);
                return true;
            }
            if (id == RP::EndOfDatum->getID()) {
                finish();
                return true;
            }
            if (!datum || !reason.empty() || builtIn)
                return true;
            if (id == RP::CubeDownloadSession::CubeDownloadData->getID())
                takeCube(packet);
            else
                datum->updateFromDatumExtPacket(packet);
            return true;
        }

    private:
        TestRepositoryService* owner() const { return static_cast<TestRepositoryService*>(service); }

        void start(Packet* packet) {
            reset();
            if (!packet->fit(RepositoryProtocol::Datum)) {
                reason = "its item record does not fit";
                return;
            }
            datum = Datum::createFromPacket(packet);
            builtIn = datum && owner()->isServed(datum->datumGUID);
        }
        void takeCube(Packet* packet) {
            namespace CD = RepositoryProtocol::CubeDownloadSession;
            const DatumExtImage* image = datum->ext->image.get();
            if (!packet->fit(CD::CubeDownloadData))
                return refuse("a cube record does not fit");
            if (!image)
                return refuse("cubes come without an image");
            const uint64_t total = cubeCount(*image);
            const uint32_t index = uint32_t(packet->getInteger("realIndex"));
            const FormatID coding = FormatID(packet->getInteger("compressionFormat"));
            const ConstByteSpan cargo = packet->getCargo();
            const uint64_t raw = cubeBytes(*image);
            if (index >= total)
                return refuse("cube " + std::to_string(index) + " lies beyond the volume");
            if (coding != 400 && coding != 401 && coding != 405 && coding != 406)
                return refuse("cube coding " + std::to_string(coding) + " is unknown");
            if (raw == 0 || cargo.length > raw + 1024)
                return refuse("cube " + std::to_string(index) + " is larger than a cube can be");
            if (coding == 400 && cargo.length != raw)
                return refuse("raw cube " + std::to_string(index) + " is not " + std::to_string(raw) +
                              " bytes");
            bytes += cargo.length;
            if (bytes > MaxUploadBytes)
                return refuse("it is larger than " + std::to_string(MaxUploadBytes >> 20) + " MiB");
            TestUploads::Cube& cube = cubes[index];
            cube.coding = coding;
            cube.bytes.assign(cargo.data, cargo.data + cargo.length);
        }
        void finish() {
            auto* self = owner();
            bool success = false;
            int32_t version = datum ? datum->version : -1;
            if (datum && reason.empty() && builtIn) {
                success = true;
            } else if (datum && reason.empty()) {
                check();
                success = reason.empty();
            }
            if (success && !builtIn) {
                const GUID item = datum->datumGUID;
                std::vector<GUID> users = self->uploads.keep(datum, userOf(this), std::move(cubes));
                const TestUploads::Entry* kept = self->uploads.find(item);
                users.insert(users.end(), kept->users.begin(), kept->users.end());
                self->madeVisible(item, users);
            }
            if (success) {
                self->acknowledgedVersions.push_back(version);
                QEN_LOG_INFO << "[REPOSITORY.SERVER] upload of " << datum->datumGUID.toString() << " version "
                             << version << (builtIn ? " acknowledged" : " kept");
            } else {
                ++self->refusedUploads;
                QEN_LOG_WARNING << "[REPOSITORY.SERVER] upload of "
                                << (datum ? datum->datumGUID.toString() : String("an item")) << " refused: "
                                << (reason.empty() ? String("it has no item record") : String(reason));
            }
            SmartPointer<Packet> ack = packetOf(RepositoryProtocol::UploadDatumMetaSession::UpdateDatumAck);
            ack->setInteger("resultSuccess", success ? 1 : 0);
            ack->setInteger("version", version);
            send(this, ack.get());
            reset();
        }
        // The item as a whole: a GUID, this user's, not older than the kept one, a whole volume.
        void check() {
            const TestUploads::Entry* earlier = owner()->uploads.find(datum->datumGUID);
            if (datum->datumGUID == GUID())
                reason = "it has no GUID";
            else if (earlier && earlier->owner != userOf(this))
                reason = "another user uploaded it";
            else if (earlier && earlier->datum->version > datum->version)
                reason = "version " + std::to_string(datum->version) + " is older than the kept one";
            else if (datum->ext->image && cubes.size() != cubeCount(*datum->ext->image))
                reason = "its volume has " + std::to_string(cubes.size()) + " of " +
                         std::to_string(cubeCount(*datum->ext->image)) + " cubes";
        }
        void refuse(std::string why) {
            reason = std::move(why);
            cubes.clear();
        }
        void reset() {
            datum = nullptr;
            cubes.clear();
            reason.clear();
            bytes = 0;
            builtIn = false;
        }
        // A cube's decoded bytes: whole bytes per voxel, 32 x 32 voxels a slice and 32 slices, or
        // fewer in a volume thinner than that.
        static uint64_t cubeBytes(const DatumExtImage& image) {
            const int bits = util::getFormatSizeBits(image.internalFormat);
            const uint64_t slices =
                image.extents[2] > 0 ? std::min<uint64_t>(uint64_t(image.extents[2]), 32) : 0;
            return bits > 0 ? slices * 1024 * uint64_t(bits / 8) : 0;
        }
        static uint64_t cubeCount(const DatumExtImage& image) {
            uint64_t count = 1;
            for (int32_t extent : image.extents)
                count *= extent > 0 ? (uint64_t(extent) + 31) / 32 : 0;
            return count;
        }

        SmartPointer<Datum> datum;
        std::map<uint32_t, TestUploads::Cube> cubes;
        std::string reason;
        uint64_t bytes = 0;
        bool builtIn = false;
    };

    // The frames of the audio note from a byte position of the client's file; an uploaded note
    // that is still being recorded sends each further frame as it arrives.
    class AudioDownloadSession : public Session {
        QEN_OBJECT(AudioDownloadSession)

    public:
        void begin() override { owner()->m_audioDownloads.push_back(this); }
        void end() override {
            auto& list = owner()->m_audioDownloads;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        bool packetReceived(Packet* packet) override {
            namespace AD = RepositoryProtocol::AudioDataDownloadSession;
            if (packet->getID() != AD::SelectDatum->getID() || !packet->fit(AD::SelectDatum))
                return true;
            wanted = RepositoryProtocol::readGUID(*packet, "datumGUID");
            from = uint32_t(packet->getInteger("bytePos"));
            next = 0;
            started = false;
            offer(wanted);
            return true;
        }
        void offer(const GUID& item) {
            if (item != wanted)
                return;
            std::vector<std::string> frames;
            if (wanted == audioNoteGUID()) {
                for (uint32_t n = 0; n < AudioFrames; ++n)
                    frames.push_back(audioFrame(n));
            } else if (const TestUploads::Frames* uploaded = owner()->uploads.frames(wanted)) {
                const TestUploads::Entry* entry = owner()->uploads.find(wanted);
                if (uploaded->uploader == userOf(this) ||
                    (entry && TestUploads::visibleTo(*entry, userOf(this))))
                    frames = uploaded->frames;
            }
            // Each frame takes its bytes plus 8 in the client's file.
            if (!started) {
                uint32_t position = 0;
                for (; next < frames.size() && position < from; ++next)
                    position += uint32_t(frames[next].size()) + 8;
                started = !frames.empty();
            }
            for (; next < frames.size(); ++next) {
                SmartPointer<Packet> data = packetOf(RepositoryProtocol::AudioDataDownloadSession::Data);
                data->setCargo(reinterpret_cast<const unsigned char*>(frames[next].data()),
                               unsigned(frames[next].size()), true);
                send(this, data.get());
            }
        }

    private:
        TestRepositoryService* owner() const { return static_cast<TestRepositoryService*>(service); }
        GUID wanted;
        uint32_t from = 0;
        size_t next = 0;
        bool started = false;
    };

    class AudioUploadSession : public Session {
        QEN_OBJECT(AudioUploadSession)

    public:
        bool packetReceived(Packet* packet) override {
            namespace AU = RepositoryProtocol::AudioDataUploadSession;
            auto* self = static_cast<TestRepositoryService*>(service);
            if (packet->getID() == AU::SelectDatum->getID() && packet->fit(AU::SelectDatum)) {
                guid = RepositoryProtocol::readGUID(*packet, "datumGUID");
                SmartPointer<Packet> position = packetOf(AU::ServerPos);
                position->setInteger("bytePos", heldBytes(self));
                send(this, position.get());
                return true;
            }
            if (packet->getID() != AU::Data->getID() || !packet->fit(AU::Data) || guid == GUID())
                return true;
            const ConstByteSpan cargo = packet->getCargo();
            if (!self->uploads.appendFrame(
                    guid, userOf(this),
                    std::string(reinterpret_cast<const char*>(cargo.data), cargo.length))) {
                QEN_LOG_WARNING << "[REPOSITORY.SERVER] audio frames of " << guid.toString()
                                << " refused: another user uploads them";
                return true;
            }
            SmartPointer<Packet> ack = packetOf(AU::DataAck);
            ack->setInteger("bytePos", heldBytes(self));
            send(this, ack.get());
            for (AudioDownloadSession* listener : self->m_audioDownloads)
                listener->offer(guid);
            return true;
        }

        GUID guid;

    private:
        // The bytes held as the client's file holds them: each frame's bytes plus 8.
        uint32_t heldBytes(TestRepositoryService* self) const {
            uint32_t bytes = 0;
            if (const TestUploads::Frames* frames = self->uploads.frames(guid))
                for (const std::string& frame : frames->frames)
                    bytes += uint32_t(frame.size()) + 8;
            return bytes;
        }
    };

    bool m_audio;
    // The coded cubes by volume (its GUID and grid) and index.
    std::map<std::pair<std::string, uint32_t>, std::vector<unsigned char>> m_codedCubes;
    SmartPointer<JPEG8BitEncoder> m_jpeg8{new JPEG8BitEncoder()};
    SmartPointer<JPEG12BitEncoder> m_jpeg12{new JPEG12BitEncoder()};
    std::vector<MetaDownloadSession*> m_metaDownloads;
    std::vector<AudioDownloadSession*> m_audioDownloads;
};

} // namespace qen::test
