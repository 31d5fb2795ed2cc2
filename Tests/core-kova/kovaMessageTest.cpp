// kova::Message1: listeners are called in order with the argument, equal listeners are added once,
// and listeners may change the list while they are called (the lock is not held then).
#include "core-kova/kovaMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Listener {
    std::string name;
    std::vector<std::string>* calls;
    kova::Message1<int>* message = nullptr;

    void record(int value) { calls->push_back(name + ":" + std::to_string(value)); }
    void removeItself(int value) {
        record(value);
        message->RemoveListener(kova::MessageDelegate1<Listener, int>(this, &Listener::removeItself));
    }
    void addAnother(int value) {
        record(value);
        message->AddListener(kova::MessageDelegate1<Listener, int>(this, &Listener::record));
    }
};

TEST(Message1, CallsListenersInOrderWithTheArgument) {
    std::vector<std::string> calls;
    Listener a{"a", &calls};
    Listener b{"b", &calls};
    kova::Message1<int> message;
    message += kova::MessageDelegate1<Listener, int>(&a, &Listener::record);
    message += kova::MessageDelegate1<Listener, int>(&b, &Listener::record);
    message.AddListener(kova::MessageDelegate1<Listener, int>(&a, &Listener::record));
    EXPECT_EQ(message.GetListenerCount(), 2u);
    message.Send(7);
    message(8);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:7", "b:7", "a:8", "b:8"}));

    message -= kova::MessageDelegate1<Listener, int>(&a, &Listener::record);
    calls.clear();
    message.Send(9);
    EXPECT_EQ(calls, (std::vector<std::string>{"b:9"}));
}

TEST(Message1, ListenersMayChangeTheListWhileCalled) {
    std::vector<std::string> calls;
    kova::Message1<int> message;
    Listener leaving{"leaving", &calls, &message};
    Listener adding{"adding", &calls, &message};
    message += kova::MessageDelegate1<Listener, int>(&leaving, &Listener::removeItself);
    message += kova::MessageDelegate1<Listener, int>(&adding, &Listener::addAnother);
    message.Send(1);
    // The list was copied before the calls: the removed listener finished, the added one waits.
    EXPECT_EQ(calls, (std::vector<std::string>{"leaving:1", "adding:1"}));
    calls.clear();
    message.Send(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"adding:2", "adding:2"}));
}

} // namespace
