// The adapters through which scripts reach native classes.
//
// Every native type T gets one script class per engine VM, made on first use and filled once by
// T::bindSqVM. An instance of such a class carries a native object as its user pointer; its
// release hook (set with the pointer) says who owns it: the instance (Plain values), one reference
// on a qen::Object (NoCopy and NoConstructor objects) or nobody (a view into another native
// object, which keeps that object's instance alive as its keeper).
//
// The class's type tag is its registry entry (qenSq::AdapterData). Every adapter that takes a
// native object from an instance tests it: an instance of the expected class or of a class whose
// native type derives from it passes, anything else counts as "no native object". So a bound
// method called on a foreign instance (getTime.call(someFloat2)) fails instead of reading foreign
// memory.
#pragma once

#include "core/types/qenObject.h"
#include "glue-squirrel/qenSqObject.h"
#include "glue-squirrel/qenSqVM.h"

#include <squirrel.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace qenSq {

enum class Policy { Plain, NoCopy, NoConstructor };

// The ownership policy of a native type; Plain unless specialised (qenSqBindings.h).
template <class T>
struct PolicyOf {
    static constexpr Policy value = Policy::Plain;
};

// Whether a script instance wrapping a T holds a reference on it; specialised where that would
// make a cycle (the System holds the VM that holds the instance).
template <class T>
struct HoldsReference {
    static constexpr bool value = true;
};

// A field accessor that the class's _get and _set hooks call directly, without the nested script
// call of the accessor closure: the instance at stack position 1, the value to store (setters) at
// `valueIndex`, and the bytes the closure carries.
using DirectAccess = SQInteger (*)(SQVM* vm, SQInteger valueIndex, const void* bytes);
struct DirectAccessor {
    const void* key = nullptr; // the engine's closure object
    HSQOBJECT closure;         // the accessor closure it stands for, with one reference
    DirectAccess function = nullptr;
    alignas(std::max_align_t) unsigned char bytes[32] = {};
};

// The registry entry of one native type in one engine VM, and the type tag of its class.
struct AdapterData {
    HSQOBJECT classObject; // null until the class is made; one registry reference while set
    const std::type_info* type = nullptr;
    // For qen::Object types: the native pointer as a qen::Object, so that an adapter of a base
    // type can accept an instance of a derived type.
    qen::Object* (*asObject)(void* native) = nullptr;
    // The accessors of the class's member tables by their closure: the hooks look the closure up
    // in the table as before (a script may have replaced it) and call its direct form when it is
    // one of these. The references keep each closure's address from being reused while listed.
    // A class has a few dozen at most: a scan beats hashing here.
    std::vector<DirectAccessor> directAccessors;

    AdapterData() { sq_resetobject(&classObject); }
    // Drops the class's and the accessors' references (before the engine VM closes).
    void release(SQVM* vm);

    // Makes the class (no base class, this entry as its type tag), keeps it with one reference
    // and adds the slots every native class carries. The stack is left as it was.
    void initialize(SQVM* vm, SQFUNCTION constructorHook, SQFUNCTION cloneHook);
    // A new handle to the class, the argument bindSqVM receives.
    Object* allocObject(SQVM* vm) const;
    static void freeObject(Object* object);
};

// Raises a script error with a constant text (returns the engine's error result).
SQInteger raise(SQVM* vm, const char* text);
// Raises the null error object: the engine then reports the member as missing.
SQInteger noSuchMember(SQVM* vm);

// The class hooks that initialize installs.
SQInteger AdapterGet(SQVM* vm);
SQInteger AdapterSet(SQVM* vm);
SQInteger AdapterWeakref(SQVM* vm);

