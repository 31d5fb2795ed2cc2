// qen::GUIDDomainDB on a memory store: the stored state after initialisation, the sub-domain and
// personal counters with their wrapping, the GUID layout, resuming over the same key, and the
// refusal of widths and bit positions that would shift out of range.
#include "core/db/qenGUIDDomainDB.h"

#include "core/db/qenMemoryStore.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using qen::test::LogCapture;

// A memory store that notes its transaction boundaries and writes, in order.
class RecordingStore : public qen::MemoryStore {
public:
    // The list holds "begin", "commit" and "set " plus the key's text. Rollbacks and removals
    // leave no entry, so a test that needs them must add an override.
    std::vector<std::string> events;

    // The entry is added before the base class runs, so the list follows the order of the calls.
    // Begin and commit do the same.
    void set(const qen::Item& key, const qen::Item& value) override {
        events.push_back("set " + std::string(key.asString()));
        MemoryStore::set(key, value);
    }
    void begin() override {
        events.push_back("begin");
        MemoryStore::begin();
    }
    void commit() override {
        events.push_back("commit");
        MemoryStore::commit();
    }
};

// Word 0 holds the lowest bits: bit n of the GUID is bit n % 64 of word n / 64, so bit 100 is bit
// 36 of word 1.
qen::GUID guidOfWords(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3) {
    qen::GUID guid;
    guid.setWord(0, w0);
    guid.setWord(1, w1);
    guid.setWord(2, w2);
    guid.setWord(3, w3);
    return guid;
}

