// qen::DatumExtPolicy: the download mask from the leading policy names (the scan stops at the
// first element that is not a string), and the comparison of every field but the mask.
#include "repo/qenDatumExtPolicy.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using qen::DatumExtPolicy;
using qen::Item;
using qen::Packet;
using qen::SmartPointer;

// Only the policy list is set; the other fields of the record stay unset because the mask depends
// on the names alone. The packet passes through asReceived so that createFromPacket works on a
// packet in its received form, not on the one just filled in.
SmartPointer<Packet> policyRecord(const Item& policies) {
    SmartPointer<Packet> packet(new Packet(qen::RepositoryProtocol::DatumExtPolicy_V2, -1));
    packet->setItem("policies", policies);
    return qen::test::asReceived(*packet);
}

TEST(DatumExtPolicyTest, NewPolicyHasTheDefaults) {
    DatumExtPolicy policy;
    EXPECT_STREQ(policy.getDynamicClassName(), "DatumExtPolicy");
    EXPECT_EQ(policy.localDeleteTime + policy.deadlineTime, 0.0);
    EXPECT_EQ(policy.localDeleteEnabled + policy.deadlineEnabled + policy.cachedDownloadMask, 0);
    EXPECT_TRUE(policy.policies.isEmpty());
    EXPECT_EQ(policy.poolGUID, qen::GUID());
}

