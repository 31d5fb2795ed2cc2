// qen::WeakPointer<T>: a pointer to a qen::Object that reads null once the object died.
//
// It never changes the reference count. When the object dies the pointer is cleared and its
// owner (a qen::PointerOwner, optional) is told with the pointer's user datum. Set and clear a
// weak pointer on the thread on which its object can die.
#pragma once

#include "core/types/qenObject.h"

#include <cstddef>

namespace qen {

template <class T>
class WeakPointer : public WeakPointerBase {
public:
    WeakPointer() noexcept = default;
    WeakPointer(T* object, PointerOwner* owner = nullptr, void* userData = nullptr)
        : WeakPointerBase(object, owner, userData) {}
    // A copy points to the same object; the owner and its datum belong to the holder and are
    // not copied.
    WeakPointer(const WeakPointer& other)
        : WeakPointerBase(other.getObject(), nullptr, nullptr) {}
    WeakPointer& operator=(const WeakPointer& other) {
        setObject(other.getObject());
        return *this;
    }
    WeakPointer& operator=(T* object) {
        setObject(object);
        return *this;
    }
    WeakPointer& operator=(std::nullptr_t) {
        setObject(nullptr);
        return *this;
    }
    ~WeakPointer() = default;

    void reset() { setObject(nullptr); }

    T* get() const noexcept { return static_cast<T*>(getObject()); }
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return getObject() != nullptr; }
    bool operator==(const T* object) const noexcept { return get() == object; }
};

} // namespace qen
