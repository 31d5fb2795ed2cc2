// kova::Message1: the toolkit's one-argument message, a list of listeners that Send calls in order.
// The list is guarded by the message's own mutex; Send copies it under the lock and calls the copies
// without it, so a listener may add or remove listeners (itself included), or call back into whatever
// sends the message, while it is called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kova {

template <typename A>
class Message1 {
public:
    using Listener = std::function<void(A)>;
    // Ids start at 1 and are never reused by one message; 0 names no listener.
    using ListenerId = std::uint64_t;

    Message1() = default;
    Message1(const Message1&) = delete;
    Message1& operator=(const Message1&) = delete;

    // Appends the listener and returns the id that removes it; an empty function is not added (0).
    ListenerId AddListener(Listener listener) {
        if (!listener)
            return 0;
        auto shared = std::make_shared<const Listener>(std::move(listener));
        std::lock_guard<std::mutex> lock(m_Mutex);
        const ListenerId id = m_NextId++;
        m_Listeners.emplace_back(id, std::move(shared));
        return id;
    }

    // Whether a listener with that id was present.
    bool RemoveListener(ListenerId id) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Listeners.begin(); it != m_Listeners.end(); ++it)
            if (it->first == id) {
                m_Listeners.erase(it);
                return true;
            }
        return false;
    }

    // Calls every listener present when the call starts, in the order they were added. A listener
    // removed meanwhile stays alive until the call is over.
    void Send(A argument) const {
        std::vector<std::shared_ptr<const Listener>> listeners;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Listeners.empty())
                return;
            listeners.reserve(m_Listeners.size());
            for (const auto& entry : m_Listeners)
                listeners.push_back(entry.second);
        }
        for (const auto& listener : listeners)
            (*listener)(argument);
    }
    void operator()(A argument) const { Send(argument); }

    std::size_t GetListenerCount() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Listeners.size();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::pair<ListenerId, std::shared_ptr<const Listener>>> m_Listeners;
    ListenerId m_NextId = 1;
};

} // namespace kova
