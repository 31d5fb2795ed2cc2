// qen::Signal<void(A...)> and qen::Signal<R(A...)>: synchronous multi-receiver signals.
//
// send calls every receiver at once on the sending thread, in list order. A receiver that dies
// is disconnected automatically. Signals take no lock: connect, disconnect, send and destroy a
// signal on one thread, and never destroy a signal from inside its own send.
#pragma once

#include "core/types/qenConnection.h"
#include "core/types/qenResult.h"
#include "core/types/qenSmartPointer.h"

#include <type_traits>
#include <utility>

namespace qen {

template <class Signature>
class Signal;

namespace internal {

template <class Signature>
class SignalCore;

// The connection list of a signal and the operations both signal kinds share.
template <class R, class... A>
class SignalCore<R(A...)> : public PointerOwner {
public:
    using Conn = BaseConn<R(A...)>;

    // Appends a member connection; connecting the same pair twice makes two connections.
    template <class T, class M>
    void connect(T* receiver, R (M::*member)(A...)) {
        if (receiver && member)
            append(new MemberConn<T, R(A...)>(receiver, member, this));
    }
    template <class T, class M>
    void connect(const SmartPointer<T>& receiver, R (M::*member)(A...)) {
        connect(receiver.get(), member);
    }

    // Appends a member connection holding a copy of datum, passed to member before the arguments.
    template <class T, class M, class U>
    void connectUserData(T* receiver, R (M::*member)(U&, A...), const U& datum) {
        if (receiver && member)
            append(new MemberConnUD<U, T, R(A...)>(receiver, member, datum, this));
    }
    template <class T, class M, class U>
    void connectUserData(const SmartPointer<T>& receiver, R (M::*member)(U&, A...), const U& datum) {
        connectUserData(receiver.get(), member, datum);
    }

    // Appends a copy of the callable; it stays until disconnected by clear.
    template <CallableAs<R, A...> L>
    void connect(L&& callable) {
        if (!isNullCallable(callable))
            append(new LambdaConn<std::decay_t<L>, R(A...)>(std::forward<L>(callable)));
    }

    // Removes the earliest member connection of this receiver and member; nothing if none.
    template <class T, class M>
    void disconnect(T* receiver, R (M::*member)(A...)) {
        using Connection = MemberConn<T, R(A...)>;
        if (!receiver)
            return;
        const typename Connection::Member wanted = member;
        for (Conn* connection = m_list.first(); connection; connection = connection->m_next) {
            auto* memberConnection = dynamic_cast<Connection*>(connection);
            if (memberConnection && memberConnection->isSame(receiver, wanted)) {
                m_list.remove(connection);
                return;
            }
        }
    }
    template <class T, class M>
    void disconnect(const SmartPointer<T>& receiver, R (M::*member)(A...)) {
        disconnect(receiver.get(), member);
    }

    void clear() { m_list.clear(); }
    bool isConnected() const { return !m_list.isEmpty(); }

    // The place of the earliest member connection of this receiver and member in the list
    // (0 first), or -1 when there is none; lets an owner check how it was wired.
    template <class T, class M>
    int connectionIndex(const T* receiver, R (M::*member)(A...)) const {
        using Connection = MemberConn<T, R(A...)>;
        const typename Connection::Member wanted = member;
        int index = 0;
        for (Conn* connection = m_list.first(); connection; connection = connection->m_next, ++index) {
            auto* memberConnection = dynamic_cast<Connection*>(connection);
            if (memberConnection && memberConnection->isSame(receiver, wanted))
                return index;
        }
        return -1;
    }

    // Removes the earliest connection for which matches(connection) holds; nothing if none.
    template <class Matches>
    void removeFirst(Matches&& matches) {
        for (Conn* connection = m_list.first(); connection; connection = connection->m_next) {
            if (matches(connection)) {
                m_list.remove(connection);
                return;
            }
        }
    }

    // A receiver or target signal died: its connection goes, and is not called if it was still due.
    void pointedObjectGotDeleted(void* userData) override { m_list.remove(static_cast<Conn*>(userData)); }

protected:
    SignalCore() = default;
    ~SignalCore() override { m_list.clear(); }

