// qen::internal::IntrusiveList<Node>: a doubly linked list whose nodes carry their own links.
//
// Weak pointers and signal connections live in such lists: appending, unlinking and moving a
// node take constant time and never allocate. The list does not own its nodes. A Node has the
// members `Node* m_previous` and `Node* m_next` (null while unlinked) and befriends the list.
#pragma once

#include <cstddef>

namespace qen::internal {

template <class Node>
class IntrusiveList {
public:
    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    Node* first() const { return m_first; }
    Node* last() const { return m_last; }
    bool isEmpty() const { return m_first == nullptr; }
    std::size_t count() const { return m_count; }

    void append(Node* node) {
        node->m_previous = m_last;
        node->m_next = nullptr;
        if (m_last)
            m_last->m_next = node;
        else
            m_first = node;
        m_last = node;
        ++m_count;
    }

    void unlink(Node* node) {
        if (node->m_previous)
            node->m_previous->m_next = node->m_next;
        else
            m_first = node->m_next;
        if (node->m_next)
            node->m_next->m_previous = node->m_previous;
        else
            m_last = node->m_previous;
        node->m_previous = node->m_next = nullptr;
        --m_count;
    }

    void moveToBack(Node* node) {
        if (node != m_last) {
            unlink(node);
            append(node);
        }
    }

private:
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    std::size_t m_count = 0;
};

} // namespace qen::internal
