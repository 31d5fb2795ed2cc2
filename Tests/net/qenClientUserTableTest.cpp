// qen::ClientUserTable over a memory store: creation of the lists, user entries, local password
// verifiers (compared whole, refused when they cannot be hashed, wiped after use), the login map
// and the order of recent sign-ins. Every test's log is searched for its passwords, device
// passwords and stored verifiers in every form.
#include "net/qenClientUserTable.h"

#include "core/db/qenMemoryStore.h"
#include "core/types/qenBuffer.h"
#include "crypto/qenSHA.h"
#include "support/qenFreedSecretWatch.h"
#include "support/qenSecretSearch.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The same seed gives the same GUID again, so tests can rebuild a user's GUID instead of keeping
// it. The multiplier is odd and the arithmetic wraps at 64 bits, so different seeds differ in the
// first word already; the index added to each word keeps the words of one GUID apart.
qen::GUID makeGUID(uint64_t seed) {
    qen::GUID guid;
    for (unsigned i = 0; i < qen::GUID::WordCount; ++i)
        guid.setWord(i, seed * 0x9E3779B97F4A7C15ULL + i);
    return guid;
}

// Each test gets an empty store and builds its own table under root. The helpers read and write
// the store directly, so the tests can check what the table wrote and plant damaged values the
// table itself would not write.
class ClientUserTableTest : public qen::test::SystemTest {
protected:
    ClientUserTableTest()
        : store(new qen::MemoryStore)
        , root(store.get()) {
        // The table's keys all hang below these two parts; the tests build the same prefix to look
        // at its lists from outside.
        root.addString("pellix");
        root.addString("clientuserlist");
    }

    // Extends a copy of root, so key({"list"}) is the user list below the prefix and root itself
    // stays unchanged.
    qen::Item key(std::initializer_list<const char*> names) const {
        qen::Item k = root;
        for (const char* name : names)
            k.addString(name);
        return k;
    }
    // Works on a copy too. Applied to a user entry it names one field of that user, such as the
    // salt or the verifier.
    qen::Item child(const qen::Item& parent, const char* name) const {
        qen::Item k = parent;
        k.addString(name);
        return k;
    }
    // EXPECT is used because gtest's ASSERT macros can't return from a function with a result. If
    // creation fails, the test goes on with whatever the entry holds.
    qen::Item createUser(qen::ClientUserTable& table, const qen::GUID& user) {
        qen::Item entry;
        qen::String error;
        EXPECT_TRUE(table.userCreate(user, entry, error)) << error;
        return entry;
    }
    // Registers a password, PIN or device password the test uses; TearDown fails the test when
    // it reached the log in any form.
    const char* secret(const char* text) { return secrets.secret(text); }

    // The stored verifiers and device passwords are secrets too; then the log is searched.
    void TearDown() override {
        // The stored secrets are collected before the search, while the store still holds them,
        // and the base fixture is taken down last. What a test has already deleted from the store
        // is not collected here.
        secrets.secretsFromStore(*store, {"passSHAVerifyKey", "devicePassword"});
        secrets.check();
        qen::test::SystemTest::TearDown();
    }

    // The verifier stored under an entry, or empty.
    std::string storedVerifier(const qen::Item& entry) const {
        const qen::Item* value = child(entry, "passSHAVerifyKey").fetch();
        qen::Buffer bytes;
        int pos = 0;
        if (!value || !value->decodeElementAsBuffer(pos, bytes))
            return {};
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.length());
    }

    // Every stored key with its value, in order.
    std::vector<std::string> contents() {
        std::vector<std::string> rows;
        qen::Item k;
        // Walks the store from its first key until next reports no further one. The following key
        // goes into a separate item, because k is still the input of that call. Comparing two such
        // lists shows any key or value that was added, removed or changed.
        for (bool more = store->first(k); more;) {
            const qen::Item* value = store->get(k);
            rows.push_back(k.asString() + "=" + (value ? value->asString() : "null"));
            qen::Item next;
            more = store->next(k, next);
            k = next;
        }
        return rows;
    }

    // Gathers the secrets during the test through secret(), then TearDown adds the stored ones and
    // runs the search.
    qen::test::SecretLogCheck secrets;
    // Must stay declared before root: members are initialised in the order of declaration, and
    // root is built from this pointer.
    qen::SmartPointer<qen::MemoryStore> store;
    qen::Item root;
};

