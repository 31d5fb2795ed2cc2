// The System's script VM: takes its engine from the installed factory, forwards scripts to it
// and keeps the module system of import(name).
#include "core/vm/qenVM.h"

#include "core/io/qenFile.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenBuffer.h"
#include "core/vm/qenScriptEngine.h"

namespace qen {

VM::VM() {
    m_importedNames.max_load_factor(1.0f);
    m_imports.max_load_factor(1.0f);
    if (ScriptEngineFactory factory = getScriptEngineFactory()) {
        m_engine = factory();
        if (m_engine)
            m_engine->attach(*this);
    }
}

VM::~VM() {
    // The imports and names go first; the engine, closing the engine VM, last.
    m_imports.clear();
    m_searchPaths.clear();
    m_importedNames.clear();
    m_engine.reset();
}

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

void VM::setImportCallback(const char* name, ImportCallback callback, const char* argument) {
    Import& entry = m_imports[String(name ? name : "")];
    entry.callback = callback;
    if (argument)
        entry.argument = argument;
}

const VM::Import* VM::findImport(const char* name) const {
    auto found = m_imports.find(String(name ? name : ""));
    return found == m_imports.end() ? nullptr : &found->second;
}

bool VM::isImported(const char* name) const {
    return m_importedNames.count(String(name ? name : "")) != 0;
}

bool VM::isSafeModuleName(const String& name) {
    if (name.empty() || name.front() == '.')
        return false;
    if (name.find('/') != String::npos || name.find('\\') != String::npos || name.find("..") != String::npos)
        return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

String VM::findModuleFile(const String& fileName) const {
    for (const String& path : m_searchPaths) {
        String candidate = path + "/" + fileName;
        if (File::existsFile(candidate.c_str()))
            return candidate;
    }
    System* system = internal::g_system;
    if (system && system->resourceLocator) {
        String located = system->resourceLocator->locateResource(fileName.c_str());
        if (!located.empty() && File::existsFile(located.c_str()))
            return located;
    }
    return String();
}

void VM::import(const char* requested) {
    const String name(requested ? requested : "");
    // Recorded before anything is tried: a failed import is not retried, and a module that
    // imports itself returns at once.
    if (!m_importedNames.insert(name).second)
        return;

    auto entry = m_imports.find(name);
    if (entry != m_imports.end()) {
        QEN_LOG_INFO << "importing <" << name << "> from internal";
        // A copy: the callback may register further imports, which can move the entry.
        const Import import = entry->second;
        if (import.callback)
            import.callback(this, import.argument.c_str());
        return;
    }

    // The name becomes a file name: one that could leave the module folders is not looked up.
    if (!isSafeModuleName(name)) {
        QEN_LOG_ERROR << "import of <" << name.utf8_fix().utf8_escape_controlcode() << "> refused";
        return;
    }
    const String path = findModuleFile(name + ".sq");
    if (path.empty()) {
        QEN_LOG_ERROR << "no import found for <" << name << ">";
        return;
    }
    QEN_LOG_INFO << "importing <" << name << "> from '" << path << "'";
    Buffer text;
    if (!text.loadFromFile(path.c_str(), false, Buffer::MaxResourceLength)) {
        QEN_LOG_ERROR << "import of <" << name << "> failed";
        return;
    }
    // Errors of the module reach the log through the engine; the name stays imported.
    executeBuffer(reinterpret_cast<const char*>(text.data()), text.length(), path.c_str());
}

} // namespace qen