namespace detail {

template <class T>
T* castNative(const AdapterData& tag, void* native) {
    if (*tag.type == typeid(T))
        return static_cast<T*>(native);
    if constexpr (std::is_base_of_v<qen::Object, T>) {
        if (tag.asObject)
            return dynamic_cast<T*>(tag.asObject(native));
    }
    return nullptr;
}

template <class T>
qen::Object* nativeAsObject(void* native) {
    return static_cast<T*>(native);
}

// The free variable of the running native closure: the bytes the closure was made with.
template <class Bytes>
bool freeBytes(SQVM* vm, Bytes& out) {
    SQUserPointer data = nullptr;
    if (SQ_FAILED(sq_getuserdata(vm, -1, &data, nullptr)) || !data)
        return false;
    std::memcpy(&out, data, sizeof(Bytes));
    return true;
}

} // namespace detail

// The native object of the instance at `index` when it is a T (or derives from T); null for
// anything else: no instance, an instance without native object, or one of a foreign class.
template <class T>
T* nativeOf(SQVM* vm, SQInteger index) {
    void* native = sq_getinstanceupquick(vm, index);
    if (!native)
        return nullptr;
    const auto* tag = static_cast<const AdapterData*>(sq_getinstancenativetag(vm, index));
    return tag ? detail::castNative<T>(*tag, native) : nullptr;
}

template <Policy P, class T>
struct AdapterMode;

// The registry entry of T in the engine VM of `vm`, its class made and bound if needed; null
// when the VM has no registry (an engine VM not opened by a qenSq::VM).
template <class T>
AdapterData* classEntry(SQVM* vm) {
    VM* owner = VM::fromEngineVM(vm);
    if (!owner)
        return nullptr;
    AdapterData& entry = owner->registry()[&typeid(T)];
    if (sq_isnull(entry.classObject)) {
        using Mode = AdapterMode<PolicyOf<T>::value, T>;
        entry.type = &typeid(T);
        if constexpr (std::is_base_of_v<qen::Object, T>)
            entry.asObject = &detail::nativeAsObject<T>;
        entry.initialize(vm, &Mode::AdapterNew, &Mode::AdapterCloned);
        Object* handle = entry.allocObject(vm);
        T::bindSqVM(handle);
        AdapterData::freeObject(handle);
    }
    return &entry;
}

template <class T>
Object VM::getNativeClass() {
    AdapterData* entry = classEntry<T>(m_vm);
    sq_pushobject(m_vm, entry->classObject);
    Object handle(m_vm);
    handle.initializeFromStack();
    return handle;
}

// Pushes a new instance of T's class without running a constructor; false (nothing pushed) when
// the VM has no registry.
template <class T>
bool pushBareInstance(SQVM* vm) {
    AdapterData* entry = classEntry<T>(vm);
    if (!entry)
        return false;
    sq_pushobject(vm, entry->classObject);
    sq_createinstance(vm, -1);
    sq_remove(vm, -2);
    return true;
}

// Hands a reference-counted native object to the script: an instance holding one reference,
// released when the instance dies; null for a null pointer.
template <class T>
void pushNative(SQVM* vm, T* object) {
    if (!object || !pushBareInstance<T>(vm)) {
        sq_pushnull(vm);
        return;
    }
    sq_setinstanceup(vm, -1, object);
    if constexpr (HoldsReference<T>::value) {
        object->increaseReferenceCount();
        sq_setreleasehook(vm, -1, &AdapterMode<PolicyOf<T>::value, T>::AdapterDereference);
    }
}

// Pushes an instance owning a copy of a Plain value.
template <class T>
void pushCopy(SQVM* vm, const T& value) {
    if (!pushBareInstance<T>(vm)) {
        sq_pushnull(vm);
        return;
    }
    sq_setinstanceup(vm, -1, new T(value));
    sq_setreleasehook(vm, -1, &AdapterMode<Policy::Plain, T>::AdapterDelete);
}

// Pushes a view instance of the native object at `field`, which lives inside the native object
// of the instance at `ownerIndex`: the view owns nothing and keeps that instance alive.
template <class F>
void pushView(SQVM* vm, F* field, SQInteger ownerIndex) {
    if (ownerIndex < 0)
        ownerIndex = sq_gettop(vm) + 1 + ownerIndex;
    if (!pushBareInstance<F>(vm)) {
        sq_pushnull(vm);
        return;
    }
    sq_setinstanceup(vm, -1, field);
    sq_push(vm, ownerIndex);
    sq_setinstancekeeper(vm, -2);
}

