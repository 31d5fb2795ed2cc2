// qen::DatumExtPolicy: the download mask from the leading policy names (the scan stops at the
// first element that is not a string), and the comparison of every field but the mask.
#include "repo/qenDatumExtPolicy.h"
#include "core/types/qenPacket.h"
#include "repo/qenRecordBytes.h"
#include "repo/qenRepositoryProtocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using qen::DatumExtPolicy;
using qen::Item;
using qen::Packet;
using qen::SmartPointer;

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
    const Item casing = qen::test::itemOf(std::string("\x03"
                                                      "AutodownloadWifiEnabled\0",
                                                      25));
    struct Row {
        const char* what;
        const Item* policies;
        int32_t mask;
    };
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
        policy->createCachedDownloadMask();
        EXPECT_EQ(policy->cachedDownloadMask, row.mask);
    }
}

TEST(DatumExtPolicyTest, EqualityComparesEveryFieldButTheMask) {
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
        EXPECT_EQ(a->equals(b.get()), row.equal);
        EXPECT_EQ(b->equals(a.get()), row.equal);
    }
    EXPECT_FALSE(filled()->equals(nullptr));
}

} // namespace
