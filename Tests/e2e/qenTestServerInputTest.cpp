// The test server faces what it is given: configurations and state folders it cannot serve are
// refused with status 2 and one line before it listens, and meta uploads that do not fit their
// scheme, the item's volume or its owner are refused with one warning line and a failed
// acknowledgement, kept nowhere; an upload that stops half way leaves nothing served, and the
// same item uploaded whole afterwards is served.
#include "core/types/qenPacket.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenRepository.h"
#include "repo/qenRepositoryProtocol.h"

#include "e2e/qenDemoHospitalFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test_server_input_test {
namespace {

using namespace qen;
using Client = test::DemoHospitalClient;
namespace RP = RepositoryProtocol;

constexpr const char* AlicePassword = "alice-input-7";
constexpr const char* BobPassword = "bob-input-9";

// Ends in a line break, so a row can append another section directly, as in Users + "[pins]\n...".
const std::string Users = std::string("[users]\nalice = ") + AlicePassword + "\nbob = " + BobPassword + "\n";

// The meta upload session of a client, driven packet by packet.
class RawUpload : public qen::Client::Query {
    QEN_OBJECT(RawUpload)

public:
    explicit RawUpload(qen::Client* client)
        : Query(client, RP::UploadDatumMetaSession::SessionID) {}

    // Called for each packet of the session. Only an acknowledgement is recorded; other packets
    // pass with the same true and leave the list as it was, so a caller waits on the list and not
    // on the return value.
    bool packetReceived(Packet* packet) override {
        // The ID alone doesn't prove the layout, so fit() comes before the fields are read by
        // name.
        if (packet->getID() == RP::UploadDatumMetaSession::UpdateDatumAck->getID() &&
            packet->fit(RP::UploadDatumMetaSession::UpdateDatumAck))
            acknowledgements.emplace_back(int(packet->getInteger("resultSuccess")),
                                          int(packet->getInteger("version")));
        return true;
    }

