// qen::CoreImports: the native modules every script VM offers to import(name): "qen.System",
// which puts the function qen.System() (the System singleton) into the root table's "qen" table,
// and one module per bound native class, which puts that class there. Nothing is imported when
// they are registered.
#pragma once

namespace qen {

class VM;

// Registers the core imports in the VM's import table; called once, as the VM gets its engine.
void CoreImports(VM* vm);

} // namespace qen
