// qen_sanitizer_probe MODULE STEP...: a tiny program of the sanitizer trees, built with their
// flags and runtime settings like every other executable there, that does on purpose what the
// sanitizers must report and what their runtimes have failed on, so that a test can see them
// report it (Tests/sanitizers). MODULE is the library qen_sanitizer_probe_module; the steps run in
// the order given:
//   dynamic-tls  threads each hold a block only through a thread-local variable of MODULE (a block
//                of its own per thread, from malloc), until one thread's block starts 16 bytes
//                into a page; they are still running when the program ends and its leak check runs
//   leak         a block of 77 bytes that nothing holds
//   race         two threads write one variable without ordering; between the writes a third
//                thread's block of MODULE's variables lands right after a block whose last two
//                words read as the size and address of that variable
// Prints what it did on standard output; exits 3 when the memory could not be laid out as a step
// needs, 2 on bad arguments.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <vector>

namespace {

struct Module {
    void* (*slot)() = nullptr;
    unsigned (*slotSize)() = nullptr;
    void (*hold)(void*) = nullptr;
};

Module module;

bool startsSixteenBytesIntoAPage(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % 4096 == 16;
}

// ---- dynamic-tls ----

// Blocks of the threads' fillers, held here so that none is a leak.
std::vector<void*> fillers;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
const void* lastSlot = nullptr;

// A thread that first allocates `count` blocks of the slot's size, which moves where its block
// of MODULE's variables lands, then keeps a block in that variable, reports where the block lies
// and waits for the end of the program.
void* holdThroughThreadLocal(void* count) {
    std::vector<void*> own;
    for (std::uintptr_t i = 0; i < reinterpret_cast<std::uintptr_t>(count); ++i)
        own.push_back(std::malloc(module.slotSize()));
    void* slot = module.slot();
    module.hold(std::malloc(123));
    pthread_mutex_lock(&lock);
    fillers.insert(fillers.end(), own.begin(), own.end());
    lastSlot = slot;
    pthread_cond_broadcast(&changed);
    for (;;)
        pthread_cond_wait(&changed, &lock);
}

bool dynamicTLS() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    for (std::uintptr_t thread = 0; thread < 256; ++thread) {
        pthread_mutex_lock(&lock);
        lastSlot = nullptr;
        pthread_t id;
        void* fillerCount = reinterpret_cast<void*>(thread % 64);
        if (pthread_create(&id, &attributes, holdThroughThreadLocal, fillerCount) != 0) {
            pthread_mutex_unlock(&lock);
            break;
        }
        while (!lastSlot)
            pthread_cond_wait(&changed, &lock);
        const bool unlucky = startsSixteenBytesIntoAPage(lastSlot);
        pthread_mutex_unlock(&lock);
        if (unlucky) {
            std::printf(
                "thread %u holds a block through a block of thread-local variables 16 bytes into a page\n",
                unsigned(thread + 1));
            return true;
        }
    }
    std::printf("no block of thread-local variables landed 16 bytes into a page\n");
    return false;
}

// ---- leak ----

void* volatile leaked;

__attribute__((noinline)) void leakOnPurpose() {
    leaked = std::malloc(77);
    std::memset(leaked, 1, 77);
    leaked = nullptr;
    std::printf("leaked 77 bytes\n");
}

// ---- race ----

long raced;
// Orders the threads in time, relaxed so that it orders nothing for ThreadSanitizer.
std::atomic<int> stage{0};
bool laidOut = false;

void waitForStage(int wanted) {
    while (stage.load(std::memory_order_relaxed) < wanted)
        sched_yield();
}

void* writeFirst(void*) {
    raced = 1;
    stage.store(1, std::memory_order_relaxed);
    return nullptr;
}

// Allocates blocks of the slot's size whose last two words are the size and address of `raced`,
// frees one that starts 16 bytes into a page right after another, and takes MODULE's block,
// which malloc then hands the same place.
void* layOutBlocks(void*) {
    waitForStage(1);
    const unsigned size = module.slotSize();
    std::vector<std::uintptr_t*> blocks;
    for (int i = 0; i < 4096 && !laidOut; ++i) {
        auto* block = static_cast<std::uintptr_t*>(std::malloc(size));
        block[size / sizeof(std::uintptr_t) - 2] = sizeof raced;
        block[size / sizeof(std::uintptr_t) - 1] = reinterpret_cast<std::uintptr_t>(&raced);
        blocks.push_back(block);
        if (!startsSixteenBytesIntoAPage(block))
            continue;
        for (std::uintptr_t* before : blocks) {
            if (reinterpret_cast<char*>(before) + size != reinterpret_cast<char*>(block))
                continue;
            blocks.pop_back();
            std::free(block);
            laidOut = module.slot() == block;
            break;
        }
    }
    for (std::uintptr_t* block : blocks)
        std::free(block);
    // Printed before the second write, after which ThreadSanitizer may end the program.
    std::printf(laidOut
                    ? "a block of thread-local variables 16 bytes into a page follows one naming the raced "
                      "variable\n"
                    : "no block of thread-local variables landed 16 bytes into a page\n");
    std::fflush(stdout);
    stage.store(2, std::memory_order_relaxed);
    return nullptr;
}

void* writeSecond(void*) {
    waitForStage(2);
    raced = 2;
    return nullptr;
}

bool race() {
    pthread_t threads[3];
    pthread_create(&threads[0], nullptr, writeFirst, nullptr);
    pthread_create(&threads[1], nullptr, layOutBlocks, nullptr);
    pthread_create(&threads[2], nullptr, writeSecond, nullptr);
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
    return laidOut;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qen_sanitizer_probe MODULE dynamic-tls|leak|race...\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "qen_sanitizer_probe: %s\n", dlerror());
        return 2;
    }
    module.slot = reinterpret_cast<void* (*)()>(dlsym(library, "qenProbeSlot"));
    module.slotSize = reinterpret_cast<unsigned (*)()>(dlsym(library, "qenProbeSlotSize"));
    module.hold = reinterpret_cast<void (*)(void*)>(dlsym(library, "qenProbeHold"));
    if (!module.slot || !module.slotSize || !module.hold) {
        std::fprintf(stderr, "qen_sanitizer_probe: %s lacks the probe's functions\n", argv[1]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        bool done = true;
        if (step == "dynamic-tls")
            done = dynamicTLS();
        else if (step == "leak")
            leakOnPurpose();
        else if (step == "race")
            done = race();
        else {
            std::fprintf(stderr, "qen_sanitizer_probe: no step %s\n", step.c_str());
            return 2;
        }
        std::fflush(stdout);
        if (!done)
            return 3;
    }
    return 0;
}
