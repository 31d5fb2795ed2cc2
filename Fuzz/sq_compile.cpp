// Fuzz target for the script engine's compiler as the script VM drives it: arbitrary bytes
// compiled under a source name with errors raised (so the compiler error hook formats every
// failure), and the result dropped without running it. Nothing may crash or leak, whatever the
// bytes: NUL bytes, cut-off tokens, deep nesting.
#include "glue-squirrel/qenSqVM.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<qenSq::VM> g_vm;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each compiler error logs a line. QEN_FUZZ_LOG=1 keeps them, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    g_vm = std::make_unique<qenSq::VM>();
    std::atexit([] { g_vm.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SQVM* vm = g_vm->getEngineVM();
    const SQInteger top = sq_gettop(vm);
    sq_compilebuffer(vm, reinterpret_cast<const char*>(data), SQInteger(size), "fuzz", SQTrue);
    sq_settop(vm, top);
    return 0;
}