    // (resultSuccess, version) of each acknowledgement.
    std::vector<std::pair<int, int>> acknowledgements;
};

// A photo's records: 96 x 64 RGB pixels in 3 x 2 cubes of one slice.
constexpr int Width = 96, Height = 64, Cubes = 6;
// 32 x 32 RGB pixels make 3072 bytes, and 96 / 32 by 64 / 32 makes the 3 x 2 cubes. The expected
// reasons below spell these numbers out ("raw cube 1 is not 3072 bytes", "5 of 6 cubes", "cube
// 6"), so a new size needs new texts there.
constexpr uint32_t CubeBytes = 32 * 32 * 3;

// The GUID goes in as given, also the empty one of GUID(), which a refusal below needs.
SmartPointer<Packet> itemRecord(const GUID& guid, int version) {
    SmartPointer<Datum> datum(new Datum());
    datum->datumGUID = guid;
    datum->version = version;
    datum->finalVersion = true;
    return datum->serialize();
}
SmartPointer<Packet> imageRecord() {
    return DatumExtImage::create2D(DatumExtImage::FormatRGB8, IVec2<int>(Width, Height), Float2(1, 1))
        ->serialize();
}
// The defaults make a raw cube of the right size; a row spoils one argument at a time. The filling
// is index * 40, so cubes 0 to 5 hold 0, 40 and so on up to 200: each differs from the others and
// fits a byte.
SmartPointer<Packet> cube(uint32_t index, int coding = 400, uint32_t bytes = CubeBytes) {
    SmartPointer<Packet> packet(new Packet(RP::CubeDownloadSession::CubeDownloadData, -1));
    packet->setInteger("realIndex", index);
    packet->setInteger("compressionFormat", coding);
    const std::vector<unsigned char> cargo(bytes, static_cast<unsigned char>(index * 40));
    packet->setCargo(cargo.data(), unsigned(cargo.size()), false);
    return packet;
}
// Closes an upload. The half upload at the end of the last test is a whole photo without this
// packet.
SmartPointer<Packet> end() {
    return SmartPointer<Packet>(new Packet(RP::EndOfDatum, -1));
}
// The order is fixed: item record, image record, cubes 0 to 5, end, nine packets in all. Callers
// edit the list by position: begin() + 3 is cube 1, and the last element is the end packet.
std::vector<SmartPointer<Packet>> wholePhoto(const GUID& guid, int version) {
    std::vector<SmartPointer<Packet>> packets = {itemRecord(guid, version), imageRecord()};
    for (uint32_t index = 0; index < Cubes; ++index)
        packets.push_back(cube(index));
    packets.push_back(end());
    return packets;
}
// A distinct GUID for each n, never the empty one because word 0 is set. The uploads test takes 1
// for the kept photo, 11 to 20 for its rows and 99 for the half upload; more rows must stay below
// 99.
GUID guidOf(uint64_t n) {
    GUID guid;
    guid.setWord(0, 0xF00D);
    guid.setWord(3, n);
    return guid;
}

// Adds two ways of provoking the server to the hospital fixture: refusal() runs a process of its
// own that should end by itself, while upload(), linesWith() and listed() work on the server that
// startServer() left running and on its signed-in clients.
class TestServerInputTest : public test::DemoHospitalTest {
protected:
    // Runs the server with the configuration and extra arguments to its end: its exit status
    // (-1 when it did not exit) and what it wrote.
    int refusal(const std::string& config, const std::vector<std::string>& more,
                test::ChildProcess& process) {
        temp.write("refused.ini", config);
        // The extra arguments follow the valid --config pair, so a lone "--state" is the last word
        // and has no value.
        std::vector<std::string> arguments = {"--config", temp / "refused.ini"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        if (!process.start(test::buildPath(QEN_TEST_SERVER), arguments, environment(), temp.path()))
            return -1;
        // A wait status, not an exit code: it must be taken apart with the macros. A process ended
        // by a signal gives -1, which can't pass for the expected 2.
        const int status = process.finish(Limit);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Sends the packets in one meta upload of the client and waits for the acknowledgement.
    std::pair<int, int> upload(Client& client, const std::vector<SmartPointer<Packet>>& packets) {
        // A new session for each upload, so acknowledgements of an earlier one can't be mistaken
        // for this one's.
        SmartPointer<RawUpload> session(new RawUpload(client.logic->m_repositoryClient.get()));
        // All packets go out without waiting for an answer in between, so a row's list is sent to
        // its end even if the server objects to its first packet.
        for (const SmartPointer<Packet>& packet : packets)
            session->sendPacket(packet.get());
        EXPECT_TRUE(pumpUntil([&] { return !session->acknowledgements.empty(); }));
        // Without an acknowledgement the result is (-1, -1), which equals neither a success (1,
        // version) nor a refusal's 0, so the caller's check fails as well.
        const std::pair<int, int> result =
            session->acknowledgements.empty() ? std::make_pair(-1, -1) : session->acknowledgements.front();
        session->endQuery(nullptr);
        return result;
    }
    // The number of lines of the server's output that hold the text, once one does.
    int linesWith(const std::string& text) {
        server->waitForOutput(text, Limit);
        int count = 0;
        const std::string output = serverOutput();
        // Counts places where the text stands, not lines. The two agree if the text ends in a line
        // break, as the caller's does: it can then stand only once in a line.
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++count;
        return count;
    }
    // Whether the client's next list of the server holds the item.
    bool listed(Client& client, const GUID& guid) {
        client.logic->retrieveServerList();
        // The two-argument listed() hides the fixture's one-argument one, so the call has to name
        // the base class.
        test::DemoHospitalTest::listed(client);
        return client.logic->m_repository->getDatum(guid) != nullptr;
    }
};

TEST_F(TestServerInputTest, ConfigurationsItCannotServeAreRefusedWithOneLine) {
    struct Row {
        std::string config;
        std::string error;
    };
    // Each row carries one mistake. Users is put in front where the mistake concerns alice or
    // mallory, so that alice exists and the complaint is about the section under test. Port 65536
    // is one past the highest allowed; 12345 is a digit short, and 12345x has the length but not
    // the digits.
    const Row rows[] = {
        {"[sever]\nport = 0\n", "unknown section [sever]"},
        {"[server]\nphantoms = yes\n", "unknown key phantoms in [server]"},
        {"[server]\nport = 65536\n", "[server] port must be a number from 0 to 65535"},
        {"[server]\nphantom = maybe\n", "[server] phantom must be yes, no, hostile or archive"},
        {"[users]\nguest = secret-1\n", "[users] can not take the login 'guest'"},
        {"[users]\nalice =\n", "[users] alice has no password"},
        {Users + "[contacts]\nalice = mallory\n", "[contacts] alice names 'mallory', who is no other user"},
        {Users + "[contacts]\nalice = alice\n", "[contacts] alice names 'alice', who is no other user"},
        {Users + "[contacts]\nmallory = alice\n", "[contacts] mallory is no user"},
        {Users + "[pins]\nalice = 12345\n", "[pins] the PIN of alice must be 6 digits"},
        {Users + "[pins]\nalice = 12345x\n", "[pins] the PIN of alice must be 6 digits"},
        {Users + "[pins]\nmallory = 123456\n", "[pins] mallory is no user"},
        {"[options]\nenable_phone_calls = 1\n", "unknown key enable_phone_calls in [options]"},
        {"[options]\nenable_phone_call = yes\n", "[options] enable_phone_call must be an integer"},
        {"[qr]\npools = a\nhosts = b\n", "unknown key hosts in [qr]"},
        {"[qr]\npools = a\n[qr.a]\nhost = pacs\n", "unknown key host in [qr.a]"},
        {"[qr]\npools = a\n[qr.a]\nstudy.x = 00100020=A\n", "unknown key study.x in [qr.a]"},
        {"[qr.b]\nguid = 2\n", "[qr.b] is not among the pools of [qr]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.config);
        test::ChildProcess process;
        EXPECT_EQ(refusal(row.config, {}, process), 2);
        // Compares the whole error output, so a second line or a stray warning fails the row too.
        EXPECT_EQ(process.errors(), "qen_test_server: " + row.error + "\n");
        EXPECT_EQ(process.output().find("listening on"), std::string::npos);
        // A refused PIN is not repeated.
        EXPECT_EQ(process.errors().find("12345"), std::string::npos);
    }
}

TEST_F(TestServerInputTest, StateFoldersItCannotUseAreRefusedWithOneLine) {
    temp.write("file", "not a folder\n");
    temp.makeDirectory("open");
    // chmod sets the mode regardless of the umask, so others can write to the folder on any
    // machine.
    ASSERT_EQ(::chmod((temp / "open").c_str(), 0777), 0);
    struct Row {
        std::vector<std::string> arguments;
        std::string error;
    };
    // "missing/below" lacks its parent folder, which the server doesn't make either: hence the
    // system's "No such file or directory".
    const Row rows[] = {
        {{"--state", temp / "file"}, "the state folder " + (temp / "file") + " is no folder"},
        {{"--state", temp / "open"},
         "the state folder " + (temp / "open") + " must be yours and writable by nobody else"},
        {{"--state", temp / "missing/below"},
         "can not make the state folder " + (temp / "missing/below") + ": No such file or directory"},
        {{"--state"}, "usage: qen_test_server --config FILE [--state FOLDER]"},
        {{"--status", temp / "state"}, "usage: qen_test_server --config FILE [--state FOLDER]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        test::ChildProcess process;
        // Users alone is a configuration the server accepts, so the refusal can only come from the
        // arguments.
        EXPECT_EQ(refusal(Users, row.arguments, process), 2);
        EXPECT_EQ(process.errors(), "qen_test_server: " + row.error + "\n");
    }
    EXPECT_FALSE(temp.exists("open/server.qen")) << "nothing written into a folder others can write";
}

TEST_F(TestServerInputTest, BrokenUploadsAreRefusedAndKeptNowhere) {
    ASSERT_NO_FATAL_FAILURE(startServer(Users));
    Client& alice = signedInClient("alice", AlicePassword);
    Client& bob = signedInClient("bob", BobPassword);

    // Alice's photo, kept.
    const GUID kept = guidOf(1);
    // Version 2 leaves room on both sides: below, Bob tries version 3 of the same GUID and Alice
    // version 1.
    EXPECT_EQ(upload(alice, wholePhoto(kept, 2)), std::make_pair(1, 2));

    // Bears the ID of an item record but has only three zeroed bytes of fixed data, so it is
    // recognised as one and then doesn't fit.
    SmartPointer<Packet> unfit(new Packet(3u));
    unfit->setID(RP::Datum->getID());
    unfit->setFlags(Packet::FlagVersionSuffix);
    std::memset(unfit->getFixedData(), 0, 3);
    struct Row {
        std::string reason;
        std::function<std::vector<SmartPointer<Packet>>(const GUID&)> packets;
        Client* client;
    };
    // The reason is both the expected end of the warning line and the key by which the loop picks
    // out the last two rows, so a reworded reason may have to change there as well.
    const Row rows[] = {
        {"its item record does not fit",
         [&](const GUID&) {
             return std::vector<SmartPointer<Packet>>{unfit, end()};
         },
         &alice},
        {"it has no GUID",
         [](const GUID&) {
             return std::vector<SmartPointer<Packet>>{itemRecord(GUID(), 1), end()};
         },
         &alice},
        {"cubes come without an image",
         [](const GUID& guid) {
             return std::vector<SmartPointer<Packet>>{itemRecord(guid, 1), cube(0), end()};
         },
         &alice},
        {"cube 6 lies beyond the volume",
         [](const GUID& guid) {
             return std::vector<SmartPointer<Packet>>{itemRecord(guid, 1), imageRecord(), cube(6), end()};
         },
         &alice},
        {"cube coding 999 is unknown",
         [](const GUID& guid) {
             return std::vector<SmartPointer<Packet>>{itemRecord(guid, 1), imageRecord(), cube(0, 999),
                                                      end()};
         },
         &alice},
        {"cube 0 is larger than a cube can be",
         [](const GUID& guid) {
             // 3072 + 1025 = 4097 bytes, in a coding other than the raw 400, whose cubes are held
             // to exactly 3072.
             return std::vector<SmartPointer<Packet>>{itemRecord(guid, 1), imageRecord(),
                                                      cube(0, 405, CubeBytes + 1025), end()};
         },
         &alice},
        {"raw cube 1 is not 3072 bytes",
         [](const GUID& guid) {
             return std::vector<SmartPointer<Packet>>{itemRecord(guid, 1), imageRecord(),
                                                      cube(1, 400, CubeBytes - 1), end()};
         },
         &alice},
        {"its volume has 5 of 6 cubes",
         [](const GUID& guid) {
             std::vector<SmartPointer<Packet>> packets = wholePhoto(guid, 1);
             // Index 3 is cube 1, after the two records and cube 0; five cubes remain.
             packets.erase(packets.begin() + 3);
             return packets;
         },
         &alice},
        {"another user uploaded it", [&](const GUID&) { return wholePhoto(kept, 3); }, &bob},
        {"version 1 is older than the kept one", [&](const GUID&) { return wholePhoto(kept, 1); }, &alice},
    };
    uint64_t n = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        const GUID guid = guidOf(++n);
        EXPECT_EQ(upload(*row.client, row.packets(guid)).first, 0);
        EXPECT_EQ(linesWith("refused: " + row.reason + "\n"), 1) << serverOutput();
        // The last two rows upload the kept GUID and not this row's, so looking for guid would
        // prove nothing; the kept photo is checked after the loop.
        if (row.reason != "another user uploaded it" && row.reason.find("older") == std::string::npos) {
            EXPECT_FALSE(listed(*row.client, guid));
        }
    }
    EXPECT_TRUE(listed(alice, kept));
    EXPECT_FALSE(listed(bob, kept)) << "Bob's failed upload gave him nothing";

    // Half an upload, then the connection goes: nothing of it is served. Sent whole later, it is.
    const GUID half = guidOf(99);
    {
        SmartPointer<RawUpload> session(new RawUpload(alice.logic->m_repositoryClient.get()));
        std::vector<SmartPointer<Packet>> packets = wholePhoto(half, 1);
        // Drops the end packet: all six cubes are sent, but the upload is never closed.
        packets.pop_back();
        for (const SmartPointer<Packet>& packet : packets)
            session->sendPacket(packet.get());
        // Gives the packets time to leave before the connection is closed under them.
        for (int i = 0; i < 20; ++i)
            pump();
        alice.logic->m_peer->close(NetCode::ClosedLocally);
    }
    // The test doesn't sign in again: the client comes back by itself, and only then can it ask
    // for a list.
    ASSERT_TRUE(pumpUntil([&] { return signedIn(alice); }));
    EXPECT_FALSE(listed(alice, half));
    // The same GUID and version as the broken attempt: (1, 1) shows that the attempt left nothing
    // behind that stands in the way.
    EXPECT_EQ(upload(alice, wholePhoto(half, 1)), std::make_pair(1, 1));
    EXPECT_TRUE(listed(alice, half));
}

} // namespace
} // namespace test_server_input_test
