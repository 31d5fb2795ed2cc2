// qen::test::TestRepositoryService: the server side of "repository" and "audiorepositoryservice"
// for the serving host of tests, kept in memory. The image service lists three studies (a CT of
// 16 x 16 x 2 cubes coded DeltaRice, an RGB photo coded as 8-bit cube JPEG and an MR coded as
// 12-bit cube JPEG) with their thumbnails, and beside them, when asked, the CT phantom of
// qenPhantomStudy.h with its patient, study and series; the audio service lists one final audio note. It
// answers list, cube, thumbnail, meta download, meta upload and audio sessions, and can close a
// connection after a number of cubes to play a server that goes away mid-download. Tests may
// serve further volumes beside the three. Every cube's voxels
// come from a formula of the item and the cube index, so a test recomputes them. Header-only, so
// the test server and the tests share it.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "net/qenClient.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "net/qenSession.h"
#include "repo/cubeJPEG/qenJPEG12BitEncoder.h"
#include "repo/cubeJPEG/qenJPEG8BitEncoder.h"
#include "repo/qenDatum.h"
#include "repo/qenDeltaRiceCodec.h"
#include "repo/qenRepositoryProtocol.h"
#include "tools/qenPhantomStudy.h"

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

    explicit TestRepositoryService(const char* name = RepositoryProtocol::ServiceName)
        : Service(name)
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

    // The volumes the image service lists and serves: the three studies unless a test adds more.
    std::vector<Volume> served = volumes();
    // After this many cube packets (over all connections) the connection that sent the last one
    // is closed, once; 0 never closes.
    uint32_t closeAfterCubes = 0;
    // The patient name the phantom is served with.
    std::string phantomPatientName = PhantomStudy::PatientName;
    uint32_t cubesSent = 0;
    // Cleared, thumbnail requests go unanswered: a server that never replies.
    bool answerThumbnails = true;
    // Set, each listed volume is a patient of its own ("TEST" + its position, name "TEST^<modality>",
    // study UID "1.2.826.0.1.<position>"), imported at 10^9 ticks times its position plus one.
    bool describePatients = false;
    // Versions of the meta uploads acknowledged, and the audio bytes uploaded per item.
    std::vector<int32_t> acknowledgedVersions;
    std::map<GUID, std::vector<unsigned char>> uploadedAudio;

    static GUID guidOf(uint64_t n) {
        GUID guid;
        guid.setWord(0, 0x5E57);
        guid.setWord(1, n);
        return guid;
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
        dicom->patientName = phantomPatientName.c_str();
        dicom->patientID = PhantomStudy::PatientID;
        dicom->studyInstanceUID = PhantomStudy::StudyInstanceUID;
        dicom->studyDescription = PhantomStudy::StudyDescription;
        dicom->seriesInstanceUID = PhantomStudy::SeriesInstanceUID;
        dicom->seriesDescription = PhantomStudy::SeriesDescription;
        dicom->modality = PhantomStudy::Modality;
        dicom->windowAvailable = 1;
        dicom->windowCenter = PhantomStudy::WindowCenter;
        dicom->windowWidth = PhantomStudy::WindowWidth;
        return dicom;
    }
    SmartPointer<Packet> thumbnailOf(const GUID& guid) const {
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
        SmartPointer<Packet> packet = packetOf(RepositoryProtocol::DatumExtThumb);
        packet->setInteger("format", DatumExtImage::FormatRGB8);
        packet->setInteger("width", 8);
        packet->setInteger("height", 8);
        std::vector<unsigned char> pixels(8 * 8 * 3, static_cast<unsigned char>(guid.getWord(1)));
        packet->setBuffer("data", pixels.data(), unsigned(pixels.size()), false);
        return packet;
    }

    // The service's items with the extensions each sends: the audio note, or the volumes.
    std::vector<std::pair<SmartPointer<Datum>, int>> items() const {
        std::vector<std::pair<SmartPointer<Datum>, int>> list;
        if (m_audio) {
            SmartPointer<Datum> note(new Datum);
            note->datumGUID = audioNoteGUID();
            note->version = 1;
            note->finalVersion = true;
            note->ext->audioInfo = new DatumExtAudioInfo();
            note->ext->audioInfo->totalFrames = AudioFrames;
            list.emplace_back(note, Datum::SendAudioInfo);
            return list;
        }
        for (const Volume& volume : served) {
            SmartPointer<Datum> datum(new Datum);
            datum->datumGUID = volume.guid;
            datum->version = 1;
            datum->ext->image = imageOf(volume);
            datum->ext->dicom = new DatumExtDICOM();
            datum->ext->dicom->modality = volume.modality;
            int mask = Datum::SendImage | Datum::SendDICOM;
            if (volume.phantom) {
                datum->ext->dicom = phantomDICOM();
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
        return list;
    }
    static void appendSequence(std::vector<SmartPointer<Packet>>& packets, Datum* datum, int mask) {
        Collector collector;
        datum->sendSequence(&collector, mask, nullptr, false);
        packets.insert(packets.end(), collector.packets.begin(), collector.packets.end());
    }

    // The list of this service's items, in sequence form.
    std::vector<SmartPointer<Packet>> listPackets() {
        std::vector<SmartPointer<Packet>> packets{packetOf(RepositoryProtocol::Repository)};
        for (auto& [datum, mask] : items())
            appendSequence(packets, datum.get(), mask);
        packets.push_back(packetOf(RepositoryProtocol::EndOfRepository));
        return packets;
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
        SmartPointer<Packet> packet = packetOf(RepositoryProtocol::CubeDownloadSession::CubeDownloadData);
        packet->setInteger("realIndex", index);
        packet->setInteger("compressionFormat", volume.coding);
        packet->setCargo(coded.data(), unsigned(coded.size()), true);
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
            for (SmartPointer<Packet>& reply : static_cast<TestRepositoryService*>(service)->listPackets())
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
                for (const Volume& candidate : self->served)
                    if (candidate.guid == guid)
                        volume = candidate;
                return true;
            }
            if (packet->getID() != CD::CubeDownloadRequest->getID() ||
                !packet->fit(CD::CubeDownloadRequest) || !volume)
                return true;
            unsigned count = 0;
            const auto* indexes =
                static_cast<const uint32_t*>(packet->get("realIndexes", count, typeid(uint32_t)));
            for (unsigned i = 0; i < count; ++i) {
                SmartPointer<Packet> cube = self->cubePacket(*volume, indexes[i]);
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
    };

    class ThumbSession : public Session {
        QEN_OBJECT(ThumbSession)

    public:
        bool packetReceived(Packet* packet) override {
            namespace TD = RepositoryProtocol::ThumbnailDownloadSession;
            if (static_cast<TestRepositoryService*>(service)->answerThumbnails &&
                packet->getID() == TD::DatumExtThumbQuery->getID() && packet->fit(TD::DatumExtThumbQuery))
                send(this, static_cast<TestRepositoryService*>(service)
                               ->thumbnailOf(RepositoryProtocol::readGUID(*packet, "datumGUID"))
                               .get());
            return true;
        }
    };

    // Sends the item when the service's version is higher than the one the client holds.
    class MetaDownloadSession : public Session {
        QEN_OBJECT(MetaDownloadSession)

    public:
        bool packetReceived(Packet* packet) override {
            namespace MD = RepositoryProtocol::DownloadDatumMetaSession;
            if (packet->getID() != MD::SelectDatum->getID() || !packet->fit(MD::SelectDatum))
                return true;
            const GUID guid = RepositoryProtocol::readGUID(*packet, "datumGUID");
            const int64_t held = packet->getInteger("sendVersionHigher");
            std::vector<SmartPointer<Packet>> packets;
            for (auto& [datum, mask] : static_cast<TestRepositoryService*>(service)->items())
                if (datum->datumGUID == guid && datum->version > held)
                    appendSequence(packets, datum.get(), mask);
            for (SmartPointer<Packet>& reply : packets)
                send(this, reply.get());
            return true;
        }
    };

    class MetaUploadSession : public Session {
        QEN_OBJECT(MetaUploadSession)

    public:
        bool packetReceived(Packet* packet) override {
            if (packet->getID() == RepositoryProtocol::Datum->getID() &&
                packet->fit(RepositoryProtocol::Datum)) {
                version = int32_t(packet->getInteger("version"));
                return true;
            }
            if (packet->getID() != RepositoryProtocol::EndOfDatum->getID())
                return true;
            static_cast<TestRepositoryService*>(service)->acknowledgedVersions.push_back(version);
            SmartPointer<Packet> ack = packetOf(RepositoryProtocol::UploadDatumMetaSession::UpdateDatumAck);
            ack->setInteger("resultSuccess", 1);
            ack->setInteger("version", version);
            send(this, ack.get());
            return true;
        }

        int32_t version = -1;
    };

    class AudioDownloadSession : public Session {
        QEN_OBJECT(AudioDownloadSession)

    public:
        bool packetReceived(Packet* packet) override {
            namespace AD = RepositoryProtocol::AudioDataDownloadSession;
            if (packet->getID() != AD::SelectDatum->getID() || !packet->fit(AD::SelectDatum) ||
                RepositoryProtocol::readGUID(*packet, "datumGUID") != audioNoteGUID())
                return true;
            // Each frame takes its bytes plus 8 in the client's file.
            uint32_t position = 0, frame = 0;
            const uint32_t from = uint32_t(packet->getInteger("bytePos"));
            for (; frame < AudioFrames && position < from; ++frame)
                position += uint32_t(audioFrame(frame).size()) + 8;
            for (; frame < AudioFrames; ++frame) {
                const std::string bytes = audioFrame(frame);
                SmartPointer<Packet> data = packetOf(AD::Data);
                data->setCargo(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()),
                               true);
                send(this, data.get());
            }
            return true;
        }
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
                position->setInteger("bytePos", uint32_t(self->uploadedAudio[guid].size()));
                send(this, position.get());
                return true;
            }
            if (packet->getID() != AU::Data->getID() || !packet->fit(AU::Data))
                return true;
            std::vector<unsigned char>& bytes = self->uploadedAudio[guid];
            const ConstByteSpan cargo = packet->getCargo();
            // Kept as the client's file holds it: a frame's bytes plus 8.
            bytes.insert(bytes.end(), 8, 0);
            bytes.insert(bytes.end(), cargo.data, cargo.data + cargo.length);
            SmartPointer<Packet> ack = packetOf(AU::DataAck);
            ack->setInteger("bytePos", uint32_t(bytes.size()));
            send(this, ack.get());
            return true;
        }

        GUID guid;
    };

    bool m_audio;
    // The coded cubes by volume (its GUID and grid) and index.
    std::map<std::pair<std::string, uint32_t>, std::vector<unsigned char>> m_codedCubes;
    SmartPointer<JPEG8BitEncoder> m_jpeg8{new JPEG8BitEncoder()};
    SmartPointer<JPEG12BitEncoder> m_jpeg12{new JPEG12BitEncoder()};
};

} // namespace qen::test
