// qen::ServerUserTable over a memory store: login lookup, entry fields and flags, stored
// client-made verifiers with the devices' loss of their passwords, the password report lines
// and the PINs of password synchronisation with their lifetime and their limit of failures. Every
// test's log is searched for its passwords, PINs, device passwords and stored verifiers in every
// form.
#include "net/qenServerUserTable.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenBuffer.h"
#include "crypto/qenSRPClient.h"
#include "crypto/qenSRPServer.h"
#include "support/qenSecretSearch.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds a repeatable GUID, so a test can name the same user or device twice by its seed. The
// multiplier is odd, so different seeds start from different products, and adding the index sets
// the words of one GUID apart.
qen::GUID seededGUID(uint64_t seed) {
    qen::GUID guid;
    for (unsigned i = 0; i < qen::GUID::WordCount; ++i)
        guid.setWord(i, seed * 0x9E3779B97F4A7C15ULL + i);
    return guid;
}

// Wraps a string as a one-element item, the form in which the tests store a field's value.
qen::Item text(const char* value) {
    qen::Item item;
    item.addString(value);
    return item;
}

// Integer counterpart of text(); some tests also store it where a string belongs, to make a field
// of the wrong kind.
qen::Item integer(int64_t value) {
    qen::Item item;
    item.addInteger(value);
    return item;
}

using qen::Packet;
using qen::SmartPointer;
using qen::SRPClient;
using qen::SRPServer;

// Whether a caller started by `start` completes an SRP-6a sign-in against the record.
bool signsIn(const SmartPointer<SRPServer::UserRecord>& record,
             const std::function<SmartPointer<Packet>(SRPClient&)>& start) {
    // Plays both ends of the handshake in memory: the client's first packet goes to the server
    // with the record, then salt and B, M and HAMK pass between them. The caller's `start` picks
    // the client's kind of login, so passwords, PINs and device passwords share this path.
    SRPClient client;
    SRPServer server;
    const SmartPointer<Packet> saltB = server.step1_setUserA_getSaltB(start(client).get(), record.get());
    // A step that refuses its input gives a null packet; stopping here keeps the next step from
    // reading through it.
    if (!saltB)
        return false;
    const SmartPointer<Packet> m = client.step2_setSaltB_getM(saltB.get());
    if (!m)
        return false;
    // Both steps need a buffer for the session key. The keys are not compared here; the verdict
    // comes from the packets.
    unsigned char serverKey[64];
    unsigned char clientKey[64];
    const SmartPointer<Packet> hamk = server.step2_setM_getHAMK(m.get(), serverKey);
    // Success needs both directions: the server must accept M and give a HAMK, and the client must
    // then accept that HAMK.
    return hamk && client.step3_setHAMK(hamk.get(), clientKey);
}

// Sign-in by login and password. PIN tests use it too, with the PIN in the password's place.
bool signsInWithPassword(const SmartPointer<SRPServer::UserRecord>& record, const char* login,
                         const char* password) {
    return signsIn(record, [&](SRPClient& client) { return client.step1_setUserPass(login, password); });
}

// Fixture with an empty user table in a memory store. A user is the key users/GUID with its fields
// as named children, and the helpers build those keys, so tests can write fields past the table
// and check what it wrote. Secrets gathered during a test are searched for in the log when it
// ends.
class ServerUserTableTest : public qen::test::SystemTest {
protected:
    ServerUserTableTest()
        : store(new qen::MemoryStore)
        , users(store.get()) {
        // Turns the store's root key into the key of the user table; the helpers below extend
        // copies of it.
        users.addString("users");
        // Stores an empty item so that the table's own key exists before a user is added.
        users.store(qen::Item());
    }

