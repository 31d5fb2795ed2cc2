// qen::Signal: call order, changes of the connections during a send, nested sends, automatic
// disconnection, signal-to-signal connections, results, and sends that allocate nothing.
#include "core/types/qenSignal.h"

#include "core/types/qenDelegate.h"
#include "core/types/qenSharedQueue.h"
#include "support/qenAllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Appends its name to a shared log when called; can run an action once, or on every call.
class Receiver : public qen::Object {
public:
    Receiver(char name, std::string* log)
        : m_name(name)
        , m_log(log) {}

    // The name goes into the log before an action runs, so a receiver that throws or destroys
    // itself in its action still shows up in the expected text.
    void onSend(int) {
        *m_log += m_name;
        // This closure stays in the member while it runs, so it must not destroy the receiver; an
        // action that does so belongs in once, which runs from a local copy.
        if (always)
            always();
        if (once) {
            // The action may destroy this receiver: nothing of it is touched afterwards.
            std::function<void()> action = std::move(once);
            // A moved-from std::function holds an unspecified value, so it is emptied explicitly,
            // and before the call: if the action leads back to this receiver, it must not run
            // twice.
            once = nullptr;
            action();
        }
    }
    // Never connected here, only passed to disconnect; its '?' appears in no expected log, so a
    // call by mistake would show.
    void onOther(int) { *m_log += '?'; }

    std::function<void()> once;
    std::function<void()> always;

private:
    char m_name;
    std::string* m_log;
};

// A signal with up to four receivers a, b, c, d, each held by one smart pointer.
struct Scene {
    std::string log;
    qen::Signal<void(int)> signal;
    // Declared last and so destroyed first: the receivers are released while the signal connected
    // to them and the log they point to still exist.
    qen::SmartPointer<Receiver> receivers[4];

    Scene() {
        for (int i = 0; i < 4; ++i)
            receivers[i] = new Receiver(static_cast<char>('a' + i), &log);
    }
    Receiver* operator[](char name) { return receivers[name - 'a'].get(); }
    // Connects in the order of the letters, and a repeated letter makes a second connection: "aba"
    // calls a, b, a.
    void connect(const char* names) {
        for (; *names; ++names)
            signal.connect((*this)[*names], &Receiver::onSend);
    }
    void disconnect(char name) { signal.disconnect((*this)[name], &Receiver::onSend); }
    void destroy(char name) { receivers[name - 'a'].reset(); }
    // The log is cleared first, so the text holds this send alone. When a receiver throws, the
    // return is never reached and the caller has to read log directly.
    std::string send() {
        log.clear();
        signal.send(0);
        return log;
    }
};

// The first send runs the once actions that arrange has set; the second runs without them and so
// shows which connections remain and in what order.
struct OrderCase {
    const char* name;
    const char* connected;
    std::function<void(Scene&)> arrange;
    const char* firstSend;
    const char* secondSend;
};

void runOrderCases(const std::vector<OrderCase>& cases) {
    for (const OrderCase& row : cases) {
        SCOPED_TRACE(row.name);
        Scene scene;
        scene.connect(row.connected);
        if (row.arrange)
            row.arrange(scene);
        EXPECT_EQ(scene.send(), row.firstSend);
        EXPECT_EQ(scene.send(), row.secondSend);
    }
}

// A new connection goes directly behind the receiver that is running, and the running send leaves
// it out: when a connects d, this send logs abc and the next adbc. A removed receiver that has not
// been reached is skipped at once, so b disconnected by a gives ac.
TEST(SignalTest, ChangesDuringASendFollowTheListOrder) {
    runOrderCases({
        {"nothing changes", "abc", nullptr, "abc", "abc"},
        {"a disconnects b", "abc", [](Scene& s) { s['a']->once = [&s] { s.disconnect('b'); }; }, "ac", "ac"},
        {"a disconnects itself", "abc", [](Scene& s) { s['a']->once = [&s] { s.disconnect('a'); }; }, "abc",
         "bc"},
        {"a connects d", "abc", [](Scene& s) { s['a']->once = [&s] { s.connect("d"); }; }, "abc", "adbc"},
        {"last receiver connects d", "abc", [](Scene& s) { s['c']->once = [&s] { s.connect("d"); }; }, "abc",
         "abcd"},
        {"single receiver connects a second", "a", [](Scene& s) { s['a']->once = [&s] { s.connect("b"); }; },
         "a", "ab"},
        {"a connects d, then disconnects itself", "abc",
         [](Scene& s) {
             s['a']->once = [&s] {
                 s.connect("d");
                 s.disconnect('a');
             };
         },
         "abc", "dbc"},
        {"a clears the signal", "abc", [](Scene& s) { s['a']->once = [&s] { s.signal.clear(); }; }, "a", ""},
    });
}