// The Wi-Fi name contributes 1 to the mask and the mobile name 2, in whatever order they come. An
// unknown name is skipped and the scan goes on, whereas an element of another kind ends it, even
// if a known name follows.
TEST(DatumExtPolicyTest, DownloadMaskComesFromTheLeadingPolicyNames) {
    Item both, wifiAfterInteger, mobile, unknownThenWifi, wifiThenBroken, empty, guidFirst;
    both.addString("autodownloadMobileEnabled");
    both.addString("autodownloadWifiEnabled");
    wifiAfterInteger.addInteger(5);
    wifiAfterInteger.addString("autodownloadWifiEnabled");
    mobile.addString("autodownloadMobileEnabled");
    unknownThenWifi.addString("keepForever");
    unknownThenWifi.addString("autodownloadWifiEnabled");
    wifiThenBroken.addString("autodownloadWifiEnabled");
    wifiThenBroken.addString("autodownloadMobileEnabledX");
    guidFirst.addGUID(qen::test::guidOf(1));
    guidFirst.addString("autodownloadWifiEnabled");
    // A name cut before its NUL is no string.
    const Item cut = qen::test::itemOf(std::string("\x03"
                                                   "autodownloadWifiEnabled",
                                                   24));
    // The length of 25 is one tag byte, 23 letters and the NUL; the item above has 24 and so lacks
    // the NUL. The literal is split after the tag because a hex escape swallows all hex digits
    // that follow it, and the A would become part of the number.
    const Item casing = qen::test::itemOf(std::string("\x03"
                                                      "AutodownloadWifiEnabled\0",
                                                      25));
    struct Row {
        const char* what;
        const Item* policies;
        int32_t mask;
    };
    // In the near miss row the second name has one letter too many. It adds nothing, but the Wi-Fi
    // name before it still counts, which leaves 1.
    const Row rows[] = {
        {"both", &both, 3},
        {"integer first", &wifiAfterInteger, 0},
        {"mobile", &mobile, 2},
        {"unknown name first", &unknownThenWifi, 1},
        {"near miss", &wifiThenBroken, 1},
        {"empty", &empty, 0},
        {"GUID first", &guidFirst, 0},
        {"unterminated", &cut, 0},
        {"other casing", &casing, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SmartPointer<DatumExtPolicy> policy =
            DatumExtPolicy::createFromPacket(policyRecord(*row.policies).get());
        ASSERT_NE(policy, nullptr);
        EXPECT_EQ(policy->cachedDownloadMask, row.mask);
        // The method alone gives the same, starting from any mask.
        policy->cachedDownloadMask = 0x7C;
        // The start value 0x7C has neither of the two mask bits set but several others. If the
        // method merely added bits to the old mask, a Wi-Fi policy would give 0x7D instead of 1.
        policy->createCachedDownloadMask();
        EXPECT_EQ(policy->cachedDownloadMask, row.mask);
    }
}

TEST(DatumExtPolicyTest, EqualityComparesEveryFieldButTheMask) {
    // Each call builds a separate policy with its own list of names, so a change made to one side
    // of a comparison can't reach the other. The fields get nonzero values so that setting one to
    // 0 or clearing the list is a real difference.
    auto filled = [] {
        SmartPointer<DatumExtPolicy> policy(new DatumExtPolicy());
        policy->poolGUID = qen::test::guidOf(4, 2);
        policy->localDeleteTime = 60;
        policy->deadlineTime = 1440;
        policy->localDeleteEnabled = 1;
        policy->deadlineEnabled = 1;
        policy->policies.addString("autodownloadWifiEnabled");
        policy->createCachedDownloadMask();
        return policy;
    };
    struct Row {
        const char* what;
        std::function<void(DatumExtPolicy&)> change;
        bool equal;
    };
    // The first and the last byte of the pool GUID are flipped in turn, so a comparison that
    // covers just part of the 32 bytes fails. The enabled fields compare as numbers, not as truth
    // values: 2 differs from 1. The time of 60.5 against 60 shows that fractions count.
    const Row rows[] = {
        {"nothing", [](DatumExtPolicy&) {}, true},
        {"mask", [](DatumExtPolicy& p) { p.cachedDownloadMask = 3; }, true},
        {"pool, lowest byte", [](DatumExtPolicy& p) { p.poolGUID.data()[0] ^= 1; }, false},
        {"pool, highest byte", [](DatumExtPolicy& p) { p.poolGUID.data()[31] ^= 0x80; }, false},
        {"local delete time", [](DatumExtPolicy& p) { p.localDeleteTime = 60.5; }, false},
        {"deadline time", [](DatumExtPolicy& p) { p.deadlineTime = 0; }, false},
        {"local delete enabled", [](DatumExtPolicy& p) { p.localDeleteEnabled = 2; }, false},
        {"deadline enabled", [](DatumExtPolicy& p) { p.deadlineEnabled = 0; }, false},
        {"one more policy", [](DatumExtPolicy& p) { p.policies.addString("x"); }, false},
        {"no policies", [](DatumExtPolicy& p) { p.policies.clear(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SmartPointer<DatumExtPolicy> a = filled();
        SmartPointer<DatumExtPolicy> b = filled();
        row.change(*b);
        // Both directions are checked, since equality has to be symmetric whichever policy is
        // asked.
        EXPECT_EQ(a->equals(b.get()), row.equal);
        EXPECT_EQ(b->equals(a.get()), row.equal);
    }
    EXPECT_FALSE(filled()->equals(nullptr));
}

// Two policies that differ only in their lists of names are equal exactly when the lists are
// equal items, whether their bytes are the same or not, well formed or not: every pair of a
// table of lists, each list also as a copy of its own.
TEST(DatumExtPolicyTest, EqualityOfTheNameListsIsTheItemComparison) {
    // Sets the raw bytes of an item directly, which makes it possible to build lists that the add
    // methods would not produce, such as cut or unknown elements.
    auto bytes = [](std::initializer_list<uint8_t> list) {
        Item item;
        item.setData(std::data(list), uint32_t(list.size()));
        return item;
    };
    std::vector<std::pair<const char*, Item>> lists;
    lists.emplace_back("none", Item());
    {
        // The next two lists start as copies of this one and append a name, so one list is the
        // exact beginning of another. A comparison that stopped at the shorter length would call
        // them equal.
        Item wifi;
        wifi.addString(DatumExtPolicy::AutodownloadWifi);
        lists.emplace_back("wifi", wifi);
        Item both = wifi;
        both.addString(DatumExtPolicy::AutodownloadMobile);
        lists.emplace_back("wifi and mobile", both);
        Item longer = wifi;
        longer.addString("autodownloadWifiEnabled");
        lists.emplace_back("wifi twice", longer);
        Item number;
        number.addInteger(7);
        lists.emplace_back("a number", number);
        Item wide;
        wide.addInteger(int64_t(1) << 40);
        lists.emplace_back("a wide number", wide);
        // The same two names as in the list before, but wrapped in a sub-item, so the structure is
        // the sole difference.
        Item nested;
        nested.addSubItem(both);
        lists.emplace_back("a nested list", nested);
    }
    lists.emplace_back("a text without its end", bytes({Item::TagString, 'a', 'b'}));
    // The length field says 9, lowest byte first, but a single byte follows it.
    lists.emplace_back("a buffer longer than its bytes", bytes({Item::TagBuffer, 9, 0, 0, 0, 1}));
    lists.emplace_back("an unknown tag", bytes({0xEE, 1, 2, 3}));
    lists.emplace_back("an unknown tag, other bytes", bytes({0xEE, 1, 2, 4}));
    lists.emplace_back("a cut number", bytes({Item::TagInteger32, 1}));
    auto policyWith = [](const Item& names) {
        SmartPointer<DatumExtPolicy> policy(new DatumExtPolicy());
        policy->deadlineTime = 10;
        policy->policies = names;
        return policy;
    };
    // Twelve lists against twelve give 144 ordered pairs, so each pair is tried in both orders and
    // each list also meets itself.
    for (const auto& [whatA, a] : lists) {
        for (const auto& [whatB, b] : lists) {
            SCOPED_TRACE(std::string(whatA) + " against " + whatB);
            // A copy of its own, so equal bytes never lie at the same place.
            const Item copyOfB = Item(b);
            // The expected value comes from Item::compare itself. The test therefore does not
            // settle how malformed items compare, only that equals agrees with that comparison.
            EXPECT_EQ(policyWith(a)->equals(policyWith(copyOfB).get()), Item::compare(a, b) == 0);
        }
    }
}

} // namespace
