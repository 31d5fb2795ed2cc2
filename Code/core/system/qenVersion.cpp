// qen::Version: deriving the display version from the built-in description, comparing dotted
// version numbers, and the build tags assembled from the compiler's predefined macros.
#include "core/system/qenVersion.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace qen {

namespace {

// The source-control description of this build, as "git describe --dirty" would give it.
constexpr const char* kBuiltInDescription = "5.2-ce-dirty";

bool isAllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The parts are views into text, which must outlive them. Empty parts are dropped, so "5.2--ce"
// gives "5.2" and "ce", and callers may read the first character of a part.
std::vector<std::string_view> splitAtDashes(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t dash = text.find('-', start);
        if (dash == std::string_view::npos)
            dash = text.size();
        if (dash > start)
            parts.push_back(text.substr(start, dash - start));
        // After the last part this becomes size + 1, which ends the loop; an empty text yields no
        // parts.
        start = dash + 1;
    }
    return parts;
}

// Reads one decimal number at `p`, advancing past its digits. A value past this cap already
// decides any comparison with an int threshold, so larger numbers stop growing there instead
// of overflowing.
constexpr int64_t kNumberCap = 1000000000000LL;

bool readNumber(const char*& p, int64_t& value) {
    if (*p < '0' || *p > '9')
        return false;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The last step starts below 10^12, so value stays below 10^13 and the factor of 10000 in
        // isVersionLowerThan still fits in 64 bits. Further digits are read but not added, so p
        // ends up behind the number.
        if (value < kNumberCap)
            value = value * 10 + (*p - '0');
    }
    return true;
}

const Version::Derived& builtInVersion() {
    // Initialised once even when threads arrive together; getVersionString returns a pointer into
    // this object.
    static const Version::Derived derived = Version::deriveVersion(kBuiltInDescription);
    return derived;
}

// The build tags, from the macros of the compiler that builds this file.
#define QEN_TAG_STRINGIFY_(x) #x
// The extra level expands the argument first; # alone would give the text "__GNUC__" instead of
// its number.
#define QEN_TAG_STRINGIFY(x) QEN_TAG_STRINGIFY_(x)

// The leading blank in each tag separates neighbours when the literals are joined, so a tag can
// also be empty.
#define QEN_TAG_KIND " desktop-build"

#if defined(__linux__)
#define QEN_TAG_PLATFORM " platform-linux"
#else
#define QEN_TAG_PLATFORM " platform-unknown"
#endif

#if defined(__x86_64__)
#define QEN_TAG_ARCH " arch-x86_64"
#elif defined(__i386__)
#define QEN_TAG_ARCH " arch-x86"
#elif defined(__aarch64__)
#define QEN_TAG_ARCH " arch-arm64"
#elif defined(__ARM_ARCH_7A__)
// Tested before __arm__, which ARMv7-A compilers define as well.
#define QEN_TAG_ARCH " arch-arm arch-armv7"
#elif defined(__arm__)
#define QEN_TAG_ARCH " arch-arm"
#elif defined(__riscv)
#define QEN_TAG_ARCH " arch-riscv"
#else
#define QEN_TAG_ARCH " arch-unknown"
#endif

#if __SIZEOF_POINTER__ == 8
#define QEN_TAG_BITS " arch-64bit"
#else
#define QEN_TAG_BITS " arch-32bit"
#endif

#if defined(__ARM_NEON)
#define QEN_TAG_SIMD " arch-neon"
#else
#define QEN_TAG_SIMD ""
#endif

#if defined(__clang__)
// Clang also defines __GNUC__, so it must be tested first.
#define QEN_TAG_COMPILER " compiler-clang-" QEN_TAG_STRINGIFY(__clang_major__)
#elif defined(__GNUC__)
#define QEN_TAG_COMPILER " compiler-gcc-" QEN_TAG_STRINGIFY(__GNUC__)
#else
#define QEN_TAG_COMPILER " compiler-unknown"
#endif

constexpr const char* kBuildTags = QEN_TAG_KIND QEN_TAG_PLATFORM QEN_TAG_ARCH QEN_TAG_BITS QEN_TAG_SIMD
    " thread-pthreads atomic-std" QEN_TAG_COMPILER;

} // namespace

Version::Derived Version::deriveVersion(const char* description) {
    Derived result;
    std::vector<std::string_view> parts = splitAtDashes(description ? description : "");

    bool dirty = false;
    // A lone "dirty" is kept as the version text, since the first part is taken as the version.
    if (parts.size() >= 2 && parts.back() == "dirty") {
        parts.pop_back();
        dirty = true;
    }
    if (parts.empty())
        return result;

    size_t next = 0;
    result.text = String(parts[next++]);

    String kind;
    if (next < parts.size()) {
        const std::string_view word = parts[next++];
        if (word == "release") {
            result.release = true;
        } else if (word == "ce") {
            // kind stays empty for a known word, so only the flags record it: "5.2-ce-dirty" gives
            // the text "5.2" with ce and release set.
            result.ce = true;
            result.release = true;
        } else if (word == "research") {
            result.research = true;
        } else {
            kind = String(word);
        }
    }

    // Changes since the tag: the build is past its release, whatever the tag's kind.
    if (next < parts.size() && isAllDigits(parts[next])) {
        // ce comes before release because a ce tag sets both flags. An unknown word is already in
        // kind, so "5.2-beta-12" gives "5.2 beta+12".
        if (result.ce)
            kind = "ce";
        else if (result.release)
            kind = "release";
        else if (result.research)
            kind = "research";
        kind += "+";
        kind += parts[next++];
        result.release = result.ce = result.research = false;
    }

    if (!kind.empty()) {
        result.text += " ";
        result.text += kind;
    }

    if (next < parts.size() && parts[next].front() == 'g') {
        result.text += " [";
        result.text += parts[next].substr(1);
        if (dirty)
            result.text += "+";
        result.text += "]";
    } else if (dirty && !result.release) {
        // "5.2-beta-dirty" becomes "5.2 beta [+]", while a release or ce description without a
        // change count gets no mark.
        result.text += " [+]";
    }
    return result;
}

const char* Version::getVersionString() {
    return builtInVersion().text.c_str();
}

// False once the description counts changes since the tag, because deriveVersion then clears the
// flags; a dirty mark alone leaves them.
bool Version::isVersionCERelease() {
    return builtInVersion().ce;
}

bool Version::isVersionResearch() {
    return builtInVersion().research;
}

bool Version::isVersionLowerThan(const char* version, int threshold) {
    int64_t numbers[3] = {0, 0, 0};
    const char* p = version ? version : "";
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // Reading stops at the first other character: "5.2-ce" gives 5, 2 and 0, so 50200,
            // which is lower than 50201 but not than 50200.
            if (*p != '.')
                break;
            ++p;
        }
        if (!readNumber(p, numbers[i]))
            break;
    }
    return numbers[0] * 10000 + numbers[1] * 100 + numbers[2] < int64_t(threshold);
}

const char* Version::getBuildDate() {
    return "";
}

const char* Version::getBuildTags() {
    return kBuildTags;
}

} // namespace qen