// Counts occurrences rather than lines: a message that names the part twice counts as two. The
// tests expect exactly 1 for a refusal.
int countLines(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class GUIDDomainDBTest : public qen::test::SystemTest {
protected:
    // The base fixture must be set up first. The key is bound to the store but not written to it,
    // so each test starts with a key that does not exist.
    void SetUp() override {
        SystemTest::SetUp();
        store = new RecordingStore();
        key = qen::Item(store.get());
        key.addString("GUIDDomain");
    }

    // Works on a copy, so the shared key keeps its own path and the name lands one level below it.
    qen::Item child(const char* name) const {
        qen::Item item = key;
        item.addString(name);
        return item;
    }
    // Reads the store directly, not the database object's fields. With nothing stored it returns
    // -12345, which no test expects, so the caller's comparison fails too.
    int64_t storedInteger(const char* name) const {
        const qen::Item* value = child(name).fetch();
        int64_t out = -12345;
        int pos = 0;
        if (!value || !value->decodeElementAsInteger(pos, out))
            ADD_FAILURE() << name << " is not stored as an integer";
        return out;
    }
    // Writes behind the database object's back: an object that is already loaded keeps its own
    // fields until it loads again.
    void storeInteger(const char* name, int64_t value) const {
        qen::Item item;
        item.addInteger(value);
        child(name).store(item);
    }
    // Seeds the system's generator and returns the same sequence of 64-bit values it will draw.
    std::mt19937 seedRandom(uint32_t seed) {
        system().randomUInt(); // creates the generator
        // Seeding after that first draw restarts the sequence, so the extra draw does not count
        // and the returned generator begins at the same point.
        system().internals->random->seed(seed);
        return std::mt19937(seed);
    }
    // The high half is drawn first. The two draws stay in separate statements because the operands
    // of | have no fixed order of evaluation, and a swap would exchange the halves.
    static uint64_t drawULong(std::mt19937& reference) {
        const uint64_t high = reference();
        return high << 32 | reference();
    }

    qen::SmartPointer<RecordingStore> store;
    qen::Item key;
    // Bits below 100 belong to the grantor. With 2 domain bits and 48 personal bits, the
    // sub-domain number takes bits 100 to 101, the counter 102 to 149, and random bits start at
    // 150.
    const qen::GUIDDomain granted{guidOfWords(0xABCD, 0, 0, 0), 100};
};

TEST_F(GUIDDomainDBTest, InitialisationStoresTheSixChildrenInOneTransaction) {
    qen::SmartPointer<qen::GUIDDomainDB> db = new qen::GUIDDomainDB(key);
    EXPECT_STREQ(db->getDynamicClassName(), "GUIDDomainDB");
    EXPECT_FALSE(db->isLoaded());

    ASSERT_TRUE(db->initializeDomain(granted, 2, 48));
    EXPECT_TRUE(db->isLoaded());
    ASSERT_FALSE(store->events.empty());
    EXPECT_EQ(store->events.front(), "begin");
    // First and last entries show that the writes lie inside a transaction; the depth of 0 below
    // shows that each begin was matched.
    EXPECT_EQ(store->events.back(), "commit");
    EXPECT_EQ(store->getTransactionDepth(), 0u);
    EXPECT_TRUE(key.exists());

    const qen::Item* guidValue = child("base.guid").fetch();
    ASSERT_NE(guidValue, nullptr);
    qen::GUID base;
    int pos = 0;
    ASSERT_TRUE(guidValue->decodeElementAsGUID(pos, base));
    EXPECT_EQ(base, granted.base);
    EXPECT_EQ(storedInteger("base.num"), 100);
    EXPECT_EQ(storedInteger("domainBits"), 2);
    EXPECT_EQ(storedInteger("personalBits"), 48);
    // The sub-domain index starts at 1 because number 0 marks the database's own personal domain,
    // which is also why that domain keeps the granted base unchanged.
    EXPECT_EQ(storedInteger("domainIndex"), 1);
    EXPECT_EQ(storedInteger("personalIndex"), 0);

    EXPECT_EQ(db->getPersonalDomain().base, granted.base);
    // 100 granted bits plus 2 domain bits put the personal counter at bit 102.
    EXPECT_EQ(db->getPersonalDomain().bitPosition, 102);
}

TEST_F(GUIDDomainDBTest, InitialisationCreatesTheMissingAncestorsOfTheKey) {
    qen::Item nested(store.get());
    nested.addString("app");
    nested.addString("GUIDDomain");
    qen::GUIDDomainDB db(nested);
    ASSERT_TRUE(db.initializeDomain(granted, 2, 48));
    qen::Item parent(store.get());
    parent.addString("app");
    // Nothing in the test stores "app" itself, so its existence shows that initialisation wrote
    // it.
    EXPECT_TRUE(parent.exists());
    EXPECT_TRUE(nested.exists());
    EXPECT_EQ(store->getTransactionDepth(), 0u);
}

TEST_F(GUIDDomainDBTest, SubDomainsCountFromOneAndSkipZeroWhenTheyWrap) {
    struct Row {
        unsigned domainBits;
        std::vector<uint64_t> numbers;
    };
    // With n domain bits the numbers run from 1 to 2^n - 1. One bit leaves only the number 1, so
    // every call returns the same domain.
    const Row rows[] = {
        {1, {1, 1, 1}},
        {2, {1, 2, 3, 1, 2, 3, 1}},
        {3, {1, 2, 3, 4, 5, 6, 7, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("domain bits " + std::to_string(row.domainBits));
        // Clears the previous row's state, so the counters start afresh for this width.
        key.remove();
        qen::GUIDDomainDB db(key);
        ASSERT_TRUE(db.initializeDomain(granted, row.domainBits, 48));
        for (size_t i = 0; i < row.numbers.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i));
            const qen::GUIDDomain domain = db.generateDomain();
            // Bit 100 is bit 36 of word 1.
            EXPECT_EQ(domain.base, guidOfWords(0xABCD, row.numbers[i] << 36, 0, 0));
            EXPECT_EQ(domain.bitPosition, int32_t(100 + row.domainBits));
            // The store already holds the number for the next call, wrapped: after 3 with two bits
            // it holds 1. The last call has no following entry in the table to compare with.
            if (i + 1 < row.numbers.size()) {
                EXPECT_EQ(storedInteger("domainIndex"), int64_t(row.numbers[i + 1]));
            }
        }
    }
}

TEST_F(GUIDDomainDBTest, GUIDsCarryTheCounterAboveTheSubDomainAndRandomBitsAboveThat) {
    qen::GUIDDomainDB db(key);
    ASSERT_TRUE(db.initializeDomain(granted, 2, 48));
    std::mt19937 reference = seedRandom(77u);
    for (uint64_t counter = 0; counter < 2; ++counter) {
        SCOPED_TRACE("counter " + std::to_string(counter));
        // Counter at bit 102 (word 1, bit 38) over 48 bits; random chunks at bits 150 (word 2,
        // bit 22) and 214 (word 3, bit 22), the second one cut at bit 255.
        const uint64_t low = drawULong(reference);
        const uint64_t high = drawULong(reference);
        // The counter's low 26 bits fill word 1 from bit 38 and the other 22 open word 2. The
        // first random chunk then gives 42 bits to word 2 and its top 22 to word 3, where the
        // second chunk keeps only its low 42 bits.
        const qen::GUID expected =
            guidOfWords(0xABCD, counter << 38, counter >> 26 | low << 22, low >> 42 | high << 22);
        EXPECT_EQ(db.generateGUID(), expected);
        EXPECT_EQ(storedInteger("personalIndex"), int64_t(counter + 1));
    }
}

TEST_F(GUIDDomainDBTest, PersonalCounterWrapsToZeroAtItsLimit) {
    struct Row {
        unsigned personalBits;
        std::vector<uint64_t> counters;
    };
    const Row rows[] = {
        {0, {0, 0, 0}},
        {1, {0, 1, 0, 1}},
        {2, {0, 1, 2, 3, 0, 1}},
    };
    // Base at bit 0 with one domain bit: the counter starts at bit 1.
    const qen::GUIDDomain low{qen::GUID(), 0};
    for (const Row& row : rows) {
        SCOPED_TRACE("personal bits " + std::to_string(row.personalBits));
        key.remove();
        qen::GUIDDomainDB db(key);
        ASSERT_TRUE(db.initializeDomain(low, 1, row.personalBits));
        // Two personal bits give the mask 3, so the index after counter 3 is (3 + 1) & 3 = 0. Zero
        // bits give the mask 0 and the counter stays at 0.
        const uint64_t fieldMask = (uint64_t(1) << row.personalBits) - 1;
        for (size_t i = 0; i < row.counters.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i));
            const qen::GUID guid = db.generateGUID();
            EXPECT_EQ(guid.getWord(0) & 1u, 0u) << "sub-domain bit";
            // The shift binds tighter than &: it drops the sub-domain bit, then the mask cuts off
            // the random bits above the counter.
            EXPECT_EQ(guid.getWord(0) >> 1 & fieldMask, row.counters[i]);
            EXPECT_EQ(db.getPersonalIndex(), int64_t((row.counters[i] + 1) & fieldMask));
        }
    }
}

