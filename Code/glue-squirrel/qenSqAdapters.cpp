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

} // namespace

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
    sq_push(vm, 1);
    // Errors are not raised here: the script that reads the field sees and reports them.
    if (SQ_FAILED(sq_call(vm, 1, SQTrue, SQFalse)))
        return SQ_ERROR;
    return 1;
}

SQInteger AdapterSet(SQVM* vm) {
    if (!pushMemberClosure(vm))
        return noSuchMember(vm);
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
                 const void* bytes, unsigned long size) {
    SQVM* vm = scriptClass->getVM();
    const Object key = stringKey(vm, name);
    if (getter) {
        Object table = Object::adopt(vm, scriptClass->rawgetSlotAddRef(stringKey(vm, "__qen_getTable")));
        table.set(key, Object(vm, Object::NewClosure, getter, bytes, size), false);
    }
    if (setter) {
        Object table = Object::adopt(vm, scriptClass->rawgetSlotAddRef(stringKey(vm, "__qen_setTable")));
        table.set(key, Object(vm, Object::NewClosure, setter, bytes, size), false);
    }
}

} // namespace qenSq
