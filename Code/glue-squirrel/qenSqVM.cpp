// The script VM wrapper: opening and priming the engine VM, running script buffers.
#include "glue-squirrel/qenSqVM.h"

#include "core/system/qenSystem.h"
#include "core/types/qenConnection.h"
#include "core/vm/qenVM.h"
#include "glue-squirrel/qenCoreImports.h"
#include "glue-squirrel/qenSqAdapters.h"
#include "glue-squirrel/qenSqObject.h"

#include <sqstdmath.h>
#include <sqstdstring.h>

namespace qenSq {

namespace {
constexpr SQInteger InitialStackSize = 1024;

// The script function import(name): loads the module on the System's VM, the one VM of the
// program.
void importfunc(const char* name) {
    if (qen::System* system = qen::system()) {
        if (qen::VM* vm = system->getVM())
            vm->import(name);
    }
}
} // namespace

VM::VM()
    : m_registry(new Registry) {
    m_vm = sq_open(InitialStackSize);
    sq_setforeignptr(m_vm, &m_owner);
    sq_setsharedforeignptr(m_vm, &m_owner);
    sq_setprintfunc(m_vm, printfunc, errorfunc);
    sq_setcompilererrorhandler(m_vm, qensq_compiler_error);
    sq_newclosure(m_vm, qensq_printerror, 0);
    sq_seterrorhandler(m_vm);

    // The root table holds only "std": the base library (which sq_open no longer registers),
    // math and string.
    sq_pushroottable(m_vm);
    sq_pushstring(m_vm, "std", -1);
    sq_newtable(m_vm);
    sq_baseregister(m_vm);
    sqstd_register_mathlib(m_vm);
    sqstd_register_stringlib(m_vm);
    sq_newslot(m_vm, -3, SQFalse);
    sq_pop(m_vm, 1);
}

VM::~VM() {
    // One at a time: detaching releases script values, whose release may delete further
    // connections, which then leave the set themselves.
    while (!m_receivers.empty()) {
        Receiver* receiver = *m_receivers.begin();
        m_receivers.erase(m_receivers.begin());
        receiver->detach();
    }
    // The registry's references go first; closing the VM then frees the classes, and the
    // entries (their type tags) go last.
    for (auto& [type, entry] : *m_registry) {
        entry.release(m_vm);
    }
    sq_close(m_vm);
    delete m_registry;
}

VM* VM::fromEngineVM(SQVM* vm) {
    VM** owner = static_cast<VM**>(sq_getsharedforeignptr(vm));
    return owner ? *owner : nullptr;
}

void VM::attach(qen::VM& owner) {
    m_frameworkVM = &owner;
    const SQInteger top = sq_gettop(m_vm);
    sq_pushroottable(m_vm);
    Object root(m_vm);
    root.initializeFromStack();

    sq_pushstring(m_vm, "import", -1);
    Object importKey(m_vm);
    importKey.initializeFromStack();
    void (*function)(const char*) = &importfunc;
    root.set(
        importKey,
        Object(m_vm, Object::NewClosure, &SqGlobal<void>::Func1<const char*>, &function, sizeof(function)),
        true);

    sq_pushstring(m_vm, "qen", -1);
    Object namespaceKey(m_vm);
    namespaceKey.initializeFromStack();
    sq_newtable(m_vm);
    Object namespaceTable(m_vm);
    namespaceTable.initializeFromStack();
    root.set(namespaceKey, namespaceTable, false);
    sq_settop(m_vm, top);

    qen::CoreImports(&owner);
}

bool VM::executeBuffer(const char* text, unsigned int length, const char* sourceName) {
    const SQInteger top = sq_gettop(m_vm);
    if (!text)
        length = 0;
    bool succeeded = false;
    if (SQ_SUCCEEDED(sq_compilebuffer(m_vm, text ? text : "", SQInteger(length),
                                      sourceName ? sourceName : "unknown", SQTrue))) {
        const SQObjectType type = sq_gettype(m_vm, -1);
        if (type == OT_CLOSURE || type == OT_NATIVECLOSURE) {
            Object function(m_vm);
            function.initializeFromStack();
            sq_pushroottable(m_vm);
            Object root(m_vm);
            root.initializeFromStack();
            succeeded = Functor(root, function).call();
        }
    }
    sq_settop(m_vm, top);
    return succeeded;
}

} // namespace qenSq
