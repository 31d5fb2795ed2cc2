// kova::Message1: listeners are called in order with the argument, each removable by its id, and
// listeners may change the list while they are called (the lock is not held then); senders on several
// threads and a listener list that changes meanwhile need no outside lock.
#include "core-kova/kovaMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Message = kova::Message1<int>;

TEST(Message1, CallsListenersInOrderAndRemovesThemById) {
    std::vector<std::string> calls;
    Message message;
    const Message::ListenerId a =
        message.AddListener([&](int value) { calls.push_back("a:" + std::to_string(value)); });
    const Message::ListenerId b =
        message.AddListener([&](int value) { calls.push_back("b:" + std::to_string(value)); });
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(message.GetListenerCount(), 2u);
    message.Send(7);
    message(8);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:7", "b:7", "a:8", "b:8"}));

    EXPECT_TRUE(message.RemoveListener(a));
    EXPECT_FALSE(message.RemoveListener(a));
    EXPECT_FALSE(message.RemoveListener(0));
    calls.clear();
    message.Send(9);
    EXPECT_EQ(calls, (std::vector<std::string>{"b:9"}));

    // An empty function is refused; a new listener gets a fresh id, never a removed one.
    EXPECT_EQ(message.AddListener(Message::Listener()), 0u);
    const Message::ListenerId c = message.AddListener([](int) {});
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(message.GetListenerCount(), 2u);
}

TEST(Message1, ListenersMayChangeTheListWhileCalled) {
    std::vector<std::string> calls;
    Message message;
    Message::ListenerId leaving = 0;
    leaving = message.AddListener([&](int value) {
        calls.push_back("leaving:" + std::to_string(value));
        message.RemoveListener(leaving);
    });
    message.AddListener([&](int value) {
        calls.push_back("adding:" + std::to_string(value));
        message.AddListener([&](int later) { calls.push_back("added:" + std::to_string(later)); });
    });
    message.Send(1);
    // The list was copied before the calls: the removed listener finished, the added one waits.
    EXPECT_EQ(calls, (std::vector<std::string>{"leaving:1", "adding:1"}));
    calls.clear();
    message.Send(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"adding:2", "added:2"}));
}

// Run under the thread sanitizer too: sends on two threads while a third adds and removes listeners.
TEST(Message1, SendsWhileAnotherThreadChangesTheList) {
    Message message;
    std::atomic<long> sum{0};
    message.AddListener([&](int value) { sum += value; });
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                message.Send(1);
        });
    for (int i = 0; i < 2000; ++i)
        message.RemoveListener(message.AddListener([](int) {}));
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(sum.load(), 4000);
    EXPECT_EQ(message.GetListenerCount(), 1u);
}

} // namespace