// The first table on an empty store creates and logs both lists; a second one on the same store
// must find them and leave store and log untouched.
TEST_F(ClientUserTableTest, CreatesBothListsOnceAndLogsOnlyThen) {
    {
        qen::test::LogCapture log;
        qen::SmartPointer<qen::ClientUserTable> table(new qen::ClientUserTable(root));
        const std::string& text = log.text();
        const size_t list = text.find("creating client userlist database");
        const size_t map = text.find("creating client mapping database");
        // Both positions must be valid before they are compared, since npos is the largest size_t
        // and would make the order check meaningless.
        ASSERT_NE(list, std::string::npos);
        ASSERT_NE(map, std::string::npos);
        EXPECT_LT(list, map);
        // Searching again from one character past the first hit proves that the line was logged
        // once.
        EXPECT_EQ(text.find("creating client userlist database", list + 1), std::string::npos);
    }
    EXPECT_TRUE(key({"list"}).exists());
    EXPECT_TRUE(key({"map"}).exists());
    // A depth of 0 shows that the constructor closed every transaction it opened.
    EXPECT_EQ(store->getTransactionDepth(), 0u);
    const std::vector<std::string> before = contents();

    // The first capture ended with the block above, so this one holds nothing but what the second
    // table logs.
    qen::test::LogCapture log;
    qen::ClientUserTable again(root);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(contents(), before);
    EXPECT_STREQ(again.getDynamicClassName(), "ClientUserTable");
}

TEST_F(ClientUserTableTest, CreatesFindsAndRefusesDuplicateEntries) {
    qen::ClientUserTable table(root);
    const qen::GUID user = makeGUID(1);
    qen::Item entry;
    qen::String error;
    EXPECT_FALSE(table.entryFind(user, entry, error));
    EXPECT_EQ(error, "userGUID not found");

    const qen::Item created = createUser(table, user);
    // An entry's key is the list followed by the user's GUID, and both creating and finding must
    // return exactly this key.
    qen::Item expected = key({"list"});
    expected.addGUID(user);
    EXPECT_EQ(created, expected);
    ASSERT_TRUE(table.entryFind(user, entry, error));
    EXPECT_EQ(entry, expected);
    // Comparing keys doesn't show which store the result belongs to, so that is checked
    // separately; the found entry is used directly to reach its fields.
    EXPECT_EQ(entry.getStore(), store.get());

    // Puts a field below the entry, so that a refused duplicate that cleared or overwrote the user
    // would show up in the comparison of contents.
    child(entry, "devicePassword").store([] {
        qen::Item v;
        v.addString("device secret");
        return v;
    }());
    const std::vector<std::string> before = contents();
    qen::Item again;
    error.clear();
    EXPECT_FALSE(table.userCreate(user, again, error));
    EXPECT_NE(error.find("exists"), std::string::npos);
    EXPECT_EQ(contents(), before);
    // The refusal must also end its transaction, otherwise later writes would be nested in one
    // left open.
    EXPECT_EQ(store->getTransactionDepth(), 0u);
}

