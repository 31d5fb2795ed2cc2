// qenSq::Object and qenSq::Functor: how native code holds script values of one engine VM.
//
// An Object is a strong handle: while filled it holds one engine reference on its value, and
// destroying it releases that reference. A Functor is a script callable with the environment
// (`this`) it is called with, as signal receivers and shared queues keep it. Both leave the
// engine stack as they found it, except Object::initializeFromStack, which consumes the top.
// Neither may outlive its engine VM.
#pragma once

#include <squirrel.h>

#include <span>

namespace qenSq {

class Object {
public:
    // Selects the closure constructor.
    enum NewClosureType { NewClosure };

    // An empty handle of the VM (null value), filled by initializeFromStack.
    explicit Object(SQVM* vm);
    // A handle to the value at stack position `index` (the stack is left unchanged).
    Object(SQVM* vm, SQInteger index);
    // Adopts `handle`, whose reference the caller already took (getSlotAddRef and
    // rawgetSlotAddRef give such handles); it is released with this Object.
    static Object adopt(SQVM* vm, const HSQOBJECT& handle);
    // A native closure over `function` whose one free variable is an engine userdata holding a
    // copy of the `size` bytes at `bytes`: what the function needs at call time (a function
    // pointer, a member-function pointer, a field's position).
    Object(SQVM* vm, NewClosureType, SQFUNCTION function, const void* bytes, unsigned long size);

    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    // Takes the value on top of the stack into the handle (releasing what it held) and pops it.
    void initializeFromStack();

    // Creates or replaces the slot `key` of the handled table or class with `value` (engine
    // new-slot, the static flag passed on). A failing new-slot is not reported.
    void set(const Object& key, const Object& value, bool isStatic);
    // The value under `key`, looked up with delegation and metamethods, with one reference added
    // that the caller adopts (Object::adopt) or releases; a null handle when the key is missing.
    HSQOBJECT getSlotAddRef(const Object& key) const;
    // The same without delegation or metamethods.
    HSQOBJECT rawgetSlotAddRef(const Object& key) const;

    SQVM* getVM() const { return m_vm; }
    const HSQOBJECT& getHandle() const { return m_object; }
    SQObjectType getType() const { return m_object._type; }
    // Pushes the handled value.
    void push() const;

private:
    HSQOBJECT slotAddRef(const Object& key, bool raw) const;
    void release();

    SQVM* m_vm;
    HSQOBJECT m_object;
};

class Functor {
public:
    // Takes a reference on both values.
    Functor(SQVM* vm, const HSQOBJECT& environment, const HSQOBJECT& closure);
    Functor(const Object& environment, const Object& closure);

    Functor(const Functor& other);
    Functor& operator=(const Functor& other);
    ~Functor();

    // Calls the closure with the environment as `this` and the arguments, errors raised (the VM's
    // error handler reports an uncaught one); the result is dropped. True when the call succeeded.
    bool call(std::span<const Object> arguments = {}) const;

    // Same VM, environments equal by the engine's comparison and, only then, closures equal.
    bool operator==(const Functor& other) const;

    SQVM* getVM() const { return m_vm; }
    const HSQOBJECT& getEnvironment() const { return m_environment; }
    const HSQOBJECT& getClosure() const { return m_closure; }

private:
    void release();

    SQVM* m_vm;
    HSQOBJECT m_environment;
    HSQOBJECT m_closure;
};

} // namespace qenSq
