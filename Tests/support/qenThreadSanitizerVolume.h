// qen::test::underThreadSanitizer and qen::test::volumeUnderThreadSanitizer(full, lighter): how
// much data a test pushes through. ThreadSanitizer checks every memory access against the other
// threads' and slows a byte-crunching loop ten to thirty times. Its job is the hand-offs between
// threads, which a fifth of the volume makes just as well, so a test whose volume makes it slow
// takes the lighter figure under it; the default and AddressSanitizer trees run the full one.
#pragma once

namespace qen::test {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool underThreadSanitizer = true;
#else
inline constexpr bool underThreadSanitizer = false;
#endif
#else
inline constexpr bool underThreadSanitizer = false;
#endif

template <typename T>
constexpr T volumeUnderThreadSanitizer(T full, T lighter) {
    return underThreadSanitizer ? lighter : full;
}

} // namespace qen::test