namespace detail {
// The `this` of a native constructor or clone hook: an instance of exactly T's class (or a script
// class derived from it) without native object yet. Anything else (a script calling the hook by
// hand on another value) is refused, so that no instance ever carries a native object of a type
// its class does not name.
template <class T>
bool isFreshInstanceOf(SQVM* vm) {
    if (sq_gettype(vm, 1) != OT_INSTANCE || sq_getinstanceupquick(vm, 1))
        return false;
    const auto* tag = static_cast<const AdapterData*>(sq_getinstancenativetag(vm, 1));
    return tag && *tag->type == typeid(T);
}
} // namespace detail

template <class T>
struct AdapterMode<Policy::Plain, T> {
    static SQInteger AdapterNew(SQVM* vm) {
        if (!detail::isFreshInstanceOf<T>(vm))
            return raise(vm, "native constructor called on a constructed instance");
        sq_setinstanceup(vm, 1, new T());
        sq_setreleasehook(vm, 1, &AdapterDelete);
        return 0;
    }
    static SQInteger AdapterCloned(SQVM* vm) {
        const T* source = nativeOf<T>(vm, 2);
        if (!source)
            return raise(vm, "clone of native class with null-pointer");
        if (!detail::isFreshInstanceOf<T>(vm))
            return raise(vm, "native clone hook called on a constructed instance");
        sq_setinstanceup(vm, 1, new T(*source));
        sq_setreleasehook(vm, 1, &AdapterDelete);
        return 0;
    }
    static SQInteger AdapterDelete(SQUserPointer native, SQInteger) {
        delete static_cast<T*>(native);
        return 0;
    }
};

template <class T>
SQInteger dereferenceObject(SQUserPointer native, SQInteger) {
    if (native)
        static_cast<T*>(native)->decreaseReferenceCount();
    return 0;
}

template <class T>
struct AdapterMode<Policy::NoCopy, T> {
    static SQInteger AdapterNew(SQVM* vm) {
        if constexpr (std::is_default_constructible_v<T>) {
            if (!detail::isFreshInstanceOf<T>(vm))
                return raise(vm, "native constructor called on a constructed instance");
            // A throwing constructor leaves nothing behind: new frees the memory.
            T* object = new T();
            object->increaseReferenceCount();
            sq_setinstanceup(vm, 1, object);
            sq_setreleasehook(vm, 1, &AdapterDereference);
            return 0;
        } else {
            return raise(vm, "constructor called on native noconstructor qen class");
        }
    }
    static SQInteger AdapterCloned(SQVM* vm) { return raise(vm, "clone called on native nocopy qen class"); }
    static SQInteger AdapterDereference(SQUserPointer native, SQInteger size) {
        return dereferenceObject<T>(native, size);
    }
};

template <class T>
struct AdapterMode<Policy::NoConstructor, T> {
    static SQInteger AdapterNew(SQVM* vm) {
        return raise(vm, "constructor called on native noconstructor qen class");
    }
    static SQInteger AdapterCloned(SQVM* vm) {
        return raise(vm, "clone called on native noconstructor qen class");
    }
    static SQInteger AdapterDereference(SQUserPointer native, SQInteger size) {
        return dereferenceObject<T>(native, size);
    }
};

// qenSq::Access<const char*>: the string form of an argument (as the engine's tostring makes
// it), held with a reference so that the characters stay valid while the Access lives.
template <class T>
class Access;

template <>
class Access<const char*> {
public:
    Access(SQVM* vm, SQInteger index);
    ~Access();
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    const char* get() const { return m_text; }

private:
    const char* m_text = "";
    HSQOBJECT m_string;
    SQVM* m_vm;
};

