// The factory that gives every qen::VM a qenSq::VM.
#include "glue-squirrel/qenSquirrel.h"

#include "core/vm/qenScriptEngine.h"
#include "glue-squirrel/qenSqVM.h"

namespace qen {

namespace {
std::unique_ptr<ScriptEngine> makeSquirrelVM() {
    return std::make_unique<qenSq::VM>();
}
} // namespace

void installScriptEngine() {
    setScriptEngineFactory(makeSquirrelVM);
}

} // namespace qen