    // Key of a user's entry. It extends a copy, so `users` keeps pointing at the table; nothing is
    // stored by this call.
    qen::Item entry(const qen::GUID& user) const {
        qen::Item key = users;
        key.addGUID(user);
        return key;
    }
    static qen::Item child(const qen::Item& parent, const char* name) {
        qen::Item key = parent;
        key.addString(name);
        return key;
    }
    // Path of one device's password: user, "devices", the device's GUID, "devicePassword". The
    // user's key comes first, so two users can hold a password for the same device.
    static qen::Item devicePassword(const qen::Item& user, const qen::GUID& device) {
        qen::Item key = child(user, "devices");
        key.addGUID(device);
        key.addString("devicePassword");
        return key;
    }
    // Stores an entry and returns its key. A null login or negative flags leave that field out
    // entirely, which differs from storing an empty string or 0.
    qen::Item addUser(const qen::GUID& user, const char* login, int64_t flags = -1) {
        const qen::Item key = entry(user);
        key.store(qen::Item());
        if (login)
            child(key, "loginName").store(text(login));
        if (flags >= 0)
            child(key, "userFlags").store(integer(flags));
        return key;
    }
    // Registers a password, PIN or device password the test uses; TearDown fails the test when
    // it reached the log in any form.
    const char* secret(const char* value) { return secrets.secret(value); }

    // The stored verifiers and device passwords are secrets too; then the log is searched.
    void TearDown() override {
        // Has to come before the check: the table itself makes some verifiers, so the test knows
        // their values just by reading them back from the store.
        secrets.secretsFromStore(*store, {"passVerifyKey", "devicePassword"});
        secrets.check();
        // The base fixture is taken down last, after the store has been read and the log searched.
        qen::test::SystemTest::TearDown();
    }

    static std::string bufferOf(const qen::Item& key) {
        const qen::Item* value = key.fetch();
        qen::Buffer buffer;
        int pos = 0;
        if (!value || !value->decodeElementAsBuffer(pos, buffer))
            return "<none>";
        // Passes the length explicitly, because a salt or verifier may contain zero bytes that
        // would end a C string early.
        return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length());
    }

    qen::test::SecretLogCheck secrets;
    // Must stay declared before `users`: members are initialised in declaration order, and `users`
    // is built from this pointer.
    qen::SmartPointer<qen::MemoryStore> store;
    qen::Item users;
};

// The limit counts characters, not bytes: 256 two-byte characters make 512 bytes and still pass,
// while one more character is refused.
TEST_F(ServerUserTableTest, ValidatesLoginLengthInCharacters) {
    std::string longest;
    for (int i = 0; i < 256; ++i)
        longest += "\xC3\xA9"; // 256 characters, 512 bytes
    // 257 characters in 513 bytes, one character over the limit.
    const std::string tooLong = longest + "x";
    struct Row {
        const char* login;
        const char* error; // null: valid
    };
    const Row rows[] = {
        {nullptr, "no ID given"},
        {"", "no ID given"},
        {"a", nullptr},
        {longest.c_str(), nullptr},
        {tooLong.c_str(), "ID too long, maximum is 256 characters"},
    };
    for (const Row& row : rows) {
        // A null login cannot become a std::string, so it gets a name of its own; the cut to 8
        // bytes keeps the long logins out of the trace.
        SCOPED_TRACE(row.login ? std::string(row.login).substr(0, 8) : "null");
        qen::String error;
        EXPECT_EQ(qen::ServerUserTable::validateLoginName(row.login, error), row.error == nullptr);
        // A valid login must also leave the error empty, not just return true.
        EXPECT_EQ(error, row.error ? row.error : "");
    }
}

// Lookup compares the whole login with its case, and considers only children of the table whose
// key is a GUID.
TEST_F(ServerUserTableTest, FindsLoginExactlyAmongEntriesKeyedByGUID) {
    qen::ServerUserTable table(users);
    // A non-GUID child with the same login comes first in key order and is skipped.
    const qen::Item foreign = child(users, "anna");
    // A complete entry apart from its key, so a lookup that ignored the kind of key would return
    // it for "anna".
    foreign.store(qen::Item());
    child(foreign, "loginName").store(text("anna"));
    addUser(seededGUID(1), "Anna");
    const qen::Item anna = addUser(seededGUID(2), "anna");
    addUser(seededGUID(3), nullptr);
    child(entry(seededGUID(4)), "loginName").store(integer(7)); // login of the wrong kind

    qen::Item found;
    qen::String error;
    ASSERT_TRUE(table.userFind("anna", found, error)) << error;
    EXPECT_EQ(found, anna);
    // Differs from the previous lookup in case alone and must lead to the other user.
    ASSERT_TRUE(table.userFind("Anna", found, error));
    EXPECT_EQ(found, entry(seededGUID(1)));

    // A prefix, a trailing space, and the text form of the integer login stored above: none may
    // match.
    const char* missing[] = {"ann", "anna ", "7"};
    for (const char* login : missing) {
        SCOPED_TRACE(login);
        EXPECT_FALSE(table.userFind(login, found, error));
        EXPECT_EQ(error, std::string("login '") + login + "' not found");
    }
    // An empty login is refused with the text of the login check, not reported as a login that was
    // not found.
    EXPECT_FALSE(table.userFind("", found, error));
    EXPECT_EQ(error, "no ID given");
}

