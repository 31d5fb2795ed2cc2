// qen::SharedQueue<void()>: first added first run, calls added while running, dead receivers,
// run-at-once, and producers on other threads.
#include "core/types/qenSharedQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Receiver that leaves a trace of each call in a string it does not own, so the log must outlive
// it. The order of the letters shows the order of the calls.
class Worker : public qen::Object {
public:
    Worker(char name, std::string* log)
        : m_name(name)
        , m_log(log) {}
    void work() { *m_log += m_name; }
    void workWithDatum(std::string& datum) { *m_log += datum; }

private:
    char m_name;
    std::string* m_log;
};

// A plain function has no receiver to carry a log, so it writes to this global, which a test must
// clear before use.
std::string g_staticLog;
void staticWork() {
    g_staticLog += 's';
}

TEST(SharedQueueTest, RunsInOrderIncludingCallsAddedWhileRunning) {
    std::string log;
    Worker p('p', &log), q('q', &log), r('r', &log);
    qen::SharedQueue<void()> queue;
    // When this call runs, q is already waiting, so r is added behind it. The single run() must
    // therefore reach a call that did not exist when it began.
    queue.add([&] {
        p.work();
        queue.add(&r, &Worker::work);
    });
    queue.add(&q, &Worker::work);
    queue.run();
    EXPECT_EQ(log, "pqr");
    EXPECT_FALSE(queue.isConnected());
}

TEST(SharedQueueTest, EveryKindOfCallRuns) {
    std::string log;
    g_staticLog.clear();
    qen::SmartPointer<Worker> worker(new Worker('w', &log));
    qen::SharedQueue<void()> queue;
    queue.add(worker, &Worker::work);
    queue.addUserData(worker.get(), &Worker::workWithDatum, std::string("d"));
    queue.add(&staticWork);
    queue.add([&log] { log += 'l'; });
    EXPECT_TRUE(queue.isConnected());
    queue.run();
    // The static function logs elsewhere, so its place among the other calls is not checked.
    EXPECT_EQ(log, "wdl");
    EXPECT_EQ(g_staticLog, "s");
}

TEST(SharedQueueTest, CallToAReceiverThatDiedIsDropped) {
    std::string log;
    Worker survivor('s', &log);
    qen::SharedQueue<void()> queue;
    {
        // Destroyed at the end of this block, before run(). Its two calls stand on both sides of
        // the survivor's, so dropping them must not disturb the one between.
        Worker doomed('d', &log);
        queue.add(&doomed, &Worker::work);
        queue.add(&survivor, &Worker::work);
        queue.addUserData(&doomed, &Worker::workWithDatum, std::string("u"));
    }
    queue.run();
    EXPECT_EQ(log, "s");
}

TEST(SharedQueueTest, ReceiverDyingInItsOwnCallIsDeletedOnce) {
    struct SelfDestroyer : qen::Object {
        explicit SelfDestroyer(int* destroyed)
            : destroyed(destroyed) {}
        ~SelfDestroyer() override { ++*destroyed; }
        // Gives up the reference taken by the test, which destroys the object while the queue is
        // still inside its call; no member may be touched afterwards.
        void work() { decreaseReferenceCount(); }
        int* destroyed;
    };
    int destroyed = 0;
    auto* receiver = new SelfDestroyer(&destroyed);
    receiver->increaseReferenceCount();
    qen::SharedQueue<void()> queue;
    queue.add(receiver, &SelfDestroyer::work);
    queue.run(); // the sanitizer build catches a second deletion of the call
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(queue.isConnected());
}

TEST(SharedQueueTest, NullReceiversAddNothing) {
    qen::SharedQueue<void()> queue;
    // The casts give the null arguments a type, which a bare nullptr lacks, so that an overload
    // can be chosen.
    queue.add(static_cast<Worker*>(nullptr), &Worker::work);
    queue.add(static_cast<void (*)()>(nullptr));
    queue.add(std::function<void()>());
    EXPECT_FALSE(queue.isConnected());
}

TEST(SharedQueueTest, ClearDropsPendingCalls) {
    std::string log;
    Worker worker('w', &log);
    qen::SharedQueue<void()> queue;
    queue.add(&worker, &Worker::work);
    queue.add([&log] { log += 'l'; });
    queue.clear();
    queue.run();
    EXPECT_EQ(log, "");
    // A count of 0 shows that clear() also released the weak pointer of the pending call.
    EXPECT_EQ(worker.getWeakPointerExtension()->getWeakPointerCount(), 0u);
}

TEST(SharedQueueTest, RunAtOnceExecutesOnAdd) {
    std::string log;
    Worker worker('w', &log);
    qen::SharedQueue<void()> queue;
    EXPECT_FALSE(queue.getRunAtOnce());
    queue.setRunAtOnce(true);
    queue.add(&worker, &Worker::work);
    EXPECT_EQ(log, "w");
    EXPECT_FALSE(queue.isConnected());
    EXPECT_EQ(worker.getWeakPointerExtension()->getWeakPointerCount(), 0u);
}

TEST(SharedQueueTest, CallsFromSeveralThreadsAllRunInEachProducersOrder) {
    constexpr int producers = 4;
    constexpr int callsPerProducer = 2000;
    qen::SharedQueue<void()> queue;
    // The outer vector keeps its size, so its elements stay in place while calls append to them.
    std::vector<std::vector<int>> seen(producers); // written only by the running thread
    std::atomic<int> finished{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < producers; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < callsPerProducer; ++i)
                queue.add([&seen, t, i] { seen[t].push_back(i); });
            // Counted after the producer's last add, so a total of 4 means that every call has
            // been added.
            finished.fetch_add(1);
        });
    // Run while the producers add, then once more after they are all done.
    while (finished.load() < producers)
        queue.run();
    for (std::thread& thread : threads)
        thread.join();
    // Takes the calls added after the loop's last run() had finished but before the loop saw the
    // full count.
    queue.run();

    for (int t = 0; t < producers; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(callsPerProducer));
        // With the size checked above, this rules out lost, repeated and reordered calls within
        // one producer; the interleaving between producers is left open.
        for (int i = 0; i < callsPerProducer; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
    EXPECT_FALSE(queue.isConnected());
}

} // namespace
