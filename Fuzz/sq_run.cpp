// Fuzz target for running scripts in the System's VM: arbitrary bytes are compiled and run with
// the core imports and a resource package of module files at hand, under an instruction budget
// (a debug hook stops the script after 10^5 line events). Nothing may crash or leak, whatever
// the script does with the native classes, imports and signals; module files come only from the
// package. Each input gets a fresh System, so inputs do not see each other's globals.
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "core/vm/qenScriptEngine.h"
#include "core/vm/qenVM.h"
#include "glue-squirrel/qenSqVM.h"
#include "glue-squirrel/qenSquirrel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr long kLineBudget = 100000;
long g_lines = 0;
std::string g_resources;

void budgetHook(HSQUIRRELVM vm, SQInteger type, const SQChar*, SQInteger, const SQChar*) {
    if (type == 'l' && ++g_lines > kLineBudget)
        sq_requeststop(vm);
}

void writeFile(const std::string& path, const char* text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A package with a module that defines something, one that imports itself and one that fails.
void makeResources() {
    char pattern[] = "/tmp/qen-sq-run-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    g_resources = pattern;
    std::filesystem::create_directory(g_resources + "/res-test");
    writeFile(g_resources + "/res-test/mod.sq", "modvalue <- 7;");
    writeFile(g_resources + "/res-test/a.sq", "import(\"a\"); acount <- 1;");
    writeFile(g_resources + "/res-test/broken.sq", "local x = ;");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Scripts print and fail a lot. QEN_FUZZ_LOG=1 keeps the lines, to follow one input.
    if (!std::getenv("QEN_FUZZ_LOG") && !std::freopen("/dev/null", "w", stdout))
        return 0;
    makeResources();
    std::atexit([] { std::filesystem::remove_all(g_resources); });
    qen::installScriptEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qen::System::initialize();
    qen::system()->resourceLocator->addResourcePackagesFromDirectory(g_resources.c_str());
    qen::VM* vm = qen::system()->getVM();
    SQVM* engine = static_cast<qenSq::VM*>(vm->getEngine())->getEngineVM();
    sq_enabledebuginfo(engine, SQTrue);
    sq_setnativedebughook(engine, budgetHook);
    g_lines = 0;
    vm->executeBuffer(reinterpret_cast<const char*>(data), unsigned(size), "fuzz");
    // Deferred calls and tick receivers the script left run once more, as the next step would.
    qen::system()->signalApplicationTick.send();
    qen::system()->deferredMainThreadCall.run();
    qen::System::deinitialize();
    return 0;
}
