// qen::Version: the display version and kind flags derived from descriptions, the comparison of
// dotted version numbers, and the texts that describe this build.
#include "core/system/qenVersion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::Version;

TEST(VersionTest, DerivesTextAndFlagsFromDescriptions) {
    // In the rows below `ce` comes together with `release`, while `research` excludes both.
    struct Case {
        const char* description;
        const char* text;
        bool release;
        bool ce;
        bool research;
    };
    // Parts are separated by dashes: version, kind, change count, identifier after a "g", and
    // "dirty". In "5.2-ce-12-gabc123-dirty" the count becomes "+12" after the kind, the identifier
    // goes into brackets and "dirty" adds the "+" there. A change count clears the flags, since
    // such a build is no longer the release itself.
    const Case cases[] = {
        {"5.2-ce-dirty", "5.2", true, true, false},
        {"5.2-release", "5.2", true, false, false},
        {"5.2-ce", "5.2", true, true, false},
        {"5.2-research", "5.2", false, false, true},
        {"5.2-ce-12-gabc123-dirty", "5.2 ce+12 [abc123+]", false, false, false},
        {"5.2-release-3-gf00d", "5.2 release+3 [f00d]", false, false, false},
        {"5.2-research-7", "5.2 research+7", false, false, false},
        {"5.2-beta", "5.2 beta", false, false, false},
        {"5.2-beta-4-g1a2b-dirty", "5.2 beta+4 [1a2b+]", false, false, false},
        {"5.2-research-dirty", "5.2 [+]", false, false, true},
        {"5.2-release-dirty", "5.2", true, false, false},
        {"5.2-dirty", "5.2 [+]", false, false, false},
        {"5.2", "5.2", false, false, false},
        // A part that is neither a change count nor an identifier ends the reading.
        {"5.2-ce-gabc", "5.2 [abc]", true, true, false},
        {"5.2-ce-x1-gabc", "5.2", true, true, false},
        {"5.2-beta-x1-dirty", "5.2 beta [+]", false, false, false},
        // Empty parts are dropped; a lone "dirty" is the version itself.
        {"5.2--ce---dirty-", "5.2", true, true, false},
        {"dirty", "dirty", false, false, false},
        {"", "unknown", false, false, false},
        {"---", "unknown", false, false, false},
        {nullptr, "unknown", false, false, false},
    };
    for (const Case& c : cases) {
        // The table holds a null description, which must not reach the trace message as a string.
        SCOPED_TRACE(c.description ? c.description : "(null)");
        const Version::Derived derived = Version::deriveVersion(c.description);
        EXPECT_EQ(derived.text, c.text);
        EXPECT_EQ(derived.release, c.release);
        EXPECT_EQ(derived.ce, c.ce);
        EXPECT_EQ(derived.research, c.research);
    }
}

TEST(VersionTest, BuiltInVersionIsACERelease) {
    // Tied to the version built in, so these expectations have to change together with it.
    EXPECT_STREQ(Version::getVersionString(), "5.2");
    EXPECT_TRUE(Version::isVersionCERelease());
    EXPECT_FALSE(Version::isVersionResearch());
}

TEST(VersionTest, VersionStringIsTheSameTextOnEveryCall) {
    const char* first = Version::getVersionString();
    // Compares the addresses, not the characters: callers get one and the same string and may keep
    // the pointer.
    EXPECT_EQ(Version::getVersionString(), first);
}

TEST(VersionTest, ComparesDottedVersionNumbers) {
    // The threshold packs three numbers as first * 10000 + second * 100 + third, so 4.1 is 40100.
    // `lower` means strictly below it.
    struct Case {
        const char* version;
        int threshold;
        bool lower;
    };
    const Case cases[] = {
        {"4.0.9", 40100, true},
        {"4.1", 40100, false},
        {"4.1.0", 40100, false},
        {"4.0.99", 40100, true},
        {"4", 40100, true},
        {"4", 40000, false},
        {"3.99.99", 40100, true},
        // The third number is added without carry.
        {"4.0.100", 40100, false},
        {"3.0.10100", 40100, false},
        // Empty and non-numeric texts count as 0.
        {"", 1, true},
        {"beta", 1, true},
        {nullptr, 1, true},
        {"", 0, false},
        {"-4.1", 1, true},
        // Reading stops at the first gap; what follows counts as 0.
        {"4..5", 40000, false},
        {"4..5", 40001, true},
        {"4.1 beta", 40100, false},
        {"5.2 ce+12 [abc123+]", 50200, false},
        {"4.1.2.9", 40103, true},
        // Huge numbers compare as huge, without overflowing into small or negative values.
        {"99999999999999999999999", 2147483647, false},
        {"0.99999999999999999999999", 2147483647, false},
        {"0.0.99999999999999999999999", 2147483647, false},
        {"0.0.0", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version ? c.version : "(null)") + " < " + std::to_string(c.threshold));
        EXPECT_EQ(Version::isVersionLowerThan(c.version, c.threshold), c.lower);
    }
}

TEST(VersionTest, BuildTextsDescribeThisBuild) {
    EXPECT_STREQ(Version::getBuildDate(), "");

    const std::string tags = Version::getBuildTags();
    // Must stop the test here, because front() and back() of an empty string are undefined.
    ASSERT_FALSE(tags.empty());
    // Each tag is led by one space, which lets the searches below match the start of a tag and not
    // the middle of a longer one.
    EXPECT_EQ(tags.front(), ' ');
    EXPECT_EQ(tags.find("  "), std::string::npos);
    EXPECT_NE(tags.back(), ' ');
    EXPECT_NE(tags.find(" thread-pthreads"), std::string::npos);
#if defined(__linux__)
    EXPECT_NE(tags.find(" platform-linux"), std::string::npos);
#endif
#if defined(__x86_64__)
    // Searched as one text, so the two tags must also stand next to each other in this order.
    EXPECT_NE(tags.find(" arch-x86_64 arch-64bit"), std::string::npos);
#endif
#if defined(__GNUC__) && !defined(__clang__)
    // Clang defines __GNUC__ too, hence its exclusion in the condition. Just the major version is
    // compared, and whatever follows it in the tag is left open.
    EXPECT_NE(tags.find(" compiler-gcc-" + std::to_string(__GNUC__)), std::string::npos);
#endif
}

} // namespace
