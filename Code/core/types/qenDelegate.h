// qen::Delegate<R(A...)>: a single-receiver call with a result.
//
// Connecting a new receiver replaces (and deletes) the old connection. A delegate is unbound
// until its first connect and again after its receiver died; an unbound send returns a
// value-initialised R. Like signals, delegates take no lock.
#pragma once

#include "core/types/qenConnection.h"
#include "core/types/qenSmartPointer.h"

#include <memory>
#include <utility>

namespace qen {

template <class Signature>
class Delegate;

template <class R, class... A>
class Delegate<R(A...)> : public Object, public PointerOwner {
    using Conn = internal::BaseConn<R(A...)>;

public:
    Delegate() = default;
    Delegate(const Delegate&) = delete;
    Delegate& operator=(const Delegate&) = delete;
    ~Delegate() override { clear(); }

    static const char* getStaticClassName() { return "_Signal"; }
    const char* getDynamicClassName() const override { return "_Signal"; }

    template <class T, class M>
    void connect(T* receiver, R (M::*member)(A...)) {
        if (receiver && member)
            bind(new internal::MemberConn<T, R(A...)>(receiver, member, this));
    }
    template <class T, class M>
    void connect(const SmartPointer<T>& receiver, R (M::*member)(A...)) {
        connect(receiver.get(), member);
    }
    void connect(R (*function)(A...)) {
        if (function)
            bind(new internal::StaticConn<R(A...)>(function));
    }

    void clear() { bind(nullptr); }
    bool isConnected() const { return m_connection != nullptr; }

    // Calls the receiver; an unbound delegate returns R() instead of failing.
    virtual R send(A... args) {
        if (!m_connection)
            return R();
        return m_connection->Execute(std::forward<A>(args)...);
    }

    // Unbinds the receiver, then calls it: the delegate is empty while the receiver runs, so a
    // receiver that connects again from inside the call stays connected afterwards.
    R sendOnce(A... args) {
        std::unique_ptr<Conn> once(m_connection);
        m_connection = nullptr;
        if (!once)
            return R();
        return once->Execute(std::forward<A>(args)...);
    }

    void pointedObjectGotDeleted(void* userData) override {
        if (static_cast<Conn*>(userData) == m_connection)
            bind(nullptr);
    }

private:
    // The old connection is deleted after the new one is in place: it may be running.
    void bind(Conn* connection) {
        Conn* old = m_connection;
        m_connection = connection;
        delete old;
    }

    Conn* m_connection = nullptr;
};

} // namespace qen