// Lookup by GUID refuses groups, but not disabled or external users: 0x30 sets both of those bits
// and the person is still found.
TEST_F(ServerUserTableTest, FindsUserByGUIDUnlessItIsAGroup) {
    qen::ServerUserTable table(users);
    addUser(seededGUID(1), "person", 0x30);
    addUser(seededGUID(2), "team", 0x1);
    qen::Item found;
    qen::String error;
    EXPECT_TRUE(table.userFind(seededGUID(1), found, error));
    EXPECT_EQ(found, entry(seededGUID(1)));
    EXPECT_FALSE(table.userFind(seededGUID(2), found, error));
    EXPECT_EQ(error, "user is a group");
    EXPECT_FALSE(table.userFind(seededGUID(3), found, error));
    EXPECT_EQ(error, "user not found");
}

// Bit 0x01 marks a group, 0x10 a disabled and 0x20 an external entry; other bits must not matter.
TEST_F(ServerUserTableTest, ReadsFlagBitsWithMissingFlagsAsZero) {
    qen::ServerUserTable table(users);
    struct Row {
        int64_t flags; // -1: none stored
        bool group, disabled, external;
    };
    // 0x31 is 0x01 + 0x10 + 0x20, so all three hold. 0x0E sets just the bits between them, so none
    // does. 0x100000020 has bit 32 set besides 0x20 and must still read as external.
    const Row rows[] = {
        {-1, false, false, false},   {0, false, false, false},          {0x01, true, false, false},
        {0x10, false, true, false},  {0x20, false, false, true},        {0x31, true, true, true},
        {0x0E, false, false, false}, {0x100000020, false, false, true},
    };
    uint64_t seed = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        // Each row gets a new GUID, so flags stored for an earlier row cannot show up in a later
        // one, least of all in the row that stores none.
        const qen::Item user = addUser(seededGUID(seed++), "u", row.flags);
        EXPECT_EQ(table.entryIsGroup(user), row.group);
        EXPECT_EQ(table.entryIsDisabled(user), row.disabled);
        EXPECT_EQ(table.entryIsExternal(user), row.external);
    }
    // The text "1" must not be converted to the number 1, which would be the group bit; flags of
    // the wrong kind count as zero.
    const qen::Item wrongKind = addUser(seededGUID(99), "w");
    child(wrongKind, "userFlags").store(text("1"));
    EXPECT_FALSE(table.entryIsGroup(wrongKind));
}