// Computes the verifier independently with OpenSSL and compares it with the stored one. This fixes
// the stored format: a change in the order of the parts or in the salt's byte order would lock out
// users whose verifiers are already stored.
TEST_F(ClientUserTableTest, StoresSaltedSha512VerifierOfSaltGuidAndPassword) {
    qen::ClientUserTable table(root);
    const qen::GUID user = makeGUID(2);
    const qen::Item entry = createUser(table, user);
    qen::String error;
    // The password contains a two-byte UTF-8 character, so its eight bytes stand for seven
    // characters and the digest must take the bytes as they are.
    ASSERT_TRUE(table.userSetPassword(entry, secret("gr\xC3\xBCn-42"), error)) << error;

    const qen::Item* saltValue = child(entry, "passSHASalt").fetch();
    ASSERT_NE(saltValue, nullptr);
    int pos = 0;
    int64_t salt = -1;
    ASSERT_TRUE(saltValue->decodeElementAsInteger(pos, salt));
    // The salt is stored as a 64-bit integer but is an unsigned 32-bit value. The range check
    // makes sure that the four bytes taken from it below are the whole salt.
    ASSERT_GE(salt, 0);
    ASSERT_LE(salt, int64_t(UINT32_MAX));

    // The digest's input starts with the salt, lowest byte first, then come the GUID's raw bytes
    // and the password without its terminating zero.
    std::vector<unsigned char> input = {uint8_t(salt), uint8_t(salt >> 8), uint8_t(salt >> 16),
                                        uint8_t(salt >> 24)};
    input.insert(input.end(), user.data(), user.data() + qen::GUID::Size);
    const char* password = secret("gr\xC3\xBCn-42");
    input.insert(input.end(), password, password + std::strlen(password));
    unsigned char digest[SHA512_DIGEST_LENGTH];
    SHA512(input.data(), input.size(), digest);

    const qen::Item* verifierValue = child(entry, "passSHAVerifyKey").fetch();
    ASSERT_NE(verifierValue, nullptr);
    qen::Buffer verifier;
    // The position is passed by reference to each decode, so it has to go back to the start before
    // another value is read.
    pos = 0;
    ASSERT_TRUE(verifierValue->decodeElementAsBuffer(pos, verifier));
    ASSERT_EQ(verifier.length(), 64u);
    EXPECT_EQ(std::memcmp(verifier.data(), digest, 64), 0);
    EXPECT_EQ(store->getTransactionDepth(), 0u);
}

// Setting a password replaces both salt and verifier, after which the earlier password must fail.
TEST_F(ClientUserTableTest, OnlyTheLatestPasswordVerifiesWithAFreshSalt) {
    qen::ClientUserTable table(root);
    const qen::Item entry = createUser(table, makeGUID(3));
    qen::String error;
    ASSERT_TRUE(table.userSetPassword(entry, secret("first pass"), error));
    // Both values are copied out of the store, because the next userSetPassword replaces what
    // fetch points to.
    const qen::Item firstSalt = *child(entry, "passSHASalt").fetch();
    const qen::Item firstVerifier = *child(entry, "passSHAVerifyKey").fetch();
    ASSERT_TRUE(table.userSetPassword(entry, secret("second pass"), error));
    EXPECT_NE(qen::Item::compare(*child(entry, "passSHASalt").fetch(), firstSalt), 0);
    EXPECT_NE(qen::Item::compare(*child(entry, "passSHAVerifyKey").fetch(), firstVerifier), 0);

    EXPECT_TRUE(table.userVerifyPassword(entry, secret("second pass"), error)) << error;
    EXPECT_FALSE(table.userVerifyPassword(entry, secret("first pass"), error));
    EXPECT_EQ(error, "password verification failed");
    // One letter in another case is enough to fail: the password is hashed as given, without
    // folding.
    EXPECT_FALSE(table.userVerifyPassword(entry, secret("Second pass"), error));
    // A null password is refused like a wrong one and must not crash.
    EXPECT_FALSE(table.userVerifyPassword(entry, nullptr, error));
}

// Writes salt and verifier by hand, since userSetPassword offers no way to choose the salt. A salt
// above the signed 32-bit range shows whether reading it back keeps all its bits.
TEST_F(ClientUserTableTest, SaltWithTopBitSetVerifies) {
    qen::ClientUserTable table(root);
    const qen::GUID user = makeGUID(4);
    const qen::Item entry = createUser(table, user);
    const uint32_t salt = 0xF00DBEEF;
    // The same salt as bytes, lowest first: 0xF00DBEEF becomes EF BE 0D F0.
    std::vector<unsigned char> input = {0xEF, 0xBE, 0x0D, 0xF0};
    input.insert(input.end(), user.data(), user.data() + qen::GUID::Size);
    input.insert(input.end(), {'p', 'w'});
    unsigned char digest[SHA512_DIGEST_LENGTH];
    SHA512(input.data(), input.size(), digest);

    qen::Item saltValue;
    // Widening from unsigned keeps the value positive, 4027432687. Taken through a signed 32-bit
    // integer it would turn negative and be stored as another number.
    saltValue.addInteger(int64_t(salt));
    qen::Item verifierValue;
    verifierValue.addBuffer(digest, sizeof digest);
    child(entry, "passSHASalt").store(saltValue);
    child(entry, "passSHAVerifyKey").store(verifierValue);

    qen::String error;
    EXPECT_TRUE(table.userVerifyPassword(entry, secret("pw"), error)) << error;
}

