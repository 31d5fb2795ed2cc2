// The level/window preset record and the store layout of the preset list: key order of many
// presets, values of the wrong kind, an empty list leaving nothing behind, names kept byte for
// byte, values stored as doubles, non-finite values taken as 0, and stray subtrees read as far as
// they go.
#include "pellix/qenLWPresetEntry.h"
#include "core/db/qenMemoryStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "support/qenLogLines.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace lwpreset_entry_test {
namespace {

using qen::Item;
using qen::List;
using qen::LWPresetEntry;

// Each test gets a new in-memory store and a root key inside it. The tests fill the store through
// qen::lwpresets::write, or key by key through child(), and read it back through read(), so either
// half of the layout can be checked without the other.
class PresetStore : public qen::test::SystemTest {
protected:
    void SetUp() override {
        SystemTest::SetUp();
        store = new qen::MemoryStore;
        // Built on the store, so the keys that child() copies from root act on this store when
        // they are stored, fetched or removed. The two strings added next make the path pellix,
        // lwpresets.
        root = Item(store.get());
        root.addString("pellix");
        root.addString("lwpresets");
    }
    // Appends to a copy, so the key passed in stays usable as the parent of further children.
    static Item child(const Item& key, const char* name) {
        Item c = key;
        c.addString(name);
        return c;
    }
    // Callers write int64_t(0) because a plain 0 converts equally well to const char* and to
    // int64_t, and the call would be ambiguous.
    static Item child(const Item& key, int64_t index) {
        Item c = key;
        c.addInteger(index);
        return c;
    }
    static Item value(double v) {
        Item item;
        item.addFloat(v);
        return item;
    }
    static Item text(const char* v) {
        Item item;
        item.addString(v);
        return item;
    }
    // Every key of the store, as the readable form.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        Item key;
        // An empty store has no first key, and the loop below appends before it advances, so it
        // must not start without one.
        if (!store->first(key))
            return out;
        // The current key goes to next() as a copy, because the same variable receives the
        // following key.
        do
            out.push_back(key.asString());
        while (store->next(Item(key), key));
        return out;
    }
    List<LWPresetEntry> read() {
        List<LWPresetEntry> out;
        qen::lwpresets::read(root, out);
        return out;
    }

    qen::SmartPointer<qen::MemoryStore> store;
    Item root;
};

// Twelve presets are enough to tell numeric order from text order: as text, 10 and 11 would come
// between 1 and 2. The values follow the index, so preset 11 must return as name "11", level 11
// and window 110.
TEST_F(PresetStore, TwelvePresetsComeBackInNumericOrder) {
    List<LWPresetEntry> presets;
    for (int i = 0; i < 12; ++i)
        presets.emplace_back(float(i), float(10 * i), qen::String(std::to_string(i)));
    qen::lwpresets::write(root, presets);
    const List<LWPresetEntry> back = read();
    ASSERT_EQ(back.size(), 12u);
    int i = 0;
    for (const LWPresetEntry& p : back) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.presetName, std::to_string(i));
        EXPECT_EQ(p.level, float(i));
        EXPECT_EQ(p.window, float(10 * i));
        ++i;
    }
}

TEST_F(PresetStore, KeyLayoutIsRootIndexAndThreeNamedChildren) {
    List<LWPresetEntry> presets;
    presets.emplace_back(-500.0f, 1500.0f, "lungs");
    qen::lwpresets::write(root, presets);
    const std::string r = root.asString();
    // Drops the closing brace of the root's readable form, so that further elements can be
    // appended before a new brace.
    const std::string base = r.substr(0, r.size() - 1);
    // The store's own top key and the logic's root, which other records share, come first.
    const std::vector<std::string> expected = {
        "{}",
        "{<STR:pellix>}",
        r,
        base + "<INT:0>}",
        base + "<INT:0><STR:level>}",
        base + "<INT:0><STR:presetName>}",
        base + "<INT:0><STR:window>}",
    };
    EXPECT_EQ(keys(), expected);

    // Level and window are double elements holding the values exactly.
    const Item entry = child(root, int64_t(0));
    // Both numbers are exact in float and in double, so equality is the right comparison here.
    for (const auto& [name, expectedValue] : {std::pair{"level", -500.0}, std::pair{"window", 1500.0}}) {
        SCOPED_TRACE(name);
        const Item* stored = child(entry, name).fetch();
        ASSERT_NE(stored, nullptr);
        // The first byte of an element is its type tag. Checking it shows that -500 was not stored
        // as an integer, although it is a whole number.
        EXPECT_EQ(stored->data()[0], Item::TagFloat);
        int pos = 0;
        double v = 0;
        ASSERT_TRUE(stored->decodeElementAsFloat(pos, v));
        EXPECT_EQ(v, expectedValue);
    }
    const LWPresetEntry back = read().front();
    EXPECT_EQ(back.level, -500.0f);
    EXPECT_EQ(back.window, 1500.0f);
}

TEST_F(PresetStore, AnEmptyListLeavesNoKeyNotEvenTheRoot) {
    List<LWPresetEntry> presets;
    presets.emplace_back(1.0f, 2.0f, "a");
    qen::lwpresets::write(root, presets);
    // Writing replaces the stored list. With nothing to store, the root key goes as well, while
    // the two keys above it stay.
    qen::lwpresets::write(root, {});
    EXPECT_FALSE(root.exists());
    EXPECT_EQ(keys(), (std::vector<std::string>{"{}", "{<STR:pellix>}"}));
    EXPECT_TRUE(read().empty());
    // The path for an empty list must close every transaction it opens, just as the ordinary one
    // does.
    EXPECT_EQ(store->getTransactionDepth(), 0u);
}

