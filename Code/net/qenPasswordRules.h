// Password rules: the form checks (length, valid UTF-8, confirmation) and the strength rating
// that the password-change screen and the server user table (net/qenServerUserTable.h) report.
//
// The rating scores character classes, bonuses and deductions over the password's code points.
#pragma once

#include "core/types/qenString.h"

#include <cstdint>

namespace qen::util {

struct PasswordStatistics {
    int32_t length = 0;  // code points
    int32_t repeats = 0; // letters (case-insensitive) that already occurred earlier
    int32_t consecutiveUpper = 0;
    int32_t consecutiveLower = 0;
    int32_t consecutiveDigits = 0;
    int32_t upper = 0;   // ASCII capitals
    int32_t lower = 0;   // ASCII small letters
    int32_t digits = 0;  // ASCII digits
    int32_t symbols = 0; // every other code point, invalid sequences included
    int32_t sequentialLetters = 0;
    int32_t sequentialDigits = 0;
    int32_t middle = 0; // digits and symbols with a letter before and after them
};

struct PasswordValidationStatus {
    enum Error : uint32_t {
        TooShort = 1,    // fewer than MinimumLength code points
        TooLong = 2,     // more than MaximumLength code points
        InvalidUTF8 = 4, // a byte sequence that is not strict UTF-8
        ConfirmationDiffers = 8,
    };
    enum Strength : int32_t { VeryWeak = 0, Weak = 1, Good = 2, Strong = 3, VeryStrong = 4 };
    static constexpr int32_t MinimumLength = 5;
    static constexpr int32_t MaximumLength = 256;

    bool valid = false;
    uint32_t errorFlags = 0;
    int32_t score = 0;
    int32_t strength = VeryWeak;
};

// Fills the status (form errors, score and strength, the latter two in every case) and returns
// `valid`. The password ends at its first zero byte; a null confirmation reads as the empty text.
bool validatePassword(const String& password, const char* confirmation, PasswordValidationStatus& status);
// Zeroes and fills the statistics.
void analyzePassword(const String& password, PasswordStatistics& statistics);
// The additive score; unbounded, possibly negative, saturated at the limits of int.
int estimatePasswordScore(const PasswordStatistics& statistics);
// 0 (very weak) to 4 (very strong) from a score clamped to 0..100.
int determinePasswordStrength(int score);

} // namespace qen::util
