// kova::Message1: the toolkit's one-argument message, a list of listener delegates that Send calls in
// order. The list is guarded by the message's own mutex; Send copies it under the lock and calls the
// copies without it, so a listener may add or remove listeners (itself included) while it is called.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace kova {

// A listener of a one-argument message.
template <typename A>
class MessageAbstractDelegate1 {
public:
    virtual ~MessageAbstractDelegate1() = default;
    virtual void Execute(A argument) const = 0;
    virtual bool operator==(const MessageAbstractDelegate1& other) const = 0;
    virtual MessageAbstractDelegate1* Clone() const = 0;
};

// A listener that calls a member function of an object.
template <class R, typename A>
class MessageDelegate1 : public MessageAbstractDelegate1<A> {
public:
    MessageDelegate1(R* object, void (R::*method)(A))
        : m_Object(object)
        , m_Method(method) {}

    void Execute(A argument) const override { (m_Object->*m_Method)(argument); }
    bool operator==(const MessageAbstractDelegate1<A>& other) const override {
        const auto* same = dynamic_cast<const MessageDelegate1*>(&other);
        return same && same->m_Object == m_Object && same->m_Method == m_Method;
    }
    MessageAbstractDelegate1<A>* Clone() const override { return new MessageDelegate1(*this); }

private:
    R* m_Object;
    void (R::*m_Method)(A);
};

template <typename A>
class Message1 {
public:
    using Delegate = MessageAbstractDelegate1<A>;

    Message1() = default;
    Message1(const Message1&) = delete;
    Message1& operator=(const Message1&) = delete;

    // Adds a copy of the delegate, unless an equal one listens already.
    void AddListener(const Delegate& delegate) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (std::none_of(m_Listeners.begin(), m_Listeners.end(),
                         [&](const auto& d) { return *d == delegate; }))
            m_Listeners.emplace_back(delegate.Clone());
    }
    void operator+=(const Delegate& delegate) { AddListener(delegate); }

    void RemoveListener(const Delegate& delegate) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto found = std::find_if(m_Listeners.begin(), m_Listeners.end(),
                                        [&](const auto& d) { return *d == delegate; });
        if (found != m_Listeners.end())
            m_Listeners.erase(found);
    }
    void operator-=(const Delegate& delegate) { RemoveListener(delegate); }

    // Calls every listener present when the call starts, in the order they were added. A listener
    // removed meanwhile stays alive until the call is over.
    void Send(A argument) const {
        std::vector<std::shared_ptr<const Delegate>> listeners;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            listeners = m_Listeners;
        }
        for (const auto& listener : listeners)
            listener->Execute(argument);
    }
    void operator()(A argument) const { Send(argument); }

    std::size_t GetListenerCount() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Listeners.size();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::shared_ptr<const Delegate>> m_Listeners;
};

} // namespace kova
