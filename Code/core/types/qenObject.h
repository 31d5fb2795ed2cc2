// qen::Object: the reference-counted base of the framework's classes, and its weak pointers.
//
// An object carries an atomic reference count (owned through qen::SmartPointer<T>), a lazily
// created list of the weak pointers aimed at it (qen::WeakPointer<T>), timed references that keep
// it alive until the next main-loop step, and access to the process-wide table of named singletons.
#pragma once

#include "core/thread/qenMutex.h"
#include "core/types/qenIntrusiveList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qenSq {
class Object;
} // namespace qenSq

namespace qen {

class Application;
class Object;
class String;
class WeakPointerExtension;

// Told by a weak pointer when the object it points to dies. Signals, delegates and shared queues
// are owners of the weak pointers inside their connections.
class PointerOwner {
public:
    virtual ~PointerOwner() = default;
    // userData is the datum the weak pointer was given; the owner may destroy the weak pointer's
    // holder in this call.
    virtual void pointedObjectGotDeleted(void* userData) = 0;
};

// The untyped part of every weak pointer: the object, the owner to tell when the object dies,
// the owner's datum, and the pointer's own entry in the object's list (so unregistration takes
// constant time and no allocation).
class WeakPointerBase {
public:
    WeakPointerBase(const WeakPointerBase&) = delete;
    WeakPointerBase& operator=(const WeakPointerBase&) = delete;

    // The object, or null once it died.
    Object* getObject() const { return m_object; }
    PointerOwner* getOwner() const { return m_owner; }
    void* getUserData() const { return m_userData; }
    void setOwner(PointerOwner* owner, void* userData) {
        m_owner = owner;
        m_userData = userData;
    }

protected:
    WeakPointerBase() noexcept = default;
    WeakPointerBase(Object* object, PointerOwner* owner, void* userData);
    ~WeakPointerBase();

    // Unregisters from the previous object, then registers with the new one (if not null).
    void setObject(Object* object);

private:
    friend class WeakPointerExtension;
    friend class internal::IntrusiveList<WeakPointerBase>;

    Object* m_object = nullptr;
    PointerOwner* m_owner = nullptr;
    void* m_userData = nullptr;
    WeakPointerBase* m_previous = nullptr;
    WeakPointerBase* m_next = nullptr;
};

// The weak pointers registered with one object, oldest first. Created on the first registration
// and destroyed with the object, which clears every pointer still registered.
class WeakPointerExtension {
public:
    WeakPointerExtension() = default;
    WeakPointerExtension(const WeakPointerExtension&) = delete;
    WeakPointerExtension& operator=(const WeakPointerExtension&) = delete;
    ~WeakPointerExtension();

    void registerWeakPointer(WeakPointerBase* pointer);
    void unregisterWeakPointer(WeakPointerBase* pointer);
    // Clears every registered pointer, newest first, and tells its owner; keeps the extension.
    // A class whose destructor must stop callbacks before its bases die calls this first.
    void removeWeakPointers();
    std::size_t getWeakPointerCount() const;

private:
    mutable Mutex m_mutex;
    internal::IntrusiveList<WeakPointerBase> m_pointers;
};

class Object {
public:
    Object() noexcept {}
    // A copy is a new object: it starts at count 0 without weak pointers.
    Object(const Object&) noexcept {}
    // Assignment copies values, never identity: the count and the weak pointers stay.
    Object& operator=(const Object&) noexcept { return *this; }

    virtual const char* getDynamicClassName() const;
    virtual ~Object();

    static const char* getStaticClassName() { return "Object"; }
    // Fills a script class with "getStaticClassName" and "getReferenceCount"; defined by the
    // script binding (qen_glue_squirrel), as are the bindSqVM of the other bound classes.
    static void bindSqVM(qenSq::Object* scriptClass);

    int getReferenceCount() const { return m_referenceCount.load(); }
    void increaseReferenceCount() const { m_referenceCount.fetch_add(1); }
    // Deletes the object when the count falls from 1 to 0, on the calling thread.
    void decreaseReferenceCount() const {
        if (m_referenceCount.fetch_sub(1) == 1)
            delete this;
    }

    // Takes a reference that the next main-loop step releases.
    void takeTimedReference();
    // Defers the release of a reference the caller already holds to the next main-loop step.
    void decreaseReferenceCountAsync();

    // The extension, created on first use; every caller gets the same one.
    WeakPointerExtension* createWeakPointerExtension();
    // The extension, or null while no weak pointer was ever registered.
    WeakPointerExtension* getWeakPointerExtension() const {
        return m_extension.load(std::memory_order_acquire);
    }

    // User-visible texts by translation key (qenTranslation.cpp). tr answers in the system's
    // language and caches: the text stays valid for the process, even after setTr replaces it.
    static const char* tr(const char* name);
    // Whether a translation file exists for the key (loaded and cached like tr).
    static bool isTrValid(const char* name);
    // Overrides the cached text; a null text makes the next tr read the file again.
    static void setTr(const char* name, const char* text);
    // The text in another language, read anew on every call; "NOTR:" + name when none exists.
    static String tr_l(const char* language, const char* name);
    // As above, but the fallback (empty when null) when no translation exists.
    static String tr_l(const char* language, const char* name, const char* fallback);

    // The object registered under name, or null. No reference is taken.
    static Object* getSingleton(const char* name);
    // Registers object under name (the table holds a reference) and returns it; a null object
    // removes the name. A replaced holder is released after the table is unlocked.
    static Object* setSingleton(const char* name, Object* object);

    // The System's application holder, created on first request; null without a System.
    static Application* application();

private:
    std::atomic<WeakPointerExtension*> m_extension{nullptr};
    mutable std::atomic<int32_t> m_referenceCount{0};
};

namespace internal {
// Releases every timed reference, newest first, including those taken while it runs.
// True when at least one was released.
bool removeAllTimedReferences();
} // namespace internal

} // namespace qen

// Declares both class names of a class derived from qen::Object. Place it first in the class
// body; it leaves the access at private.
#define QEN_OBJECT(ClassName)                                                                                \
public:                                                                                                      \
    static const char* getStaticClassName() {                                                                \
        return #ClassName;                                                                                   \
    }                                                                                                        \
    const char* getDynamicClassName() const override {                                                       \
        return #ClassName;                                                                                   \
    }                                                                                                        \
                                                                                                             \
private:
