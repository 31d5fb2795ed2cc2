// The script VM wrapper: opening and priming the engine VM, running script buffers.
#include "glue-squirrel/qenSqVM.h"

#include "glue-squirrel/qenSqObject.h"

#include <sqstdmath.h>
#include <sqstdstring.h>

namespace qenSq {

namespace {
constexpr SQInteger InitialStackSize = 1024;
} // namespace

VM::VM() {
    m_vm = sq_open(InitialStackSize);
    sq_setforeignptr(m_vm, &m_owner);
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
    sq_close(m_vm);
}

VM* VM::fromEngineVM(SQVM* vm) {
    VM** owner = static_cast<VM**>(sq_getforeignptr(vm));
    return owner ? *owner : nullptr;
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
