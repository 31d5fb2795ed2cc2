// The library qen_sanitizer_probe opens with dlopen: a thread-local variable of a library opened
// at run time lives in a block that glibc allocates with malloc for each thread on the thread's
// first use of it, through __tls_get_addr.
#include <cstdint>

namespace {

// Small enough to share its allocator size class with many blocks, so that the probe can steer
// where a thread's block lands.
struct ProbeSlot {
    void* held = nullptr;
    std::uintptr_t words[5] = {};
};

thread_local ProbeSlot slot;

} // namespace

// The calling thread's block (allocated on the first call) and its size.
extern "C" __attribute__((visibility("default"))) void* qenProbeSlot() {
    return &slot;
}

extern "C" __attribute__((visibility("default"))) unsigned qenProbeSlotSize() {
    return sizeof(ProbeSlot);
}

// Keeps `block` in the calling thread's block, where nothing else holds it.
extern "C" __attribute__((visibility("default"))) void qenProbeHold(void* block) {
    slot.held = block;
}
