// The class hooks and the slots every native class carries.
#include "glue-squirrel/qenSqAdapters.h"

namespace qenSq {

namespace {

Object stringKey(SQVM* vm, const char* text) {
    sq_pushstring(vm, text, -1);
    Object key(vm);
    key.initializeFromStack();
    return key;
}

// Looks the member name (stack position 2) up in the member table (the free variable, on top)
// and pushes its closure; false when the name is not there.
bool pushMemberClosure(SQVM* vm) {
    const SQInteger table = sq_gettop(vm);
    if (sq_gettype(vm, table) != OT_TABLE)
        return false;
    sq_push(vm, 2);
    if (SQ_FAILED(sq_rawget(vm, table)))
        return false; // the key was popped
    return true;
}

// The direct form of the accessor closure on top of the stack, when it is one that the class of the
// instance at position 1 listed; null otherwise (a script's own function, a foreign class's
// accessor, no instance), which then runs as a plain call.
const DirectAccessor* directAccessorOnTop(SQVM* vm) {
    const auto* tag = static_cast<const AdapterData*>(sq_getinstancenativetag(vm, 1));
    if (!tag || tag->directAccessors.empty())
        return nullptr;
    HSQOBJECT closure;
    if (SQ_FAILED(sq_getstackobj(vm, -1, &closure)) || closure._type != OT_NATIVECLOSURE)
        return nullptr;
    const void* key = closure._unVal.pNativeClosure;
    for (const DirectAccessor& accessor : tag->directAccessors) {
        if (accessor.key == key)
            return &accessor;
    }
    return nullptr;
}

// Lists a made accessor closure with its direct form in the class's registry entry.
void listDirect(Object* scriptClass, const Object& closure, DirectAccess function, const void* bytes,
                unsigned long size) {
    SQVM* vm = scriptClass->getVM();
    if (!function || size > sizeof(DirectAccessor::bytes) || closure.getType() != OT_NATIVECLOSURE)
        return;
    scriptClass->push();
    SQUserPointer tag = nullptr;
    const bool tagged = SQ_SUCCEEDED(sq_gettypetag(vm, -1, &tag)) && tag;
    sq_pop(vm, 1);
    if (!tagged)
        return;
    DirectAccessor accessor;
    accessor.key = closure.getHandle()._unVal.pNativeClosure;
    accessor.closure = closure.getHandle();
    sq_addref(vm, &accessor.closure);
    accessor.function = function;
    std::memcpy(accessor.bytes, bytes, size);
    // A new closure: no listed one can share its address, as each listed one is still alive.
    static_cast<AdapterData*>(tag)->directAccessors.push_back(accessor);
}

} // namespace

void AdapterData::release(SQVM* vm) {
    for (DirectAccessor& accessor : directAccessors)
        sq_release(vm, &accessor.closure);
    directAccessors.clear();
    if (!sq_isnull(classObject))
        sq_release(vm, &classObject);
    sq_resetobject(&classObject);
}

// A null error object: the engine's signal that the member does not exist, which the script
// sees as the engine's missing-index error.
SQInteger noSuchMember(SQVM* vm) {
    sq_pushnull(vm);
    return sq_throwobject(vm);
}

SQInteger raise(SQVM* vm, const char* text) {
    return sq_throwerror(vm, text);
}

void AdapterData::initialize(SQVM* vm, SQFUNCTION constructorHook, SQFUNCTION cloneHook) {
    const SQInteger top = sq_gettop(vm);
    sq_newclass(vm, SQFalse);
    sq_settypetag(vm, -1, this);
    sq_getstackobj(vm, -1, &classObject);
    sq_addref(vm, &classObject);
    Object theClass(vm);
    theClass.initializeFromStack();

    sq_pushinteger(vm, 1);
    Object one(vm);
    one.initializeFromStack();
    theClass.set(stringKey(vm, "__qen_nativeclass"), one, false);

    sq_newtable(vm);
    Object setters(vm);
    setters.initializeFromStack();
    theClass.set(stringKey(vm, "__qen_setTable"), setters, false);
    sq_newtable(vm);
    Object getters(vm);
    getters.initializeFromStack();
    theClass.set(stringKey(vm, "__qen_getTable"), getters, false);

    auto closure = [vm](SQFUNCTION function, const Object* freeVariable) {
        if (freeVariable)
            freeVariable->push();
        sq_newclosure(vm, function, freeVariable ? 1 : 0);
        Object made(vm);
        made.initializeFromStack();
        return made;
    };
    theClass.set(stringKey(vm, "_set"), closure(&AdapterSet, &setters), false);
    theClass.set(stringKey(vm, "_get"), closure(&AdapterGet, &getters), false);
    theClass.set(stringKey(vm, "weakref"), closure(&AdapterWeakref, nullptr), false);
    theClass.set(stringKey(vm, "__qen_nativeconstructor"), closure(constructorHook, nullptr), false);
    theClass.set(stringKey(vm, "__qen_nativecloned"), closure(cloneHook, nullptr), false);
    sq_settop(vm, top);
}

Object* AdapterData::allocObject(SQVM* vm) const {
    sq_pushobject(vm, classObject);
    auto* handle = new Object(vm);
    handle->initializeFromStack();
    return handle;
}

void AdapterData::freeObject(Object* object) {
    delete object;
}

SQInteger AdapterGet(SQVM* vm) {
    if (!pushMemberClosure(vm))
        return noSuchMember(vm);
    if (const DirectAccessor* direct = directAccessorOnTop(vm))
        return direct->function(vm, 0, direct->bytes);
    sq_push(vm, 1);
    // Errors are not raised here: the script that reads the field sees and reports them.
    if (SQ_FAILED(sq_call(vm, 1, SQTrue, SQFalse)))
        return SQ_ERROR;
    return 1;
}

SQInteger AdapterSet(SQVM* vm) {
    if (!pushMemberClosure(vm))
        return noSuchMember(vm);
    if (const DirectAccessor* direct = directAccessorOnTop(vm)) {
        const SQInteger result = direct->function(vm, 3, direct->bytes);
        return result < 0 ? result : 0;
    }
    sq_push(vm, 1);
    sq_push(vm, 3);
    if (SQ_FAILED(sq_call(vm, 2, SQFalse, SQFalse)))
        return SQ_ERROR;
    return 0;
}

SQInteger AdapterWeakref(SQVM* vm) {
    sq_weakref(vm, 1);
    return 1;
}

Access<const char*>::Access(SQVM* vm, SQInteger index)
    : m_vm(vm) {
    sq_resetobject(&m_string);
    if (SQ_FAILED(sq_tostring(vm, index)))
        return;
    sq_getstackobj(vm, -1, &m_string);
    sq_addref(vm, &m_string);
    const SQChar* text = nullptr;
    if (SQ_SUCCEEDED(sq_getstring(vm, -1, &text)) && text)
        m_text = text;
    sq_pop(vm, 1);
}

Access<const char*>::~Access() {
    if (!sq_isnull(m_string))
        sq_release(m_vm, &m_string);
}

void addAccessor(Object* scriptClass, const char* name, SQFUNCTION getter, SQFUNCTION setter,
                 const void* bytes, unsigned long size, DirectAccess directGetter,
                 DirectAccess directSetter) {
    SQVM* vm = scriptClass->getVM();
    const Object key = stringKey(vm, name);
    if (getter) {
        Object table = Object::adopt(vm, scriptClass->rawgetSlotAddRef(stringKey(vm, "__qen_getTable")));
        const Object closure(vm, Object::NewClosure, getter, bytes, size);
        table.set(key, closure, false);
        listDirect(scriptClass, closure, directGetter, bytes, size);
    }
    if (setter) {
        Object table = Object::adopt(vm, scriptClass->rawgetSlotAddRef(stringKey(vm, "__qen_setTable")));
        const Object closure(vm, Object::NewClosure, setter, bytes, size);
        table.set(key, closure, false);
        listDirect(scriptClass, closure, directSetter, bytes, size);
    }
}

} // namespace qenSq
