// The native-class adapters seen from a script loop, each against a plain script closure called
// by the same loop in the same run: a bound method (getTime), a field getter (the tick signal's
// view) and qen.System(), the function that wraps the System per call. Each iteration runs a
// loop of 10^5 calls; the figure per call is the time divided by the items. Also import() of a
// name imported already, called natively.
#include "core/system/qenSystem.h"
#include "core/vm/qenScriptEngine.h"
#include "core/vm/qenVM.h"
#include "glue-squirrel/qenSqObject.h"
#include "glue-squirrel/qenSqVM.h"
#include "glue-squirrel/qenSquirrel.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

constexpr int kCalls = 100000;

// Runs `body` (with `s` the System's instance and `f` a plain closure) kCalls times per
// iteration.
void runLoop(benchmark::State& state, const char* body) {
    qen::installScriptEngine();
    qen::System::initialize();
    qen::VM* vm = qen::system()->getVM();
    const std::string setup = std::string("import(\"qen.System\");"
                                          "benchLoop <- function(n) { local s = qen.System(); "
                                          "local f = function() { return 1; };"
                                          "for (local i = 0; i < n; i++) { ") +
                              body + " } };";
    if (!vm->executeBuffer(setup.data(), unsigned(setup.size()), "bench"))
        state.SkipWithError("setup failed");
    SQVM* v = static_cast<qenSq::VM*>(vm->getEngine())->getEngineVM();
    sq_pushroottable(v);
    sq_pushstring(v, "benchLoop", -1);
    sq_get(v, -2);
    qenSq::Object loop(v);
    loop.initializeFromStack();
    sq_pop(v, 1);
    for (auto _ : state) {
        loop.push();
        sq_pushroottable(v);
        sq_pushinteger(v, kCalls);
        if (SQ_FAILED(sq_call(v, 2, SQFalse, SQTrue)))
            state.SkipWithError("loop failed");
        sq_pop(v, 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
    loop = qenSq::Object(v);
    qen::System::deinitialize();
    qen::setScriptEngineFactory(nullptr);
}

void BM_SqScriptClosureCall(benchmark::State& state) {
    runLoop(state, "f();");
}
BENCHMARK(BM_SqScriptClosureCall)->Unit(benchmark::kMillisecond);

void BM_SqNativeMethodCall(benchmark::State& state) {
    runLoop(state, "s.getTime();");
}
BENCHMARK(BM_SqNativeMethodCall)->Unit(benchmark::kMillisecond);

void BM_SqNativeFieldGetter(benchmark::State& state) {
    runLoop(state, "s.signalApplicationTick;");
}
BENCHMARK(BM_SqNativeFieldGetter)->Unit(benchmark::kMillisecond);

void BM_SqSystemWrap(benchmark::State& state) {
    runLoop(state, "qen.System();");
}
BENCHMARK(BM_SqSystemWrap)->Unit(benchmark::kMillisecond);

void BM_SqImportAgain(benchmark::State& state) {
    qen::installScriptEngine();
    qen::System::initialize();
    qen::VM* vm = qen::system()->getVM();
    vm->import("qen.System");
    for (auto _ : state)
        vm->import("qen.System");
    qen::System::deinitialize();
    qen::setScriptEngineFactory(nullptr);
}
BENCHMARK(BM_SqImportAgain);

} // namespace