TEST_F(GUIDDomainDBTest, NewDatabaseOverTheSameKeyResumesTheStoredCounters) {
    {
        qen::GUIDDomainDB first(key);
        ASSERT_TRUE(first.initializeDomain(granted, 2, 48));
        first.generateDomain();
        first.generateDomain();
        first.generateGUID();
    }
    qen::GUIDDomainDB resumed(key);
    // The constructor loads the stored state by itself; no explicit load call is needed.
    ASSERT_TRUE(resumed.isLoaded());
    EXPECT_EQ(resumed.getBaseDomain().base, granted.base);
    EXPECT_EQ(resumed.getBaseDomain().bitPosition, 100);
    EXPECT_EQ(resumed.getDomainBits(), 2);
    EXPECT_EQ(resumed.getPersonalBits(), 48);
    // Numbers 1 and 2 went to the first object, so this one continues with 3 and then wraps to 1.
    EXPECT_EQ(resumed.generateDomain().base, guidOfWords(0xABCD, uint64_t(3) << 36, 0, 0));
    EXPECT_EQ(resumed.generateDomain().base, guidOfWords(0xABCD, uint64_t(1) << 36, 0, 0));
    // The first object used counter 0. Random bits start in word 2, so word 1 above bit 38 holds
    // nothing but the counter and can be compared exactly.
    EXPECT_EQ(resumed.generateGUID().getWord(1) >> 38, 1u);
    EXPECT_EQ(storedInteger("personalIndex"), 2);
}

TEST_F(GUIDDomainDBTest, DatabaseOverAnUnstoredKeyStaysNotLoaded) {
    qen::Item other(store.get());
    other.addString("elsewhere");
    // Puts something else in the store, so the load fails for lack of this key and not because the
    // store is empty.
    other.store(qen::Item());
    EXPECT_FALSE(qen::GUIDDomainDB(key).isLoaded());
    EXPECT_FALSE(key.exists());
    EXPECT_FALSE(qen::GUIDDomainDB(qen::Item()).isLoaded());
}

TEST_F(GUIDDomainDBTest, LoadTakesOnlyChildrenOfTheRightKind) {
    // The key itself must be stored for the load to succeed; children that are absent then leave
    // their fields at zero.
    key.store(qen::Item());
    qen::Item text;
    text.addString("100");
    child("base.num").store(text); // wrong kind: the field keeps 0
    storeInteger("domainBits", 2);
    storeInteger("domainIndex", int64_t(1) << 40); // needs the 64-bit decoder
    // personalBits, personalIndex and base.guid are missing.
    qen::GUIDDomainDB db(key);
    ASSERT_TRUE(db.isLoaded());
    EXPECT_EQ(db.getBaseDomain().bitPosition, 0);
    EXPECT_EQ(db.getBaseDomain().base, qen::GUID());
    EXPECT_EQ(db.getDomainBits(), 2);
    EXPECT_EQ(db.getPersonalBits(), 0);
    EXPECT_EQ(db.getDomainIndex(), int64_t(1) << 40);
    EXPECT_EQ(db.getPersonalIndex(), 0);
    EXPECT_EQ(db.getPersonalDomain().bitPosition, 2);
}

