// qen::Object, its weak-pointer extension, the timed references and the named singletons.
//
// The process-wide locks are constant-initialised and their tables are never destroyed, so
// static initialisers and exit handlers may use them in any order.
#include "core/types/qenObject.h"

#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdlib>
#include <map>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qen {

namespace {

// Storage for a process-wide table that is built on first use and never destroyed.
template <class T>
class Immortal {
public:
    Immortal() { new (m_storage) T(); }
    T& get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

static_assert(std::is_trivially_destructible_v<Mutex>, "the process-wide mutexes must outlive exit handlers");

constinit Mutex g_extensionCreationMutex;
constinit Mutex g_timedReferenceMutex;
constinit Mutex g_singletonMutex;

std::vector<Object*>& timedReferences() {
    static Immortal<std::vector<Object*>> stack;
    return stack.get();
}

using SingletonTable = std::map<String, SmartPointer<Object>, std::less<>>;

SingletonTable& singletonTable() {
    static Immortal<SingletonTable> table;
    return table.get();
}

// Releases the singletons at exit, one at a time outside the lock, so their destructors may
// use the table. Registered when the first singleton is set, it runs before the destruction of
// every static object that existed by then.
void releaseSingletonsAtExit() {
    for (;;) {
        SmartPointer<Object> holder;
        {
            MutexLock lock(g_singletonMutex);
            SingletonTable& table = singletonTable();
            if (table.empty())
                return;
            holder = std::move(table.begin()->second);
            table.erase(table.begin());
        }
    }
}

} // namespace

// ---- weak pointers ----

WeakPointerBase::WeakPointerBase(Object* object, PointerOwner* owner, void* userData)
    : m_owner(owner)
    , m_userData(userData) {
    setObject(object);
}

WeakPointerBase::~WeakPointerBase() {
    setObject(nullptr);
}

void WeakPointerBase::setObject(Object* object) {
    if (object == m_object)
        return;
    if (m_object)
        m_object->getWeakPointerExtension()->unregisterWeakPointer(this);
    m_object = object;
    if (object)
        object->createWeakPointerExtension()->registerWeakPointer(this);
}

WeakPointerExtension::~WeakPointerExtension() {
    removeWeakPointers();
}

void WeakPointerExtension::registerWeakPointer(WeakPointerBase* pointer) {
    MutexLock lock(m_mutex);
    m_pointers.append(pointer);
}

void WeakPointerExtension::unregisterWeakPointer(WeakPointerBase* pointer) {
    MutexLock lock(m_mutex);
    m_pointers.unlink(pointer);
}

void WeakPointerExtension::removeWeakPointers() {
    // The owner is told outside the lock: it may delete the pointer's holder, and with it
    // other weak pointers to this object, which unregister themselves.
    for (;;) {
        WeakPointerBase* pointer;
        {
            MutexLock lock(m_mutex);
            pointer = m_pointers.last();
            if (!pointer)
                return;
            m_pointers.unlink(pointer);
            pointer->m_object = nullptr;
        }
        if (PointerOwner* owner = pointer->m_owner)
            owner->pointedObjectGotDeleted(pointer->m_userData);
    }
}

std::size_t WeakPointerExtension::getWeakPointerCount() const {
    MutexLock lock(m_mutex);
    return m_pointers.count();
}

// ---- object ----

const char* Object::getDynamicClassName() const {
    return "Object";
}

Object::~Object() {
    // Runs after the derived destructors; the extension's destructor clears the pointers while
    // m_extension still leads to it, so owners may unregister other pointers to this object.
    if (WeakPointerExtension* extension = m_extension.load(std::memory_order_acquire)) {
        delete extension;
        m_extension.store(nullptr, std::memory_order_relaxed);
    }
}

WeakPointerExtension* Object::createWeakPointerExtension() {
    if (WeakPointerExtension* extension = m_extension.load(std::memory_order_acquire))
        return extension;
    MutexLock lock(g_extensionCreationMutex);
    WeakPointerExtension* extension = m_extension.load(std::memory_order_relaxed);
    if (!extension) {
        extension = new WeakPointerExtension;
        m_extension.store(extension, std::memory_order_release);
    }
    return extension;
}

void Object::takeTimedReference() {
    increaseReferenceCount();
    MutexLock lock(g_timedReferenceMutex);
    timedReferences().push_back(this);
}

void Object::decreaseReferenceCountAsync() {
    MutexLock lock(g_timedReferenceMutex);
    timedReferences().push_back(this);
}

bool internal::removeAllTimedReferences() {
    bool released = false;
    for (;;) {
        Object* object;
        {
            MutexLock lock(g_timedReferenceMutex);
            std::vector<Object*>& stack = timedReferences();
            if (stack.empty())
                return released;
            object = stack.back();
            stack.pop_back();
        }
        object->decreaseReferenceCount();
        released = true;
    }
}

// ---- named singletons ----

Object* Object::getSingleton(const char* name) {
    if (!name)
        name = "";
    MutexLock lock(g_singletonMutex);
    const SingletonTable& table = singletonTable();
    auto found = table.find(std::string_view(name));
    return found == table.end() ? nullptr : found->second.get();
}

Object* Object::setSingleton(const char* name, Object* object) {
    // The replaced holder is released only after the lock is gone: its destructor may reach
    // the table, and the mutex is not recursive.
    SmartPointer<Object> replaced;
    if (!name)
        name = "";
    if (!object) {
        {
            MutexLock lock(g_singletonMutex);
            SingletonTable& table = singletonTable();
            auto found = table.find(std::string_view(name));
            if (found == table.end())
                return nullptr;
            replaced = std::move(found->second);
            table.erase(found);
        }
        return nullptr;
    }
    static const bool releaseAtExit = (std::atexit(releaseSingletonsAtExit), true);
    (void)releaseAtExit;
    SmartPointer<Object> holder(object);
    {
        MutexLock lock(g_singletonMutex);
        SmartPointer<Object>& slot = singletonTable()[name];
        replaced = std::move(slot);
        slot = std::move(holder);
    }
    return object;
}

} // namespace qen
