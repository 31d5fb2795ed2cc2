// qen::test::FailingStore: a store around another that refuses chosen writes or a commit, counting
// them as failures the way an engine error would; the application logic's tests use it to show
// that a failed write leaves nothing half done.
#pragma once

#include "core/db/qenStore.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"

#include <cstdint>
#include <utility>

namespace qen::test {

// A store over a SQLite file that refuses one chosen write: the write is not applied and counts
// as a failure, as an engine error would.
class FailingStore : public qen::Store {
    QEN_OBJECT(FailingStore)
public:
    explicit FailingStore(qen::Store* inner)
        : m_inner(inner) {}
    int failWrite = -1;      // index of the first write (set or remove) to refuse
    int failCount = 1;       // how many writes from there on are refused
    bool failCommit = false; // the next commit does not take: rolled back and counted
    int writes = 0;

    bool good() const override { return m_inner->good(); }
    void set(const Item& k, const Item& v) override {
        if (refuse())
            return;
        m_inner->set(k, v);
    }
    Item* get(const Item& k) override {
        Item* value = m_inner->get(k);
        if (value)
            value->setStore(this);
        return value;
    }
    void remove(const Item& from, const Item& to) override {
        if (refuse())
            return;
        m_inner->remove(from, to);
    }
    bool next(const Item& k, Item& out) override { return bind(m_inner->next(k, out), out); }
    bool prev(const Item& k, Item& out) override { return bind(m_inner->prev(k, out), out); }
    bool first(Item& out) override { return bind(m_inner->first(out), out); }
    void begin() override { m_inner->begin(); }
    void commit() override {
        if (!std::exchange(failCommit, false))
            return m_inner->commit();
        ++m_failures;
        m_inner->rollback();
    }
    void rollback() override { m_inner->rollback(); }
    uint64_t getFailureCount() const override { return m_failures + m_inner->getFailureCount(); }
    uint64_t getRollbackCount() const override { return m_inner->getRollbackCount(); }

private:
    bool refuse() {
        const int index = writes++;
        return index >= failWrite && index < failWrite + failCount && ++m_failures;
    }
    bool bind(bool found, Item& out) {
        if (found)
            out.setStore(this);
        return found;
    }
    SmartPointer<qen::Store> m_inner;
    uint64_t m_failures = 0;
};

} // namespace qen::test