TEST_F(PresetStore, NonAsciiNameRoundTripsByteForByte) {
    // The literal is split because the letter e is a hex digit and would otherwise be read as part
    // of the escape before it.
    const char* name = "Gr\xC3\xB6\xC3\x9F"
                       "e \xC3\x9C";
    List<LWPresetEntry> presets;
    presets.emplace_back(0.0f, 1.0f, name);
    qen::lwpresets::write(root, presets);
    EXPECT_EQ(read().front().presetName, std::string(name));
}

TEST_F(PresetStore, MissingOrMistypedChildrenReadAsDefaults) {
    struct Case {
        const char* what;
        Item level, window, name;
        // The flags tell a child that is missing from one that is stored with an empty value. Both
        // must give the default, but they are different states of the store.
        bool hasLevel, hasWindow, hasName;
        float expectedLevel, expectedWindow;
        const char* expectedName;
    };
    Item integer;
    integer.addInteger(300);
    const Case cases[] = {
        {"integer level", integer, value(7), text("x"), true, true, true, 0, 7, "x"},
        {"string window", value(1), text("12"), text("x"), true, true, true, 1, 0, "x"},
        {"double name", value(1), value(2), value(3), true, true, true, 1, 2, ""},
        {"nothing but the key", {}, {}, {}, false, false, false, 0, 0, ""},
        {"empty values", Item(), Item(), Item(), true, true, true, 0, 0, ""},
    };
    // A value of another type is not converted: the integer 300 stored as level reads as 0, while
    // window 7 and name "x" beside it are kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous row's entry, so that exactly one preset is read back.
        root.remove();
        const Item entry = child(root, int64_t(0));
        // Stores the entry's own key, which is all that the row without children has. It still
        // counts as one preset, with 0, 0 and an empty name.
        entry.store(Item());
        if (c.hasLevel)
            child(entry, "level").store(c.level);
        if (c.hasWindow)
            child(entry, "window").store(c.window);
        if (c.hasName)
            child(entry, "presetName").store(c.name);
        const List<LWPresetEntry> back = read();
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back.front().level, c.expectedLevel);
        EXPECT_EQ(back.front().window, c.expectedWindow);
        EXPECT_EQ(back.front().presetName, std::string(c.expectedName));
    }
}

TEST_F(PresetStore, NonFiniteValuesReadAsZeroWithOneWarningEach) {
    const double inf = std::numeric_limits<double>::infinity();
    // 1e300 is finite as a double but far above the largest float, about 3.4e38, so it would
    // become infinite when narrowed and belongs with the others.
    const double cases[] = {std::nan(""), inf, -inf, 1e300};
    for (double v : cases) {
        SCOPED_TRACE(v);
        root.remove();
        const Item entry = child(root, int64_t(0));
        child(entry, "level").store(value(v));
        child(entry, "window").store(value(400));
        // Capturing starts after the writes, so the warnings counted below come from the read
        // alone.
        qen::test::LogLines log;
        const List<LWPresetEntry> back = read();
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back.front().level, 0.0f);
        EXPECT_EQ(back.front().window, 400.0f);
        int warnings = 0;
        for (const auto& line : log.lines())
            warnings += line.text.find("[WARNING] [PELLIX] level/window preset level") != std::string::npos;
        EXPECT_EQ(warnings, 1);
    }
}

TEST_F(PresetStore, StrayDescendantsStandForTheirMissingChildKeys) {
    // Written past the key API, as a damaged database may hold them: no INT(0) or INT(1) key of
    // their own, and a child under a string key.
    store->set(root, Item());
    store->set(child(child(root, int64_t(0)), "presetName"), text("first"));
    store->set(child(child(child(root, int64_t(1)), "level"), "deeper"), value(5));
    store->set(child(child(root, "odd"), "window"), value(9));
    const List<LWPresetEntry> back = read();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back.front().presetName, "first");
    // The 5 lies one key below level, and level itself has no value, so the second preset keeps
    // level 0.
    EXPECT_EQ(std::next(back.begin())->level, 0.0f);
    // The string key sorts after the integer keys, so its preset comes last.
    EXPECT_EQ(back.back().window, 9.0f);
}

// read() does not clear its list. A caller that wants only the stored presets has to pass an empty
// one.
TEST_F(PresetStore, ReadingAppendsToWhatTheListHolds) {
    List<LWPresetEntry> presets;
    presets.emplace_back(1.0f, 2.0f, "stored");
    qen::lwpresets::write(root, presets);
    List<LWPresetEntry> list;
    list.emplace_back(3.0f, 4.0f, "held");
    qen::lwpresets::read(root, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().presetName, "held");
    EXPECT_EQ(list.back().presetName, "stored");
}

TEST_F(PresetStore, EntryStoresItsThreeChildrenInOneTransaction) {
    LWPresetEntry entry(42.0f, 155.0f, "brain");
    // Index 3 has no neighbours 0 to 2: an entry can be stored and read by its own key, without
    // the list.
    Item key = child(root, int64_t(3));
    entry.store(key);
    EXPECT_EQ(store->getTransactionDepth(), 0u);
    LWPresetEntry back(key);
    EXPECT_EQ(back.level, 42.0f);
    EXPECT_EQ(back.window, 155.0f);
    EXPECT_EQ(back.presetName, "brain");
    // Only the entry was stored, yet the root key exists: storing a child also creates the keys
    // above it.
    EXPECT_TRUE(root.exists());
}

} // namespace
} // namespace lwpreset_entry_test
