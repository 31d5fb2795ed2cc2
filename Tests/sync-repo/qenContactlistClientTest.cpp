// qen::ContactlistClient over a scripted serving session: the request, each kind of reply
// turned into a repository of contact items (or refused with its warning), what is consumed,
// the expectingResponse flag, and that no contact name reaches the log.
#include "sync-repo/qenContactlistClient.h"

#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "net/qenRootProtocol.h"
#include "net/qenScriptedService.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"
#include "support/qenTemporaryDirectory.h"
#include "sync-repo/qenContactlistProtocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using qen::ContactlistClient;
using qen::GUID;
using qen::Packet;
using qen::Repository;
using qen::SmartPointer;
using qen::test::LogCapture;
using qen::test::rawPacket;
using ::testing::HasSubstr;
using ::testing::Not;
namespace Contactlist = qen::ContactlistProtocol::ContactlistSession;

// The number goes into word 0 and its complement into word 3, so different numbers give different
// GUIDs that differ at both ends. Word 0 is also what PrintTo shows, so a failed comparison names
// the contact by its number.
GUID guidNumbered(uint64_t number) {
    GUID guid;
    guid.setWord(0, number);
    guid.setWord(3, ~number);
    return guid;
}

// A reply with the three lists as given, independent of each other.
SmartPointer<Packet> reply(const std::vector<GUID>& guids, const qen::Vector<qen::String>& names,
                           const std::vector<int32_t>& flags) {
    // The list lengths are not checked against each other here; the rows that are one flag, name
    // or GUID short depend on that to build replies whose counts disagree.
    SmartPointer<Packet> packet(new Packet(Contactlist::ContactlistReply, -1));
    packet->set("userGUIDs", guids.data(), int(guids.size()), typeid(GUID));
    packet->setStringList("userNames", names);
    packet->set("userFlags", flags.data(), int(flags.size()), typeid(int32_t));
    return packet;
}

// The expected or received form of one contact, detached from the repository so that whole lists
// can be compared with a single EXPECT_EQ.
struct Contact {
    GUID guid;
    std::string name;
    int32_t flags;
    bool group;

