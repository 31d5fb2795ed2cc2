// Password rules: form checks and the additive strength rating (see qenPasswordRules.h).
//
// Only ASCII letters and digits are classified; every other code point, including a byte that
// is not strict UTF-8, counts as a symbol.
#include "net/qenPasswordRules.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace qen::util {

namespace {

enum class CharClass { None, Upper, Lower, Digit, Symbol };

// The text up to its first zero byte: the form in which passwords are compared and stored.
size_t effectiveLength(const String& text) {
    const void* zero = std::memchr(text.data(), 0, text.size());
    return zero ? size_t(static_cast<const char*>(zero) - text.data()) : text.size();
}

// Three consecutive characters, ascending or descending, whose window belongs to the alphabet's
// windows: letters start at 'a'..'w' (no "xyz"), digits at '0'..'7' (no "890"), each also
// reversed. Occurrences overlap, so every start position is tried.
int32_t countSequences(const unsigned char* text, size_t length, unsigned char first,
                       unsigned char lastWindowStart, bool foldCase) {
    int32_t count = 0;
    auto fold = [foldCase](unsigned char c) {
        return foldCase && c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
    };
    for (size_t i = 0; i + 2 < length; ++i) {
        const unsigned char a = fold(text[i]);
        const unsigned char b = fold(text[i + 1]);
        const unsigned char c = fold(text[i + 2]);
        if (a >= first && a <= lastWindowStart && b == a + 1 && c == a + 2)
            ++count;
        else if (c >= first && c <= lastWindowStart && b == c + 1 && a == c + 2)
            ++count;
    }
    return count;
}

} // namespace

void analyzePassword(const String& password, PasswordStatistics& s) {
    s = PasswordStatistics();
    const size_t length = effectiveLength(password);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(password.data());
    CharClass previous = CharClass::None;
    uint32_t seenLetters = 0; // bit n: letter 'a' + n occurred (capitals folded)
    int32_t nonLettersSinceFirstLetter = 0;
    bool letterSeen = false;

    String::const_iterator it = password.begin();
    const String::const_iterator end = password.begin() + ptrdiff_t(length);
    while (it != end) {
        const unsigned char byte = bytes[it - password.begin()];
        int32_t codePoint;
        if (byte < 0x80) {
            codePoint = byte;
            ++it;
        } else {
            codePoint = password.utf8_parse(it); // repairs an invalid sequence to one code point
        }
        ++s.length;

        int letter = -1;
        if (codePoint >= 'A' && codePoint <= 'Z') {
            if (previous == CharClass::Upper)
                ++s.consecutiveUpper;
            ++s.upper;
            previous = CharClass::Upper;
            letter = codePoint - 'A';
        } else if (codePoint >= 'a' && codePoint <= 'z') {
            if (previous == CharClass::Lower)
                ++s.consecutiveLower;
            ++s.lower;
            previous = CharClass::Lower;
            letter = codePoint - 'a';
        } else if (codePoint >= '0' && codePoint <= '9') {
            if (previous == CharClass::Digit)
                ++s.consecutiveDigits;
            ++s.digits;
            previous = CharClass::Digit;
        } else {
            ++s.symbols;
            previous = CharClass::Symbol;
        }

        if (letter >= 0) {
            const uint32_t bit = 1u << letter;
            if (seenLetters & bit)
                ++s.repeats;
            seenLetters |= bit;
            letterSeen = true;
            s.middle = nonLettersSinceFirstLetter;
        } else if (letterSeen) {
            ++nonLettersSinceFirstLetter;
        }
    }

    // The windows are ASCII, and ASCII bytes in UTF-8 are always characters of their own, so
    // searching the bytes finds exactly the occurrences among the code points.
    s.sequentialLetters = countSequences(bytes, length, 'a', 'w', true);
    s.sequentialDigits = countSequences(bytes, length, '0', '7', false);
}

int estimatePasswordScore(const PasswordStatistics& s) {
    // Counters of very long passwords overflow 32 bits once multiplied (repeats squared), so
    // the sum is formed in 64 bits and saturated.
    const int64_t length = s.length;
    int64_t score = 4 * length;
    if (s.upper >= 1)
        score += 2 * (length - s.upper);
    if (s.lower >= 1)
        score += 2 * (length - s.lower);
    score += 4 * int64_t(s.digits) + 6 * int64_t(s.symbols) + 2 * int64_t(s.middle);
    if (s.digits == s.length)
        score -= length;
    if (int64_t(s.upper) + s.lower == length)
        score -= length;
    const int requirements =
        int(s.length > 7) + int(s.upper > 0) + int(s.lower > 0) + int(s.digits > 0) + int(s.symbols > 0);
    if (requirements >= 4)
        score += 2 * requirements;
    if (s.repeats >= 2)
        score -= int64_t(s.repeats) * (int64_t(s.repeats) - 1);
    score -= 2 * (int64_t(s.consecutiveUpper) + s.consecutiveLower + s.consecutiveDigits);
    score -= 3 * (int64_t(s.sequentialLetters) + s.sequentialDigits);
    return int(std::clamp<int64_t>(score, INT_MIN, INT_MAX));
}

int determinePasswordStrength(int score) {
    score = std::clamp(score, 0, 100);
    if (score < 20)
        return PasswordValidationStatus::VeryWeak;
    if (score < 40)
        return PasswordValidationStatus::Weak;
    if (score < 60)
        return PasswordValidationStatus::Good;
    if (score < 80)
        return PasswordValidationStatus::Strong;
    return PasswordValidationStatus::VeryStrong;
}

bool validatePassword(const String& password, const char* confirmation, PasswordValidationStatus& status) {
    status = PasswordValidationStatus();
    status.valid = true;

    PasswordStatistics statistics;
    analyzePassword(password, statistics);
    if (statistics.length < PasswordValidationStatus::MinimumLength) {
        status.errorFlags |= PasswordValidationStatus::TooShort;
        status.valid = false;
    } else if (statistics.length > PasswordValidationStatus::MaximumLength) {
        status.errorFlags |= PasswordValidationStatus::TooLong;
        status.valid = false;
    }

    const size_t length = effectiveLength(password);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(password.data());
    String::const_iterator it = password.begin();
    const String::const_iterator end = password.begin() + ptrdiff_t(length);
    while (it != end) {
        if (bytes[it - password.begin()] < 0x80) {
            ++it;
        } else if (password.utf8_strict_parse(it) < 0) {
            // Read as one repaired byte, as the analysis counts it.
            status.errorFlags |= PasswordValidationStatus::InvalidUTF8;
            status.valid = false;
            ++it;
        }
    }

    if (std::strcmp(password.c_str(), confirmation ? confirmation : "") != 0) {
        status.errorFlags |= PasswordValidationStatus::ConfirmationDiffers;
        status.valid = false;
    }

    status.score = estimatePasswordScore(statistics);
    status.strength = determinePasswordStrength(status.score);
    return status.valid;
}

} // namespace qen::util