// A verifier that differs from the computed one anywhere, first byte to last, is refused: the
// comparison runs over the whole length, not up to some first bytes.
TEST_F(ClientUserTableTest, AVerifierDifferingInAnyByteIsRefused) {
    qen::ClientUserTable table(root);
    const qen::Item entry = createUser(table, makeGUID(14));
    qen::String error;
    ASSERT_TRUE(table.userSetPassword(entry, secret("exactly this"), error));
    const std::string good = storedVerifier(entry);
    // Guards the indexing below, which reaches byte 63.
    ASSERT_EQ(good.size(), 64u);
    // Covers the first byte, the last one of the first half and the final two, so a comparison
    // that stops early or leaves out the end would be noticed.
    for (size_t position : {size_t(0), size_t(31), size_t(62), size_t(63)}) {
        SCOPED_TRACE(position);
        // Each round starts from the good verifier again, so exactly one bit differs and earlier
        // changes don't add up.
        std::string changed = good;
        changed[position] = char(changed[position] ^ 0x01);
        qen::Item value;
        value.addBuffer(changed.data(), uint32_t(changed.size()));
        child(entry, "passSHAVerifyKey").store(value);
        error.clear();
        EXPECT_FALSE(table.userVerifyPassword(entry, secret("exactly this"), error));
        EXPECT_EQ(error, "password verification failed");
    }
}

// When the digest fails at any of its steps, nothing unhashed is stored or compared: setting
// keeps the earlier verifier, verifying refuses even the right password, one line says why.
TEST_F(ClientUserTableTest, AFailingDigestRefusesToSetOrVerify) {
    qen::ClientUserTable table(root);
    const qen::Item entry = createUser(table, makeGUID(15));
    qen::String error;
    ASSERT_TRUE(table.userSetPassword(entry, secret("the right one"), error));
    // Taken after the first password is set, so an unchanged store means that the old salt and
    // verifier are both still there.
    const std::vector<std::string> before = contents();
    // The digest's operations: salt, user GUID, password, final hash.
    for (unsigned step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        // Setting and verifying each meet the failure at every step; verifying is given the right
        // password, so its refusal can come from nothing but the failed digest.
        for (const bool setting : {true, false}) {
            error.clear();
            qen::test::LogCapture log;
            qen::SHA::failOperationForTesting(step);
            const bool done = setting ? table.userSetPassword(entry, secret("a new one"), error)
                                      : table.userVerifyPassword(entry, secret("the right one"), error);
            // Switches the failure off at once, before any check, so that it can't reach a later
            // digest. The verification after the loop depends on this.
            qen::SHA::failOperationForTesting(0);
            const std::string text = log.text();
            EXPECT_FALSE(done) << (setting ? "set" : "verify");
            EXPECT_EQ(error, "password verifier could not be computed");
            // Counts the hits by restarting each search one character after the last one. Exactly
            // one line is wanted: none would hide the cause, and several would mean that more than
            // one layer reports it.
            size_t lines = 0;
            for (size_t at = 0;
                 (at = text.find("[ERROR] client user table: the password verifier could not be computed\n",
                                 at)) != std::string::npos;
                 ++at)
                ++lines;
            EXPECT_EQ(lines, 1u) << text;
            EXPECT_EQ(contents(), before);
        }
    }
    EXPECT_TRUE(table.userVerifyPassword(entry, secret("the right one"), error)) << error;
}

