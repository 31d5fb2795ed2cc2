// Password rules: statistics of the character classes, the additive score, the strength bands
// and the form checks of validatePassword with their flags.
#include "net/qenPasswordRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using qen::util::PasswordStatistics;
using qen::util::PasswordValidationStatus;

std::string describe(const PasswordStatistics& s) {
    return "length=" + std::to_string(s.length) + " repeats=" + std::to_string(s.repeats) +
           " consecutive=" + std::to_string(s.consecutiveUpper) + "/" + std::to_string(s.consecutiveLower) +
           "/" + std::to_string(s.consecutiveDigits) + " classes=" + std::to_string(s.upper) + "/" +
           std::to_string(s.lower) + "/" + std::to_string(s.digits) + "/" + std::to_string(s.symbols) +
           " sequential=" + std::to_string(s.sequentialLetters) + "/" + std::to_string(s.sequentialDigits) +
           " middle=" + std::to_string(s.middle);
}

PasswordStatistics stats(int length, int repeats, int cUpper, int cLower, int cDigits, int upper, int lower,
                         int digits, int symbols, int seqLetters, int seqDigits, int middle) {
    return {length, repeats, cUpper,  cLower,     cDigits,   upper,
            lower,  digits,  symbols, seqLetters, seqDigits, middle};
}