// Deleting a receiver must act like disconnecting it, even while its own onSend is on the stack.
// When b destroys a, a is already in the log, so the first send still reads abc and the second
// drops to bc.
TEST(SignalTest, ReceiverDestroyedDuringASendIsNotCalled) {
    runOrderCases({
        {"a destroys b", "abc", [](Scene& s) { s['a']->once = [&s] { s.destroy('b'); }; }, "ac", "ac"},
        {"b destroys a, already called", "abc", [](Scene& s) { s['b']->once = [&s] { s.destroy('a'); }; },
         "abc", "bc"},
        {"b destroys itself", "abc", [](Scene& s) { s['b']->once = [&s] { s.destroy('b'); }; }, "abc", "ac"},
        {"single receiver destroys itself", "a", [](Scene& s) { s['a']->once = [&s] { s.destroy('a'); }; },
         "a", ""},
    });
}

// An outer send and the sends nested in it together call a receiver once. If a sends again, the
// log is still abc; independent sends would give aabcbc.
TEST(SignalTest, NestedSendCallsEachReceiverOnceInTheOutermostSend) {
    auto sendAgainOnce = [](char name) {
        // The name is captured by value because the returned closure runs after this call has
        // ended; the scene is captured by reference and outlives both sends.
        return [name](Scene& s) { s[name]->once = [&s] { s.signal.send(1); }; };
    };
    runOrderCases({
        {"a sends again", "abc", sendAgainOnce('a'), "abc", "abc"},
        {"b sends again", "abc", sendAgainOnce('b'), "abc", "abc"},
        {"last receiver sends again", "abc", sendAgainOnce('c'), "abc", "abc"},
        {"single receiver sends again", "a", sendAgainOnce('a'), "a", "a"},
        {"every receiver sends again on every call", "abc",
         [](Scene& s) {
             // These actions are not used up, so without the rule of one call per outermost send
             // each call would start another send and the recursion would not end.
             for (char name : {'a', 'b', 'c'})
                 s[name]->always = [&s] { s.signal.send(1); };
         },
         "abc", "abc"},
        {"a connects d, b sends again", "abc",
         [](Scene& s) {
             // d is connected before b's nested send starts and is still left out of it: newcomers
             // wait for the next outermost send.
             s['a']->once = [&s] { s.connect("d"); };
             s['b']->once = [&s] { s.signal.send(1); };
         },
         "abc", "adbc"},
        {"the nested send disconnects a receiver not yet called", "abc",
         [](Scene& s) {
             s['a']->once = [&s] { s.signal.send(1); };
             s['b']->once = [&s] { s.disconnect('c'); };
         },
         "ab", "ab"},
    });
}

TEST(SignalTest, AReceiverThatThrowsEndsTheSendAndLeavesTheSignalWhole) {
    struct ThrowCase {
        const char* name;
        const char* connected;
        std::function<void(Scene&)> arrange;
        const char* throwingSend;
        // The next send calls every receiver still connected, in the order they had.
        const char* nextSend;
    };
    // onSend empties once before it runs the action, so the receiver throws a single time and the
    // following send can be checked for completeness.
    const auto throwOnce = [](char name) {
        return [name](Scene& s) { s[name]->once = [] { throw std::runtime_error("receiver failed"); }; };
    };
    const ThrowCase cases[] = {
        {"first receiver throws", "abc", throwOnce('a'), "a", "abc"},
        {"middle receiver throws", "abc", throwOnce('b'), "ab", "abc"},
        {"last receiver throws", "abc", throwOnce('c'), "abc", "abc"},
        {"single receiver throws", "a", throwOnce('a'), "a", "a"},
        {"a receiver of a nested send throws", "abc",
         [](Scene& s) {
             // The exception leaves the nested send, a's action and the outer send in turn. A
             // record of called receivers left over from either send would make letters disappear
             // from the next abc.
             s['a']->once = [&s] { s.signal.send(1); };
             s['b']->once = [] { throw std::runtime_error("receiver failed"); };
         },
         "ab", "abc"},
        {"a receiver disconnects itself and throws", "abc",
         [](Scene& s) {
             s['b']->once = [&s] {
                 s.disconnect('b');
                 throw std::runtime_error("receiver failed");
             };
         },
         "ab", "ac"},
    };
    for (const ThrowCase& row : cases) {
        SCOPED_TRACE(row.name);
        Scene scene;
        scene.connect(row.connected);
        row.arrange(scene);
        EXPECT_THROW(scene.send(), std::runtime_error);
        EXPECT_EQ(scene.log, row.throwingSend);
        EXPECT_EQ(scene.send(), row.nextSend);
    }
}