// Every copy of a verifier the table makes (the new one, the computed and the stored one read
// back) is wiped before its memory goes back.
TEST_F(ClientUserTableTest, VerifierCopiesAreWipedBeforeTheirMemoryIsReleased) {
    qen::ClientUserTable table(root);
    const qen::Item entry = createUser(table, makeGUID(16));
    qen::String error;
    {
        qen::test::FreedSecretWatch released;
        ASSERT_TRUE(table.userSetPassword(entry, secret("wiped after setting"), error));
        // The watch has to stop before storedVerifier is called, because that helper makes plain
        // copies of the verifier itself and releases them unwiped.
        released.stop();
        EXPECT_FALSE(released.sawReleased(storedVerifier(entry))) << "setting";
    }
    // With the right password the computed verifier equals the stored one, so the search covers
    // both copies. With the wrong one they differ, and it covers the stored copy that was read
    // back.
    for (const char* password : {"wiped after setting", "a wrong password"}) {
        SCOPED_TRACE(password);
        qen::test::FreedSecretWatch released;
        // The result is ignored on purpose: this test is about the memory released on the way,
        // whether the password matches or not.
        table.userVerifyPassword(entry, secret(password), error);
        released.stop();
        EXPECT_FALSE(released.sawReleased(storedVerifier(entry)));
    }
}

