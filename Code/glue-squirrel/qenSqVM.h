// qenSq::VM: one engine VM of the script engine with the program's reporting.
//
// It opens the engine VM, sends what the engine prints, fails to compile or raises uncaught to
// the framework log (source "Code/core/vm/qenSq"), gives scripts the base, math and string
// libraries under the root table's "std" and nothing else, runs script buffers and closes the
// engine VM when it dies. One thread at a time uses it; it takes no locks. qen::VM owns one
// through the qen::ScriptEngine interface (qen::installScriptEngine, qenSquirrel.h).
#pragma once

#include "core/vm/qenScriptEngine.h"

#include <squirrel.h>

#include <map>
#include <typeinfo>
#include <unordered_set>

namespace qen {
class VM;
namespace internal {
template <class Signature>
class FunctorConn;
} // namespace internal
} // namespace qen

namespace qenSq {

class Object;
struct AdapterData;

// Orders native types by the address of their type name.
struct TypeInfoComparator {
    bool operator()(const std::type_info* a, const std::type_info* b) const { return a->name() < b->name(); }
};

class VM final : public qen::ScriptEngine {
public:
    VM();
    ~VM() override;
    VM(const VM&) = delete;
    VM& operator=(const VM&) = delete;

    // Compiles the bytes under `sourceName` (a null name reads "unknown") and calls the result
    // with the root table as `this`. False on a compiler error (logged as "[SQCOMPILER] ...") or
    // an uncaught run-time error (logged as the "[SQINTERPRETER] ..." report); the result is
    // dropped and the engine stack is left as it was.
    bool executeBuffer(const char* text, unsigned int length, const char* sourceName) override;

    // Adds the root slots "import" and "qen" and registers the core imports (qen::CoreImports).
    void attach(qen::VM& owner) override;

    SQVM* getEngineVM() const { return m_vm; }
    // The wrapper of an engine VM opened by a qenSq::VM, also of the engine threads that scripts
    // start in it (the shared foreign pointer); null otherwise.
    static VM* fromEngineVM(SQVM* vm);
    // The framework VM that owns this engine, null for a stand-alone one.
    qen::VM* getFrameworkVM() const { return m_frameworkVM; }

    // The script class of the native type T, made and bound (T::bindSqVM) on first use in this VM
    // (qenSqAdapters.h).
    template <class T>
    Object getNativeClass();

    // The class registry: one entry per native type, each holding its class with one reference
    // until the VM closes. Entries never move.
    using Registry = std::map<const std::type_info*, AdapterData, TypeInfoComparator>;
    Registry& registry() { return *m_registry; }

    // Script receivers of native signals and queues, which may outlive this VM: it detaches
    // the ones still registered before it closes. Used by the connections themselves.
    using Receiver = qen::internal::FunctorConn<void()>;
    void addReceiver(Receiver* receiver) { m_receivers.insert(receiver); }
    void removeReceiver(Receiver* receiver) { m_receivers.erase(receiver); }

private:
    SQVM* m_vm = nullptr;
    // The engine VM's foreign pointers (its own and the one its threads share) address this
    // record: the wrapper, then the registry.
    VM* m_owner = this;
    Registry* m_registry;
    qen::VM* m_frameworkVM = nullptr;
    std::unordered_set<Receiver*> m_receivers;
};

// Engine hooks, installed by the constructor; native code never calls them.
// The base library's print (level 0) and error (level 2): the text formatted into a 2048-byte
// buffer; a longer one is cut at a UTF-8 character boundary.
void printfunc(SQVM* vm, const char* format, ...) __attribute__((format(printf, 2, 3)));
void errorfunc(SQVM* vm, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "[SQCOMPILER] <source>:<line>:<column>: <description>" at level 2.
void qensq_compiler_error(SQVM* vm, const char* description, const char* source, SQInteger line,
                          SQInteger column);
// The engine's error handler (a native closure): logs the report of an uncaught run-time error
// (error text, call stack, locals of the ten innermost levels) as one entry at level 2; returns 0.
SQInteger qensq_printerror(SQVM* vm);

} // namespace qenSq
