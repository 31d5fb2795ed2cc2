// qen::String: the text type of the whole system, a std::string whose content is UTF-8.
//
// Adds formatting, trimming and searching, unit formatting of byte and bit counts, Base16, and
// code-point-wise UTF-8 operations. Every code-point-wise operation repairs foreign text: a
// byte sequence that is not strict UTF-8 is read as one Windows-1252 byte, and a byte that
// Windows-1252 leaves undefined as U+FFFD. The qen::util functions below are the helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qen {

class String : public std::string {
public:
    // The single-byte charsets of DICOM text; other values are not supported by the conversions.
    enum Charset : int { UTF8 = 0, ISO8859_1 = 1, ISO8859_8 = 8 };

    using std::string::string;
    String() = default;
    String(const std::string& text)
        : std::string(text) {}
    String(std::string&& text) noexcept
        : std::string(std::move(text)) {}
    using std::string::operator=;

    // printf-style formatting through a 4096-byte stack buffer; a longer result is cut at
    // 4095 bytes.
    static String format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
    // A translated text used as a format: tr(key) is the pattern only when its conversions, in
    // order, are exactly `conversions` (each 'd' for an int or 's' for a text; flags and width
    // allowed, "%%" too). Otherwise, as a translation file cannot be trusted to match the
    // arguments, the text is "NOTR:<key>" followed by each value after one space, with one
    // "[TR] format mismatch <key>" warning per key and run.
    static String formatTranslated(const char* key, const char* conversions, ...);

    // Copy without leading and trailing spaces (0x20 only: tabs and line ends stay).
    String trim_spaces() const;
    // Copy without leading '0' characters; all zeros give an empty text.
    String trim_leading_zeros() const;
    // Appends `separator` (when not null and this string is not empty), then `text`; a null or
    // empty `text` appends nothing at all.
    void append_separator(const char* separator, const char* text);

    // True for an optional leading '-', then digits with at most one '.' or ',' anywhere. The
    // empty text, a lone '-' and a lone '.' count as numeric. The text ends at a zero byte.
    bool utf8_isnumeric() const;

    // The code point at `it`, advancing it past its bytes: strict UTF-8, else one byte read as
    // Windows-1252, else U+FFFD. Returns 0 at the end (the iterator stays) and at a zero byte
    // (the iterator moves past it).
    int32_t utf8_parse(const_iterator& it) const;
    // Strict UTF-8 only: the code point at `it`, advancing past it; 0 at the end and -1 for an
    // invalid sequence, leaving the iterator where it was in both cases.
    int32_t utf8_strict_parse(const_iterator& it) const;

    // Byte substring, prefix and suffix tests; a null text is the empty text, which always
    // matches.
    bool contains(std::string_view text) const;
    bool begins_with(std::string_view text) const;
    bool ends_with(std::string_view text) const;
    bool contains(const char* text) const { return contains(orEmpty(text)); }
    bool begins_with(const char* text) const { return begins_with(orEmpty(text)); }
    bool ends_with(const char* text) const { return ends_with(orEmpty(text)); }

    // Counts with units: "999b", "1.00kb", "12.3kb", "1000kb", "1.00mb", ... up to tera.
    static String formatWithBytesUnit1000(uint64_t count);
    static String formatWithBitsUnit1000(uint64_t count);
    static String formatWithBytesUnit1024(uint64_t count);

    // Upper-case hexadecimal of `length` bytes, high nibble first.
    static String encodeBase16fromBuffer(const void* bytes, size_t length);
    // Decodes size() / 2 hexadecimal pairs (an odd last character is ignored). The result ends
    // at the first zero byte decoded, and before the first pair that is not hexadecimal.
    String decodeBase16() const;

    // Replaces every occurrence of `from`, scanning left to right and resuming after each
    // replacement. A null or empty `from` leaves the string unchanged; a null `to` is empty.
    String& replace_all(const char* from, const char* to);

    // Case mapping code point by code point; the copy ends at the first zero code point.
    String utf8_lowercase() const;
    String utf8_uppercase() const;
    // The first code point upper-cased, the remaining bytes unchanged.
    String utf8_capitalize() const;

    // Appends the UTF-8 form of a code point; a negative value, a surrogate or a value above
    // U+10FFFF appends U+FFFD.
    void utf8_append(int32_t codePoint);
    // Copy with every "{" written as "{!", the escape of the text actor's markup.
    String utf8_escape_controlcode() const;
    // Valid UTF-8 copy: invalid bytes repaired; the copy ends at the first zero code point.
    String utf8_fix() const;
    // Code points up to the end or the first zero byte; every invalid byte counts as one.
    size_t utf8_size() const;

    // 0 for an empty text; else 2 when the text holds a right-to-left run, plus 1 when such a
    // run starts at the first character.
    int utf8_rtl_flags() const;

    // UTF-16 code units in 32-bit elements, ending with a 0: code points above U+FFFF become
    // surrogate pairs; the first invalid sequence becomes '?' and ends the conversion.
    std::vector<wchar_t> getUTF16() const;

    // Clears `pieces`, then appends every piece between separators, empty pieces included. An
    // empty text gives no piece.
    void split(std::vector<String>& pieces, char separator) const;

    // UTF-8 copy of text in `charset`; an unsupported charset logs an error and repairs the
    // text as UTF-8.
    String utf8_convert_from_charset(Charset charset) const;
    // The text in `charset`; characters it lacks become '?'. An unsupported charset logs an
    // error and gives an unchanged copy.
    String utf8_convert_to_charset(Charset charset) const;

private:
    static std::string_view orEmpty(const char* text) {
        return text ? std::string_view(text) : std::string_view();
    }
};

namespace util {

// Simple case mapping over the system's case table; code points without a partner stay.
int32_t unicode_tolower(int32_t codePoint);
int32_t unicode_toupper(int32_t codePoint);
// The code point of a Windows-1252 byte; -1 for an undefined byte and for values above 255.
int32_t unicode_from_cp1252(int32_t byte);

// Writes 2 * length upper-case hexadecimal characters (no terminator); returns the end.
char* encodeBase16(char* output, const void* bytes, size_t length);
// Decodes `length` bytes from 2 * length hexadecimal characters (either case). Returns false at
// the first other character, having written the bytes before it.
bool decodeBase16(void* output, const char* hex, size_t length);

} // namespace util

} // namespace qen

// Strings hash by their bytes, so they can key the framework's hash maps.
template <>
struct std::hash<qen::String> : std::hash<std::string> {};
