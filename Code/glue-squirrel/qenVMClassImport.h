// qen::VM::setImportClass<T> and its callback: a class module puts T's script class into a
// namespace table of the root table. Included by every file that registers a class module.
#pragma once

#include "core/vm/qenVM.h"
#include "glue-squirrel/qenSqAdapters.h"
#include "glue-squirrel/qenSqVM.h"
#include "glue-squirrel/qenSqVectors.h"

namespace qen {

template <class T>
void VM::setImportClass(const char* namespaceName) {
    String name(namespaceName ? namespaceName : "");
    name += ".";
    name += qenSq::ModuleClassName<T>::get();
    setImportCallback(name.c_str(), &VM::classImportCallback<T>, namespaceName ? namespaceName : "");
}

template <class T>
void VM::classImportCallback(VM* vm, const char* namespaceName) {
    auto* engine = dynamic_cast<qenSq::VM*>(vm->getEngine());
    if (!engine)
        return;
    SQVM* v = engine->getEngineVM();
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    qenSq::Object root(v);
    root.initializeFromStack();
    sq_pushstring(v, namespaceName, -1);
    qenSq::Object key(v);
    key.initializeFromStack();
    qenSq::Object table = qenSq::Object::adopt(v, root.getSlotAddRef(key));
    qenSq::Object theClass = engine->getNativeClass<T>();
    // A script that replaced or removed the namespace gets nothing, silently.
    if (table.getType() == OT_TABLE || table.getType() == OT_CLASS) {
        sq_pushstring(v, qenSq::ModuleClassName<T>::get(), -1);
        qenSq::Object className(v);
        className.initializeFromStack();
        table.set(className, theClass, false);
    }
    sq_settop(v, top);
}

} // namespace qen
