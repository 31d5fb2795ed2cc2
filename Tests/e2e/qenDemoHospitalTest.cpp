// The roads of the client against the test server as a child process, with application logics
// signed in over loopback as the program's are: contacts from the users of the configuration,
// a text, a shared series and a photo between two users (the partner decodes the same pixels,
// a third user never sees the photo), the number of archives for the archive tab and a search
// and a retrieve in them with its progress (the archived phantom arriving once retrieved), the
// PIN step right and wrong, and a state folder that keeps the port, the users' identities, the
// messages and the uploads across a restart, and the passwords users changed in the client with
// their devices (while a password changed in the configuration replaces the user's).
#include "core/media/qenImage.h"
#include "core/types/qenMath.h"
#include "pellix-client/inbox/qenInboxStatusItems.h"
#include "pellix/qenMessagingLogic.h"
#include "repo-dicom/qenRemoteQRClient.h"
#include "repo-dicom/qenRemoteQRProtocol.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtAudioData.h"
#include "repo/qenDatumExtAudioInfo.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtThumb.h"
#include "repo/qenDatumUser.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"
#include "tools/qenPhantomStudy.h"
#include "tools/qenTestRepositoryService.h"

#include "e2e/qenDemoHospitalFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace demo_hospital_test {
namespace {

using namespace qen;
using Client = test::DemoHospitalClient;
using Service = test::TestRepositoryService;

constexpr const char* AlicePassword = "alice-hospital-7";
constexpr const char* BobPassword = "bob-hospital-9";
constexpr const char* CarolPassword = "carol-hospital-5";
constexpr const char* CarolPIN = "271828";

// A hospital of three users whose devices resume their sessions, with further [server] keys.
std::string hospital(const std::string& serverKeys = "") {
    return "[server]\ntokenLogin = yes\n" + serverKeys + "[users]\nalice = " + AlicePassword +
           "\nbob = " + BobPassword + "\ncarol = " + CarolPassword + "\n";
}

// The photo's pixels: smooth, different in every cube.
constexpr int PhotoWidth = 96;
constexpr int PhotoHeight = 64;
unsigned char photoPixel(int x, int y, int channel) {
    return static_cast<unsigned char>(channel == 0 ? 2 * x + y : channel == 1 ? 3 * y + 20 : 200 - x - y);
}

class DemoHospitalTest : public test::DemoHospitalTest {
protected:
    // The contacts the logic holds, by name.
    static std::set<std::string> contactNames(Client& client) {
        std::set<std::string> names;
        for (const SmartPointer<Datum>& datum : client.logic->m_messagingLogic->m_contactsRepository->datums)
            if (const DatumExtContact* contact = datum->getContact())
                names.insert(contact->userName);
        return names;
    }
    static GUID userOf(Client& client) { return client.logic->m_localUserGUID; }

    // The events the logic received and its inbox resets, kept as it hears them; the fixture
    // holds them as long as the logics.
    struct Received {
        std::vector<SmartPointer<SyncEvent>> events;
        int resets = 0;
    };
    Received& listen(Client& client) {
        receivedLists.push_back(std::make_unique<Received>());
        Received& received = *receivedLists.back();
        client.logic->m_messagingLogic->signalEventReceived.connect(
            [&received](const GUID&, const GUID&, SyncEvent* event) { received.events.emplace_back(event); });
        client.logic->m_messagingLogic->signalInboxReset.connect([&received] { ++received.resets; });
        return received;
    }
    // The first received message with the body; null while none arrived.
    static SyncMessage* messageWith(Received& received, const std::string& body) {
        for (const SmartPointer<SyncEvent>& event : received.events)
            if (event->message && std::string(event->message->body) == body)
                return event->message.get();
        return nullptr;
    }

