// The connections held by signals, delegates and shared queues (qen::internal::BaseConn and kinds).
//
// A connection is one allocation: it carries its own links in its container's list, so sending,
// reordering and removing never allocate. Connections to a receiver or to a target signal hold a
// weak pointer whose owner is the container and whose datum is the connection itself.
#pragma once

#include "core/types/qenIntrusiveList.h"
#include "core/types/qenWeakPointer.h"

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace qenSq {
class Functor;
class Object;
class VM;
} // namespace qenSq

namespace qen::internal {

template <class Signature>
class BaseConn;

// The base of every connection; Execute returns what the receiver returns. The links and the
// executing mark belong to the container that owns the connection.
template <class R, class... A>
class BaseConn<R(A...)> {
public:
    BaseConn() = default;
    BaseConn(const BaseConn&) = delete;
    BaseConn& operator=(const BaseConn&) = delete;
    virtual ~BaseConn() = default;

    virtual R Execute(A... args) = 0;

    BaseConn* m_previous = nullptr;
    BaseConn* m_next = nullptr;
    bool m_executing = false;
};

// Calls a member function on a receiver that may die; the container drops the connection when
// it does.
template <class T, class Signature>
class MemberConn;

template <class T, class R, class... A>
class MemberConn<T, R(A...)> final : public BaseConn<R(A...)> {
public:
    using Member = R (T::*)(A...);

    MemberConn(T* receiver, Member member, PointerOwner* owner)
        : m_receiver(receiver, owner, static_cast<BaseConn<R(A...)>*>(this))
        , m_member(member) {}

    R Execute(A... args) override {
        T* receiver = m_receiver.get();
        if (!receiver)
            return R();
        return (receiver->*m_member)(std::forward<A>(args)...);
    }

    bool isSame(const T* receiver, Member member) const {
        return m_receiver.get() == receiver && m_member == member;
    }

private:
    WeakPointer<T> m_receiver;
    Member m_member;
};

// As MemberConn, with a datum of its own that the member receives (by reference) before the
// arguments; the datum persists between calls.
template <class U, class T, class Signature>
class MemberConnUD;

template <class U, class T, class R, class... A>
class MemberConnUD<U, T, R(A...)> final : public BaseConn<R(A...)> {
public:
    using Member = R (T::*)(U&, A...);

    MemberConnUD(T* receiver, Member member, const U& datum, PointerOwner* owner)
        : m_datum(datum)
        , m_receiver(receiver, owner, static_cast<BaseConn<R(A...)>*>(this))
        , m_member(member) {}

    R Execute(A... args) override {
        T* receiver = m_receiver.get();
        if (!receiver)
            return R();
        return (receiver->*m_member)(m_datum, std::forward<A>(args)...);
    }

private:
    // The datum is destroyed last, after the weak pointer is unregistered: a datum that owns the
    // receiver then cannot report the receiver's death for a connection already being deleted.
    U m_datum;
    WeakPointer<T> m_receiver;
    Member m_member;
};

// Calls a plain function.
template <class Signature>
class StaticConn;

template <class R, class... A>
class StaticConn<R(A...)> final : public BaseConn<R(A...)> {
public:
    using Function = R (*)(A...);

    explicit StaticConn(Function function)
        : m_function(function) {}

    R Execute(A... args) override { return m_function(std::forward<A>(args)...); }

private:
    Function m_function;
};

// Calls a copy of a callable object; never dropped automatically.
template <class L, class Signature>
class LambdaConn;

template <class L, class R, class... A>
class LambdaConn<L, R(A...)> final : public BaseConn<R(A...)> {
public:
    template <class F>
    explicit LambdaConn(F&& callable)
        : m_callable(std::forward<F>(callable)) {}

    R Execute(A... args) override {
        if constexpr (std::is_void_v<R>)
            m_callable(std::forward<A>(args)...);
        else
            return m_callable(std::forward<A>(args)...);
    }

private:
    L m_callable;
};

// The object a signal-to-signal connection sends through.
template <class... A>
class SpecializedBase : public Object {
public:
    virtual void send(A... args) = 0;
};

// Sends another signal with the same arguments; dropped when that signal dies.
template <class... A>
class SignalConn final : public BaseConn<void(A...)> {
public:
    SignalConn(SpecializedBase<A...>* target, PointerOwner* owner)
        : m_target(target, owner, static_cast<BaseConn<void(A...)>*>(this)) {}

    void Execute(A... args) override {
        if (SpecializedBase<A...>* target = m_target.get())
            target->send(std::forward<A>(args)...);
    }

private:
    WeakPointer<SpecializedBase<A...>> m_target;
};

// Calls a script callable: the member `name` of a script object, with the object as `this` and
// no argument; a script error is reported by the script engine and goes no further. Only
// no-argument signals and shared queues hold one. The script binding (qen_glue_squirrel), the
// only code that makes them, defines its members.
template <class Signature>
class FunctorConn;

template <>
class FunctorConn<void()> final : public BaseConn<void()> {
public:
    // The closure is the member `name` of `object` by the engine's ordinary lookup, null when
    // there is none (the call then fails when it runs).
    FunctorConn(const qenSq::Object& object, const char* name);
    ~FunctorConn() override;

    void Execute() override;

    // True when a connection made from object and name would call the same closure on the same
    // environment.
    bool isSame(const qenSq::Object& object, const char* name) const;

    // Releases the script values now, before their VM closes; the connection then calls
    // nothing. Signals of the System outlive the VM the System holds.
    void detach();

private:
    qenSq::Functor* m_functor;
    qenSq::VM* m_engine; // null once detached
};

// The connections of one container, in order; the list owns them: removing one deletes it.
template <class Signature>
class ConnectionList : public IntrusiveList<BaseConn<Signature>> {
public:
    using Conn = BaseConn<Signature>;

    ConnectionList() = default;
    ~ConnectionList() { clear(); }

    void remove(Conn* connection) {
        this->unlink(connection);
        delete connection;
    }

    // Deletes every connection, one at a time from the front, so a connection's destructor
    // always finds a consistent list.
    void clear() {
        while (Conn* connection = this->first())
            remove(connection);
    }
};

template <class T>
struct IsStdFunction : std::false_type {};
template <class S>
struct IsStdFunction<std::function<S>> : std::true_type {};

// A callable that a connection of signature R(A...) can store and call. (Formatting is off
// around it: clang-format 14 mangles concept definitions.)
// clang-format off
template <class L, class R, class... A>
concept CallableAs = std::is_invocable_r_v<R, std::decay_t<L>&, A...>;
// clang-format on

// True for a null function pointer or an empty std::function: connecting one connects nothing.
template <class L>
bool isNullCallable(const L& callable) {
    if constexpr (std::is_pointer_v<L> || IsStdFunction<L>::value)
        return callable == nullptr;
    else
        return false;
}

} // namespace qen::internal