TEST_F(GUIDDomainDBTest, RefusesStoredWidthsAndBitPositionsThatWouldShiftOutOfRange) {
    struct Row {
        const char* name;
        int64_t value;
        bool loads;
    };
    // Widths may be 0 to 63, since shifting a 64-bit value by 64 is undefined, and the base
    // position must be one of the GUID's bits, 0 to 255.
    const Row rows[] = {
        {"domainBits", 63, true},   {"domainBits", 64, false},      {"domainBits", -1, false},
        {"personalBits", 63, true}, {"personalBits", 64, false},    {"personalBits", 1000, false},
        {"base.num", 255, true},    {"base.num", 0, true},          {"base.num", 256, false},
        {"base.num", -1, false},    {"domainBits", 1 << 20, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " = " + std::to_string(row.value));
        key.remove();
        // A valid state is written first and one field is then overwritten, so a refusal can only
        // come from that field.
        ASSERT_TRUE(qen::GUIDDomainDB(key).initializeDomain(granted, 2, 48));
        storeInteger(row.name, row.value);
        // Capture must start before the constructor, which is where the load and its message
        // happen.
        LogCapture log;
        qen::GUIDDomainDB db(key);
        EXPECT_EQ(db.isLoaded(), row.loads);
        EXPECT_EQ(countLines(log.text(), "GUIDDomainDB"), row.loads ? 0 : 1) << log.text();
        if (row.loads) {
            // The widest accepted values still generate without an undefined shift.
            db.generateDomain();
            db.generateGUID();
        }
    }
}

TEST_F(GUIDDomainDBTest, RefusedReloadKeepsTheStateAlreadyLoaded) {
    qen::GUIDDomainDB db(key);
    ASSERT_TRUE(db.initializeDomain(granted, 2, 48));
    // This value is valid on its own. The index still reads 1 after the refused load, which shows
    // that no field is taken over unless all pass.
    storeInteger("domainIndex", 3);
    storeInteger("personalBits", 64);
    LogCapture log;
    EXPECT_FALSE(db.loadDomainFromDatabase());
    EXPECT_EQ(countLines(log.text(), "GUIDDomainDB"), 1);
    EXPECT_TRUE(db.isLoaded());
    EXPECT_EQ(db.getPersonalBits(), 48);
    EXPECT_EQ(db.getDomainIndex(), 1);
}

TEST_F(GUIDDomainDBTest, InitialisationRefusesWidthsAndBitPositionsOutOfRange) {
    struct Row {
        unsigned domainBits;
        unsigned personalBits;
        int32_t position;
        bool accepted;
    };
    // Both ends of each range are accepted together. ~0u is the largest unsigned width, a value
    // that would turn into -1 if narrowed to a signed 32-bit integer before the check.
    const Row rows[] = {
        {63, 63, 255, true}, {0, 0, 0, true},    {64, 48, 0, false},  {2, 64, 0, false},
        {2, 48, 256, false}, {2, 48, -1, false}, {~0u, 48, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("domain bits " + std::to_string(row.domainBits) + ", personal bits " +
                     std::to_string(row.personalBits) + ", position " + std::to_string(row.position));
        key.remove();
        qen::GUIDDomainDB db(key);
        LogCapture log;
        EXPECT_EQ(db.initializeDomain({granted.base, row.position}, row.domainBits, row.personalBits),
                  row.accepted);
        EXPECT_EQ(countLines(log.text(), "GUIDDomainDB"), row.accepted ? 0 : 1) << log.text();
        EXPECT_EQ(db.isLoaded(), row.accepted);
        // A refused initialisation must leave no trace in the store, not even the key.
        EXPECT_EQ(key.exists(), row.accepted);
        if (row.accepted) {
            db.generateDomain();
            db.generateGUID();
        }
    }
}

TEST_F(GUIDDomainDBTest, InitialisationWithoutAStoreIsRefused) {
    // The item has a path but was never given a store, so there is nowhere to write.
    qen::Item unbound;
    unbound.addString("GUIDDomain");
    qen::GUIDDomainDB db(unbound);
    LogCapture log;
    EXPECT_FALSE(db.initializeDomain(granted, 2, 48));
    EXPECT_EQ(countLines(log.text(), "GUIDDomainDB"), 1) << log.text();
    EXPECT_FALSE(db.isLoaded());
}

} // namespace
