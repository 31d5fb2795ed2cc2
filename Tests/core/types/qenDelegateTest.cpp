// qen::Delegate: one receiver at a time, replaced on connect, unbound sends that cannot crash.
#include "core/types/qenDelegate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins down how a delegate binds, replaces, loses and clears its single receiver. Answerer objects
// count their calls, so a test can tell which receiver a send reached, and the number returned
// (the stored answer plus the argument) tells it as well. A receiver's weak pointer count shows
// whether an old connection still holds on to it.
class Answerer : public qen::Object {
public:
    explicit Answerer(int answer)
        : m_answer(answer) {}
    int answer(int add) {
        ++calls;
        return m_answer + add;
    }
    void notify(bool) { ++calls; }
    std::string name() { return "answerer"; }
    int calls = 0;

private:
    int m_answer;
};

int staticAnswer(int add) {
    return 1000 + add;
}

TEST(DelegateTest, ConnectingAgainReplacesTheReceiver) {
    Answerer first(10), second(20);
    qen::Delegate<int(int)> delegate;
    delegate.connect(&first, &Answerer::answer);
    delegate.connect(&second, &Answerer::answer);
    EXPECT_EQ(delegate.send(1), 21);
    EXPECT_EQ(first.calls, 0);
    // The first connection was deleted, so it no longer holds a weak pointer to its receiver.
    EXPECT_EQ(first.getWeakPointerExtension()->getWeakPointerCount(), 0u);

    delegate.connect(&staticAnswer);
    EXPECT_EQ(delegate.send(2), 1002);
    EXPECT_EQ(second.getWeakPointerExtension()->getWeakPointerCount(), 0u);
}

TEST(DelegateTest, UnboundSendReturnsAValueInitialisedResult) {
    qen::Delegate<void(bool)> notify;
    qen::Delegate<int(int)> number;
    qen::Delegate<std::string()> text;
    EXPECT_FALSE(notify.isConnected());
    notify.send(true);
    EXPECT_EQ(number.send(5), 0);
    EXPECT_EQ(text.send(), "");
}

TEST(DelegateTest, ReceiverDeathUnbinds) {
    qen::Delegate<std::string()> delegate;
    {
        // This smart pointer is local to the block while the delegate is declared outside it, so
        // the receiver dies first and the delegate has to notice.
        qen::SmartPointer<Answerer> receiver(new Answerer(0));
        delegate.connect(receiver, &Answerer::name);
        EXPECT_TRUE(delegate.isConnected());
        EXPECT_EQ(delegate.send(), "answerer");
    }
    EXPECT_FALSE(delegate.isConnected());
    EXPECT_EQ(delegate.send(), "");
}

TEST(DelegateTest, NullReceiverLeavesTheBindingAlone) {
    Answerer receiver(7);
    qen::Delegate<int(int)> delegate;
    delegate.connect(&receiver, &Answerer::answer);
    // A bare nullptr gives the templates no type to deduce, hence the casts. Both null connects
    // must change nothing: the send below still answers 7 + 0 = 7.
    delegate.connect(static_cast<Answerer*>(nullptr), &Answerer::answer);
    delegate.connect(static_cast<int (*)(int)>(nullptr));
    EXPECT_EQ(delegate.send(0), 7);
}

TEST(DelegateTest, ReceiverMayRebindTheDelegateDuringItsOwnCall) {
    struct Rebinder : qen::Object {
        void first(bool) {
            log += "1";
            // Replaces the connection whose call is still running, so send has to cope with its
            // own connection being swapped out before first returns. The second send then reaches
            // second, which makes the log "12".
            delegate->connect(this, &Rebinder::second);
        }
        void second(bool) { log += "2"; }
        qen::Delegate<void(bool)>* delegate = nullptr;
        std::string log;
    } receiver;
    qen::Delegate<void(bool)> delegate;
    receiver.delegate = &delegate;
    delegate.connect(&receiver, &Rebinder::first);
    delegate.send(true);
    delegate.send(true);
    EXPECT_EQ(receiver.log, "12");
}

TEST(DelegateTest, ClearUnbinds) {
    Answerer receiver(3);
    qen::Delegate<void(bool)> delegate;
    delegate.connect(&receiver, &Answerer::notify);
    delegate.clear();
    EXPECT_FALSE(delegate.isConnected());
    delegate.send(false);
    EXPECT_EQ(receiver.calls, 0);
}

} // namespace
