// qen::SmartPointer<T>: shared ownership of a qen::Object through its atomic reference count.
//
// Objects start at count 0, so the first smart pointer to a new object takes it to 1; the
// pointer that releases the last reference deletes the object on its own thread.
#pragma once

#include "core/types/qenObject.h"

#include <cstddef>
#include <type_traits>

namespace qen {

template <class T>
class SmartPointer {
public:
    SmartPointer() noexcept = default;
    SmartPointer(std::nullptr_t) noexcept {}
    SmartPointer(T* object)
        : m_object(object) {
        take(object);
    }
    SmartPointer(const SmartPointer& other)
        : SmartPointer(other.m_object) {}
    SmartPointer(SmartPointer&& other) noexcept
        : m_object(other.m_object) {
        other.m_object = nullptr;
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> SmartPointer(const SmartPointer<U>& other)
        : SmartPointer(other.get()) {}

    ~SmartPointer() { release(m_object); }

    // The new object is taken before the old one is released, so self-assignment is safe and
    // the old object's destructor already sees the new value.
    SmartPointer& operator=(T* object) {
        take(object);
        T* old = m_object;
        m_object = object;
        release(old);
        return *this;
    }
    SmartPointer& operator=(const SmartPointer& other) { return *this = other.m_object; }
    SmartPointer& operator=(SmartPointer&& other) noexcept {
        if (this != &other) {
            T* old = m_object;
            m_object = other.m_object;
            other.m_object = nullptr;
            release(old);
        }
        return *this;
    }
    SmartPointer& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    void reset() {
        T* old = m_object;
        m_object = nullptr;
        release(old);
    }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    template <class U>
    bool operator==(const SmartPointer<U>& other) const noexcept {
        return m_object == other.get();
    }
    bool operator==(const T* object) const noexcept { return m_object == object; }
    bool operator==(std::nullptr_t) const noexcept { return m_object == nullptr; }

private:
    static void take(T* object) {
        if (object)
            object->increaseReferenceCount();
    }
    static void release(T* object) {
        if (object)
            object->decreaseReferenceCount();
    }

    T* m_object = nullptr;
};

} // namespace qen