// Prepares entries that each lack or damage one thing and checks that verification refuses them
// with the fitting message.
TEST_F(ClientUserTableTest, VerificationNamesWhatIsMissing) {
    qen::ClientUserTable table(root);
    const qen::Item entry = createUser(table, makeGUID(5));
    qen::String error;
    ASSERT_TRUE(table.userSetPassword(entry, secret("secret"), error));
    // Resetting removes salt and verifier but keeps the user, so the entry fails later for want of
    // a verifier and not as an unknown user.
    ASSERT_TRUE(table.userResetPassword(entry, error));
    EXPECT_FALSE(child(entry, "passSHASalt").exists());
    EXPECT_FALSE(child(entry, "passSHAVerifyKey").exists());
    EXPECT_TRUE(entry.exists());

    // An entry keyed by something other than a GUID, and salts that are no integer.
    const qen::Item notGUID = child(key({"list"}), "someone");
    // Storing an empty item makes the key exist. Verification then gets past the check for the
    // user and fails where it needs the GUID from the key.
    notGUID.store(qen::Item());
    // This key is well formed but is not stored, which makes it the unknown user among the rows.
    qen::Item missing = key({"list"});
    missing.addGUID(makeGUID(6));
    const qen::Item corrupt = createUser(table, makeGUID(7));
    // The text consists of digits, yet it is stored as a string and must not be converted to an
    // integer.
    qen::Item text;
    text.addString("12345");
    child(corrupt, "passSHASalt").store(text);
    child(corrupt, "passSHAVerifyKey").store(text);
    // A verifier cut short (or grown) by damage, under an intact salt.
    const qen::Item shortVerifier = createUser(table, makeGUID(8));
    ASSERT_TRUE(table.userSetPassword(shortVerifier, secret("secret"), error));
    qen::Item cut;
    // Stores 63 bytes where a verifier has 64, so the value still decodes as a buffer but has the
    // wrong length.
    cut.addBuffer(child(shortVerifier, "passSHAVerifyKey").fetch()->data() + 2, 63);
    child(shortVerifier, "passSHAVerifyKey").store(cut);
    const qen::Item longVerifier = createUser(table, makeGUID(9));
    ASSERT_TRUE(table.userSetPassword(longVerifier, secret("secret"), error));
    qen::Buffer grown;
    grown.resize(65);
    int pos = 0;
    qen::Buffer original;
    ASSERT_TRUE(child(longVerifier, "passSHAVerifyKey").fetch()->decodeElementAsBuffer(pos, original));
    std::memcpy(grown.data(), original.data(), 64);
    // The first 64 bytes still match the right password, so nothing but a check of the length can
    // refuse this verifier. Comparing just the digest's 64 bytes would accept it.
    grown.data()[64] = 0;
    qen::Item longer;
    longer.addBuffer(grown);
    child(longVerifier, "passSHAVerifyKey").store(longer);

    // The rows point to the items above, which live until the end of the test.
    struct Row {
        const qen::Item* entry;
        const char* error;
    };
    const Row rows[] = {
        {&entry, "can not retrieve password verifier"},
        {&missing, "user does not exist"},
        {&notGUID, "cant retrieve GUID of user"},
        {&corrupt, "can not retrieve password verifier"},
        {&shortVerifier, "can not retrieve password verifier"},
        {&longVerifier, "can not retrieve password verifier"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        error.clear();
        EXPECT_FALSE(table.userVerifyPassword(*row.entry, secret("secret"), error));
        EXPECT_EQ(error, row.error);
    }
    error.clear();
    EXPECT_FALSE(table.userSetPassword(missing, secret("secret"), error));
    EXPECT_EQ(error, "user does not exist");
    // Setting a password for an unknown user must not create that user as a side effect.
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(table.userSetPassword(notGUID, secret("secret"), error));
    EXPECT_EQ(error, "cant retrieve GUID of user");
}

// Two users with passwords stand side by side in the list, so a deletion that reaches too far
// would break the one that is kept.
TEST_F(ClientUserTableTest, DeleteRemovesTheEntryWithItsSubtreeOnly) {
    qen::ClientUserTable table(root);
    const qen::Item kept = createUser(table, makeGUID(8));
    const qen::Item gone = createUser(table, makeGUID(9));
    qen::String error;
    ASSERT_TRUE(table.userSetPassword(kept, secret("kept"), error));
    ASSERT_TRUE(table.userSetPassword(gone, secret("gone"), error));
    ASSERT_TRUE(table.userDelete(gone, error));
    EXPECT_FALSE(gone.exists());
    // The fields are separate keys below the entry; deleting the entry's own key alone would leave
    // the salt and verifier behind.
    EXPECT_FALSE(child(gone, "passSHASalt").exists());
    qen::Item entry;
    EXPECT_FALSE(table.entryFind(makeGUID(9), entry, error));
    EXPECT_TRUE(table.userVerifyPassword(kept, secret("kept"), error));
    EXPECT_EQ(store->getTransactionDepth(), 0u);
}

// Follows one login through creation, replacement and deletion, with a damaged mapping in between.
TEST_F(ClientUserTableTest, MapsLoginsToUsers) {
    qen::ClientUserTable table(root);
    const qen::GUID first = makeGUID(10);
    const qen::GUID second = makeGUID(11);
    qen::GUID found;
    qen::String error;
    // The message carries the login that was looked up, so a failed lookup can be told from
    // others.
    EXPECT_FALSE(table.mappingFind("host:anna", found, error));
    EXPECT_EQ(error, "login to userGUID mapping entry not found (host:anna)");

    EXPECT_TRUE(table.mappingCreate("host:anna", first));
    ASSERT_TRUE(table.mappingFind("host:anna", found, error));
    EXPECT_EQ(found, first);
    EXPECT_TRUE(table.mappingCreate("host:anna", second)); // replaces
    ASSERT_TRUE(table.mappingFind("host:anna", found, error));
    EXPECT_EQ(found, second);
    // Logins are matched by exact case, so "host:Anna" is another login and has no mapping.
    EXPECT_FALSE(table.mappingFind("host:Anna", found, error));

    qen::Item bad;
    bad.addString("not a guid");
    // A mapping whose value is no GUID is treated like a missing one, with the same message.
    child(key({"map"}), "host:bad").store(bad);
    error.clear();
    EXPECT_FALSE(table.mappingFind("host:bad", found, error));
    EXPECT_EQ(error, "login to userGUID mapping entry not found (host:bad)");
    // The output still holds the GUID from the last successful lookup, so a failed one leaves the
    // caller's variable alone.
    EXPECT_EQ(found, second);

    EXPECT_TRUE(table.mappingDelete("host:anna"));
    EXPECT_FALSE(table.mappingFind("host:anna", found, error));
}

// The search goes from user to login, against the direction of the map, and must say yes for as
// long as at least one login leads to the user.
TEST_F(ClientUserTableTest, SearchFindsUserUntilItsLastLoginIsDeleted) {
    qen::ClientUserTable table(root);
    const qen::GUID shared = makeGUID(12);
    qen::GUID nearMiss = shared;
    // Flips the lowest bit of the first word, giving a GUID that differs from a mapped one in a
    // single bit and must not be found.
    nearMiss.setWord(0, shared.getWord(0) ^ 1);
    table.mappingCreate("a:x", shared);
    table.mappingCreate("b:y", shared);
    table.mappingCreate("c:z", makeGUID(13));
    EXPECT_FALSE(table.mappingSearchUserGUID(nearMiss));
    EXPECT_TRUE(table.mappingSearchUserGUID(shared));
    // One of two logins goes away, so the user is still found through "b:y"; after that one is
    // deleted too, the search fails, while the user of "c:z" is unaffected.
    table.mappingDelete("a:x");
    EXPECT_TRUE(table.mappingSearchUserGUID(shared));
    table.mappingDelete("b:y");
    EXPECT_FALSE(table.mappingSearchUserGUID(shared));
    EXPECT_TRUE(table.mappingSearchUserGUID(makeGUID(13)));
}

TEST_F(ClientUserTableTest, RecentLoginsComeMostRecentFirst) {
    qen::ClientUserTable table(root);
    struct Row {
        const char* login;
        uint64_t seed;
        int64_t lastLogin; // 0: none stored
    };
    // The rows are out of time order on purpose, so neither the order of creation nor that of the
    // logins gives the expected result. The largest time is 2 to the power of 40, whose low 32
    // bits are all zero: cut to 32 bits it would sort below 5 and 9 instead of first.
    const Row rows[] = {
        {"h:five", 20, 5},
        {"h:nine", 21, 9},
        {"h:none", 22, 0},
        {"h:deleted", 23, 99},
        {"h:big", 24, int64_t(1) << 40},
    };
    for (const Row& row : rows) {
        const qen::Item entry = createUser(table, makeGUID(row.seed));
        table.mappingCreate(row.login, makeGUID(row.seed));
        // A zero stores no time at all, which stands for a user who exists but has not signed in;
        // such a user is listed last and not left out.
        if (row.lastLogin != 0) {
            qen::Item time;
            time.addInteger(row.lastLogin);
            child(entry, "lastLoginUTCDateTime").store(time);
        }
    }
    // This login and the next one must not be listed: the first leads to a user without an entry,
    // the second is empty although its user exists.
    table.mappingCreate("h:unknown", makeGUID(30)); // no entry
    table.mappingCreate("", makeGUID(20));          // empty login
    qen::Item entry;
    qen::String error;
    ASSERT_TRUE(table.entryFind(makeGUID(23), entry, error));
    // The mapping "h:deleted" stays behind while its user goes. With a time of 99 it would come
    // second, so its absence shows that logins without a user entry are skipped.
    table.userDelete(entry, error);

    // The vector starts with an element of its own to show that results are appended and the
    // caller's content is kept.
    qen::Vector<qen::String> out = {"kept"};
    EXPECT_TRUE(table.getRecentlyURLsAndUsers(out));
    EXPECT_EQ(out, (qen::Vector<qen::String>{"kept", "h:big", "h:nine", "h:five", "h:none"}));
}

TEST_F(ClientUserTableTest, LogsNothingButTheCreationLines) {
    qen::ClientUserTable table(root);
    // The capture starts after the table has been built, so the two creation lines are not in it
    // and the log must stay completely empty.
    qen::test::LogCapture log;
    const qen::GUID user = makeGUID(40);
    const qen::Item entry = createUser(table, user);
    qen::Item devicePassword;
    devicePassword.addString("dev-token-7781");
    child(entry, "devicePassword").store(devicePassword);
    qen::String error;
    table.userSetPassword(entry, secret("topsecret"), error);
    table.userVerifyPassword(entry, secret("topsecret"), error);
    // A wrong password is reported through the return value and the error text, and must not leave
    // a line in the log either.
    table.userVerifyPassword(entry, secret("wrong"), error);
    table.mappingCreate("h:u", user);
    qen::Vector<qen::String> out;
    table.getRecentlyURLsAndUsers(out);
    table.userResetPassword(entry, error);
    table.userDelete(entry, error);
    EXPECT_EQ(log.text(), "");
}

} // namespace