    // A photo message's item as the inbox makes one from the camera's picture: an RGB image of
    // one slice in cubes, its thumbnail, a hidden item of the share pool owned by the user.
    static SmartPointer<Datum> photo(Client& client) {
        Repository* repository = client.logic->m_repository.get();
        SmartPointer<Image> rgb(new Image(DatumExtImage::FormatRGB8, IVec2<int>(PhotoWidth, PhotoHeight)));
        for (int y = 0; y < PhotoHeight; ++y)
            for (int x = 0; x < PhotoWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb->m_planeData[0][y * rgb->m_planeRowBytes[0] + 3 * x + c] = photoPixel(x, y, c);
        SmartPointer<Datum> item(new Datum());
        item->ext->meta = new DatumExtMeta();
        item->ext->meta->importTime = internal::g_system->getUTCDateTime();
        item->ext->policy = new DatumExtPolicy();
        item->ext->image =
            DatumExtImage::create2D(DatumExtImage::FormatRGB8, rgb->m_planeSize[0], Float2(1, 1));
        item->ext->cube = new DatumExtCube(item.get());
        item->ext->cube->m_improvedDataHandling = true;
        item->ext->thumb = DatumExtThumb::createFromQenImage(item.get(), rgb.get());
        item->datumGUID = internal::g_system->generateGUID();
        item->flags |= Datum::FlagSharedPresentationState;
        item->ext->dicom = new DatumExtDICOM();
        item->ext->dicom->modality = "OT";
        repository->addDatum(item.get());
        item->flagDatumForShare();
        item->increaseVersion(true);
        item->ext->cube->fillCompressedEncrypted(rgb->m_planeData[0]);
        const GUID user = userOf(client);
        item->setUploadMetaUserGUID(user);
        item->markForUpdateInStore();
        item->setCreatorUser(user, "");
        item->grantAccess(user);
        return item;
    }
    // The largest difference of the two items' decoded voxels, cube by cube; -1 when a cube is
    // missing or the grids differ.
    static int largestDifference(Datum* a, Datum* b) {
        DatumExtCube& first = *a->ext->cube;
        DatumExtCube& second = *b->ext->cube;
        if (!first.enableMemoryRepresentation() || !second.enableMemoryRepresentation() ||
            first.m_totalCubes != second.m_totalCubes || first.m_cubeByteSize != second.m_cubeByteSize)
            return -1;
        int worst = 0;
        for (uint32_t index = 0; index < first.m_totalCubes; ++index) {
            const unsigned char* x = first.loadCube(index, true, false);
            const unsigned char* y = second.loadCube(index, true, false);
            if (!x || !y)
                return -1;
            for (uint32_t i = 0; i < first.m_cubeByteSize; ++i)
                worst = std::max(worst, std::abs(int(x[i]) - int(y[i])));
            first.unloadCube(index);
            second.unloadCube(index);
        }
        return worst;
    }

    void TearDown() override {
        test::DemoHospitalTest::TearDown();
        receivedLists.clear();
    }

    std::vector<std::unique_ptr<Received>> receivedLists;
    // What holds an audio note open while it records.
    struct Recorder : DatumUser {
        bool DatumUser_isRecording() override { return recording; }
        bool recording = true;
    } recorder;
    // The numbers of archives the logic announced.
    std::vector<int> counts;
};

TEST_F(DemoHospitalTest, UsersKnowEachOtherUnlessContactsNarrowIt) {
    ASSERT_NO_FATAL_FAILURE(startServer(hospital() + "[contacts]\ncarol = alice\n"));
    struct Row {
        const char* login;
        const char* password;
        std::set<std::string> contacts;
    };
    const Row rows[] = {
        {"alice", AlicePassword, {"bob", "carol"}},
        {"bob", BobPassword, {"alice", "carol"}},
        {"carol", CarolPassword, {"alice"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.login);
        Client& client = signedInClient(row.login, row.password);
        EXPECT_TRUE(pumpUntil([&] { return contactNames(client) == row.contacts; }))
            << ::testing::PrintToString(contactNames(client));
        for (const SmartPointer<Datum>& datum :
             client.logic->m_messagingLogic->m_contactsRepository->datums) {
            const DatumExtContact* contact = datum->getContact();
            ASSERT_NE(contact, nullptr);
            EXPECT_FALSE(contact->isGroup()) << contact->userName;
        }
    }
}

TEST_F(DemoHospitalTest, TwoUsersExchangeATextASharedSeriesAndAPhoto) {
    ASSERT_NO_FATAL_FAILURE(startServer(hospital("phantom = yes\n")));
    // Items travel through the sessions of the first, password sign-in.
    Client& alice = signedInClient("alice", AlicePassword);
    Client& bob = signedInClient("bob", BobPassword);
    ASSERT_TRUE(
        pumpUntil([&] { return contactNames(alice).count("bob") && contactNames(bob).count("alice"); }));
    Received& received = listen(bob);
    MessagingLogic& messaging = *alice.logic->m_messagingLogic;

    // A text.
    messaging.slotComposeSendMessage("Good morning, Bob", GUID(), nullptr, false, userOf(bob), 0);
    ASSERT_TRUE(pumpUntil([&] { return messageWith(received, "Good morning, Bob"); }));
    EXPECT_EQ(messageWith(received, "Good morning, Bob")->senderGUID, userOf(alice));

    // A series both see: the message names it, and Bob's repository holds it.
    const GUID series = Service::phantomVolume().guid;
    Datum* aliceSeries = alice.logic->m_repository->getDatum(series);
    ASSERT_NE(aliceSeries, nullptr);
    messaging.slotComposeSendMessage("The phantom", series, aliceSeries, false, userOf(bob), 0x08);
    ASSERT_TRUE(pumpUntil([&] { return messageWith(received, "The phantom"); }));
    EXPECT_EQ(messageWith(received, "The phantom")->attachedDatumGUID, series);
    EXPECT_NE(bob.logic->m_repository->getDatum(series), nullptr);

    // A photo: its item is uploaded with its cubes before the message leaves; Bob's list then
    // holds it and his download decodes the pixels Alice holds.
    SmartPointer<Datum> picture = photo(alice);
    const GUID photoGUID = picture->datumGUID;
    messaging.slotComposeSendMessage("", photoGUID, picture.get(), false, userOf(bob), 0x28);
    ASSERT_TRUE(pumpUntil([&] { return picture->uploadMetaUserGUID == GUID(); }));
    ASSERT_TRUE(pumpUntil([&] {
        for (const SmartPointer<SyncEvent>& event : received.events)
            if (event->message && event->message->attachedDatumGUID == photoGUID)
                return true;
        return false;
    }));
    Datum* received_ = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        received_ = bob.logic->m_repository->getDatum(photoGUID);
        return received_ && received_->ext->image && received_->ext->thumb;
    }));
    EXPECT_EQ(received_->creatorUserGUID, userOf(alice));
    EXPECT_TRUE(received_->flags & Datum::FlagSharedPresentationState);
    ASSERT_TRUE(received_->ext->policy);
    EXPECT_EQ(received_->ext->policy->poolGUID, test::TestUploads::sharePool());
    EXPECT_EQ(received_->ext->image->extents[0], PhotoWidth);
    EXPECT_EQ(received_->ext->image->extents[1], PhotoHeight);
    ASSERT_TRUE(received_->startDownload(-1));
    ASSERT_TRUE(pumpUntil([&] { return received_->isLocalComplete(); }));
    // The upload codes each cube with the smallest of its codings: lossy JPEG of quality 90 at
    // worst.
    const int difference = largestDifference(picture.get(), received_);
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 16);

    // A third user never sees it.
    Client& carol = signedInClient("carol", CarolPassword);
    EXPECT_EQ(carol.logic->m_repository->getDatum(photoGUID), nullptr);
    EXPECT_NE(carol.logic->m_repository->getDatum(series), nullptr);
}