// The receiver's destruction alone ends the connection, and isConnected() turns false with the
// last one, without a send in between to tidy up.
TEST(SignalTest, ReceiverDestroyedBetweenSendsIsDisconnected) {
    Scene scene;
    scene.connect("ab");
    scene.destroy('a');
    EXPECT_EQ(scene.send(), "b");
    EXPECT_TRUE(scene.signal.isConnected());
    scene.destroy('b');
    EXPECT_FALSE(scene.signal.isConnected());
    EXPECT_EQ(scene.send(), "");
}

TEST(SignalTest, DisconnectRemovesTheEarlierOfTwoEqualConnections) {
    Scene scene;
    scene.connect("aba");
    scene.disconnect('a');
    EXPECT_EQ(scene.send(), "ba");
}

// d exists but has no connection, a is connected with another method, and null matches nothing: a
// match needs both the receiver and the method.
TEST(SignalTest, DisconnectOfWhatWasNeverConnectedDoesNothing) {
    Scene scene;
    scene.connect("abc");
    scene.disconnect('d');
    scene.signal.disconnect(scene['a'], &Receiver::onOther);
    scene.signal.disconnect(static_cast<Receiver*>(nullptr), &Receiver::onSend);
    EXPECT_EQ(scene.send(), "abc");
}

TEST(SignalTest, NullReceiversConnectNothing) {
    qen::Signal<void(int)> signal;
    signal.connect(static_cast<Receiver*>(nullptr), &Receiver::onSend);
    signal.connect(qen::SmartPointer<Receiver>(), &Receiver::onSend);
    signal.connect(static_cast<qen::Signal<void(int)>*>(nullptr));
    signal.connect(std::function<void(int)>());
    signal.connect(static_cast<void (*)(int)>(nullptr));
    EXPECT_FALSE(signal.isConnected());
    signal.send(1);
}

TEST(SignalTest, PassesEveryArgumentToEveryKindOfReceiver) {
    struct Sink : qen::Object {
        void take(int number, const std::string& text) { seen += text + std::to_string(number) + ";"; }
        // The datum comes by reference, so the sum lives on: 100 + 1 gives #101 in the first send
        // and 101 + 2 gives #103 in the second.
        void takeWithDatum(int& datum, int number, const std::string& text) {
            datum += number;
            seen += text + "#" + std::to_string(datum) + ";";
        }
        std::string seen;
    };
    Sink sink;
    qen::Signal<void(int, const std::string&)> signal;
    signal.connect(&sink, &Sink::take);
    signal.connectUserData(&sink, &Sink::takeWithDatum, 100);
    signal.connect([&sink](int number, const std::string& text) {
        sink.seen += "l" + text + std::to_string(number) + ";";
    });

    signal.send(1, "x");
    signal.send(2, "y");
    // The datum is the connection's own copy and keeps its value between calls.
    EXPECT_EQ(sink.seen, "x1;x#101;lx1;y2;y#103;ly2;");
}

TEST(SignalTest, SignalConnectionSendsTheTargetUntilItDies) {
    std::string log;
    Receiver receiver('r', &log);
    qen::Signal<void(int)> source;
    auto* target = new qen::Signal<void(int)>;
    // The only holder of the target, so the reset below deletes it, which must also end the
    // connection in source.
    qen::SmartPointer<qen::Signal<void(int)>> targetHolder(target);
    target->connect(&receiver, &Receiver::onSend);
    source.connect(target);

    source.send(0);
    EXPECT_EQ(log, "r");

    targetHolder.reset();
    EXPECT_FALSE(source.isConnected());
    source.send(0);
    EXPECT_EQ(log, "r");
}

// The connection to itself starts a nested send in the middle of the list. Whichever of the two
// sends reaches b, a is not repeated and b is called once, so the log reads ab.
TEST(SignalTest, SignalConnectedToItselfCallsEachReceiverOnce) {
    std::string log;
    Receiver a('a', &log), b('b', &log);
    qen::Signal<void(int)> signal;
    signal.connect(&a, &Receiver::onSend);
    signal.connect(&signal);
    signal.connect(&b, &Receiver::onSend);
    signal.send(0);
    EXPECT_EQ(log, "ab");
}

