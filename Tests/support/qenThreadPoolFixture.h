// qen::test::ThreadPoolTest: a system singleton whose thread pool runs on small worker pools of
// the test's own, so a test can show what happens when every worker thread is busy.
#pragma once

#include "core/thread/qenThreadPool.h"
#include "core/thread/qenWorkerPool.h"
#include "support/qenSystemFixture.h"

#include <memory>

namespace qen::test {

class ThreadPoolTest : public SystemTest {
protected:
    // Replaces the system's thread pool with one on new pools of the given sizes.
    void installPools(unsigned highThreads, unsigned defaultThreads) {
        restorePools();
        m_high = std::make_unique<WorkerPool>(highThreads);
        m_default = std::make_unique<WorkerPool>(defaultThreads);
        m_saved = system().threadPool;
        system().threadPool = new ThreadPool(m_high.get(), m_default.get());
    }
    WorkerPool& highPool() { return *m_high; }
    WorkerPool& defaultPool() { return *m_default; }

    void TearDown() override {
        restorePools();
        SystemTest::TearDown();
    }

private:
    void restorePools() {
        if (!m_saved)
            return;
        delete system().threadPool;
        system().threadPool = m_saved;
        m_saved = nullptr;
        m_high.reset();
        m_default.reset();
    }

    ThreadPool* m_saved = nullptr;
    std::unique_ptr<WorkerPool> m_high;
    std::unique_ptr<WorkerPool> m_default;
};

} // namespace qen::test
