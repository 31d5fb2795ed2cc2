// Tests of restoring a view from a hanging item: the decoder alone (keys, values, where decoding
// ends) and the restore through the view (what is cleared, loaded and logged).
#include "core/system/qenLogging.h"
#include "core/types/qenItem.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenHangingItem.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewFixture.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::GUID;
using qen::HangingItem;
using qen::Item;
using qen::View;

// Makes a GUID that depends on n alone, so a row can store a small number and the check can
// rebuild the same GUID from it. The rows count from 1, which leaves 0 free to mean that no GUID
// was decoded.
GUID someGUID(uint64_t n) {
    return qen::test::guidOf(0x4A46, n);
}

// ---- the decoder ----

TEST(HangingItemDecoder, ReadsKeysAndValuesAsFarAsTheyDecode) {
    // Each row fills a fresh item, decodes it and compares all five results. Fields the item never
    // sets must hold the decoder's defaults: mode 0, slice -1, no level window with 0 for both its
    // numbers, and a zero GUID. A row that expects decoding to end early therefore shows it by a
    // default where a later key would have set a value.
    struct Row {
        const char* name;
        std::function<void(Item&)> build;
        int viewMode;
        int slicePosition;
        bool hasLevelWindow;
        float level, window;
        uint64_t guid; // 0: all zero
    };
    const std::vector<Row> rows{
        {"empty", [](Item&) {}, 0, -1, false, 0, 0, 0},
        {"every key",
         [](Item& i) {
             i.addString("viewMode"), i.addInteger(2), i.addString("slicePos"), i.addInteger(17);
             // origin2D takes two floats and scale2D one. They have no column in the table, but
             // the decoder must consume exactly these values, or it would not find levelWindow and
             // datumGUID behind them.
             i.addString("origin2D"), i.addFloat(1.5), i.addFloat(-3), i.addString("scale2D"), i.addFloat(2);
             i.addString("levelWindow"), i.addFloat(40.5), i.addFloat(400.25);
             i.addString("datumGUID"), i.addGUID(someGUID(1));
         },
         2, 17, true, 40.5f, 400.25f, 1},
        {"the last value wins",
         [](Item& i) {
             // Both keys come twice with different values, so slice 9 and GUID 2 must replace
             // slice 3 and GUID 1.
             i.addString("slicePos"), i.addInteger(3), i.addString("datumGUID"), i.addGUID(someGUID(1));
             i.addString("slicePos"), i.addInteger(9), i.addString("datumGUID"), i.addGUID(someGUID(2));
         },
         0, 9, false, 0, 0, 2},
        {"64-bit integers give their low 32 bits",
         [](Item& i) { i.addString("viewMode"), i.addInteger((int64_t(5) << 32) | 1); }, 1, -1, false, 0, 0,
         0},
        {"levelWindow with one float ends decoding; what came before stays",
         [](Item& i) {
             // The second float is missing and the string "viewMode" stands in its place. The pair
             // is dropped as a whole, so level stays 0 rather than 40, and the mode 2 behind it is
             // never reached. GUID 3 was complete before that and is kept.
             i.addString("datumGUID"), i.addGUID(someGUID(3)), i.addString("levelWindow"), i.addFloat(40);
             i.addString("viewMode"), i.addInteger(2);
         },
         0, -1, false, 0, 0, 3},
        {"an unknown key is passed over alone",
         [](Item& i) { i.addString("zoom"), i.addString("viewMode"), i.addInteger(3); }, 3, -1, false, 0, 0,
         0},
        {"an unknown key's integer value ends decoding",
         [](Item& i) {
             // Only the key "zoom" is skipped, so the integer 4 turns up where the next key should
             // be. That ends decoding, and GUID 4 is not read.
             i.addString("zoom"), i.addInteger(4), i.addString("datumGUID"), i.addGUID(someGUID(4));
         },
         0, -1, false, 0, 0, 0},
        {"a value of the wrong kind ends decoding",
         [](Item& i) {
             // viewMode wants an integer and gets a float. Slice 6 was read before that and stays;
             // slice 8 comes after it and must not show.
             i.addString("slicePos"), i.addInteger(6), i.addString("viewMode"), i.addFloat(1);
             i.addString("slicePos"), i.addInteger(8);
         },
         0, 6, false, 0, 0, 0},
        {"a GUID that is too short is not read",
         [](Item& i) { i.addString("datumGUID"), i.addBuffer("0123456789", 10); }, 0, -1, false, 0, 0, 0},
        {"keys are matched whole and by case",
         [](Item& i) {
             // The first two texts are near misses and count as unknown keys, each passed over
             // alone. Were either taken for viewMode, the string after it would be a value of the
             // wrong kind, decoding would end and the mode would stay 0 instead of 1.
             i.addString("ViewMode"), i.addString("viewModes"), i.addString("viewMode"), i.addInteger(1);
         },
         1, -1, false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Item item;
        row.build(item);
        const HangingItem decoded = HangingItem::decode(item);
        EXPECT_EQ(decoded.viewMode, row.viewMode);
        EXPECT_EQ(decoded.slicePosition, row.slicePosition);
        EXPECT_EQ(decoded.hasLevelWindow, row.hasLevelWindow);
        EXPECT_FLOAT_EQ(decoded.level, row.level);
        EXPECT_FLOAT_EQ(decoded.window, row.window);
        EXPECT_EQ(decoded.datumGUID, row.guid ? someGUID(row.guid) : GUID());
    }
}

// The loop stops one byte short of the whole item, so the GUID at the end always lacks at least
// its last byte and must stay zero. The slice is -1 while its key or integer is cut and 5 from the
// length at which the integer is complete; no value in between may appear.
TEST(HangingItemDecoder, StopsAtTheEndOfATruncatedItem) {
    Item whole;
    whole.addString("slicePos");
    whole.addInteger(5);
    whole.addString("datumGUID");
    whole.addGUID(someGUID(9));
    // Every prefix decodes to what its complete elements say, without reading past its end.
    for (uint32_t length = 0; length < whole.length(); ++length) {
        SCOPED_TRACE(length);
        Item prefix;
        // The item takes raw bytes even when they end within an element, or when there are none.
        // Coping with the cut is therefore left to the decoder.
        ASSERT_TRUE(prefix.setData(whole.data(), length));
        const HangingItem decoded = HangingItem::decode(prefix);
        EXPECT_EQ(decoded.datumGUID, GUID());
        EXPECT_TRUE(decoded.slicePosition == -1 || decoded.slicePosition == 5);
    }
}

// The restore's logging depends on this answer: an item's text may be logged only if it holds
// known keys, numbers and GUIDs. The count is what the log shows instead when it does not.
TEST(HangingItemDecoder, TellsItemsOfKeysAndNumbersFromItemsWithOtherTexts) {
    int count = 0;
    Item keys;
    keys.addString("viewMode"), keys.addInteger(1), keys.addString("datumGUID"), keys.addGUID(someGUID(1));
    keys.addString("levelWindow"), keys.addFloat(40), keys.addFloat(400);
    EXPECT_TRUE(HangingItem::holdsOnlyKeys(keys, count));
    // Three keys, the integer, the GUID and the two floats make seven elements.
    EXPECT_EQ(count, 7);

    Item name = keys;
    name.addString("Doe^Jane");
    EXPECT_FALSE(HangingItem::holdsOnlyKeys(name, count));
    // The foreign text turns the answer to false, yet it is still counted as the eighth element.
    EXPECT_EQ(count, 8);

    Item buffer;
    // A buffer that is too short for a GUID could carry any text, so it is refused even behind a
    // known key.
    buffer.addString("slicePos"), buffer.addBuffer("Doe", 3);
    EXPECT_FALSE(HangingItem::holdsOnlyKeys(buffer, count));

    Item nested;
    Item inner;
    inner.addString("viewMode");
    nested.addSubItem(inner);
    // A sub-item is refused although the only thing inside it is a known key.
    EXPECT_FALSE(HangingItem::holdsOnlyKeys(nested, count));

    Item broken;
    // The length is passed explicitly because the literal contains a zero byte, at which a length
    // taken from the string would stop.
    ASSERT_TRUE(broken.setData("\x03viewMode\x00\x0a\x01\x02", 12));
    EXPECT_FALSE(HangingItem::holdsOnlyKeys(broken, count));
}

// ---- the restore ----

class ViewHanging : public qen::test::ViewTest {
protected:
    // Builds an item within an expression, so that a test can hand it straight to the restore and
    // capture the GUID of its own datum in the lambda.
    static Item hanging(std::function<void(Item&)> build) {
        Item item;
        build(item);
        return item;
    }
    qen::GadgetRenderWindow* window() { return view->getRenderWindow(); }
};

// The view starts with a datum so that clearing can be told from doing nothing. It must also leave
// the datum's list of users, not merely drop its own pointer.
TEST_F(ViewHanging, AnEmptyItemClearsTheViewAndLoadsNothing) {
    Datum* shown = phantom();
    view->setDatum(shown, defaults());
    ASSERT_TRUE(isUserOf(shown, view));
    view->deserializeFromItem(Item());
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_FALSE(isUserOf(shown, view));
}

TEST_F(ViewHanging, OnlyAGUIDOpensTheItemTransversalInItsDefaults) {
    Datum* datum = phantom();
    view->deserializeFromItem(
        hanging([&](Item& i) { i.addString("datumGUID"), i.addGUID(datum->datumGUID); }));
    EXPECT_EQ(view->getDatum(), datum);
    EXPECT_TRUE(isUserOf(datum, view));
    EXPECT_EQ(window()->kovaGetViewMode(), 0);
    // No slice was asked for, so none is pending. The level 40 and window 400 below are the
    // phantom's own.
    EXPECT_EQ(window()->getPendingSlicePosition(), -1);
    EXPECT_EQ(window()->kovaGetThickSlices(), 0);
    EXPECT_FLOAT_EQ(window()->getLevel(), 40);
    EXPECT_FLOAT_EQ(window()->getWindow(), 400);
}

TEST_F(ViewHanging, ValuesOfTheItemReachTheView) {
    Datum* datum = phantom();
    // The GUID comes last here, so the values read before it have to be kept until the datum is
    // opened and then applied to it.
    view->deserializeFromItem(hanging([&](Item& i) {
        i.addString("viewMode"), i.addInteger(2), i.addString("slicePos"), i.addInteger(30);
        i.addString("levelWindow"), i.addFloat(-500), i.addFloat(1500);
        i.addString("origin2D"), i.addFloat(12), i.addFloat(-7), i.addString("scale2D"), i.addFloat(3);
        i.addString("datumGUID"), i.addGUID(datum->datumGUID);
    }));
    EXPECT_EQ(view->getDatum(), datum);
    EXPECT_EQ(window()->kovaGetViewMode(), 2);
    EXPECT_EQ(window()->getPendingSlicePosition(), 30);
    EXPECT_FLOAT_EQ(window()->getLevel(), -500);
    EXPECT_FLOAT_EQ(window()->getWindow(), 1500);
    // origin2D and scale2D are read and not used.
    EXPECT_EQ(window()->getPendingDisplayedArea().width(), 0);
    EXPECT_EQ(window()->getPendingDisplayedArea().height(), 0);
    EXPECT_EQ(window()->getZoomMode(), 0);
}

// The lone float -500 must not reach the window: the level falls back to the phantom's 40 along
// with its window of 400. Mode 1 and the GUID were decoded before the cut and still count.
TEST_F(ViewHanging, ALevelWindowCutShortKeepsAnEarlierGUIDAndTheDefaults) {
    Datum* datum = phantom();
    view->deserializeFromItem(hanging([&](Item& i) {
        i.addString("viewMode"), i.addInteger(1), i.addString("datumGUID"), i.addGUID(datum->datumGUID);
        i.addString("levelWindow"), i.addFloat(-500);
    }));
    EXPECT_EQ(view->getDatum(), datum);
    EXPECT_EQ(window()->kovaGetViewMode(), 1);
    EXPECT_FLOAT_EQ(window()->getLevel(), 40);
    EXPECT_FLOAT_EQ(window()->getWindow(), 400);
}

// The view already shows the very datum that the item names. Since decoding ends before the GUID,
// the view has to end up empty instead of keeping what it had.
TEST_F(ViewHanging, AnUnknownKeyWithAnIntegerEndsDecoding) {
    Datum* datum = phantom();
    view->setDatum(datum, defaults());
    view->deserializeFromItem(hanging([&](Item& i) {
        i.addString("zoom"), i.addInteger(2), i.addString("datumGUID"), i.addGUID(datum->datumGUID);
    }));
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_FALSE(isUserOf(datum, view));
}

// Mode -1 asks the view to choose. The other view already shows the datum in mode 0, so the first
// mode not yet in use is 1.
TEST_F(ViewHanging, AutomaticModeTakesTheLeastUsedMode) {
    Datum* datum = phantom();
    View* other = addView();
    other->setDatum(datum, defaults());
    view->deserializeFromItem(hanging([&](Item& i) {
        i.addString("viewMode"), i.addInteger(-1), i.addString("datumGUID"), i.addGUID(datum->datumGUID);
    }));
    EXPECT_EQ(window()->kovaGetViewMode(), 1);
}

// The datum shown before is cleared even though the lookup of the new one finds nothing.
TEST_F(ViewHanging, AGUIDNoItemHasLeavesTheViewEmpty) {
    view->setDatum(phantom(), defaults());
    view->deserializeFromItem(hanging([](Item& i) { i.addString("datumGUID"), i.addGUID(someGUID(77)); }));
    EXPECT_EQ(view->getDatum(), nullptr);
}

// The datum is in the repository and its GUID decodes, but access is denied to the signed-in user
// before the restore. The view must neither show it nor be listed among its users.
TEST_F(ViewHanging, AnItemWithoutAccessStaysClosed) {
    Datum* datum = phantom();
    datum->denyAccess(user);
    view->deserializeFromItem(
        hanging([&](Item& i) { i.addString("datumGUID"), i.addGUID(datum->datumGUID); }));
    EXPECT_EQ(view->getDatum(), nullptr);
    EXPECT_FALSE(isUserOf(datum, view));
}

TEST_F(ViewHanging, LogsTheItemsTextOnlyWhenItHoldsKeysAndNumbers) {
    Datum* datum = phantom();
    const Item keys = hanging([&](Item& i) {
        i.addString("slicePos"), i.addInteger(4), i.addString("datumGUID"), i.addGUID(datum->datumGUID);
    });
    // Collecting starts after the phantom was made, so that the counts concern the restore alone.
    qen::test::LogLines log;
    view->deserializeFromItem(keys);
    EXPECT_EQ(
        log.count(qen::logging::Info, "deserializing view from item " + std::string(keys.asString().c_str())),
        1);

    // Without this, lines of the first restore would be counted with those of the second.
    log.clear();
    Item withName = keys;
    // Four elements plus the name give the five that the log reports in place of the text. The
    // name stands behind the GUID, so the datum still opens.
    withName.addString("Doe^Jane");
    view->deserializeFromItem(withName);
    EXPECT_EQ(log.count(qen::logging::Info, "deserializing view from item (5 elements)"), 1);
    EXPECT_EQ(log.count(qen::logging::Info, "Doe^Jane"), 0);
    EXPECT_EQ(view->getDatum(), datum);
}

} // namespace