    // Memberwise, so a contact matches only if its GUID, name, all flag bits and the group answer
    // agree.
    bool operator==(const Contact&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Contact; without it the message would show raw bytes.
void PrintTo(const Contact& contact, std::ostream* out) {
    *out << "{" << contact.guid.getWord(0) << ", \"" << contact.name << "\", " << contact.flags << ", "
         << (contact.group ? "group" : "user") << "}";
}

// Each test gets one query on the base fixture's client. Answers are queued on the scripted
// service, pump carries the exchange, and every repository the query signals lands in received.
class ContactlistClientTest : public qen::test::ScriptedServiceTest<ContactlistClient> {
protected:
    ContactlistClientTest()
        : ScriptedServiceTest("contactlist") {}

    void SetUp() override {
        ScriptedServiceTest::SetUp();
        query = new ContactlistClient::ContactlistQuery(client.get());
        // The signal hands over a raw pointer. Wrapping it in a SmartPointer inside the handler is
        // what keeps the repository alive after the signal returns.
        query->signalContactlistRetrieved.connect(
            [this](Repository* repository) { received.push_back(SmartPointer<Repository>(repository)); });
        pump(3);
    }
    // The repositories and the query are released before the base teardown, because the query was
    // built on the base fixture's client.
    void TearDown() override {
        received.clear();
        query = nullptr;
        ScriptedServiceTest::TearDown();
    }

    // Asks for the list, has the server answer with the packets and returns what was logged.
    std::string retrieveAnsweredWith(std::vector<SmartPointer<Packet>> answer) {
        // The answer must be queued before the request goes out. The log capture starts after that
        // and spans both the request and the pumping, so warnings raised while the reply is
        // handled are in the returned text.
        service->answerNextWith(std::move(answer));
        LogCapture log;
        query->retrieveContactlist();
        // Checked before any pumping: the flag has to be raised by retrieveContactlist itself, not
        // by the arrival of something from the server.
        EXPECT_TRUE(query->isExpectingResponse());
        pump(3);
        return log.text();
    }

    // Flattens a repository into contacts in datum order, checking on the way that each datum
    // carries its contact's GUID and points back to this repository.
    static std::vector<Contact> contactsOf(const Repository& repository) {
        std::vector<Contact> contacts;
        for (const SmartPointer<qen::Datum>& datum : repository.datums) {
            const qen::DatumExtContact* contact = datum->getContact();
            if (!contact) {
                // Records a failure and skips the datum instead of dereferencing null; the list
                // then also comes out shorter than expected.
                ADD_FAILURE() << "an item without contact extension";
                continue;
            }
            EXPECT_EQ(datum->datumGUID, contact->userGUID);
            EXPECT_EQ(datum->repository, &repository);
            contacts.push_back(
                {contact->userGUID, contact->userName, contact->userFlags, contact->isGroup()});
        }
        return contacts;
    }

    SmartPointer<ContactlistClient::ContactlistQuery> query;
    // Strong references in the order of arrival. Tests that count replies rely on it being cleared
    // only where they say so.
    std::vector<SmartPointer<Repository>> received;
};

TEST_F(ContactlistClientTest, OpensItsSessionAndSendsAnEmptyRequest) {
    // An empty answer list makes the server stay silent, which lets the test see the flag still
    // raised after the pumping.
    service->answerNextWith({});
    query->retrieveContactlist();
    pump(3);
    // Comparing the whole vector shows that exactly one session was opened, not merely that 4200
    // is among them.
    EXPECT_EQ(service->openedSessions, std::vector<short>{4200});
    ASSERT_EQ(service->requests.size(), 1u);
    EXPECT_EQ(service->requests[0].sessionID, 4200);
    Packet* request = service->requests[0].packet.get();
    EXPECT_EQ(request->getID(), 4201);
    ASSERT_TRUE(request->fit(Contactlist::ContactlistQuery));
    EXPECT_EQ(request->getPayloadSize(), 4u);
    // No answer yet: the query still waits.
    EXPECT_TRUE(query->isExpectingResponse());
    EXPECT_TRUE(client->isExpectingResponse());
}

TEST_F(ContactlistClientTest, RepliesBecomeRepositoriesOrAreRefused) {
    const GUID a = guidNumbered(1), b = guidNumbered(2), c = guidNumbered(3);
    // The explicit length is needed because the literal contains zero bytes; built from the
    // pointer alone, the string would end after its first byte.
    const std::string unterminated("\x02\x00\x00\x00", 4);
    std::vector<GUID> many;
    qen::Vector<qen::String> manyNames;
    std::vector<int32_t> manyFlags;
    std::vector<Contact> manyContacts;
    for (int i = 0; i < 3000; ++i) {
        many.push_back(guidNumbered(100 + i));
        manyNames.push_back("user " + std::to_string(i));
        manyFlags.push_back(i % 4);
        // A contact counts as a group when the lowest flag bit is set: i = 3 has flags 3 and is a
        // group, i = 2 has flags 2 and is a user.
        manyContacts.push_back({many.back(), manyNames.back(), i % 4, i % 2 == 1});
    }
    // 2999 flags against 3000 GUIDs and names, so a single missing entry at the very end must
    // refuse the whole reply.
    std::vector<int32_t> fewerFlags(manyFlags.begin(), manyFlags.end() - 1);

    // Names in the rows are not to be logged, whatever happens to their reply.
    struct Row {
        const char* name;
        // A function rather than a packet, so each reply is built only when its row runs.
        std::function<SmartPointer<Packet>()> answer;
        // Null when nothing is signalled; else the contacts in repository order.
        const std::vector<Contact>* contacts;
        const char* logged; // a line the log must hold, or null
        bool consumed;
    };
    const std::vector<Contact> twoContacts = {{a, "Ada Lovelace", 1, true}, {b, "Ward 7", 6, false}};
    // The other bits must come through unchanged and not affect the group answer: 3 has the lowest
    // bit set, while -2 has it clear although nearly all others are set.
    const std::vector<Contact> flagBits = {{a, "Ada Lovelace", 3, true}, {b, "Ward 7", -2, false}};
    // A repeated GUID is neither merged nor dropped: both entries stay, each with its own name and
    // in the order of the reply.
    const std::vector<Contact> repeated = {
        {a, "Ada Lovelace", 0, false}, {c, "Cy", 1, true}, {a, "Ada again", 0, false}};
    // Pointing at an empty list is different from a null pointer: an empty reply must still signal
    // a repository, one without contacts.
    const std::vector<Contact> none;
    const Row rows[] = {
        {"two contacts",
         [&] {
             return reply({a, b}, {"Ada Lovelace", "Ward 7"}, {1, 6});
         },
         &twoContacts, nullptr, true},
        {"flag bits kept",
         [&] {
             return reply({a, b}, {"Ada Lovelace", "Ward 7"}, {3, -2});
         },
         &flagBits, nullptr, true},
        {"a GUID twice",
         [&] {
             return reply({a, c, a}, {"Ada Lovelace", "Cy", "Ada again"}, {0, 1, 0});
         },
         &repeated, nullptr, true},
        {"empty reply", [&] { return reply({}, {}, {}); }, &none, nullptr, true},
        {"thousands", [&] { return reply(many, manyNames, manyFlags); }, &manyContacts, nullptr, true},
        {"one flag short",
         [&] {
             return reply({a, b}, {"Ada Lovelace", "Ward 7"}, {1});
         },
         nullptr, "[WARNING] invalid contactlist received", true},
        {"one name short",
         [&] {
             return reply({a, b}, {"Ada Lovelace"}, {1, 0});
         },
         nullptr, "[WARNING] invalid contactlist received", true},
        {"one GUID short",
         [&] {
             return reply({a}, {"Ada Lovelace", "Ward 7"}, {1, 0});
         },
         nullptr, "[WARNING] invalid contactlist received", true},
        {"thousands, one flag short", [&] { return reply(many, manyNames, fewerFlags); }, nullptr,
         "[WARNING] invalid contactlist received", true},
        {"unterminated last name",
         [&] {
             // Two GUIDs and two flags agree, so the names alone are at fault. They are first set
             // empty and then replaced by a raw buffer.
             SmartPointer<Packet> packet = reply({a, b}, {}, {1, 0});
             // 12 characters, a zero byte and 6 characters make 19, which leaves out the
             // terminator after the last name.
             const std::string names("Ada Lovelace\0Ward 7", 19);
             packet->setBuffer("userNames", reinterpret_cast<const unsigned char*>(names.data()), 19, false);
             return packet;
         },
         nullptr, "[WARNING] invalid contactlist received", true},
        {"reply that does not fit", [&] { return rawPacket(4203, unterminated); }, nullptr,
         "invalid packet received", true},
        {"another message",
         [&] { return SmartPointer<Packet>(new Packet(Contactlist::ContactlistQuery, -1)); }, nullptr,
         "packet not handled by service ContactlistQuery", false},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        received.clear();
        const std::string log = retrieveAnsweredWith({row.answer()});
        EXPECT_FALSE(query->isExpectingResponse());
        EXPECT_EQ(query->getClient(), client.get());
        if (row.contacts) {
            ASSERT_EQ(received.size(), 1u);
            // The single reference is the one in received.
            EXPECT_EQ(received[0]->getReferenceCount(), 1) << "the client keeps no reference";
            EXPECT_EQ(received[0]->usage, Repository::Usage::Contacts);
            EXPECT_EQ(contactsOf(*received[0]), *row.contacts);
        } else {
            EXPECT_TRUE(received.empty());
        }
        if (row.logged) {
            EXPECT_THAT(log, HasSubstr(row.logged));
        }
        if (row.consumed) {
            EXPECT_THAT(log, Not(HasSubstr("packet not handled")));
        }
        // The null test comes first because a std::string must not be built from a null pointer.
        // Rows refused for another reason, such as a misfit packet, must not give the contact list
        // warning either.
        if (!row.logged || std::string(row.logged).find("invalid contactlist") == std::string::npos) {
            EXPECT_THAT(log, Not(HasSubstr("invalid contactlist received")));
        }
        // These are substrings of the names sent, so "user 1" also catches user 10 or user 1999.
        for (const char* name : {"Ada", "Ward 7", "Cy", "user 1"})
            EXPECT_THAT(log, Not(HasSubstr(name)));
    }
    // Every reply came on the one session of the query, which is still open.
    EXPECT_EQ(service->openedSessions, std::vector<short>{4200});
}

TEST_F(ContactlistClientTest, TheHandlerReportsWhatItConsumed) {
    const GUID a = guidNumbered(1);
    struct Row {
        const char* name;
        SmartPointer<Packet> packet;
        bool consumed;
    };
    const Row rows[] = {
        {"reply", qen::test::receivedCopy(*reply({a}, {"Ada"}, {0})), true},
        {"misfit reply", rawPacket(4203, "xyz"), true},
        {"request",
         qen::test::receivedCopy(*SmartPointer<Packet>(new Packet(Contactlist::ContactlistQuery, -1))),
         false},
        {"root protocol ping", rawPacket(qen::RootProtocol::Ping->getID(), std::string(4, '\0'), 2), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // packetReceived is called directly with no request before it, so the flag is raised by
        // hand to show that it gets cleared. That holds for the packets that are not consumed as
        // well.
        query->expectingResponse = true;
        LogCapture log;
        EXPECT_EQ(query->packetReceived(row.packet.get()), row.consumed);
        EXPECT_FALSE(query->isExpectingResponse());
    }
}

TEST_F(ContactlistClientTest, TheQueryAsksAgainOnTheSameSession) {
    const GUID a = guidNumbered(1), b = guidNumbered(2);
    retrieveAnsweredWith({reply({a}, {"Ada"}, {0})});
    retrieveAnsweredWith({reply({a, b}, {"Ada", "Ben"}, {0, 1})});
    // Nothing clears received between the two requests, so the first repository can be seen to
    // keep its one datum after the second reply arrives.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]->datums.size(), 1u);
    EXPECT_EQ(received[1]->datums.size(), 2u);
    EXPECT_EQ(service->requests.size(), 2u);
    EXPECT_EQ(service->openedSessions.size(), 1u);
}

TEST_F(ContactlistClientTest, ReceiversThatDoNotKeepTheRepositoryLetItGo) {
    qen::WeakPointer<Repository> last;
    // A second receiver beside the fixture's, holding only a weak pointer. The repository lives
    // while received holds it and must be gone once that is cleared, which proves that neither the
    // query nor the client keeps it.
    query->signalContactlistRetrieved.connect([&](Repository* repository) { last = repository; });
    retrieveAnsweredWith({reply({guidNumbered(1)}, {"Ada"}, {0})});
    ASSERT_NE(last.get(), nullptr);
    received.clear();
    EXPECT_EQ(last.get(), nullptr);
}

// Runs without the fixture, on a client constructed with a null first argument, since only names
// are asked for. The query is declared last and therefore destroyed before its client.
TEST(ContactlistClientNamesTest, ClassNames) {
    SmartPointer<ContactlistClient> client(new ContactlistClient(nullptr, "contactlist"));
    LogCapture log;
    SmartPointer<ContactlistClient::ContactlistQuery> query(
        new ContactlistClient::ContactlistQuery(client.get()));
    EXPECT_STREQ(client->getDynamicClassName(), "ContactlistClient");
    EXPECT_STREQ(query->getDynamicClassName(), "ContactlistQuery");
    EXPECT_EQ(client->getServiceName(), "contactlist");
}

} // namespace
