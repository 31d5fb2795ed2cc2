// The installed script engine factory, read by every qen::VM as it is made.
#include "core/vm/qenScriptEngine.h"

#include <atomic>

namespace qen {

namespace {
// Installed on the main thread before the System exists; atomic so that a VM made elsewhere
// never reads a torn pointer.
std::atomic<ScriptEngineFactory> g_factory{nullptr};
} // namespace

void setScriptEngineFactory(ScriptEngineFactory factory) {
    g_factory.store(factory, std::memory_order_release);
}

ScriptEngineFactory getScriptEngineFactory() {
    return g_factory.load(std::memory_order_acquire);
}

} // namespace qen
