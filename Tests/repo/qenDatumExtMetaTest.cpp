// qen::DatumExtMeta: the key test walks the leading sub-items of the extra metadata and
// compares each one's leading string with the key byte for byte.
#include "repo/qenDatumExtMeta.h"
#include "repo/qenRecordBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::DatumExtMeta;
using qen::Item;

Item entry(const char* key) {
    Item item;
    item.addString(key);
    item.addInteger(1);
    return item;
}

TEST(DatumExtMetaTest, NewExtensionHasTheDefaults) {
    DatumExtMeta meta;
    EXPECT_STREQ(meta.getDynamicClassName(), "DatumExtMeta");
    EXPECT_EQ(meta.importFailed, 0);
    EXPECT_EQ(meta.importTime, 0);
    EXPECT_TRUE(meta.extraMetaData.isEmpty());
    EXPECT_FALSE(meta.hasExtraMetaData(DatumExtMeta::KeyLossyTransfer));
}

TEST(DatumExtMetaTest, KeyIsFoundAtTheStartOfALeadingSubItem) {
    Item integerFirst;
    integerFirst.addInteger(3);
    integerFirst.addString("willBeLossyTransfered");

    Item secondEntry, afterString, integerEntry, longerKey, valueOnly;
    secondEntry.addSubItem(entry("other"));
    secondEntry.addSubItem(entry("willBeLossyTransfered"));
    afterString.addString("stop");
    afterString.addSubItem(entry("willBeLossyTransfered"));
    integerEntry.addSubItem(integerFirst);
    longerKey.addSubItem(entry("willBeLossyTransferedNot"));
    // The key as a value, not as the entry's first element.
    Item valueEntry;
    valueEntry.addString("key");
    valueEntry.addString("willBeLossyTransfered");
    valueOnly.addSubItem(valueEntry);
    // A sub-item whose length runs past the end ends the walk before the entry behind it.
    const Item broken = qen::test::itemOf(std::string("\x09\xff\0\0\0", 5) + qen::test::bytesOf(secondEntry));
    struct Row {
        const char* what;
        const Item* metadata;
        bool found;
    };
    const Row rows[] = {
        {"second entry", &secondEntry, true},    {"behind a string", &afterString, false},
        {"integer first", &integerEntry, false}, {"longer key", &longerKey, false},
        {"key as a value", &valueOnly, false},   {"broken sub-item first", &broken, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DatumExtMeta meta;
        meta.extraMetaData = *row.metadata;
        EXPECT_EQ(meta.hasExtraMetaData("willBeLossyTransfered"), row.found);
        EXPECT_FALSE(meta.hasExtraMetaData("willBeLossy"));
        EXPECT_FALSE(meta.hasExtraMetaData(""));
        EXPECT_FALSE(meta.hasExtraMetaData(nullptr));
    }
}

} // namespace