TEST_F(ServerUserTableTest, ReadsStringFieldsOrNamesTheMissingOne) {
    qen::ServerUserTable table(users);
    const qen::Item full = addUser(seededGUID(1), "anna");
    child(full, "mailAddress").store(text("anna@example.org"));
    child(full, "externalMailAddress").store(text("a@outside.example"));
    child(full, "externalLogin").store(text("CORP\\anna"));
    // Has no login and a mail address of the wrong kind, so the getters must report an unreadable
    // field just like a missing one.
    const qen::Item empty = addUser(seededGUID(2), nullptr);
    child(empty, "mailAddress").store(integer(5));

    using Getter = bool (qen::ServerUserTable::*)(const qen::Item&, qen::String&, qen::String&);
    // The getters share one signature, so a member pointer per row lets the same checks run on
    // each; `error` is what the getter reports for the empty entry.
    struct Row {
        Getter getter;
        const char* value;
        const char* error;
    };
    const Row rows[] = {
        {&qen::ServerUserTable::userGetLoginName, "anna", "no login name found"},
        {&qen::ServerUserTable::entryGetEmailAddress, "anna@example.org", "no email address found"},
        {&qen::ServerUserTable::entryGetExternalEmailAddress, "a@outside.example",
         "no external email address found"},
        {&qen::ServerUserTable::entryGetExternalLogin, "CORP\\anna", "no external login found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        qen::String value;
        qen::String error;
        EXPECT_TRUE((table.*row.getter)(full, value, error));
        EXPECT_EQ(value, row.value);
        EXPECT_FALSE((table.*row.getter)(empty, value, error));
        EXPECT_EQ(error, row.error);
    }
}

// When a device sends a verifier made by the client, the user's other devices lose their stored
// passwords and the sending device keeps its own. Another user's devices are untouched, even under
// the same device GUID.
TEST_F(ServerUserTableTest, ClientVerifierKeepsOnlyTheChangingDevicesPassword) {
    qen::ServerUserTable table(users);
    const qen::Item user = addUser(seededGUID(1), "anna");
    const qen::Item other = addUser(seededGUID(2), "bert");
    const qen::GUID phone = seededGUID(50);
    const qen::GUID tablet = seededGUID(51);
    const qen::GUID laptop = seededGUID(52);
    for (const qen::GUID& device : {phone, tablet, laptop})
        devicePassword(user, device).store(text(secret("device secret")));
    devicePassword(other, tablet).store(text(secret("other secret")));

    // Starts with a zero byte on purpose, to show that the salt is stored by length and not as a C
    // string.
    const unsigned char saltBytes[] = {0x00, 0x11, 0x22};
    std::vector<unsigned char> verifierBytes(256, 0xAB);
    // The spans point into the two local buffers above, which therefore have to live until the
    // last call that uses them.
    qen::ConstByteSpan salt{saltBytes, sizeof saltBytes};
    qen::ConstByteSpan verifier{verifierBytes.data(), uint32_t(verifierBytes.size())};
    qen::String error;
    ASSERT_TRUE(table.userSetPassword(user, tablet, salt, verifier, error)) << error;

    // The explicit length 3 is needed here as well, since the literal begins with a zero byte and
    // would otherwise give an empty string.
    EXPECT_EQ(bufferOf(child(user, "passSalt")), std::string("\x00\x11\x22", 3));
    EXPECT_EQ(bufferOf(child(user, "passVerifyKey")), std::string(256, '\xAB'));
    EXPECT_FALSE(devicePassword(user, phone).exists());
    EXPECT_TRUE(devicePassword(user, tablet).exists());
    EXPECT_FALSE(devicePassword(user, laptop).exists());
    EXPECT_TRUE(devicePassword(other, tablet).exists());
    // Depth 0 means that the change left no transaction open in the store.
    EXPECT_EQ(store->getTransactionDepth(), 0u);

    // Without a readable login nothing is stored.
    const qen::Item nameless = addUser(seededGUID(3), nullptr);
    // The phone is not the changing device, so a change that went through would delete this
    // password; its survival shows that the refusal came before any deletion.
    devicePassword(nameless, phone).store(text(secret("kept")));
    EXPECT_FALSE(table.userSetPassword(nameless, tablet, salt, verifier, error));
    EXPECT_EQ(error, "cant retrieve login name of user");
    EXPECT_FALSE(child(nameless, "passSalt").exists());
    EXPECT_TRUE(devicePassword(nameless, phone).exists());
}

// The report gets a single line, for the first rule broken or else for the strength. Rows that
// break two rules fix the order: "abc" against "abcdef" also mismatches, yet the length is
// reported, so the comparison of the two passwords comes last.
TEST_F(ServerUserTableTest, PasswordReportAppendsOneLineForTheVerdict) {
    struct Row {
        const char* password;
        const char* repeated;
        bool valid;
        const char* line;
    };
    // One character over the limit of 256.
    const std::string tooLong(257, 'q');
    const Row rows[] = {
        {secret("aaaaa"), "aaaaa", true, "INFO: password is very weak"},
        {secret("Sunny7day"), "Sunny7day", true, "INFO: password is good"},
        {secret("Qa7!Wz3#"), "Qa7!Wz3#", true, "INFO: password is very strong"},
        {secret("abc"), secret("abcdef"), false, "ERROR: password is too short (min. 5 characters)"},
        {nullptr, nullptr, false, "ERROR: password is too short (min. 5 characters)"},
        {tooLong.c_str(), "x", false, "ERROR: password is too long (max. 256 characters)"},
        {"bro\xC3ken", "other", false, "ERROR: password contains broken characters"},
        {"Sunny7day", "sunny7day", false, "ERROR: first password mismatches with second password"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // The text already there must survive; the new line is joined to it by a line break, which
        // is why a report that starts empty begins with one.
        qen::String report = "earlier";
        EXPECT_EQ(qen::ServerUserTable::validatePassword(row.password, row.repeated, report), row.valid);
        EXPECT_EQ(report, std::string("earlier\n") + row.line);
    }
}

// A byte b below 252 gives the digit b % 9 + 1. As 252 is 28 * 9, each digit then has 28 bytes
// that lead to it; larger bytes are dropped and replaced by further ones.
TEST_F(ServerUserTableTest, PINDigitsComeWithoutModuloBias) {
    // Bytes 252..255 would favour the digits 1 to 4; they are skipped.
    std::vector<unsigned char> script = {252, 0, 255, 8, 9, 253, 251, 254, 17, 243, 100, 200};
    size_t next = 0;
    const qen::String pin = qen::ServerUserTable::makePIN([&](unsigned char* bytes, unsigned length) {
        // Once the script is used up the source gives 255, which is rejected, so asking for more
        // bytes than needed adds no digit.
        for (unsigned i = 0; i < length; ++i)
            bytes[i] = next < script.size() ? script[next++] : 255;
    });
    EXPECT_EQ(pin, "191991");

    // A source that first gives only rejected bytes still ends with six digits.
    int calls = 0;
    const qen::String late = qen::ServerUserTable::makePIN([&](unsigned char* bytes, unsigned length) {
        // The first three calls give just 252 to 255, whatever length is asked for; after that
        // each byte is 4, which becomes the digit 5.
        for (unsigned i = 0; i < length; ++i)
            bytes[i] = calls < 3 ? 252 + i % 4 : 4;
        ++calls;
    });
    EXPECT_EQ(late, "555555");
}

// PINs belong to a user's GUID and are kept by the table; this user has no entry in the store, and
// creating a PIN works all the same.
TEST_F(ServerUserTableTest, CreatesPINsPerUserAndLogsWithoutThePIN) {
    qen::ServerUserTable table(users);
    const qen::GUID user = seededGUID(1);
    EXPECT_FALSE(table.userHasActivePIN(user));
    EXPECT_EQ(table.userGetPIN(user), nullptr);

    qen::test::LogCapture log;
    table.userCreatePIN(user, "de");
    // Taken before the PIN is read, so the text holds what the creation logged and nothing else.
    const std::string logged = log.text();
    ASSERT_TRUE(table.userHasActivePIN(user));
    const qen::ServerUserTable::PINRecord* record = table.userGetPIN(user);
    ASSERT_NE(record, nullptr);
    secret(record->pin.c_str());
    // The whole output is the one line, so the PIN is not in it.
    EXPECT_EQ(logged,
              "[User:" + user.toString() + "] PIN generated for external password synchronisation.\n");
    EXPECT_EQ(record->language, "de");
    EXPECT_GT(record->creationTime, 0);
    EXPECT_FALSE(table.userHasActivePIN(seededGUID(2)));

    std::set<char> digits;
    std::set<std::string> pins;
    qen::test::LogCapture quiet;
    // Creating a PIN again replaces the user's earlier one, so a single user is enough to sample
    // 300 PINs.
    for (int i = 0; i < 300; ++i) {
        table.userCreatePIN(user, nullptr);
        // A copy, because the next creation replaces the record it is read from.
        const std::string pin = table.userGetPIN(user)->pin;
        ASSERT_EQ(pin.size(), 6u);
        for (char c : pin) {
            ASSERT_GE(c, '1');
            ASSERT_LE(c, '9');
            digits.insert(c);
        }
        pins.insert(pin);
    }
    // A null language is kept as an empty string.
    EXPECT_EQ(table.userGetPIN(user)->language, "");
    // 300 PINs give 1800 digits, so it is practically certain that each of the nine turns up.
    EXPECT_EQ(digits.size(), 9u);
    // Among 300 random PINs out of 9^6 a repeated one is rare, so the bound leaves ample room for
    // chance while still catching a source that repeats itself.
    EXPECT_GT(pins.size(), 290u); // 531 441 possible PINs
}

// Here the table makes salt and verifier from the password itself. No device is named as the one
// making the change, so all of the user's device passwords go, unlike with a verifier made by a
// client.
TEST_F(ServerUserTableTest, NewPasswordGivesAVerifierTheCallerSignsInWith) {
    qen::ServerUserTable table(users);
    const qen::Item user = addUser(seededGUID(1), "anna");
    for (uint64_t seed : {50, 51})
        devicePassword(user, seededGUID(seed)).store(text(secret("device secret")));
    qen::String error;
    ASSERT_TRUE(table.userSetPassword(user, secret("Sunny7day!"), error)) << error;
    // The error string carries the password report on success too, so text in it does not mean
    // failure; the return value decides.
    EXPECT_EQ(error, "\nINFO: password is strong");
    EXPECT_FALSE(devicePassword(user, seededGUID(50)).exists());
    EXPECT_FALSE(devicePassword(user, seededGUID(51)).exists());
    EXPECT_EQ(store->getTransactionDepth(), 0u);

    const SmartPointer<SRPServer::UserRecord> record = table.userGetVerifier(user, error);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->login, "anna");
    // The record must hold exactly the stored bytes, since sign-in works from the record and not
    // from the store.
    EXPECT_EQ(bufferOf(child(user, "passSalt")), std::string(record->salt.begin(), record->salt.end()));
    EXPECT_EQ(bufferOf(child(user, "passVerifyKey")),
              std::string(record->verifier.begin(), record->verifier.end()));
    EXPECT_TRUE(signsInWithPassword(record, "anna", secret("Sunny7day!")));
    // Differs in the case of one letter, which must be enough to fail.
    EXPECT_FALSE(signsInWithPassword(record, "anna", secret("sunny7day!")));

    // A second change gives a fresh salt; the old password no longer signs in.
    ASSERT_TRUE(table.userSetPassword(user, secret("Other-Pass-9"), error));
    const SmartPointer<SRPServer::UserRecord> changed = table.userGetVerifier(user, error);
    ASSERT_TRUE(changed);
    // The earlier record is a separate object and still holds the old salt, so the two can be
    // compared after the change.
    EXPECT_NE(changed->salt, record->salt);
    EXPECT_FALSE(signsInWithPassword(changed, "anna", secret("Sunny7day!")));
}

// A refusal must come before the first write: no salt appears and the device password stays,
// whichever check refuses.
TEST_F(ServerUserTableTest, RefusedNewPasswordChangesNothing) {
    qen::ServerUserTable table(users);
    const qen::Item user = addUser(seededGUID(1), "anna");
    const qen::Item nameless = addUser(seededGUID(2), nullptr);
    for (const qen::Item* entry : {&user, &nameless})
        devicePassword(*entry, seededGUID(50)).store(text(secret("device secret")));
    struct Row {
        const qen::Item* user;
        const char* password;
        const char* error;
    };
    // Null and empty passwords get a plain error, while the other bad passwords get the report
    // with its leading line break. The last row has a good password, so the missing login alone is
    // what refuses it.
    const Row rows[] = {
        {&user, nullptr, "password is empty"},
        {&user, "", "password is empty"},
        {&user, secret("abc"), "\nERROR: password is too short (min. 5 characters)"},
        {&user, secret("bro\xC3ken"), "\nERROR: password contains broken characters"},
        {&nameless, secret("Sunny7day!"), "cant retrieve login name of user"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        qen::String error;
        EXPECT_FALSE(table.userSetPassword(*row.user, row.password, error));
        EXPECT_EQ(error, row.error);
        EXPECT_FALSE(child(*row.user, "passSalt").exists());
        EXPECT_TRUE(devicePassword(*row.user, seededGUID(50)).exists());
    }
}

// A verifier record needs three readable fields. Each user here lacks one or more, and a salt or
// verifier stored as a string counts as absent.
TEST_F(ServerUserTableTest, VerifierNeedsLoginSaltAndVerifier) {
    qen::ServerUserTable table(users);
    const qen::Item nameless = addUser(seededGUID(1), nullptr);
    const qen::Item noSalt = addUser(seededGUID(2), "bert");
    const qen::Item wrongKind = addUser(seededGUID(3), "carl");
    child(wrongKind, "passSalt").store(text("salt"));
    child(wrongKind, "passVerifyKey").store(text("verifier"));
    const qen::Item noVerifier = addUser(seededGUID(4), "dora");
    qen::Item salt;
    // A one-byte buffer is a readable salt, so for this user the missing verifier is what fails.
    salt.addBuffer("s", 1);
    child(noVerifier, "passSalt").store(salt);
    struct Row {
        const qen::Item* user;
        const char* error;
    };
    const Row rows[] = {
        {&nameless, "no login name"},
        {&noSalt, "no password information in database for user bert"},
        {&wrongKind, "no password information in database for user carl"},
        {&noVerifier, "no password information in database for user dora"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        qen::String error;
        EXPECT_FALSE(table.userGetVerifier(*row.user, error));
        EXPECT_EQ(error, row.error);
    }
}

// A device signs in under the user's GUID and its own joined by a colon, not under the login name,
// with its stored password as the secret.
TEST_F(ServerUserTableTest, DeviceVerifierSignsInTheDeviceIdentity) {
    qen::ServerUserTable table(users);
    const qen::GUID userGUID = seededGUID(1);
    const qen::GUID device = seededGUID(50);
    const qen::Item user = addUser(userGUID, "anna");
    devicePassword(user, device).store(text(secret("dev-token-7781")));

    qen::String error;
    const SmartPointer<SRPServer::UserRecord> record = table.userGetDeviceVerifier(user, device, error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->login, userGUID.toString() + ":" + device.toString());
    // Two GUID strings of 64 characters and the colon: 64 + 1 + 64 = 129.
    EXPECT_EQ(record->login.size(), 129u);
    // The record stays the same while the caller's GUIDs and password vary, so each refusal below
    // has a single cause.
    auto deviceSignIn = [&](const qen::GUID& u, const qen::GUID& d, const char* password) {
        return signsIn(record,
                       [&](SRPClient& client) { return client.step1_setUserDevicePass(u, d, password); });
    };
    EXPECT_TRUE(deviceSignIn(userGUID, device, secret("dev-token-7781")));
    EXPECT_FALSE(deviceSignIn(userGUID, device, secret("dev-token-7782")));
    // The password is right, but another device's GUID changes the identity, so the proof fails.
    EXPECT_FALSE(deviceSignIn(userGUID, seededGUID(51), secret("dev-token-7781")));

    EXPECT_FALSE(table.userGetDeviceVerifier(user, seededGUID(51), error));
    EXPECT_EQ(error, "deviceGUID or no devicePassword available");
    // The user's GUID is taken from the entry's key, and this key ends in a string. The entry has
    // no device password either, so the error also shows that the key is checked first.
    const qen::Item notGUID = child(users, "anna");
    notGUID.store(qen::Item());
    EXPECT_FALSE(table.userGetDeviceVerifier(notGUID, device, error));
    EXPECT_EQ(error, "can not extract userGUID");
}

// A PIN acts as a password for the user's ordinary login name. Having no PIN is a normal state, so
// it gives a null record and logs nothing.
TEST_F(ServerUserTableTest, PINVerifierSignsInWithLoginAndPIN) {
    qen::ServerUserTable table(users);
    const qen::GUID user = seededGUID(1);
    addUser(user, "anna");
    {
        qen::test::LogCapture log;
        EXPECT_FALSE(table.userGetPINVerifier(user));
        EXPECT_EQ(log.text(), "");
    }
    qen::test::LogCapture quiet;
    table.userCreatePIN(user, "en");
    // Copies the PIN into a string of the test's own while also registering it as a secret.
    const std::string pin = secret(table.userGetPIN(user)->pin.c_str());
    const SmartPointer<SRPServer::UserRecord> record = table.userGetPINVerifier(user);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->login, "anna");
    EXPECT_TRUE(signsInWithPassword(record, "anna", pin.c_str()));
    EXPECT_FALSE(signsInWithPassword(record, "anna", secret("000000"))); // never a PIN: digits are 1-9
}

// With an active PIN but an unreadable user, the null result is explained in the log. Creating a
// PIN does not check the user, so all three rows get that far, even the first, whose user does not
// exist.
TEST_F(ServerUserTableTest, PINVerifierLogsWhyTheUserIsUnreadable) {
    qen::ServerUserTable table(users);
    addUser(seededGUID(2), "team", 0x1);
    addUser(seededGUID(3), nullptr);
    struct Row {
        uint64_t seed;
        const char* line;
    };
    const Row rows[] = {
        {1, "cant access user for pin, err=user not found"},
        {2, "cant access user for pin, err=user is a group"},
        {3, "cant access user for pin, err=no login name found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        {
            // The inner block ends this capture, so the line about the PIN's creation does not
            // land in the log compared below.
            qen::test::LogCapture quiet;
            table.userCreatePIN(seededGUID(row.seed), nullptr);
        }
        qen::test::LogCapture log;
        EXPECT_FALSE(table.userGetPINVerifier(seededGUID(row.seed)));
        EXPECT_EQ(log.text(), std::string("[ERROR] ") + row.line + "\n");
    }
}

// A PIN is valid while its age is at least 0 and below the lifetime; at exactly 15 minutes it is
// gone. The injected clock lets the test step over that edge by a single tick.
TEST_F(ServerUserTableTest, PINExpiresAtItsLifetimeOnTheInjectedClock) {
    qen::ServerUserTable table(users);
    const qen::GUID user = seededGUID(1);
    addUser(user, "anna");
    // 100-ns ticks: one minute is 600 000 000 of them.
    constexpr int64_t Minute = 600000000;
    int64_t now = 1000 * Minute;
    // Captures `now` by reference, so changing the variable moves the table's clock without
    // setting it again.
    table.setClock([&now] { return now; });
    EXPECT_EQ(table.pinLifetime, 15 * Minute);
    qen::test::LogCapture quiet;
    table.userCreatePIN(user, nullptr);
    secret(table.userGetPIN(user)->pin.c_str());
    EXPECT_EQ(table.userGetPIN(user)->creationTime, now);
    // One tick before the end of the lifetime, the last moment at which the PIN still counts.
    now += 15 * Minute - 1;
    EXPECT_TRUE(table.userHasActivePIN(user));
    EXPECT_TRUE(table.userGetPINVerifier(user));
    now += 1;
    EXPECT_FALSE(table.userGetPINVerifier(user));
    EXPECT_FALSE(table.userHasActivePIN(user));
    EXPECT_EQ(table.userGetPIN(user), nullptr);
    // A clock that went back does not make a PIN young again.
    table.userCreatePIN(user, nullptr);
    secret(table.userGetPIN(user)->pin.c_str());
    // Now one tick before the PIN's creation, so its age is -1. A negative age ends the PIN too;
    // otherwise setting the clock back would lengthen its life.
    now -= 1;
    EXPECT_FALSE(table.userHasActivePIN(user));
}

// Four failures leave the PIN active and the fifth removes it. The count belongs to the PIN's
// record, so a new PIN starts again at 0.
TEST_F(ServerUserTableTest, PINDiesAfterItsFailuresAndANewPINStartsCountingAgain) {
    qen::ServerUserTable table(users);
    const qen::GUID user = seededGUID(1);
    addUser(user, "anna");
    EXPECT_EQ(table.pinMaximumFailures, 5u);
    {
        qen::test::LogCapture quiet;
        table.userCreatePIN(user, nullptr);
        secret(table.userGetPIN(user)->pin.c_str());
    }
    for (int failure = 1; failure < 5; ++failure) {
        table.userRecordPINFailure(user);
        ASSERT_TRUE(table.userHasActivePIN(user)) << failure;
        EXPECT_EQ(table.userGetPIN(user)->failures, unsigned(failure));
    }
    {
        qen::test::LogCapture quiet;
        // Replaces a PIN that already has four failures; if the count were carried over, the next
        // failure would end the new one.
        table.userCreatePIN(user, nullptr);
        secret(table.userGetPIN(user)->pin.c_str());
    }
    EXPECT_EQ(table.userGetPIN(user)->failures, 0u);
    for (int failure = 1; failure < 5; ++failure)
        table.userRecordPINFailure(user);
    // Copied before the fifth failure, after which the table has no record left to read the PIN
    // from.
    const std::string pin = table.userGetPIN(user)->pin;
    // Starts after the fourth failure, so the text compared below comes from the fifth and from
    // the refused verifier request, which adds no line.
    qen::test::LogCapture log;
    table.userRecordPINFailure(user);
    EXPECT_FALSE(table.userHasActivePIN(user));
    EXPECT_FALSE(table.userGetPINVerifier(user));
    EXPECT_EQ(log.text(),
              "[WARNING] [User:" + user.toString() + "] PIN invalidated after 5 failed sign-ins.\n");
    EXPECT_EQ(log.text().find(pin), std::string::npos);
    // A failure without a PIN changes nothing.
    table.userRecordPINFailure(seededGUID(9));
    EXPECT_FALSE(table.userHasActivePIN(seededGUID(9)));
}

} // namespace