TEST(PasswordRulesTest, AnalysisCountsClassesRunsSequencesAndMiddle) {
    struct Row {
        std::string password;
        PasswordStatistics expected;
    };
    const Row rows[] = {
        {"", stats(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        {"abcd", stats(4, 0, 0, 3, 0, 0, 4, 0, 0, 2, 0, 0)},
        {"Qa7!Wz3#", stats(8, 0, 0, 0, 0, 2, 2, 2, 2, 0, 0, 2)},
        // The first character never counts as consecutive; symbols have no run count.
        {"AAb!!99", stats(7, 1, 1, 0, 1, 2, 1, 2, 2, 0, 0, 0)},
        // Case-insensitive repeats, at most one per character.
        {"aXaYa", stats(5, 2, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0)},
        {"AaAa", stats(4, 3, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0)},
        // Only non-letters between the first and the last letter are in the middle.
        {"1a2b3", stats(5, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 1)},
        {"a12!b", stats(5, 0, 0, 0, 1, 0, 2, 2, 1, 0, 0, 3)},
        // Windows start at 'a'..'w' and '0'..'7'; reversed windows count too, overlaps each.
        {"wxy", stats(3, 0, 0, 2, 0, 0, 3, 0, 0, 1, 0, 0)},
        {"xyz", stats(3, 0, 0, 2, 0, 0, 3, 0, 0, 0, 0, 0)},
        {"zyx", stats(3, 0, 0, 2, 0, 0, 3, 0, 0, 0, 0, 0)},
        {"yxw", stats(3, 0, 0, 2, 0, 0, 3, 0, 0, 1, 0, 0)},
        {"cBa", stats(3, 0, 0, 0, 0, 1, 2, 0, 0, 1, 0, 0)},
        {"abcde", stats(5, 0, 0, 4, 0, 0, 5, 0, 0, 3, 0, 0)},
        {"789", stats(3, 0, 0, 0, 2, 0, 0, 3, 0, 0, 1, 0)},
        {"987", stats(3, 0, 0, 0, 2, 0, 0, 3, 0, 0, 1, 0)},
        {"890", stats(3, 0, 0, 0, 2, 0, 0, 3, 0, 0, 0, 0)},
        {"098", stats(3, 0, 0, 0, 2, 0, 0, 3, 0, 0, 0, 0)},
        {"01210", stats(5, 0, 0, 0, 4, 0, 0, 5, 0, 0, 2, 0)},
        // Letters outside ASCII are symbols; a two-byte character is one code point.
        {"\xC3\xA4"
         "b\xC3\xA4",
         stats(3, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0)},
        // An invalid byte is one symbol; it breaks sequences since it stands between letters.
        {"ab\xFF"
         "c",
         stats(4, 0, 0, 1, 0, 0, 3, 0, 1, 0, 0, 1)},
        // The password ends at its first zero byte.
        {std::string("ab\0cd", 5), stats(2, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.password);
        PasswordStatistics actual;
        actual.length = 99; // must be zeroed
        qen::util::analyzePassword(row.password, actual);
        EXPECT_EQ(describe(actual), describe(row.expected));
    }
}

TEST(PasswordRulesTest, ScoresAlphabeticRunAsVeryWeakZero) {
    PasswordValidationStatus status;
    EXPECT_FALSE(qen::util::validatePassword("abcd", "abcd", status));
    EXPECT_EQ(status.errorFlags, uint32_t(PasswordValidationStatus::TooShort));
    EXPECT_EQ(status.score, 0);
    EXPECT_EQ(status.strength, PasswordValidationStatus::VeryWeak);
}

TEST(PasswordRulesTest, MixedEightCharactersMeetAllFiveRequirements) {
    PasswordStatistics s;
    qen::util::analyzePassword("Qa7!Wz3#", s);
    // 32 + 2*6 + 2*6 + 4*2 + 6*2 + 2*2 (middle) + 2*5 (requirements)
    EXPECT_EQ(qen::util::estimatePasswordScore(s), 90);
    PasswordValidationStatus status;
    EXPECT_TRUE(qen::util::validatePassword("Qa7!Wz3#", "Qa7!Wz3#", status));
    EXPECT_EQ(status.errorFlags, 0u);
    EXPECT_EQ(status.strength, PasswordValidationStatus::VeryStrong);
}

TEST(PasswordRulesTest, ScoreAddsBonusesAndDeductions) {
    struct Row {
        const char* password;
        int expected;
    };
    const Row rows[] = {
        {"12345", 20 + 20 - 5 - 8 - 9}, // digits only, four consecutive, three sequences
        {"aXaYa", 20 + 6 + 4 - 5 - 2},  // letters only, two repeats deduct 2
        {"ab1cd", 20 + 2 + 4 + 2 - 4},  // middle digit; two consecutive small
        // Four requirements (length, upper, lower, digit); one repeat deducts nothing.
        {"Password1", 36 + 16 + 4 + 4 + 8 - 12},
        {"", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.password);
        PasswordStatistics s;
        qen::util::analyzePassword(row.password, s);
        EXPECT_EQ(qen::util::estimatePasswordScore(s), row.expected) << describe(s);
    }
}

TEST(PasswordRulesTest, StrengthBandsClampTheScore) {
    const int rows[][2] = {{-5, 0}, {0, 0},  {19, 0}, {20, 1},  {39, 1},  {40, 2},      {59, 2},
                           {60, 3}, {79, 3}, {80, 4}, {100, 4}, {150, 4}, {INT_MIN, 0}, {INT_MAX, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(qen::util::determinePasswordStrength(row[0]), row[1]);
    }
}

TEST(PasswordRulesTest, ValidationFlagsEachFormError) {
    struct Row {
        std::string password;
        const char* confirmation;
        uint32_t flags;
    };
    const std::string longest(256, 'k');
    const std::string tooLong(257, 'k');
    const Row rows[] = {
        {"Abcd", "Abcd", PasswordValidationStatus::TooShort},
        {"abcde", "abcde", 0},
        {longest, longest.c_str(), 0},
        {tooLong, tooLong.c_str(), PasswordValidationStatus::TooLong},
        // 256 two-byte characters are 256 code points.
        {[] {
             std::string s;
             for (int i = 0; i < 256; ++i)
                 s += "\xC3\xA9";
             return s;
         }(),
         nullptr, PasswordValidationStatus::ConfirmationDiffers},
        {"Secret1", "secret1", PasswordValidationStatus::ConfirmationDiffers},
        {"Secret1", "Secret1 ", PasswordValidationStatus::ConfirmationDiffers},
        {"Secret1", nullptr, PasswordValidationStatus::ConfirmationDiffers},
        {"", nullptr, PasswordValidationStatus::TooShort},
        {"bad\xC3(pw", "bad\xC3(pw", PasswordValidationStatus::InvalidUTF8},
        // An encoded surrogate and an overlong form are not strict UTF-8.
        {"ab\xED\xA0\x80yz", "ab\xED\xA0\x80yz", PasswordValidationStatus::InvalidUTF8},
        {"ab\xC0\xAFyz", "ab\xC0\xAFyz", PasswordValidationStatus::InvalidUTF8},
        {"\xFF\xFE", "x",
         PasswordValidationStatus::TooShort | PasswordValidationStatus::InvalidUTF8 |
             PasswordValidationStatus::ConfirmationDiffers},
        {"gr\xC3\xBC\xC3\x9F"
         "e\xF0\x9F\x94\x91",
         "gr\xC3\xBC\xC3\x9F"
         "e\xF0\x9F\x94\x91",
         0},
        // Texts compare up to their first zero byte.
        {std::string("abcdef\0!", 8), "abcdef", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.password.substr(0, 20));
        PasswordValidationStatus status;
        status.errorFlags = 0x80; // must be cleared
        const bool valid = qen::util::validatePassword(row.password, row.confirmation, status);
        EXPECT_EQ(status.errorFlags, row.flags);
        EXPECT_EQ(valid, row.flags == 0);
        EXPECT_EQ(status.valid, valid);
    }
}

TEST(PasswordRulesTest, RefusedPasswordsStillGetScoreAndStrength) {
    const std::string tooLong = "Zq9!" + std::string(253, 'x');
    PasswordStatistics s;
    qen::util::analyzePassword(tooLong, s);
    const int expected = qen::util::estimatePasswordScore(s);

    PasswordValidationStatus status;
    EXPECT_FALSE(qen::util::validatePassword(tooLong, "other", status));
    EXPECT_EQ(status.errorFlags,
              uint32_t(PasswordValidationStatus::TooLong | PasswordValidationStatus::ConfirmationDiffers));
    EXPECT_EQ(status.score, expected);
    EXPECT_EQ(status.strength, qen::util::determinePasswordStrength(expected));

    // The invalid byte is flagged and also scored as a symbol (6 points more than nothing).
    PasswordValidationStatus broken;
    PasswordValidationStatus plain;
    qen::util::validatePassword("Tr9\xFFk", "Tr9\xFFk", broken);
    qen::util::validatePassword("Tr9k", "Tr9k", plain);
    EXPECT_EQ(broken.errorFlags, uint32_t(PasswordValidationStatus::InvalidUTF8));
    EXPECT_GT(broken.score, plain.score);
}

TEST(PasswordRulesTest, HugeRepetitiveScoreSaturatesInsteadOfOverflowing) {
    // 100 000 repeats would deduct about 10^10: past 32 bits.
    PasswordStatistics s;
    qen::util::analyzePassword(std::string(100001, 'a'), s);
    EXPECT_EQ(s.repeats, 100000);
    EXPECT_EQ(qen::util::estimatePasswordScore(s), INT_MIN);

    PasswordStatistics big;
    big.length = big.symbols = INT_MAX;
    EXPECT_EQ(qen::util::estimatePasswordScore(big), INT_MAX);
}

} // namespace
