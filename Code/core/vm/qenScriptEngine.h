// qen::ScriptEngine: what the System's script VM (qen::VM) asks of the script engine, and the one
// factory that makes it. The framework core links no engine: the layer that wraps one installs its
// factory before System::initialize() (qen::installScriptEngine in Code/glue-squirrel).
#pragma once

#include <memory>

namespace qen {

class VM;

class ScriptEngine {
public:
    virtual ~ScriptEngine() = default;

    // Called once by the VM that owns the engine, right after the factory made it: the engine
    // adds the root import function and the namespaces, and registers its native imports.
    virtual void attach(VM& owner) { (void)owner; }

    // Compiles the `length` bytes at `text` under `sourceName` and runs them with the root table
    // as `this`. True when the script compiled and ran without an uncaught error; every failure
    // is logged by the engine.
    virtual bool executeBuffer(const char* text, unsigned int length, const char* sourceName) = 0;
};

using ScriptEngineFactory = std::unique_ptr<ScriptEngine> (*)();

// Sets the factory that every qen::VM made from now on asks for its engine; null removes it.
void setScriptEngineFactory(ScriptEngineFactory factory);
ScriptEngineFactory getScriptEngineFactory();

} // namespace qen