namespace detail {

// One converted argument of a native call.
template <class A, class = void>
struct Argument;

template <>
struct Argument<bool> {
    bool value = false;
    Argument(SQVM* vm, SQInteger index) {
        SQBool truth = SQFalse;
        sq_tobool(vm, index, &truth);
        value = truth != SQFalse;
    }
    bool get() const { return value; }
};

template <class A>
struct Argument<A, std::enable_if_t<std::is_integral_v<A> && !std::is_same_v<A, bool>>> {
    A value = 0;
    Argument(SQVM* vm, SQInteger index) {
        SQInteger number = 0;
        if (sq_gettype(vm, index) == OT_FLOAT) {
            SQFloat real = 0;
            sq_getfloat(vm, index, &real);
            number = saturate(real);
        } else {
            sq_getinteger(vm, index, &number);
        }
        value = A(number);
    }
    // Truncated toward zero; beyond the integer range saturated, NaN 0 (a plain cast would be
    // undefined there).
    static SQInteger saturate(SQFloat real) {
        if (!(real == real))
            return 0;
        if (real >= SQFloat(9.2e18))
            return SQInteger(9223372036854775807LL);
        if (real <= SQFloat(-9.2e18))
            return SQInteger(-9223372036854775807LL - 1);
        return SQInteger(real);
    }
    A get() const { return value; }
};

template <>
struct Argument<float> {
    float value = 0;
    Argument(SQVM* vm, SQInteger index) {
        SQFloat real = 0;
        sq_getfloat(vm, index, &real);
        value = real;
    }
    float get() const { return value; }
};

template <>
struct Argument<const char*> {
    Access<const char*> access;
    Argument(SQVM* vm, SQInteger index)
        : access(vm, index) {}
    const char* get() const { return access.get(); }
};

template <>
struct Argument<const Object&> {
    Object object;
    Argument(SQVM* vm, SQInteger index)
        : object(vm, index) {}
    const Object& get() const { return object; }
};

// A native object argument: null when the argument is not an instance of that type.
template <class T>
struct Argument<T*, std::enable_if_t<std::is_class_v<T>>> {
    T* value;
    Argument(SQVM* vm, SQInteger index)
        : value(nativeOf<T>(vm, index)) {}
    T* get() const { return value; }
};

// A native value by constant reference (a Rect for setBounds): an instance of that type; anything
// else fails the call (ok() false), as a reference has no null.
template <class T>
struct Argument<const T&, std::enable_if_t<std::is_class_v<T> && !std::is_same_v<T, Object>>> {
    const T* value;
    Argument(SQVM* vm, SQInteger index)
        : value(nativeOf<T>(vm, index)) {}
    bool ok() const { return value != nullptr; }
    const T& get() const { return *value; }
};

// Whether a converted argument can be passed on; only native references can fail.
template <class A>
bool argumentOk(const A& argument) {
    if constexpr (requires { argument.ok(); })
        return argument.ok();
    else
        return true;
}

inline SQInteger wrongArgument(SQVM* vm) {
    return raise(vm, "native method call with an argument of the wrong class");
}

// Pushes a native result; returns the count of results (0 or 1).
template <class R>
SQInteger pushResult(SQVM* vm, R&& result) {
    using V = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (std::is_same_v<V, bool>) {
        sq_pushbool(vm, result ? SQTrue : SQFalse);
    } else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
        sq_pushinteger(vm, SQInteger(result));
    } else if constexpr (std::is_floating_point_v<V>) {
        sq_pushfloat(vm, SQFloat(result));
    } else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
        if (result)
            sq_pushstring(vm, result, -1);
        else
            sq_pushnull(vm);
    } else if constexpr (std::is_pointer_v<V>) {
        pushNative<std::remove_cv_t<std::remove_pointer_t<V>>>(vm, result);
    } else {
        pushCopy<V>(vm, result);
    }
    return 1;
}

template <class Call>
SQInteger callAndPush(SQVM* vm, Call&& call) {
    using R = decltype(call());
    if constexpr (std::is_void_v<R>) {
        call();
        return 0;
    } else {
        return pushResult(vm, call());
    }
}

} // namespace detail

