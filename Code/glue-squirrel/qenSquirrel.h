// qen::installScriptEngine: links the script engine (Squirrel) to the framework. Called before
// System::initialize() by the client's main and by every test fixture of this layer, it
// installs the factory with which each qen::VM makes its qenSq::VM.
#pragma once

namespace qen {

void installScriptEngine();

} // namespace qen
