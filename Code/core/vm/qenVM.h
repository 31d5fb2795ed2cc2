// qen::VM: the script virtual machine that the System creates and holds. It owns the script
// engine that the installed factory makes (qenScriptEngine.h); without one it runs nothing and
// logs, at the first script it refuses, that no engine is linked. The root import function and the "qen" table arrive with the
// script imports.
#pragma once

#include "core/types/qenObject.h"

#include <memory>

namespace qen {

class ScriptEngine;

class VM : public Object {
    QEN_OBJECT(VM)
public:
    VM();
    ~VM() override;

    // Compiles and runs a script buffer through the engine (qen::ScriptEngine::executeBuffer);
    // false without an engine.
    bool executeBuffer(const char* text, unsigned int length, const char* sourceName);

    // The engine, or null when none was installed.
    ScriptEngine* getEngine() const { return m_engine.get(); }

private:
    std::unique_ptr<ScriptEngine> m_engine;
    bool m_saidNoEngine = false;
};

} // namespace qen
