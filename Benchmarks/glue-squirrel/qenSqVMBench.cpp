// The script VM against Lua 5.4 (Debian's liblua5.4-dev, benchmarks only) on the same programs,
// in the same run: compiling a generated 1 000-line script (through executeBuffer, which also
// runs its 100 function definitions, and through the compiler alone, against luaL_loadbuffer),
// and running loops of 10^6 integer iterations compiled once (against lua_pcall of the loaded
// chunk).
#include "glue-squirrel/qenSqObject.h"
#include "glue-squirrel/qenSqVM.h"

#include <benchmark/benchmark.h>

#include <lua5.4/lua.hpp>

#include <string>

namespace {

enum class Dialect { Squirrel, Lua };

// 100 functions of ten lines each: a header, eight arithmetic locals and the return; the closing
// brace or "end" shares the return's line.
std::string generatedProgram(Dialect dialect) {
    // Only the punctuation depends on the dialect; the arithmetic is the same. The Lua text comes
    // out 9 bytes shorter per function, 900 in all, so time per iteration compares the two better
    // than bytes per second.
    const bool lua = dialect == Dialect::Lua;
    const char* end = lua ? "" : ";";
    std::string text;
    for (int f = 0; f < 100; ++f) {
        text += "function f" + std::to_string(f) + "(a, b)" + (lua ? "\n" : " {\n");
        text += "  local x0 = a * " + std::to_string(f + 3) + " + b" + end + "\n";
        // Each local uses the one before it; i = 1 gives "local x1 = (x0 - 1) * 2 + a % 7".
        for (int i = 1; i < 8; ++i) {
            text += "  local x" + std::to_string(i) + " = (x" + std::to_string(i - 1) + " - " +
                    std::to_string(i) + ") * 2 + a % 7" + end + "\n";
        }
        text += std::string("  return x7 + b") + end + (lua ? " end\n" : " }\n");
    }
    return text;
}

// Each language's counting loop (Lua's numeric for is one instruction per iteration), and the
// same while loop in both.
const char* const kSquirrelForLoop = "local s = 0;\n"
                                     "for (local i = 0; i < 1000000; i++) s += i & 7;\n"
                                     "return s;\n";
// Lua's upper limit is inclusive, so 0 to 999999 is 1000000 iterations. The parentheses are needed
// because & binds more loosely than + in Lua. All four loops return 125000 × 28 = 3500000.
const char* const kLuaForLoop = "local s = 0\n"
                                "for i = 0, 999999 do s = s + (i & 7) end\n"
                                "return s\n";
const char* const kSquirrelWhileLoop = "local s = 0, i = 0;\n"
                                       "while (i < 1000000) { s += i & 7; i += 1; }\n"
                                       "return s;\n";
const char* const kLuaWhileLoop = "local s, i = 0, 0\n"
                                  "while i < 1000000 do s = s + (i & 7); i = i + 1 end\n"
                                  "return s\n";

void BM_SqExecuteBufferGenerated(benchmark::State& state) {
    const std::string program = generatedProgram(Dialect::Squirrel);
    qenSq::VM vm;
    // The VM is reused, so each run defines the same 100 function names again instead of adding
    // new ones.
    for (auto _ : state) {
        if (!vm.executeBuffer(program.data(), unsigned(program.size()), "generated"))
            state.SkipWithError("executeBuffer failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(program.size()));
}
BENCHMARK(BM_SqExecuteBufferGenerated)->Unit(benchmark::kMicrosecond);

void BM_SqCompileGenerated(benchmark::State& state) {
    const std::string program = generatedProgram(Dialect::Squirrel);
    qenSq::VM vm;
    SQVM* v = vm.getEngineVM();
    for (auto _ : state) {
        if (SQ_FAILED(sq_compilebuffer(v, program.data(), SQInteger(program.size()), "generated", SQTrue)))
            state.SkipWithError("compile failed");
        // Drops the compiled closure without calling it; otherwise the stack would grow by one per
        // iteration.
        sq_settop(v, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(program.size()));
}
BENCHMARK(BM_SqCompileGenerated)->Unit(benchmark::kMicrosecond);

void BM_LuaLoadBufferGenerated(benchmark::State& state) {
    const std::string program = generatedProgram(Dialect::Lua);
    lua_State* lua = luaL_newstate();
    for (auto _ : state) {
        // Leaves either the chunk or an error message on top of the stack; the lua_settop below
        // clears both.
        if (luaL_loadbuffer(lua, program.data(), program.size(), "generated") != LUA_OK)
            state.SkipWithError(lua_tostring(lua, -1));
        lua_settop(lua, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(program.size()));
    lua_close(lua);
}
BENCHMARK(BM_LuaLoadBufferGenerated)->Unit(benchmark::kMicrosecond);

void squirrelLoop(benchmark::State& state, const char* script) {
    // Declared first and so destroyed last, after the objects built on its engine handle.
    qenSq::VM vm;
    SQVM* v = vm.getEngineVM();
    if (SQ_FAILED(
            sq_compilebuffer(v, script, SQInteger(std::char_traits<char>::length(script)), "loop", SQTrue))) {
        state.SkipWithError("compile failed");
        // Returns before the timed loop, since there is no closure to call.
        return;
    }
    qenSq::Object loop(v);
    loop.initializeFromStack();
    sq_pushroottable(v);
    qenSq::Object root(v);
    root.initializeFromStack();
    // A Squirrel closure runs with an environment object as its "this"; the root table serves
    // here. Binding both once keeps compilation and lookup out of the timed loop.
    const qenSq::Functor call(root, loop);
    for (auto _ : state) {
        if (!call.call())
            state.SkipWithError("loop failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000000);
}

void luaLoop(benchmark::State& state, const char* script) {
    lua_State* lua = luaL_newstate();
    if (luaL_loadbuffer(lua, script, std::char_traits<char>::length(script), "loop") != LUA_OK) {
        // The message belongs to the Lua state, so it is reported before lua_close frees it.
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    for (auto _ : state) {
        // lua_pcall consumes the function it calls, so a copy is pushed and the chunk itself stays
        // at index 1 for the next iteration.
        lua_pushvalue(lua, 1);
        if (lua_pcall(lua, 0, 1, 0) != LUA_OK)
            state.SkipWithError(lua_tostring(lua, -1));
        benchmark::DoNotOptimize(lua_tointeger(lua, -1));
        // Removes the result, or the error message, and keeps the chunk.
        lua_settop(lua, 1);
    }
    // Must match the iteration count written in the scripts, or the per-item figure is wrong.
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000000);
    lua_close(lua);
}

void BM_SqIntegerForLoop(benchmark::State& state) {
    squirrelLoop(state, kSquirrelForLoop);
}
BENCHMARK(BM_SqIntegerForLoop)->Unit(benchmark::kMillisecond);

void BM_LuaIntegerForLoop(benchmark::State& state) {
    luaLoop(state, kLuaForLoop);
}
BENCHMARK(BM_LuaIntegerForLoop)->Unit(benchmark::kMillisecond);

void BM_SqIntegerWhileLoop(benchmark::State& state) {
    squirrelLoop(state, kSquirrelWhileLoop);
}
BENCHMARK(BM_SqIntegerWhileLoop)->Unit(benchmark::kMillisecond);

void BM_LuaIntegerWhileLoop(benchmark::State& state) {
    luaLoop(state, kLuaWhileLoop);
}
BENCHMARK(BM_LuaIntegerWhileLoop)->Unit(benchmark::kMillisecond);

} // namespace
