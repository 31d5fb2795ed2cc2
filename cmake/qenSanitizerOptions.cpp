// The settings of the sanitizers' runtimes that every executable of a sanitizer tree is built with
// (cmake/QenBuild.cmake adds this file to each one): the runtime reads them before ASAN_OPTIONS,
// TSAN_OPTIONS and the like, so every process gets them however it was started (ctest,
// scripts/test-stress, a journey's program and server, a test's child with an environment of its
// own, a shell), and a value given in the environment still wins. Only settings that avoid a fault
// of a runtime itself belong here, each with what it avoids and why it is safe; what a test run
// asks of the sanitizers is the test presets' (CMakePresets.json).
//
// intercept_tls_get_addr=0, for AddressSanitizer (with LeakSanitizer) and ThreadSanitizer.
// Avoids: the runtimes of GCC 12 (and of clang 14, the fuzz tree's) watch __tls_get_addr to learn
// where each thread's block of a dlopen'ed library's thread-local variables lies, and guess it for
// the glibc before 2.25: a block whose start lies 16 bytes into a page is taken to be preceded by
// a header, and the two words before it are read as the block's start and size. Today's glibc
// allocates those blocks with malloc, so the words are whatever lies there: the allocator's own
// header under AddressSanitizer, whose context word then reads as an address near zero (such as
// 0xaaa8). LeakSanitizer, scanning that range as a root at exit, crashes ("Tracer caught signal
// 11 ... LeakSanitizer has encountered a fatal error") after every test has passed; it strikes at
// random, since where the block lands depends on what was allocated before: every process that
// draws has one such block, Mesa's LLVM's for the thread that compiles shaders, of a size whose
// blocks start 16 bytes into a page one time in 256 (one whole run in ten of a short drawing
// test executable, whose few orders of tests lead to few places).
// ThreadSanitizer reads the end of the neighbouring block instead and clears the history of the
// range it names, which can hide a real race on unrelated memory or crash the same way.
// Safe: with glibc 2.25 and later the blocks come from malloc, so the sanitizers see them
// without the guess. LeakSanitizer takes every block the dynamic linker allocates (these among
// them) as a root of its own (use_ld_allocations, on by default), and so the blocks' contents: a
// block held only by such a variable is not reported, and a block nothing holds still is. For
// ThreadSanitizer a block from malloc starts with a clean history already. The interceptor itself
// stays; only the guess is skipped.
// Tests/sanitizers runs a program with such a block at that offset, a leak and a race, both ways.

#define QEN_RUNTIME_OPTIONS "intercept_tls_get_addr=0"

extern "C" {

__attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return QEN_RUNTIME_OPTIONS;
}

__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return QEN_RUNTIME_OPTIONS;
}

} // extern "C"
