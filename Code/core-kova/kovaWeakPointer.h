// kova::WeakPointer: the toolkit's non-owning pointer to an ITK object, which turns null when the object
// is destroyed. It observes the object's DeleteEvent and ModifiedEvent and passes them on through two
// messages. Main thread only, like the objects it points at.
#pragma once

#include "core-kova/kovaMessage.h"

#include <itkEventObject.h>
#include <itkObject.h>

#include <type_traits>

namespace kova {

template <class T>
class WeakPointer {
public:
    using MessageType = Message1<const itk::Object*>;

    // Sent after the pointer turned null because its object is being destroyed, and whenever the
    // object is modified; the argument is the object.
    MessageType ObjectDelete;
    MessageType ObjectModified;

    WeakPointer() = default;
    WeakPointer(T* object)
        : m_RawPointer(object) {
        AddDeleteAndModifiedObserver();
    }
    // A copy observes the object on its own; the messages' listeners are not copied.
    WeakPointer(const WeakPointer& other)
        : WeakPointer(other.m_RawPointer) {}
    WeakPointer& operator=(const WeakPointer& other) { return *this = other.m_RawPointer; }
    WeakPointer& operator=(T* object) {
        RemoveDeleteAndModifiedObserver();
        m_RawPointer = object;
        AddDeleteAndModifiedObserver();
        return *this;
    }
    ~WeakPointer() {
        RemoveDeleteAndModifiedObserver();
        m_RawPointer = nullptr;
    }

    T* GetPointer() const { return m_RawPointer; }
    operator T*() const { return m_RawPointer; }
    T* operator->() const { return m_RawPointer; }
    bool IsNull() const { return m_RawPointer == nullptr; }

private:
    void AddDeleteAndModifiedObserver() {
        if (!m_RawPointer || m_DeleteTag != -1 || m_ModifiedTag != -1)
            return;
        m_DeleteTag = static_cast<long>(m_RawPointer->AddObserver(
            itk::DeleteEvent(), [this](const itk::EventObject&) { OnObjectDelete(); }));
        m_ModifiedTag = static_cast<long>(m_RawPointer->AddObserver(
            itk::ModifiedEvent(), [this](const itk::EventObject&) { OnObjectModified(); }));
    }

    void RemoveDeleteAndModifiedObserver() {
        if (m_RawPointer && m_DeleteTag >= 0 && m_ModifiedTag >= 0) {
            // Observing does not change the object; ITK only offers the removal on a non-const one.
            auto* object = const_cast<std::remove_const_t<T>*>(m_RawPointer);
            object->RemoveObserver(static_cast<unsigned long>(m_DeleteTag));
            object->RemoveObserver(static_cast<unsigned long>(m_ModifiedTag));
        }
        m_DeleteTag = -1;
        m_ModifiedTag = -1;
    }

    void OnObjectDelete() {
        const itk::Object* object = m_RawPointer;
        // The object takes its observers with it.
        m_RawPointer = nullptr;
        m_DeleteTag = -1;
        m_ModifiedTag = -1;
        ObjectDelete.Send(object);
    }

    void OnObjectModified() { ObjectModified.Send(m_RawPointer); }

    long m_DeleteTag = -1;
    long m_ModifiedTag = -1;
    T* m_RawPointer = nullptr;
};

} // namespace kova