namespace detail {

// A script float as the integer element E: truncated toward zero, saturated at E's range, NaN 0
// (a plain conversion would be undefined beyond the range).
template <class E>
E saturatingInteger(SQFloat real) {
    using Limits = std::numeric_limits<E>;
    if (!(real == real))
        return 0;
    if (real <= SQFloat(Limits::min()))
        return Limits::min();
    if (real >= SQFloat(Limits::max()))
        return Limits::max();
    return E(real);
}

// A double narrowed to a script float; beyond the float range an infinity (a plain conversion
// would be undefined there).
inline SQFloat narrowToScriptFloat(double value) {
    if (value > double(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (value < -double(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return SQFloat(value);
}

// Pushes a numeric field: an integer element widened to the script integer as its type reads
// it, a float as it is, a double narrowed.
template <class E>
void pushElement(SQVM* vm, E value) {
    if constexpr (std::is_same_v<E, bool>)
        sq_pushbool(vm, value ? SQTrue : SQFalse);
    else if constexpr (std::is_integral_v<E>)
        sq_pushinteger(vm, SQInteger(value));
    else if constexpr (std::is_same_v<E, double>)
        sq_pushfloat(vm, narrowToScriptFloat(value));
    else
        sq_pushfloat(vm, SQFloat(value));
}

// Stores the number at `index` into a numeric field: an integer into an integer element keeps its
// low bits, a float is truncated and saturated; a float element takes either as a float. A value
// that is no number leaves the element unchanged.
template <class E>
void readElement(SQVM* vm, SQInteger index, E& element) {
    const SQObjectType type = sq_gettype(vm, index);
    if (type == OT_INTEGER) {
        SQInteger number = 0;
        sq_getinteger(vm, index, &number);
        if constexpr (std::is_same_v<E, bool>)
            element = number != 0;
        else if constexpr (std::is_integral_v<E>)
            element = E(std::make_unsigned_t<E>(number));
        else
            element = E(SQFloat(number));
    } else if (type == OT_FLOAT) {
        SQFloat real = 0;
        sq_getfloat(vm, index, &real);
        if constexpr (std::is_same_v<E, bool>)
            element = real != 0;
        else if constexpr (std::is_integral_v<E>)
            element = saturatingInteger<E>(real);
        else
            element = E(real);
    }
}

} // namespace detail

// Member-function adapters: exactly the instance, N arguments and the free variable (the member
// pointer) on the stack.
template <class T, class R>
struct SqMember {
    template <class M>
    static T* self(SQVM* vm, SQInteger expectedTop, M& member, SQInteger& error) {
        error = 0;
        if (sq_gettop(vm) != expectedTop) {
            error = raise(vm, "invalid argument count on native method call");
            return nullptr;
        }
        T* object = nativeOf<T>(vm, 1);
        if (!object || !detail::freeBytes(vm, member)) {
            error = raise(vm, "native method call on null-pointer");
            return nullptr;
        }
        return object;
    }

    static SQInteger Func0(SQVM* vm) {
        R (T::*member)() = nullptr;
        SQInteger error;
        T* object = self(vm, 2, member, error);
        if (!object)
            return error;
        return detail::callAndPush(vm, [&] { return (object->*member)(); });
    }
    static SQInteger Func0C(SQVM* vm) {
        R (T::*member)() const = nullptr;
        SQInteger error;
        T* object = self(vm, 2, member, error);
        if (!object)
            return error;
        return detail::callAndPush(vm, [&] { return (object->*member)(); });
    }
    // A function taking the native object first (for members a base class declares, which a
    // member pointer of T would reach through a converted pointer).
    static SQInteger FuncF0(SQVM* vm) {
        R (*function)(T&) = nullptr;
        SQInteger error;
        T* object = self(vm, 2, function, error);
        if (!object)
            return error;
        return detail::callAndPush(vm, [&] { return function(*object); });
    }
    template <class A1>
    static SQInteger Func1(SQVM* vm) {
        R (T::*member)(A1) = nullptr;
        SQInteger error;
        T* object = self(vm, 3, member, error);
        if (!object)
            return error;
        detail::Argument<A1> first(vm, 2);
        if (!detail::argumentOk(first))
            return detail::wrongArgument(vm);
        return detail::callAndPush(vm, [&] { return (object->*member)(first.get()); });
    }
    template <class A1>
    static SQInteger Func1C(SQVM* vm) {
        R (T::*member)(A1) const = nullptr;
        SQInteger error;
        T* object = self(vm, 3, member, error);
        if (!object)
            return error;
        detail::Argument<A1> first(vm, 2);
        if (!detail::argumentOk(first))
            return detail::wrongArgument(vm);
        return detail::callAndPush(vm, [&] { return (object->*member)(first.get()); });
    }
    template <class A1, class A2>
    static SQInteger Func2(SQVM* vm) {
        R (T::*member)(A1, A2) = nullptr;
        SQInteger error;
        T* object = self(vm, 4, member, error);
        if (!object)
            return error;
        detail::Argument<A1> first(vm, 2);
        detail::Argument<A2> second(vm, 3);
        if (!detail::argumentOk(first) || !detail::argumentOk(second))
            return detail::wrongArgument(vm);
        return detail::callAndPush(vm, [&] { return (object->*member)(first.get(), second.get()); });
    }
};

// Static-function adapters: exactly `this`, N arguments and the free variable (the function).
template <class R>
struct SqGlobal {
    static SQInteger Func0(SQVM* vm) {
        R (*function)() = nullptr;
        if (sq_gettop(vm) != 2 || !detail::freeBytes(vm, function) || !function)
            return raise(vm, "invalid argument count on native static method call");
        return detail::callAndPush(vm, [&] { return function(); });
    }
    template <class A1>
    static SQInteger Func1(SQVM* vm) {
        R (*function)(A1) = nullptr;
        if (sq_gettop(vm) != 3 || !detail::freeBytes(vm, function) || !function)
            return raise(vm, "invalid argument count on native static method call");
        detail::Argument<A1> first(vm, 2);
        if (!detail::argumentOk(first))
            return detail::wrongArgument(vm);
        return detail::callAndPush(vm, [&] { return function(first.get()); });
    }
};

// Field adapters over a data member pointer of T (the free variable). Numeric fields are pushed
// and stored converted; a field of a native class type is handed out as a view and set by
// copying the argument's native object into it.
template <class T, class F>
struct MemberAccess {
    using Member = F T::*;

    static SQInteger Get(SQVM* vm) {
        Member member = nullptr;
        if (!detail::freeBytes(vm, member))
            return raise(vm, "native get on null-pointer");
        return GetDirect(vm, 0, &member);
    }
    static SQInteger Set(SQVM* vm) {
        Member member = nullptr;
        if (!detail::freeBytes(vm, member))
            return raise(vm, "native set on null-pointer");
        return SetDirect(vm, 2, &member);
    }
    static SQInteger GetDirect(SQVM* vm, SQInteger, const void* bytes) {
        Member member = nullptr;
        std::memcpy(&member, bytes, sizeof(member));
        T* object = nativeOf<T>(vm, 1);
        if (!object || !member)
            return raise(vm, "native get on null-pointer");
        F& field = object->*member;
        if constexpr (std::is_class_v<F>) {
            pushView<F>(vm, &field, 1);
        } else {
            detail::pushElement(vm, field);
        }
        return 1;
    }
    static SQInteger SetDirect(SQVM* vm, SQInteger valueIndex, const void* bytes) {
        Member member = nullptr;
        std::memcpy(&member, bytes, sizeof(member));
        T* object = nativeOf<T>(vm, 1);
        if (!object || !member)
            return raise(vm, "native set on null-pointer");
        F& field = object->*member;
        if constexpr (std::is_class_v<F>) {
            if constexpr (std::is_copy_assignable_v<F>) {
                if (const F* source = nativeOf<F>(vm, valueIndex))
                    field = *source;
            } else {
                return noSuchMember(vm);
            }
        } else {
            detail::readElement(vm, valueIndex, field);
        }
        return 0;
    }
};

// Property adapters over a getter and a setter member function of T (the free variable holds
// both): reading calls the getter and pushes its result as a method result is pushed (a constant
// Rect reference as a new Rect owning a copy), writing calls the setter with the argument. A
// number setter ignores a value that is no number, as an element does; a native-object setter
// refuses an instance of another class.
template <class T, class R, class A>
struct PropertyAccess {
    struct Accessors {
        R (T::*getter)() const;
        void (T::*setter)(A);
    };

    static SQInteger Get(SQVM* vm) {
        Accessors accessors{};
        T* object = nativeOf<T>(vm, 1);
        if (!object || !detail::freeBytes(vm, accessors) || !accessors.getter)
            return raise(vm, "native get on null-pointer");
        return detail::callAndPush(vm, [&] { return (object->*accessors.getter)(); });
    }
    static SQInteger Set(SQVM* vm) {
        Accessors accessors{};
        T* object = nativeOf<T>(vm, 1);
        if (!object || !detail::freeBytes(vm, accessors) || !accessors.setter)
            return raise(vm, "native set on null-pointer");
        using Value = std::remove_cv_t<std::remove_reference_t<A>>;
        if constexpr (std::is_arithmetic_v<Value>) {
            const SQObjectType type = sq_gettype(vm, 2);
            if (type != OT_INTEGER && type != OT_FLOAT)
                return 0;
        }
        detail::Argument<A> value(vm, 2);
        if (!detail::argumentOk(value))
            return detail::wrongArgument(vm);
        (object->*accessors.setter)(value.get());
        return 0;
    }
};

// Adds a static method over a function pointer to a class (Func is the adapter).
template <class Function>
void addStatic(Object* scriptClass, const char* name, SQFUNCTION adapter, Function function) {
    SQVM* vm = scriptClass->getVM();
    sq_pushstring(vm, name, -1);
    Object key(vm);
    key.initializeFromStack();
    scriptClass->set(key, Object(vm, Object::NewClosure, adapter, &function, sizeof(function)), true);
}

// Adds a method over a member-function pointer to a class.
template <class Member>
void addMethod(Object* scriptClass, const char* name, SQFUNCTION adapter, Member member) {
    SQVM* vm = scriptClass->getVM();
    sq_pushstring(vm, name, -1);
    Object key(vm);
    key.initializeFromStack();
    scriptClass->set(key, Object(vm, Object::NewClosure, adapter, &member, sizeof(member)), false);
}

// Enters a getter (and, unless null, a setter) closure under `name` into the class's member
// tables; `bytes` is what the closures need (a member pointer or a field's offset).
// The direct forms, when given, serve the class's _get and _set hooks (at most 32 bytes).
void addAccessor(Object* scriptClass, const char* name, SQFUNCTION getter, SQFUNCTION setter,
                 const void* bytes, unsigned long size, DirectAccess directGetter = nullptr,
                 DirectAccess directSetter = nullptr);

template <class T, class R, class A>
void addProperty(Object* scriptClass, const char* name, R (T::*getter)() const, void (T::*setter)(A)) {
    const typename PropertyAccess<T, R, A>::Accessors accessors{getter, setter};
    addAccessor(scriptClass, name, &PropertyAccess<T, R, A>::Get, &PropertyAccess<T, R, A>::Set, &accessors,
                sizeof(accessors));
}

template <class T, class F>
void addField(Object* scriptClass, const char* name, F T::*member, bool writable = true) {
    static_assert(sizeof(member) <= sizeof(DirectAccessor::bytes));
    addAccessor(scriptClass, name, &MemberAccess<T, F>::Get, writable ? &MemberAccess<T, F>::Set : nullptr,
                &member, sizeof(member), &MemberAccess<T, F>::GetDirect,
                writable ? &MemberAccess<T, F>::SetDirect : nullptr);
}

} // namespace qenSq