TEST(SignalTest, DestroyedSignalLeavesNoWeakPointersInItsReceivers) {
    std::string log;
    Receiver receiver('r', &log);
    qen::Signal<void(int)> target;
    {
        qen::Signal<void(int)> signal;
        signal.connect(&receiver, &Receiver::onSend);
        signal.connect(&receiver, &Receiver::onSend);
        signal.connect(&target);
        // One weak pointer per connection, not per receiver: two equal connections count twice.
        EXPECT_EQ(receiver.getWeakPointerExtension()->getWeakPointerCount(), 2u);
        EXPECT_EQ(target.getWeakPointerExtension()->getWeakPointerCount(), 1u);
    }
    EXPECT_EQ(receiver.getWeakPointerExtension()->getWeakPointerCount(), 0u);
    EXPECT_EQ(target.getWeakPointerExtension()->getWeakPointerCount(), 0u);
}

TEST(SignalTest, ContainersAnswerTheSignalClassName) {
    qen::Signal<void()> signal;
    qen::Signal<int(int)> resultSignal;
    qen::Delegate<void()> delegate;
    qen::SharedQueue<void()> queue;
    const qen::Object* objects[] = {&signal, &resultSignal, &delegate, &queue};
    for (const qen::Object* object : objects)
        EXPECT_STREQ(object->getDynamicClassName(), "_Signal");
    EXPECT_STREQ(qen::Signal<void(int, int)>::getStaticClassName(), "_Signal");
    EXPECT_STREQ(qen::Signal<int(int)>::getStaticClassName(), "_Signal");
    EXPECT_STREQ(qen::Delegate<int()>::getStaticClassName(), "_Signal");
    EXPECT_STREQ(qen::SharedQueue<void()>::getStaticClassName(), "_Signal");
}

// ---- signal with a result ----

class Doubler : public qen::Object {
public:
    explicit Doubler(int offset)
        : m_offset(offset) {}
    // The offset tells the receivers apart in the results: 10 gives 21, 22 and 23 for offsets 1, 2
    // and 3.
    int compute(int value) { return value * 2 + m_offset; }

private:
    int m_offset;
};

TEST(ResultSignalTest, CollectsTheValuesInCallOrder) {
    Doubler first(1), second(2), third(3);
    qen::Signal<int(int)> signal;
    // Without receivers the send still returns a result object, an empty one, and not a null
    // pointer.
    EXPECT_TRUE(signal.send(5)->empty());

    signal.connect(&first, &Doubler::compute);
    qen::SmartPointer<qen::Result<int>> single = signal.send(5);
    EXPECT_EQ(*single, (qen::List<int>{11}));

    signal.connect(&second, &Doubler::compute);
    signal.connect(&third, &Doubler::compute);
    qen::SmartPointer<qen::Result<int>> result = signal.send(10);
    EXPECT_EQ(result->getReferenceCount(), 1);
    EXPECT_EQ(*result, (qen::List<int>{21, 22, 23}));
}

TEST(ResultSignalTest, ReceiverDestroyedBetweenSendsIsDisconnected) {
    Doubler first(1);
    qen::Signal<int(int)> signal;
    signal.connect(&first, &Doubler::compute);
    {
        Doubler second(2);
        signal.connect(&second, &Doubler::compute);
        // second counts here and leaves with its scope, so the next send holds 1 * 2 + 1 = 3
        // alone.
        EXPECT_EQ(signal.send(1)->size(), 2u);
    }
    EXPECT_EQ(*signal.send(1), (qen::List<int>{3}));
}

// ---- cost ----

TEST(SignalCostTest, SendAllocatesNothing) {
    for (const char* connected : {"a", "abcd", "abca"}) {
        SCOPED_TRACE(connected);
        Scene scene;
        scene.connect(connected);
        scene.log.reserve(256); // the log's own growth is not the signal's
        qen::test::AllocationCounter counter;
        for (int i = 0; i < 10; ++i)
            scene.signal.send(i);
        EXPECT_EQ(counter.allocations(), 0u);
    }
}

TEST(SignalCostTest, MemberConnectionIsOneAllocation) {
    std::string log;
    Receiver receiver('r', &log);
    receiver.createWeakPointerExtension(); // made once per receiver, on its first connection
    qen::Signal<void(int)> signal;
    qen::test::AllocationCounter counter;
    signal.connect(&receiver, &Receiver::onSend);
    EXPECT_EQ(counter.allocations(), 1u);
}

} // namespace
