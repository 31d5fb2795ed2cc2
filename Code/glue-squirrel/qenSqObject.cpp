// Strong handles to script values and script callables held by native code.
#include "glue-squirrel/qenSqObject.h"

#include <cstring>

namespace qenSq {

namespace {

HSQOBJECT nullHandle() {
    HSQOBJECT handle;
    sq_resetobject(&handle);
    return handle;
}

// The handle comes in by value, but the engine counts references on the value it names, so the
// returned copy carries the new reference and the caller's own handle keeps its old one.
HSQOBJECT addRef(SQVM* vm, HSQOBJECT handle) {
    sq_addref(vm, &handle);
    return handle;
}

// Equal by the engine's comparison. Values of different types other than two numbers are never
// equal, and are not handed to sq_cmp, whose result is undefined when the comparison fails.
bool enginesEqual(SQVM* vm, const HSQOBJECT& a, const HSQOBJECT& b) {
    // Integer 1 and float 1.0 differ in type but go on to sq_cmp, which finds them equal; integer
    // 1 and string "1" stop here as unequal.
    if (a._type != b._type && !(sq_isnumeric(a) && sq_isnumeric(b)))
        return false;
    sq_pushobject(vm, a);
    sq_pushobject(vm, b);
    // sq_cmp leaves both operands on the stack, hence the pop of two. For two distinct tables or
    // instances a _cmp metamethod decides the result, so script code can run here.
    const bool equal = sq_cmp(vm) == 0;
    sq_pop(vm, 2);
    return equal;
}

} // namespace

Object::Object(SQVM* vm)
    : m_vm(vm)
    , m_object(nullHandle()) {}

Object::Object(SQVM* vm, SQInteger index)
    : m_vm(vm)
    , m_object(nullHandle()) {
    sq_getstackobj(vm, index, &m_object);
    sq_addref(vm, &m_object);
}

Object Object::adopt(SQVM* vm, const HSQOBJECT& handle) {
    Object object(vm);
    // No sq_addref: the caller's reference becomes this handle's, and a second one would never be
    // released.
    object.m_object = handle;
    return object;
}

Object::Object(SQVM* vm, NewClosureType, SQFUNCTION function, const void* bytes, unsigned long size)
    : m_vm(vm)
    , m_object(nullHandle()) {
    SQUserPointer data = sq_newuserdata(vm, SQUnsignedInteger(size));
    if (size)
        std::memcpy(data, bytes, size);
    // The engine pops the userdata and pushes the closure, so exactly one value is left for
    // initializeFromStack to consume.
    sq_newclosure(vm, function, 1); // the userdata becomes the free variable
    initializeFromStack();
}

Object::Object(const Object& other)
    : m_vm(other.m_vm)
    , m_object(addRef(other.m_vm, other.m_object)) {}

Object::Object(Object&& other) noexcept
    : m_vm(other.m_vm)
    , m_object(other.m_object) {
    // The reference moved without a count change, so the source must become null or its destructor
    // would release it a second time.
    sq_resetobject(&other.m_object);
}

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        HSQOBJECT taken = addRef(other.m_vm, other.m_object);
        // The old value has to be released through the VM it belongs to, so this comes before m_vm
        // is overwritten.
        release();
        m_vm = other.m_vm;
        m_object = taken;
    }
    return *this;
}

Object& Object::operator=(Object&& other) noexcept {
    if (this != &other) {
        release();
        m_vm = other.m_vm;
        m_object = other.m_object;
        sq_resetobject(&other.m_object);
    }
    return *this;
}

Object::~Object() {
    release();
}

// Null handles hold no reference and are skipped; the reset afterwards makes a repeated call do
// nothing.
void Object::release() {
    if (!sq_isnull(m_object))
        sq_release(m_vm, &m_object);
    sq_resetobject(&m_object);
}

void Object::initializeFromStack() {
    HSQOBJECT taken;
    sq_getstackobj(m_vm, -1, &taken);
    // The stack may hold the only reference, as with a closure just created, so the handle takes
    // its own before the pop.
    sq_addref(m_vm, &taken);
    sq_pop(m_vm, 1);
    release();
    m_object = taken;
}

void Object::push() const {
    sq_pushobject(m_vm, m_object);
}

void Object::set(const Object& key, const Object& value, bool isStatic) {
    const SQInteger top = sq_gettop(m_vm);
    push();
    key.push();
    value.push();
    // With container, key and value pushed, the container sits at -3. Restoring the saved top
    // clears whatever remains, whether or not the call succeeded.
    sq_newslot(m_vm, -3, isStatic ? SQTrue : SQFalse);
    sq_settop(m_vm, top);
}

HSQOBJECT Object::getSlotAddRef(const Object& key) const {
    return slotAddRef(key, false);
}

HSQOBJECT Object::rawgetSlotAddRef(const Object& key) const {
    return slotAddRef(key, true);
}

HSQOBJECT Object::slotAddRef(const Object& key, bool raw) const {
    const SQInteger top = sq_gettop(m_vm);
    push();
    key.push();
    HSQOBJECT found = nullHandle();
    const SQRESULT result = raw ? sq_rawget(m_vm, -2) : sq_get(m_vm, -2);
    if (SQ_SUCCEEDED(result)) {
        sq_getstackobj(m_vm, -1, &found);
        // Referenced before the stack is cut back, since a value produced by a metamethod may live
        // only there. A stored null and a missing key both come back as a null handle.
        sq_addref(m_vm, &found);
    }
    sq_settop(m_vm, top);
    return found;
}

Functor::Functor(SQVM* vm, const HSQOBJECT& environment, const HSQOBJECT& closure)
    : m_vm(vm)
    , m_environment(addRef(vm, environment))
    , m_closure(addRef(vm, closure)) {}

// The VM is taken from the environment alone, so both objects must belong to the same one.
Functor::Functor(const Object& environment, const Object& closure)
    : Functor(environment.getVM(), environment.getHandle(), closure.getHandle()) {}

Functor::Functor(const Functor& other)
    : Functor(other.m_vm, other.m_environment, other.m_closure) {}

Functor& Functor::operator=(const Functor& other) {
    if (this != &other) {
        HSQOBJECT environment = addRef(other.m_vm, other.m_environment);
        HSQOBJECT closure = addRef(other.m_vm, other.m_closure);
        release();
        m_vm = other.m_vm;
        m_environment = environment;
        m_closure = closure;
    }
    return *this;
}

Functor::~Functor() {
    release();
}

// Unlike Object::release, this leaves the handles as they were, so a caller must overwrite them or
// be ending the object's life.
void Functor::release() {
    sq_release(m_vm, &m_environment);
    sq_release(m_vm, &m_closure);
}

bool Functor::call(std::span<const Object> arguments) const {
    const SQInteger top = sq_gettop(m_vm);
    sq_pushobject(m_vm, m_closure);
    sq_pushobject(m_vm, m_environment);
    for (const Object& argument : arguments)
        argument.push();
    // The environment counts as a parameter: two arguments give a count of 3. No result is pushed,
    // but the closure stays on the stack until the top is restored.
    const bool succeeded = SQ_SUCCEEDED(sq_call(m_vm, SQInteger(arguments.size()) + 1, SQFalse, SQTrue));
    sq_settop(m_vm, top);
    return succeeded;
}

bool Functor::operator==(const Functor& other) const {
    if (m_vm != other.m_vm)
        return false;
    return enginesEqual(m_vm, m_environment, other.m_environment) &&
           enginesEqual(m_vm, m_closure, other.m_closure);
}

} // namespace qenSq
