// qen::SharedQueue<void()>: a thread-safe queue of one-shot deferred calls.
//
// Any thread may add calls; the owner runs them, first added first run, with run(). The queue's
// mutex guards its list in every operation, and calls run and are deleted outside it, so a
// running call may add further calls. A receiver of a pending call must die on the thread that
// runs the queue.
#pragma once

#include "core/thread/qenMutex.h"
#include "core/types/qenConnection.h"
#include "core/types/qenSmartPointer.h"

#include <type_traits>
#include <utility>

namespace qen {

template <class Signature>
class SharedQueue;

template <>
class SharedQueue<void()> : public Object, public PointerOwner {
    using Conn = internal::BaseConn<void()>;

public:
    SharedQueue() = default;
    SharedQueue(const SharedQueue&) = delete;
    SharedQueue& operator=(const SharedQueue&) = delete;
    ~SharedQueue() override;

    static const char* getStaticClassName() { return "_Signal"; }
    const char* getDynamicClassName() const override { return "_Signal"; }

    template <class T, class M>
    void add(T* receiver, void (M::*member)()) {
        if (receiver && member)
            enqueue(new internal::MemberConn<T, void()>(receiver, member, this));
    }
    template <class T, class M>
    void add(const SmartPointer<T>& receiver, void (M::*member)()) {
        add(receiver.get(), member);
    }
    template <class T, class M, class U>
    void addUserData(T* receiver, void (M::*member)(U&), const U& datum) {
        if (receiver && member)
            enqueue(new internal::MemberConnUD<U, T, void()>(receiver, member, datum, this));
    }
    template <class T, class M, class U>
    void addUserData(const SmartPointer<T>& receiver, void (M::*member)(U&), const U& datum) {
        addUserData(receiver.get(), member, datum);
    }
    void add(void (*function)()) {
        if (function)
            enqueue(new internal::StaticConn<void()>(function));
    }
    template <internal::CallableAs<void> L>
    void add(L&& callable) {
        if (!internal::isNullCallable(callable))
            enqueue(new internal::LambdaConn<std::decay_t<L>, void()>(std::forward<L>(callable)));
    }

    // A deferred call of the member `name` of a script object, with the object as `this`;
    // remove takes out the earliest pending one equal to it. Defined by the script binding.
    void add(const qenSq::Object& object, const char* name);
    void remove(const qenSq::Object& object, const char* name);
    // The script class of a shared queue (defined by the script binding).
    static void bindSqVM(qenSq::Object* scriptClass);

    // Deletes every pending call.
    void clear();
    // True while calls are pending.
    bool isConnected() const;
    // Runs the pending calls, including those added while it runs, first added first.
    virtual void run();

    // While set, add runs the call at once on the adding thread instead of queueing it.
    void setRunAtOnce(bool runAtOnce);
    bool getRunAtOnce() const;

    void pointedObjectGotDeleted(void* userData) override;

private:
    void enqueue(Conn* connection);
    // Takes the first pending call out of the list and marks it; null when none is pending.
    Conn* takeFirst();

    // m_executing marks a call taken out of the list to run; run deletes it, not the receiver's death.
    mutable Mutex m_mutex;
    internal::ConnectionList<void()> m_list;
    bool m_runAtOnce = false;
};

} // namespace qen
