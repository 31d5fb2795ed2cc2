// qen::VM: the script virtual machine that the System creates and holds. It owns the script
// engine that the installed factory makes (qenScriptEngine.h); without one it runs nothing and
// logs, at the first script it refuses, that no engine is linked.
//
// It also keeps the module system behind the script function import(name): each name is loaded
// at most once per VM, from a native import registered under that name (setImportCallback) or
// from the module file "<name>.sq" on the search paths or among the resources.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qen {

class ScriptEngine;

class VM : public Object {
    QEN_OBJECT(VM)
public:
    using ImportCallback = void (*)(VM* vm, const char* argument);
    struct Import {
        ImportCallback callback = nullptr;
        String argument; // empty unless one was given
    };

    VM();
    ~VM() override;

    // Compiles and runs a script buffer through the engine (qen::ScriptEngine::executeBuffer);
    // false without an engine.
    bool executeBuffer(const char* text, unsigned int length, const char* sourceName);

    // Loads the module `name` once: a later call with the same name, also after a failure or
    // from inside the module itself, does nothing. The outcome is logged only.
    void import(const char* name);
    // Registers (or replaces) the native import `name`; a null argument keeps the entry's
    // earlier argument. A name imported already is not imported again.
    void setImportCallback(const char* name, ImportCallback callback, const char* argument);
    // Registers the module namespaceName + "." + T's class name, which puts T's script class
    // into the root table's namespaceName table. Defined with the script binding
    // (glue-squirrel/qenVMClassImport.h), which every user includes.
    template <class T>
    void setImportClass(const char* namespaceName);
    template <class T>
    static void classImportCallback(VM* vm, const char* namespaceName);

    // The native import registered under `name`, or null.
    const Import* findImport(const char* name) const;
    bool isImported(const char* name) const;
    // The folders searched for module files before the resources; nothing adds one, so modules
    // come from the resource packages only.
    const std::vector<String>& getSearchPaths() const { return m_searchPaths; }

    // Whether scripts may start commands, change the environment or end the process. Off
    // unless the program turns it on for scripts it ships itself.
    void allowProcessControl(bool allowed) { m_processControlAllowed = allowed; }
    bool isProcessControlAllowed() const { return m_processControlAllowed; }

    // The engine, or null when none was installed.
    ScriptEngine* getEngine() const { return m_engine.get(); }

private:
    // Module names that could name a file outside the module folders are refused.
    static bool isSafeModuleName(const String& name);
    String findModuleFile(const String& fileName) const;

    std::unique_ptr<ScriptEngine> m_engine;
    std::unordered_set<String> m_importedNames;
    std::vector<String> m_searchPaths;
    std::unordered_map<String, Import> m_imports;
    bool m_saidNoEngine = false;
    bool m_processControlAllowed = false;
};

} // namespace qen
