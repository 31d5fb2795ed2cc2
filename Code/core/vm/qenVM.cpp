// The System's script VM: takes its engine from the installed factory and forwards to it.
#include "core/vm/qenVM.h"

#include "core/system/qenLogging.h"
#include "core/vm/qenScriptEngine.h"

namespace qen {

VM::VM() {
    if (ScriptEngineFactory factory = getScriptEngineFactory())
        m_engine = factory();
}

VM::~VM() = default;

bool VM::executeBuffer(const char* text, unsigned int length, const char* sourceName) {
    if (!m_engine) {
        // Said when a script is refused, not when the VM is made: every System makes one, and
        // programs that run no script need no engine.
        if (!m_saidNoEngine)
            QEN_LOG_WARNING << "[SQ] no script engine linked";
        m_saidNoEngine = true;
        return false;
    }
    return m_engine->executeBuffer(text, length, sourceName);
}

} // namespace qen