// An audio note announced as its recording starts, as the recorder does: the partner's device
// asks for it before the server holds it, and gets its record and its frames as they arrive.
TEST_F(DemoHospitalTest, AnAudioNoteReachesThePartnerWhileItIsRecorded) {
    ASSERT_NO_FATAL_FAILURE(startServer(hospital()));
    Client& alice = signedInClient("alice", AlicePassword);
    Client& bob = signedInClient("bob", BobPassword);
    // As the shell wires it.
    bob.logic->m_messagingLogic->signalStartDownload.connect(bob.logic->m_audioRepository.get(),
                                                             &Repository::slotStartDownload);
    const GUID user = userOf(alice);
    SmartPointer<Datum> note(new Datum());
    note->datumGUID = internal::g_system->generateGUID();
    note->ext->audioInfo = new DatumExtAudioInfo();
    alice.logic->m_audioRepository->addDatum(note.get());
    note->ext->audioData = new DatumExtAudioData(note.get());
    note->increaseVersion(false);
    note->grantAccess(user);
    // The recorder holds the note open while it records: its version stays until it stops.
    note->datumUsers.push_back(&recorder);
    alice.logic->m_messagingLogic->slotComposeSendMessage("", note->datumGUID, note.get(), false, userOf(bob),
                                                          0x04);
    const auto frame = [](int n) { return std::string(30 + n, char('a' + n)); };
    const auto record = [&](int from, int to) {
        for (int n = from; n < to; ++n) {
            const std::string bytes = frame(n);
            ASSERT_TRUE(note->ext->audioData->appendFrame(
                ConstByteSpan{reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size())}));
        }
        note->ext->audioInfo->totalFrames = uint32_t(to);
        note->setUploadMetaUserGUID(user);
        note->setUploadDataUserGUID(user);
        note->markForUpdateInStore();
    };
    record(0, 3);
    Datum* heard = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        heard = bob.logic->m_audioRepository->getDatum(note->datumGUID);
        return heard && heard->ext->audioData && heard->ext->audioData->totalFrames == 3;
    }));
    EXPECT_FALSE(heard->finalVersion);
    // The rest, and the end of the recording.
    record(3, 5);
    recorder.recording = false;
    ASSERT_TRUE(pumpUntil([&] { return heard->isLocalComplete(); }));
    EXPECT_EQ(heard->ext->audioData->totalFrames, 5u);
    EXPECT_TRUE(heard->finalVersion);
    note->datumUsers.clear();
}