    void append(Conn* connection) {
        // A connection made during a send is not called in it: it joins as if already called.
        connection->m_executing = m_sendDepth > 0;
        m_list.append(connection);
    }

    // Calls call(connection) for each connection in list order, without allocating. Each called
    // connection moves to the back and is marked, so the loop ends at the first marked one and a
    // full send leaves the order as it was; connections removed meanwhile are simply gone.
    //
    // Nested sends (a receiver sends this signal again): the marks are cleared only when the
    // outermost send ends, so an inner send continues the outer one, calling only the receivers
    // not yet called, and no receiver is called twice or skipped in one outermost send. A single
    // connection takes the same path: moving the last connection to the back costs nothing.
    //
    // A receiver that throws ends the send there; the exception goes to the sender, and the send
    // still ends as above, so the signal's next send calls every receiver again.
    template <class Call>
    void sendAll(Call&& call) {
        if (m_list.isEmpty())
            return;
        ++m_sendDepth;
        SendEnd end{*this};
        for (Conn* connection = m_list.first(); connection && !connection->m_executing;
             connection = m_list.first()) {
            m_list.moveToBack(connection);
            connection->m_executing = true;
            call(connection);
        }
    }

private:
    // Ends one send, also when a receiver throws: the outermost clears the marks.
    struct SendEnd {
        SignalCore& core;
        ~SendEnd() {
            if (--core.m_sendDepth != 0)
                return;
            // After a throw the receivers not yet called lead the list; behind the called ones
            // they stand in their order again.
            Conn* firstMoved = nullptr;
            for (Conn* connection = core.m_list.first();
                 connection && !connection->m_executing && connection != firstMoved;
                 connection = core.m_list.first()) {
                if (!firstMoved)
                    firstMoved = connection;
                core.m_list.moveToBack(connection);
            }
            for (Conn* connection = core.m_list.first(); connection; connection = connection->m_next)
                connection->m_executing = false;
        }
    };

    ConnectionList<R(A...)> m_list;
    unsigned m_sendDepth = 0;
};

} // namespace internal

// A signal whose receivers return nothing.
template <class... A>
class Signal<void(A...)> : public internal::SpecializedBase<A...>, public internal::SignalCore<void(A...)> {
    using Core = internal::SignalCore<void(A...)>;

public:
    static const char* getStaticClassName() { return "_Signal"; }
    const char* getDynamicClassName() const override { return "_Signal"; }

    using Core::connect;
    // Sending this signal sends target with the same arguments, until target dies.
    void connect(internal::SpecializedBase<A...>* target) {
        if (target)
            this->append(new internal::SignalConn<A...>(target, this));
    }

    // Script receivers (no-argument signals only): the member `name` of the script object,
    // called with the object as `this`. No duplicate check, as for native receivers.
    void connect(const qenSq::Object& object, const char* name) requires(sizeof...(A) == 0) {
        this->append(new internal::FunctorConn<void()>(object, name));
    }
    using Core::disconnect;
    // Removes the earliest script receiver equal to the one object and name would make.
    void disconnect(const qenSq::Object& object, const char* name) requires(sizeof...(A) == 0) {
        this->removeFirst([&](typename Core::Conn* connection) {
            auto* functor = dynamic_cast<internal::FunctorConn<void()>*>(connection);
            return functor && functor->isSame(object, name);
        });
    }

    // The script class of a no-argument signal (defined by the script binding).
    static void bindSqVM(qenSq::Object* scriptClass);

    void send(A... args) override {
        this->sendAll([&](typename Core::Conn* connection) { connection->Execute(args...); });
    }
};

// A signal whose receivers return values, collected in call order.
template <class R, class... A>
class Signal<R(A...)> : public Object, public internal::SignalCore<R(A...)> {
    using Core = internal::SignalCore<R(A...)>;

public:
    static const char* getStaticClassName() { return "_Signal"; }
    const char* getDynamicClassName() const override { return "_Signal"; }

    // The receivers' values in call order; an empty result when nothing is connected.
    virtual SmartPointer<Result<R>> send(A... args) {
        SmartPointer<Result<R>> result(new Result<R>);
        this->sendAll(
            [&](typename Core::Conn* connection) { result->push_back(connection->Execute(args...)); });
        return result;
    }
};

} // namespace qen
