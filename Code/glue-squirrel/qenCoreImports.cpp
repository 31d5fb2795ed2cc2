// The core imports of every script VM.
#include "glue-squirrel/qenCoreImports.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/rendering/qenRect.h"
#include "core/vm/qenVM.h"
#include "glue-squirrel/qenSqBindings.h"
#include "glue-squirrel/qenVMClassImport.h"

namespace qen {

namespace {

// "qen.System": the function qen.System(), which hands the script the System singleton (a new
// instance, with a reference of its own, per call).
void qenSystemImport(VM* vm, const char*) {
    auto* engine = dynamic_cast<qenSq::VM*>(vm->getEngine());
    if (!engine)
        return;
    SQVM* v = engine->getEngineVM();
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    qenSq::Object root(v);
    root.initializeFromStack();
    sq_pushstring(v, "qen", -1);
    qenSq::Object key(v);
    key.initializeFromStack();
    qenSq::Object table = qenSq::Object::adopt(v, root.getSlotAddRef(key));
    if (table.getType() == OT_TABLE || table.getType() == OT_CLASS) {
        System* (*function)() = &system;
        sq_pushstring(v, "System", -1);
        qenSq::Object name(v);
        name.initializeFromStack();
        table.set(name,
                  qenSq::Object(v, qenSq::Object::NewClosure, &qenSq::SqGlobal<System*>::Func0, &function,
                                sizeof(function)),
                  true);
    }
    sq_settop(v, top);
}

template <class E>
void importIntegerVectors(VM* vm) {
    vm->setImportClass<IVec2<E>>("qen");
    vm->setImportClass<IVec3<E>>("qen");
    vm->setImportClass<IVec4<E>>("qen");
}

} // namespace

void CoreImports(VM* vm) {
    vm->setImportCallback("qen.System", &qenSystemImport, nullptr);
    vm->setImportClass<Float2>("qen");
    vm->setImportClass<Float3>("qen");
    vm->setImportClass<Float4>("qen");
    vm->setImportClass<Double2>("qen");
    vm->setImportClass<Double3>("qen");
    vm->setImportClass<Double4>("qen");
    // Each element type under a name of its own: "qen.IVec2" is the int vector, the others carry
    // a suffix ("qen.IVec2u8").
    importIntegerVectors<char>(vm);
    importIntegerVectors<unsigned char>(vm);
    importIntegerVectors<short>(vm);
    importIntegerVectors<unsigned short>(vm);
    importIntegerVectors<int>(vm);
    importIntegerVectors<unsigned int>(vm);
    importIntegerVectors<long long>(vm);
    importIntegerVectors<unsigned long long>(vm);
    vm->setImportClass<Rect>("qen");
    vm->setImportClass<Gadget>("qen");
    vm->setImportClass<GadgetLabel>("qen");
    vm->setImportClass<GadgetButton>("qen");
    // No built-in search path: module files come from the resource packages only.
}

} // namespace qen