TEST_F(DemoHospitalTest, TheArchivesAreCountedSearchedAndRetrievedFrom) {
    const std::string archives = "[qr]\npools = north south\n"
                                 "[qr.north]\nguid = 1\naetitle = NORTH\n"
                                 "study.1 = 00100020=PH-7|0020000D=1.2.3\n"
                                 "[qr.south]\nguid = 2\naetitle = SOUTH\n"
                                 "study.1 = 00100020=PJ-1|0020000D=4.5.6\n";
    struct Row {
        const char* name;
        std::string config;
        int archives;
    };
    const Row rows[] = {{"two archives", hospital() + archives, 2}, {"no archive", hospital(), 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(startServer(row.config));
        Client& alice = addClient("alice");
        counts.clear();
        alice.logic->signalNumberOfPacsChanged.connect([this](int count) { counts.push_back(count); });
        ASSERT_TRUE(signIn(alice, AlicePassword));
        // The local sign-in restores the stored count; the server's answer decides it.
        ASSERT_TRUE(pumpUntil([&] { return counts.size() >= 2; })) << ::testing::PrintToString(counts);
        EXPECT_EQ(counts.back(), row.archives);
        EXPECT_EQ(alice.logic->m_numberOfPacs, row.archives);

        // A search of every archive, then a retrieve of what the first one found.
        std::vector<std::pair<std::string, int>> answers;
        bool finished = false;
        const auto query = [&](int retrieve, const Item& keys) {
            answers.clear();
            finished = false;
            SmartPointer<RemoteQRClient::RemoteQRQuery> search(
                new RemoteQRClient::RemoteQRQuery(alice.logic->m_remoteQRClient.get()));
            search->signalResults.connect([&](const GUID&, const String& title, int status, const Item&) {
                answers.emplace_back(title, status);
            });
            search->signalFinished.connect([&] { finished = true; });
            search->performDicomQuery(GUID(), 1, keys, retrieve);
            EXPECT_TRUE(pumpUntil([&] { return finished; }));
            search->endQuery(nullptr);
        };
        Item keys;
        keys.addInteger(RemoteQRProtocol::dicomTag(0x0010, 0x0020));
        keys.addString("");
        query(0, keys);
        const std::vector<std::pair<std::string, int>> found =
            row.archives ? std::vector<std::pair<std::string, int>>{{"NORTH", 0}, {"SOUTH", 0}}
                         : std::vector<std::pair<std::string, int>>{};
        EXPECT_EQ(answers, found);
        Item study;
        study.addInteger(RemoteQRProtocol::dicomTag(0x0020, 0x000D));
        study.addString("1.2.3");
        query(1, study);
        EXPECT_EQ(answers, found);
        EXPECT_TRUE(server->waitForOutput("qr stub: level 1 retrieve 1 pool all tags 0020000D\n", Limit));
        clients.clear();
        stopServer();
    }
}

// A search narrows by every key it gives a value as an archive does: names and IDs by DICOM's
// wildcards (letters in either case), the study date by a day or a range, the modalities by any of
// those it lists; the query's character set narrows nothing. A series search narrows the study's
// series by their modality alike.
TEST_F(DemoHospitalTest, ASearchNarrowsByEveryKeyItGivesAValue) {
    ASSERT_NO_FATAL_FAILURE(startServer(
        hospital() +
        "[qr]\npools = north south\n"
        "[qr.north]\nguid = 1\naetitle = NORTH\n"
        "study.1 = 00100010=M%FCller^Hans|00100020=PH-7|0020000D=1.2.3|00080020=20231114|00080061=MR\n"
        "[qr.south]\nguid = 2\naetitle = SOUTH\n"
        "study.1 = 00100010=Doe^Jane|00100020=PJ-1|0020000D=4.5.6|00080020=20240212|00080061=CR\n"
        "study.2 = 00100010=Doe^John|00100020=PJ-2|0020000D=4.5.7|00080020=20240501|00080061=CT\\MR\n"
        "series.1 = 0020000D=4.5.7|0020000E=4.5.7.1|00080060=CT\n"
        "series.2 = 0020000D=4.5.7|0020000E=4.5.7.2|00080060=MR\n"));
    Client& alice = addClient("alice");
    ASSERT_TRUE(signIn(alice, AlicePassword));
    // The UIDs (of studies, or of series at level 2) that the archives answer the keys with.
    const auto search = [&](int level, const std::vector<std::pair<int32_t, std::string>>& pairs) {
        std::vector<std::string> found;
        bool finished = false;
        SmartPointer<RemoteQRClient::RemoteQRQuery> query(
            new RemoteQRClient::RemoteQRQuery(alice.logic->m_remoteQRClient.get()));
        query->signalResults.connect([&](const GUID&, const String&, int, const Item& results) {
            int pos = 0;
            Item match;
            while (results.decodeElementAsSubItem(pos, match)) {
                int at = 0;
                int64_t tag = 0;
                String value;
                while (match.decodeElementAsInteger(at, tag) && match.decodeElementAsString(at, value))
                    if (uint32_t(tag) == (level == 1 ? 0x0020000Du : 0x0020000Eu))
                        found.push_back(value.c_str());
            }
        });
        query->signalFinished.connect([&] { finished = true; });
        Item keys;
        for (const auto& [tag, value] : pairs) {
            keys.addInteger(tag);
            keys.addString(value.c_str());
        }
        query->performDicomQuery(GUID(), level, keys, 0);
        EXPECT_TRUE(pumpUntil([&] { return finished; }));
        query->endQuery(nullptr);
        return found;
    };
    struct Row {
        const char* name;
        const char* id;
        const char* date;
        const char* modality;
        std::vector<std::string> found;
    };
    const Row rows[] = {
        {"", "", "", "", {"1.2.3", "4.5.6", "4.5.7"}},
        {"doe*", "", "", "", {"4.5.6", "4.5.7"}},
        {"Doe^J?ne", "", "", "", {"4.5.6"}},
        {"", "PH-7", "", "", {"1.2.3"}},
        {"Doe*", "PH-7", "", "", {}},
        {"Smith*", "", "", "", {}},
        {"", "", "20240212", "", {"4.5.6"}},
        {"", "", "20240101-", "", {"4.5.6", "4.5.7"}},
        {"", "", "-20231231", "", {"1.2.3"}},
        {"", "", "20240201-20240430", "", {"4.5.6"}},
        // The last week of a day long after the archives' studies.
        {"", "", "20991224-20991231", "", {}},
        {"", "", "", "MR", {"1.2.3", "4.5.7"}},
        {"", "", "", "CT\\CR", {"4.5.6", "4.5.7"}},
        {"", "", "", "US", {}},
        {"doe*", "", "20240401-20240531", "MR", {"4.5.7"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.id + " " + row.date + " " + row.modality);
        EXPECT_EQ(search(1, {{0x00100010, row.name},
                             {0x00100020, row.id},
                             {0x00080005, "ISO_IR 100"},
                             {0x00080020, row.date},
                             {0x00080061, row.modality},
                             {0x0020000D, ""}}),
                  row.found);
    }
    for (const auto& [modality, series] :
         {std::pair<std::string, std::vector<std::string>>{"", {"4.5.7.1", "4.5.7.2"}},
          {"CT", {"4.5.7.1"}}}) {
        SCOPED_TRACE("series of modality " + modality);
        EXPECT_EQ(search(2, {{0x0020000D, "4.5.7"}, {0x0020000E, ""}, {0x00080060, modality}}), series);
    }
}

// An archive carries out a retrieve as a real one would: the information the client shows counts
// it pending at 0 %, then at 50 %, then no more (the inbox's status line follows it); a study that the
// repository does not hold stays away, while the phantom, held in the archive ("phantom = archive"), reaches
// the repository once its study is retrieved.
TEST_F(DemoHospitalTest, ARetrieveReportsItsProgressAndBringsTheArchivedPhantom) {
    const std::string archive =
        std::string("[qr]\npools = north\n[qr.north]\nguid = 1\naetitle = NORTH\n") +
        "study.1 = 00100020=PH-7|0020000D=1.2.3\n" +
        "study.2 = 00100020=PH-0001|0020000D=" + test::PhantomStudy::StudyInstanceUID + "\n";
    ASSERT_NO_FATAL_FAILURE(startServer(hospital("phantom = archive\n") + archive));
    Client& alice = addClient("alice");
    // Each report as (pending, percent) of the one archive.
    std::vector<std::pair<int64_t, float>> reports;
    alice.logic->signalQRInformation.connect([&](const Item& item) {
        const QRStatusSummary summary = readQRStatus(item);
        reports.emplace_back(summary.totalPending, summary.progressSum);
    });
    ASSERT_TRUE(signIn(alice, AlicePassword));
    ASSERT_TRUE(pumpUntil([&] { return !reports.empty(); }));
    const GUID phantom = Service::phantomVolume().guid;
    const auto holdsPhantom = [&] { return alice.logic->m_repository->getDatum(phantom) != nullptr; };

    struct Row {
        const char* study;
        bool arrives;
    };
    for (const Row row : {Row{"1.2.3", false}, Row{test::PhantomStudy::StudyInstanceUID, true}}) {
        SCOPED_TRACE(row.study);
        reports.clear();
        EXPECT_FALSE(holdsPhantom());
        SmartPointer<RemoteQRClient::RemoteQRQuery> retrieve(
            new RemoteQRClient::RemoteQRQuery(alice.logic->m_remoteQRClient.get()));
        Item keys;
        keys.addInteger(RemoteQRProtocol::dicomTag(0x0020, 0x000D));
        keys.addString(row.study);
        const size_t from = server->output().size();
        retrieve->performDicomQuery(GUID(), 1, keys, 1);
        // The client's link is pumped meanwhile (the server's reports reach it as they come), the
        // server's output read a little at a time.
        EXPECT_TRUE(pumpUntil([&] {
            return server->waitForOutput("qr stub: retrieve done pool north\n", std::chrono::milliseconds(10),
                                         from);
        }));
        ASSERT_TRUE(pumpUntil([&] { return !reports.empty() && reports.back().first == 0; }))
            << ::testing::PrintToString(reports);
        // Pending from 0 % up (a busy machine may merge two reports into the later one), then done.
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.back(), (std::pair<int64_t, float>{0, 0.0f}));
        for (size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_EQ(reports[i].first, 1);
            EXPECT_TRUE(reports[i].second == 0.0f || reports[i].second == 0.5f) << reports[i].second;
            if (i > 0) {
                EXPECT_GE(reports[i].second, reports[i - 1].second);
            }
        }
        if (row.arrives)
            EXPECT_TRUE(pumpUntil(holdsPhantom));
        else
            EXPECT_FALSE(holdsPhantom());
        retrieve->endQuery(nullptr);
    }
}

TEST_F(DemoHospitalTest, APINUserSignsInThroughThePINStep) {
    ASSERT_NO_FATAL_FAILURE(startServer(hospital() + "[pins]\ncarol = " + CarolPIN + "\n"));
    serverSecrets.push_back(CarolPIN);
    secrets.secret(CarolPIN);
    Client& carol = addClient("carol");

    // The password alone: the server asks for the PIN with the administrator's instruction.
    EXPECT_FALSE(signIn(carol, CarolPassword));
    ASSERT_FALSE(carol.ui.calls.empty());
    const auto enable =
        std::find_if(carol.ui.calls.begin(), carol.ui.calls.end(),
                     [](const test::FakeLoginUI::Call& call) { return call.operation == "enablePin"; });
    ASSERT_NE(enable, carol.ui.calls.end());
    EXPECT_EQ(enable->message, "Please ask your administrator for your PIN.");
    EXPECT_TRUE(enable->hasPassword);

    struct Row {
        const char* name;
        const char* password;
        const char* pin;
        bool signedIn;
    };
    const Row rows[] = {
        {"a wrong PIN", CarolPassword, "111111", false},
        {"a wrong password", "carol-guessing-1", CarolPIN, false},
        {"password and PIN", CarolPassword, CarolPIN, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        carol.ui.calls.clear();
        EXPECT_EQ(signIn(carol, row.password, row.pin), row.signedIn);
        if (!row.signedIn) {
            const auto failed = std::find_if(carol.ui.calls.begin(), carol.ui.calls.end(),
                                             [](const test::FakeLoginUI::Call& call) {
                                                 return call.operation == "informAuthenticationFailed";
                                             });
            ASSERT_NE(failed, carol.ui.calls.end());
            EXPECT_EQ(failed->first, 1) << "failed with the PIN";
        }
    }
    EXPECT_TRUE(server->waitForOutput(
        "[AUTH.SUSPEND] external password successfully transferred and verified", Limit));

    // Her password is known from now on: another device signs in without the PIN step.
    Client& other = addClient("carol");
    EXPECT_TRUE(signIn(other, CarolPassword));
}

// The devices come back as the program does after a restart: over their kept folders, resuming
// their sessions with the device identity the server gave them.
TEST_F(DemoHospitalTest, AStateFolderKeepsThePortTheUsersMessagesAndUploads) {
    const std::string state = temp / "state";
    ASSERT_NO_FATAL_FAILURE(startServer(hospital(), {"--state", state}));
    const int firstPort = port;
    GUID aliceGUID, bobGUID, photoGUID;
    std::string aliceFolders, bobFolders;
    {
        Client& alice = restart(signedInClient("alice", AlicePassword));
        Client& bob = signedInClient("bob", BobPassword);
        aliceGUID = userOf(alice);
        bobGUID = userOf(bob);
        aliceFolders = alice.folders;
        bobFolders = bob.folders;
        Received& received = listen(bob);
        SmartPointer<Datum> picture = photo(alice);
        photoGUID = picture->datumGUID;
        alice.logic->m_messagingLogic->slotComposeSendMessage("Before the restart", photoGUID, picture.get(),
                                                              false, bobGUID, 0x28);
        ASSERT_TRUE(pumpUntil([&] { return messageWith(received, "Before the restart"); }));
        ASSERT_TRUE(pumpUntil([&] { return bob.logic->m_repository->getDatum(photoGUID); }));
    }
    clients.clear();
    stopServer();

    // The same port; a second server cannot take the folder while one runs.
    ASSERT_NO_FATAL_FAILURE(startServer(hospital(), {"--state", state}));
    EXPECT_EQ(port, firstPort);
    test::ChildProcess second;
    ASSERT_TRUE(second.start(test::buildPath(QEN_TEST_SERVER),
                             {"--config", temp / "server.ini", "--state", state}, environment(),
                             temp.path()));
    const int status = second.finish(Limit);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(second.errors(),
              "qen_test_server: the state folder " + state + " is in use by another server\n");

    // Both devices resume with their device identities: the server kept them, Bob's inbox and
    // Alice's outbox, so nothing is reset and a new message goes through.
    Client& bob = addClient("bob", bobFolders);
    Client& alice = addClient("alice", aliceFolders);
    Received& received = listen(bob);
    ASSERT_TRUE(pumpUntil([&] { return signedIn(bob) && signedIn(alice); }));
    EXPECT_EQ(userOf(bob), bobGUID);
    EXPECT_EQ(userOf(alice), aliceGUID);
    listed(bob);
    EXPECT_NE(bob.logic->m_repository->getDatum(photoGUID), nullptr);
    alice.logic->m_messagingLogic->slotComposeSendMessage("After the restart", GUID(), nullptr, false,
                                                          bobGUID, 0);
    ASSERT_TRUE(pumpUntil([&] { return messageWith(received, "After the restart"); }));
    EXPECT_EQ(received.resets, 0);

    // A new device of Bob's reads the whole inbox the server kept.
    Client& another = addClient("bob");
    Received& fresh = listen(another);
    ASSERT_TRUE(signIn(another, BobPassword));
    EXPECT_TRUE(pumpUntil(
        [&] { return messageWith(fresh, "Before the restart") && messageWith(fresh, "After the restart"); }));
}

// A password changed in the client is the user's until the configuration gives another: a restart
// keeps it (the old one is refused) with the devices signed in under it, for a user of [pins] as
// for the others; a new password in the configuration then replaces it.
TEST_F(DemoHospitalTest, AStateFolderKeepsThePasswordsUsersChanged) {
    const std::string state = temp / "state";
    const std::string pins = std::string("[pins]\ncarol = ") + CarolPIN + "\n";
    serverSecrets.push_back(CarolPIN);
    secrets.secret(CarolPIN);
    const std::string AliceChanged = "Alice-changed-it-41";
    const std::string CarolChanged = "Carol-changed-it-43";
    ASSERT_NO_FATAL_FAILURE(startServer(hospital() + pins, {"--state", state}));
    const auto change = [&](Client& client, const std::string& current, const std::string& password) {
        secrets.secret(password.c_str());
        serverSecrets.push_back(password);
        std::vector<std::string> answers;
        client.logic->signalPasswordChangeFinished.connect(
            [&](PellixViewerLogic::PasswordChangeOutcome, const char* text) { answers.push_back(text); });
        ASSERT_TRUE(client.logic->userChangePassword(current.c_str(), password.c_str()));
        ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
        client.logic->signalPasswordChangeFinished.clear();
        EXPECT_EQ(answers[0], "Password has been successfully changed");
    };
    std::string aliceFolders;
    {
        Client& alice = signedInClient("alice", AlicePassword);
        aliceFolders = alice.folders;
        ASSERT_NO_FATAL_FAILURE(change(alice, AlicePassword, AliceChanged));
        Client& carol = addClient("carol");
        EXPECT_FALSE(signIn(carol, CarolPassword));
        ASSERT_TRUE(signIn(carol, CarolPassword, CarolPIN));
        ASSERT_NO_FATAL_FAILURE(change(carol, CarolPassword, CarolChanged));
    }
    clients.clear();
    stopServer();

    struct Row {
        const char* login;
        std::string password;
        bool signsIn;
    };
    const auto expectSignIns = [&](const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.login) + " with " + row.password);
            Client& client = addClient(row.login);
            EXPECT_EQ(signIn(client, row.password), row.signsIn);
        }
    };
    ASSERT_NO_FATAL_FAILURE(startServer(hospital() + pins, {"--state", state}));
    // Alice's device resumes with the identity it kept.
    Client& device = addClient("alice", aliceFolders);
    EXPECT_TRUE(pumpUntil([&] { return signedIn(device); }));
    expectSignIns({{"alice", AliceChanged, true},
                   {"alice", AlicePassword, false},
                   {"carol", CarolChanged, true},
                   {"bob", BobPassword, true}});
    clients.clear();
    stopServer();

    // The administrator gives Alice a new password: hers is gone.
    const std::string AliceConfigured = "alice-hospital-8";
    serverSecrets.push_back(AliceConfigured);
    const std::string config = hospital() + pins;
    ASSERT_NO_FATAL_FAILURE(
        startServer(config.substr(0, config.find(AlicePassword)) + AliceConfigured +
                        config.substr(config.find(AlicePassword) + std::strlen(AlicePassword)),
                    {"--state", state}));
    expectSignIns(
        {{"alice", AliceConfigured, true}, {"alice", AliceChanged, false}, {"carol", CarolChanged, true}});
}

} // namespace
} // namespace demo_hospital_test
