// The System's script VM: takes its engine from the installed factory and forwards to it.
#include "core/vm/qenVM.h"

#include "core/system/qenLogging.h"
#include "core/vm/qenScriptEngine.h"

namespace qen {

VM::VM() {
    if (ScriptEngineFactory factory = getScriptEngineFactory())
        m_engine = factory();
    if (!m_engine)
        QEN_LOG_WARNING << "[SQ] no script engine linked";
}

VM::~VM() = default;

bool VM::executeBuffer(const char* text, unsigned int length, const char* sourceName) {
    return m_engine && m_engine->executeBuffer(text, length, sourceName);
}

} // namespace qen
