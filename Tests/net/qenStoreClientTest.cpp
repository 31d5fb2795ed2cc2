// qen::StoreClient over a scripted serving store: the request carries the key, and every kind of
// answer gives exactly one value (or null), after which the query has ended and a further packet
// no longer reaches it.
#include "net/qenStoreClient.h"

#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"
#include "net/qenError.h"
#include "net/qenScriptedService.h"
#include "net/qenStoreProtocol.h"
#include "support/qenTemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using qen::Item;
using qen::Packet;
using qen::SmartPointer;
using qen::StoreClient;
using qen::test::LogCapture;
using qen::test::packetOf;
using qen::test::rawPacket;
using ::testing::HasSubstr;
using ::testing::Not;
namespace Store = qen::StoreProtocol;

// GetFail has no global pointer; its class builds an equal scheme.
Store::typeGetFail getFailScheme;

Item optionsKey() {
    Item key;
    key.addString("client_options");
    return key;
}

Item optionsValue() {
    Item value;
    value.addString("inactivity_lock_time");
    value.addInteger(604800);
    return value;
}

SmartPointer<Packet> getSuccess(const Item& value) {
    SmartPointer<Packet> packet(new Packet(Store::GetSuccess, -1));
    packet->setItem("value", value);
    return packet;
}

class StoreClientTest : public qen::test::ScriptedServiceTest<StoreClient> {
protected:
    StoreClientTest()
        : ScriptedServiceTest("optionsstore") {}
};

// Constructing the query is what sends the request, so both query and client already expect a
// response before the first pump. The request goes out with session ID -1 and opens no session.
TEST_F(StoreClientTest, AsksAtOnceWithTheKeyAndNoSession) {
    SmartPointer<StoreClient::StoreGetQuery> query(
        new StoreClient::StoreGetQuery(client.get(), optionsKey()));
    EXPECT_TRUE(query->isExpectingResponse());
    EXPECT_TRUE(client->isExpectingResponse());
    pump(3);
    EXPECT_TRUE(service->openedSessions.empty());
    ASSERT_EQ(service->requests.size(), 1u);
    EXPECT_EQ(service->requests[0].sessionID, -1);
    Packet* request = service->requests[0].packet.get();
    EXPECT_EQ(request->getSourcePort(), query->getPort());
    ASSERT_TRUE(request->fit(Store::Get));
    EXPECT_EQ(request->getItem("key"), optionsKey());
}

TEST_F(StoreClientTest, EveryAnswerGivesOneValueAndEndsTheQuery) {
    // An empty item is still a value: its row expects a present optional, while nullopt stands for
    // a null pointer in the signal.
    Item empty;
    struct Row {
        const char* name;
        std::function<SmartPointer<Packet>()> answer;
        std::optional<Item> value; // nullopt: null
    };
    // 100000 bytes is more than a 16-bit length can count (65535), so a length cut to 16 bits
    // would make this row fail.
    const std::string big(100000, 'v');
    Item bigValue;
    bigValue.addBuffer(big.data(), uint32_t(big.size()));
    // Three rows end in null: a GetFail, a GetSuccess whose payload does not fit its scheme, and a
    // message of another kind. The explicit length of 3 in the raw payload matters, as a string
    // built from the literal alone would stop at its first zero byte.
    const Row rows[] = {
        {"GetSuccess", [] { return getSuccess(optionsValue()); }, optionsValue()},
        {"GetSuccess of an empty item", [&] { return getSuccess(empty); }, empty},
        {"GetSuccess of a large item", [&] { return getSuccess(bigValue); }, bigValue},
        {"GetFail",
         [] {
             SmartPointer<Packet> packet(new Packet(&getFailScheme, -1));
             packet->setInteger("code", 404);
             packet->setString("description", "no such key");
             return packet;
         },
         std::nullopt},
        {"GetSuccess that does not fit", [] { return rawPacket(5011, std::string("\x09\x00\x00", 3)); },
         std::nullopt},
        {"another message", [] { return packetOf(Store::Get); }, std::nullopt},
    };
    for (const Row& row : rows) {
        // Both packets are queued before the query is made. If the first did not end the query,
        // the second would add another entry to values and the size check would fail.
        SCOPED_TRACE(row.name);
        // The answer and a second, valid one right behind it.
        service->answerNextWith({row.answer(), getSuccess(optionsValue())});
        SmartPointer<StoreClient::StoreGetQuery> query(
            new StoreClient::StoreGetQuery(client.get(), optionsKey()));
        const short port = query->getPort();
        std::vector<std::optional<Item>> values;
        // Connecting after construction is early enough, since the answer arrives only in the
        // pump. Items are copied, so the later comparison does not depend on the pointer passed to
        // the signal.
        query->signalValue.connect(
            [&](const Item* value) { values.push_back(value ? std::optional<Item>(*value) : std::nullopt); });
        int ended = 0;
        query->signalQueryEnded.connect([&](SmartPointer<qen::Error>) { ++ended; });
        LogCapture log;
        pump(3);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].has_value(), row.value.has_value());
        // EXPECT does not stop the test, so this guard keeps the dereference off an empty optional
        // when the check above has failed.
        if (values[0] && row.value) {
            EXPECT_EQ(*values[0], *row.value);
        }
        // A refused or unreadable answer ends the query just like a good one: no client, no error,
        // and signalQueryEnded stays quiet. The failure shows only as the null value.
        EXPECT_EQ(query->getClient(), nullptr);
        EXPECT_EQ(query->getError(), nullptr);
        EXPECT_EQ(ended, 0) << "ended without an error";
        EXPECT_FALSE(query->isExpectingResponse());
        EXPECT_EQ(clientHost->getService(port), nullptr);
        EXPECT_THAT(log.text(), Not(HasSubstr("packet not handled")));
    }
    EXPECT_FALSE(client->isExpectingResponse());
}

TEST_F(StoreClientTest, ReceiverMayDropTheQueryInsideItsAnswer) {
    service->answerNextWith({getSuccess(optionsValue())});
    SmartPointer<StoreClient::StoreGetQuery> query(
        new StoreClient::StoreGetQuery(client.get(), optionsKey()));
    // Watches the query without owning it. After the receiver clears query, this must read null,
    // which shows that no other reference was left.
    qen::WeakPointer<StoreClient::StoreGetQuery> watch = query.get();
    int answers = 0;
    query->signalValue.connect([&](const Item* value) {
        ++answers;
        EXPECT_NE(value, nullptr);
        query = nullptr;
    });
    pump(3);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(watch.get(), nullptr);
}

// The client has no peer, so the query finds it inactive in its constructor and warns there. The
// capture must therefore start before the query is made.
TEST(StoreClientNamesTest, ClassNames) {
    SmartPointer<StoreClient> client(new StoreClient(nullptr, "userstore"));
    LogCapture log;
    SmartPointer<StoreClient::StoreGetQuery> query(
        new StoreClient::StoreGetQuery(client.get(), optionsKey()));
    EXPECT_STREQ(client->getDynamicClassName(), "StoreClient");
    EXPECT_STREQ(query->getDynamicClassName(), "StoreGetQuery");
    EXPECT_THAT(log.text(), HasSubstr("client is inactive for query"));
}

} // namespace
