// The native-class adapters seen from a script loop, each against a plain script closure called
// by the same loop in the same run: a bound method (getTime), a field getter (the tick signal's
// view) and qen.System(), the function that wraps the System per call; a Float2 element read and
// written against a table slot. Each iteration runs a loop of 10^5 calls; the figure per call is
// the time divided by the items. Also import() of a name imported already, called natively, and
// the cost of making and binding one class.
#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetLabel.h"
#include "core/rendering/qenRect.h"
#include "core/system/qenSystem.h"
#include "core/vm/qenScriptEngine.h"
#include "core/vm/qenVM.h"
#include "glue-squirrel/qenSqAdapters.h"
#include "glue-squirrel/qenSqBindings.h"
#include "glue-squirrel/qenSqObject.h"
#include "glue-squirrel/qenSqVM.h"
#include "glue-squirrel/qenSqVectors.h"
#include "glue-squirrel/qenSquirrel.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace {

constexpr int kCalls = 100000;

// Runs `body` (with `s` the System's instance and `f` a plain closure) kCalls times per
// iteration.
void runLoop(benchmark::State& state, const char* body) {
    qen::installScriptEngine();
    qen::System::initialize();
    qen::VM* vm = qen::system()->getVM();
    const std::string setup = std::string("import(\"qen.System\"); import(\"qen.Float2\");"
                                          "benchLoop <- function(n) { local s = qen.System(); "
                                          "local f = function() { return 1; };"
                                          "local v = qen.Float2(); local t = { x = 0.0 };"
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

// A vector element read and written against the same on a table slot.
void BM_SqTableSlotReadWrite(benchmark::State& state) {
    runLoop(state, "t.x = t.x + 1;");
}
BENCHMARK(BM_SqTableSlotReadWrite)->Unit(benchmark::kMillisecond);

void BM_SqFloat2ElementReadWrite(benchmark::State& state) {
    runLoop(state, "v.x = v.x + 1;");
}
BENCHMARK(BM_SqFloat2ElementReadWrite)->Unit(benchmark::kMillisecond);

// Making and binding one class in a fresh engine VM (9, 13 and 25 closures for the 2-, 3- and
// 4-vectors; the gadget classes carry the object base, about twenty methods and two to five
// accessor pairs); the VM's own opening is timed apart and shown by the first figure.
template <class T>
void BM_SqBindClass(benchmark::State& state) {
    for (auto _ : state) {
        qenSq::VM vm;
        if constexpr (!std::is_void_v<T>)
            benchmark::DoNotOptimize(vm.getNativeClass<T>());
    }
}
BENCHMARK_TEMPLATE(BM_SqBindClass, void);
BENCHMARK_TEMPLATE(BM_SqBindClass, qen::Float2);
BENCHMARK_TEMPLATE(BM_SqBindClass, qen::Float3);
BENCHMARK_TEMPLATE(BM_SqBindClass, qen::Float4);
BENCHMARK_TEMPLATE(BM_SqBindClass, qen::Rect);
BENCHMARK_TEMPLATE(BM_SqBindClass, qen::Gadget);
BENCHMARK_TEMPLATE(BM_SqBindClass, qen::GadgetButton);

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
