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

namespace qenSq {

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

    SQVM* getEngineVM() const { return m_vm; }
    // The wrapper of an engine VM opened by a qenSq::VM (its foreign pointer); null otherwise.
    static VM* fromEngineVM(SQVM* vm);

private:
    SQVM* m_vm = nullptr;
    // The engine VM's foreign pointer points at this field, so that native code reaches the
    // wrapper from its SQVM* alone.
    VM* m_owner = this;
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
