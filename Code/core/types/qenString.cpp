// qen::String and the qen::util text helpers: UTF-8 parsing and repair, case mapping, units,
// Base16 and the single-byte charset conversions. The data tables live in qenUnicodeTables.cpp.
#include "core/types/qenString.h"

#include "core/system/qenLogging.h"
#include "core/types/nanaUnicodeBidi.h"
#include "core/types/qenObject.h"
#include "core/types/qenUnicodeTables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace qen {

namespace {

constexpr int32_t kReplacement = 0xFFFD;
constexpr char kEncodeTableBase16[] = "0123456789ABCDEF";

// Length of the strict UTF-8 sequence at `p` and its value in `codePoint`; 0 when the bytes
// are not strict UTF-8 (bad lead or continuation byte, overlong, surrogate, above U+10FFFF, or
// cut by `end`). `p` must be below `end`.
size_t decodeStrict(const unsigned char* p, const unsigned char* end, int32_t& codePoint) {
    const unsigned lead = p[0];
    const size_t available = size_t(end - p);
    const auto continuation = [p](size_t i) { return (p[i] & 0xC0) == 0x80; };
    if (lead < 0x80) {
        codePoint = int32_t(lead);
        return 1;
    }
    if (lead < 0xC2) // a continuation byte, or a lead whose value is always overlong
        return 0;
    if (lead < 0xE0) {
        if (available < 2 || !continuation(1))
            return 0;
        codePoint = int32_t((lead & 0x1F) << 6 | (p[1] & 0x3Fu));
        return 2;
    }
    if (lead < 0xF0) {
        if (available < 3 || !continuation(1) || !continuation(2))
            return 0;
        const int32_t value = int32_t((lead & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu));
        if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))
            return 0;
        codePoint = value;
        return 3;
    }
    if (lead < 0xF5) { // 0xF5 and above lead to values past U+10FFFF or to no sequence at all
        if (available < 4 || !continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        const int32_t value =
            int32_t((lead & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu));
        if (value < 0x10000 || value > 0x10FFFF)
            return 0;
        codePoint = value;
        return 4;
    }
    return 0;
}

// The code point at `p` by the repair rule, advancing `p`. `p` must be below `end`.
int32_t parseRepaired(const unsigned char*& p, const unsigned char* end) {
    int32_t codePoint;
    if (const size_t length = decodeStrict(p, end, codePoint)) {
        p += length;
        return codePoint;
    }
    const int32_t repaired = unicode::lookup_cp1252[*p++];
    return repaired < 0 ? kReplacement : repaired;
}

// The eight bytes at `p` are all ASCII and none is zero: such a word is copied as it is.
bool isPlainAsciiWord(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highBits = 0x8080808080808080ull;
    // With no high bit set, (word - ones) sets a byte's high bit exactly when that byte is zero.
    return ((word | (word - ones)) & highBits) == 0;
}

// Skips plain ASCII (no zero byte) from `p`, eight bytes at a time where it can.
const unsigned char* skipPlainAscii(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 8 && isPlainAsciiWord(p))
        p += 8;
    while (p < end && *p != 0 && *p < 0x80)
        ++p;
    return p;
}

// Skips valid UTF-8 without zero bytes: returns the first invalid or zero byte, or `end`.
const unsigned char* skipValid(const unsigned char* p, const unsigned char* end) {
    for (;;) {
        p = skipPlainAscii(p, end);
        if (p == end || *p == 0)
            return p;
        int32_t codePoint;
        const size_t length = decodeStrict(p, end, codePoint);
        if (length == 0)
            return p;
        p += length;
    }
}

void appendUtf8(std::string& out, int32_t codePoint) {
    if (codePoint < 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = kReplacement;
    const uint32_t c = uint32_t(codePoint);
    char bytes[4];
    size_t length;
    if (c < 0x80) {
        bytes[0] = char(c);
        length = 1;
    } else if (c < 0x800) {
        bytes[0] = char(0xC0 | (c >> 6));
        bytes[1] = char(0x80 | (c & 0x3F));
        length = 2;
    } else if (c < 0x10000) {
        bytes[0] = char(0xE0 | (c >> 12));
        bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = char(0x80 | (c & 0x3F));
        length = 3;
    } else {
        bytes[0] = char(0xF0 | (c >> 18));
        bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = char(0x80 | (c & 0x3F));
        length = 4;
    }
    out.append(bytes, length);
}

// The UTF-8 bytes that each byte 0x80..0xFF is repaired to (bytes below 0x80 are always valid).
struct RepairTable {
    struct Entry {
        char bytes[4];
        size_t length;
    };
    Entry entries[128];
};

const RepairTable& repairTable() {
    static const RepairTable table = [] {
        RepairTable built{};
        for (int byte = 0x80; byte < 0x100; ++byte) {
            const int32_t codePoint = unicode::lookup_cp1252[byte];
            std::string bytes;
            appendUtf8(bytes, codePoint < 0 ? kReplacement : codePoint);
            RepairTable::Entry& entry = built.entries[byte - 0x80];
            std::memcpy(entry.bytes, bytes.data(), bytes.size());
            entry.length = bytes.size();
        }
        return built;
    }();
    return table;
}

// Writes the UTF-16 code units of a code point (one, or a surrogate pair above U+FFFF) at `o`
// and returns the position after them.
wchar_t* putUtf16(wchar_t* o, int32_t codePoint) {
    if (codePoint < 0x10000) {
        *o++ = wchar_t(codePoint);
        return o;
    }
    const int32_t offset = codePoint - 0x10000;
    *o++ = wchar_t(0xD800 + (offset >> 10));
    *o++ = wchar_t(0xDC00 + (offset & 0x3FF));
    return o;
}

const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Code point by code point through `map`, repairing, up to the first zero code point.
String mapCodePoints(const String& text, int32_t (*map)(int32_t)) {
    String out;
    out.reserve(text.size());
    const unsigned char* p = bytesOf(text);
    const unsigned char* end = p + text.size();
    while (p < end && *p != 0)
        appendUtf8(out, map(parseRepaired(p, end)));
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The units of one count formatter: the unit of plain counts, then kilo to tera.
struct UnitScale {
    uint64_t base; // counts below it are printed as they are
    const char* zero;
    const char* units[5];
    double scales[4];
};

// The giga and tera factors lie just below 1e-9 and 1e-12 (by one and two units in the last
// place), so a count of exactly 10^12 bytes still prints as "1000gb": the screens and reports
// that show these texts depend on that output.
constexpr double kGigaScale1000 = std::bit_cast<double>(uint64_t(0x3E112E0BE826D694));
constexpr double kTeraScale1000 = std::bit_cast<double>(uint64_t(0x3D719799812DEA10));

constexpr UnitScale kBytes1000{
    1000, "0", {"b", "kb", "mb", "gb", "tb"}, {0.001, 1e-6, kGigaScale1000, kTeraScale1000}};
constexpr UnitScale kBits1000{
    1000, "0bit", {"bit", "kbit", "mbit", "gbit", "tbit"}, {0.001, 1e-6, kGigaScale1000, kTeraScale1000}};
constexpr UnitScale kBytes1024{
    1024, "0", {"b", "kib", "mib", "gib", "tib"}, {0x1p-10, 0x1p-20, 0x1p-30, 0x1p-40}};

String formatWithUnits(uint64_t count, const UnitScale& scale) {
    if (count == 0)
        return scale.zero;
    const double value = double(count);
    if (count < scale.base)
        return String::format("%.0f%s", value, scale.units[0]);
    for (int step = 0; step < 4; ++step) {
        const double scaled = value * scale.scales[step];
        const char* unit = scale.units[step + 1];
        if (scaled < 10)
            return String::format("%.2f%s", scaled, unit);
        if (scaled < 100)
            return String::format("%.1f%s", scaled, unit);
        if (scaled < 1000 || step == 3) // tera has no successor
            return String::format("%.0f%s", scaled, unit);
    }
    return String(); // not reached
}

// Byte to code point and code point to byte of one single-byte charset.
struct CharsetMaps {
    std::array<int32_t, 256> toUnicode;
    std::map<int32_t, unsigned char> fromUnicode;

    template <size_t N>
    explicit CharsetMaps(const unicode::CharsetPair (&pairs)[N]) {
        toUnicode.fill(-1);
        for (const unicode::CharsetPair& pair : pairs) { // a later pair replaces an earlier one
            toUnicode[pair.byte] = int32_t(pair.codePoint);
            fromUnicode[int32_t(pair.codePoint)] = (unsigned char)pair.byte;
        }
    }
};

// The maps of a supported single-byte charset, built once on first use; null for any other.
const CharsetMaps* charsetMaps(String::Charset charset) {
    static const CharsetMaps latin1(unicode::map_iso8859_1);
    static const CharsetMaps hebrew(unicode::map_iso8859_8);
    switch (charset) {
    case String::ISO8859_1:
        return &latin1;
    case String::ISO8859_8:
        return &hebrew;
    default:
        return nullptr;
    }
}

} // namespace

String String::format(const char* pattern, ...) {
    if (!pattern)
        return String();
    char buffer[4096];
    va_list arguments;
    va_start(arguments, pattern);
    const int length = std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    if (length < 0)
        return String();
    return String(buffer, std::min(size_t(length), sizeof buffer - 1));
}

namespace {

// Whether pattern's conversions, in order, are exactly those of `conversions` ('d' and 's').
bool conversionsMatch(const char* pattern, const char* conversions) {
    size_t next = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '0' || *p == '#')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if ((*p != 'd' && *p != 's') || conversions[next] != *p)
            return false; // also a precision, a length, '*', another kind or a cut pattern
        ++next;
    }
    return conversions[next] == '\0';
}

void warnMismatchOnce(const char* key) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> lock(mutex);
    if (warned.insert(key).second)
        QEN_LOG_WARNING << "[TR] format mismatch " << key;
}

} // namespace

String String::formatTranslated(const char* key, const char* conversions, ...) {
    if (!key)
        key = "";
    if (!conversions)
        conversions = "";
    const char* pattern = Object::tr(key);
    va_list arguments;
    va_start(arguments, conversions);
    String out;
    if (pattern && conversionsMatch(pattern, conversions)) {
        char buffer[4096];
        const int length = std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
        if (length >= 0)
            out.assign(buffer, std::min(size_t(length), sizeof buffer - 1));
    } else {
        warnMismatchOnce(key);
        out = "NOTR:";
        out += key;
        for (const char* c = conversions; *c == 'd' || *c == 's'; ++c) {
            out += ' ';
            if (*c == 'd') {
                out += std::to_string(va_arg(arguments, int));
            } else {
                const char* text = va_arg(arguments, const char*);
                out += text ? text : "";
            }
        }
    }
    va_end(arguments);
    return out;
}

String String::trim_spaces() const {
    const size_t first = find_first_not_of(' ');
    if (first == npos)
        return String();
    return String(substr(first, find_last_not_of(' ') - first + 1));
}

String String::trim_leading_zeros() const {
    const size_t first = find_first_not_of('0');
    return first == npos ? String() : String(substr(first));
}

void String::append_separator(const char* separator, const char* text) {
    if (!text || !*text)
        return;
    if (separator && !empty())
        append(separator);
    append(text);
}

bool String::utf8_isnumeric() const {
    bool first = true;
    bool separatorSeen = false;
    const_iterator it = begin();
    while (const int32_t c = utf8_parse(it)) {
        if (c >= '0' && c <= '9') {
        } else if (c == '-' && first) {
        } else if ((c == '.' || c == ',') && !separatorSeen) {
            separatorSeen = true;
        } else {
            return false;
        }
        first = false;
    }
    return true;
}

int32_t String::utf8_parse(const_iterator& it) const {
    if (it == end())
        return 0;
    const unsigned char* p = bytesOf(*this) + (it - begin());
    const unsigned char* start = p;
    const int32_t codePoint = parseRepaired(p, bytesOf(*this) + size());
    it += p - start;
    return codePoint;
}

int32_t String::utf8_strict_parse(const_iterator& it) const {
    if (it == end())
        return 0;
    const unsigned char* p = bytesOf(*this) + (it - begin());
    int32_t codePoint;
    const size_t length = decodeStrict(p, bytesOf(*this) + size(), codePoint);
    if (length == 0)
        return -1;
    it += ptrdiff_t(length);
    return codePoint;
}

bool String::contains(std::string_view text) const {
    return find(text) != npos;
}

bool String::begins_with(std::string_view text) const {
    return std::string_view(*this).starts_with(text);
}

bool String::ends_with(std::string_view text) const {
    return std::string_view(*this).ends_with(text);
}

String String::formatWithBytesUnit1000(uint64_t count) {
    return formatWithUnits(count, kBytes1000);
}

String String::formatWithBitsUnit1000(uint64_t count) {
    return formatWithUnits(count, kBits1000);
}

String String::formatWithBytesUnit1024(uint64_t count) {
    return formatWithUnits(count, kBytes1024);
}

String String::encodeBase16fromBuffer(const void* bytes, size_t length) {
    String out(2 * length, '\0');
    util::encodeBase16(out.data(), bytes, length);
    return out;
}

String String::decodeBase16() const {
    String out;
    const size_t pairs = size() / 2;
    out.reserve(pairs);
    for (size_t i = 0; i < pairs; ++i) {
        const int high = hexValue((*this)[2 * i]);
        const int low = hexValue((*this)[2 * i + 1]);
        if (high < 0 || low < 0)
            break; // outside text: keep only what was decoded before it
        const char byte = char(high << 4 | low);
        if (byte == 0)
            break;
        out.push_back(byte);
    }
    return out;
}

String& String::replace_all(const char* from, const char* to) {
    if (!from || !*from)
        return *this;
    const size_t fromLength = std::strlen(from);
    size_t found = find(from, 0, fromLength);
    if (found == npos)
        return *this;
    // Built aside, so `from` and `to` may point into this string.
    const char* replacement = to ? to : "";
    std::string out;
    out.reserve(size());
    size_t done = 0;
    while (found != npos) {
        out.append(data() + done, found - done);
        out.append(replacement);
        done = found + fromLength;
        found = find(from, done, fromLength);
    }
    out.append(data() + done, size() - done);
    std::string::operator=(std::move(out));
    return *this;
}

String String::utf8_lowercase() const {
    return mapCodePoints(*this, util::unicode_tolower);
}

String String::utf8_uppercase() const {
    return mapCodePoints(*this, util::unicode_toupper);
}

String String::utf8_capitalize() const {
    if (empty() || front() == '\0')
        return *this;
    const_iterator rest = begin();
    utf8_parse(rest);
    String out = String(begin(), rest).utf8_uppercase();
    out.append(rest, end());
    return out;
}

void String::utf8_append(int32_t codePoint) {
    appendUtf8(*this, codePoint);
}

String String::utf8_escape_controlcode() const {
    String out;
    out.reserve(size() + 8);
    for (const char c : *this) {
        out.push_back(c);
        if (c == '{')
            out.push_back('!');
    }
    return out;
}

String String::utf8_fix() const {
    // Valid UTF-8 re-encodes to the same bytes, so valid stretches are copied whole and only
    // the repaired bytes are written one by one.
    const unsigned char* const start = bytesOf(*this);
    const unsigned char* const end = start + size();
    const unsigned char* p = skipValid(start, end);
    if (p == end || *p == 0)
        return String(data(), size_t(p - start));

    // A repaired byte takes at most three bytes; one more lets every repair write four.
    String out(size_t(p - start) + 3 * size_t(end - p) + 1, '\0');
    char* o = out.data();
    std::memcpy(o, start, size_t(p - start));
    o += p - start;
    const RepairTable& repairs = repairTable();
    while (p < end && *p != 0) {
        const RepairTable::Entry& repair = repairs.entries[*p++ - 0x80];
        std::memcpy(o, repair.bytes, 4);
        o += repair.length;
        const unsigned char* valid = skipValid(p, end);
        std::memcpy(o, p, size_t(valid - p));
        o += valid - p;
        p = valid;
    }
    out.resize(size_t(o - out.data()));
    return out;
}

size_t String::utf8_size() const {
    size_t count = 0;
    const unsigned char* p = bytesOf(*this);
    const unsigned char* end = p + size();
    while (p < end) {
        const unsigned char* ascii = skipPlainAscii(p, end);
        count += size_t(ascii - p);
        p = ascii;
        if (p == end || *p == 0)
            break;
        parseRepaired(p, end);
        ++count;
    }
    return count;
}

int String::utf8_rtl_flags() const {
    // The analysis sees the repaired text, so a stray byte does not hide what follows it.
    // No code point takes more code units than bytes, so the text fits in size() elements.
    std::vector<wchar_t> text(size());
    wchar_t* o = text.data();
    const unsigned char* p = bytesOf(*this);
    const unsigned char* end = p + size();
    while (p < end && *p != 0)
        o = putUtf16(o, parseRepaired(p, end));
    text.resize(size_t(o - text.data()));
    if (text.empty())
        return 0;
    std::vector<nana::unicode_bidi::entity> runs;
    nana::unicode_bidi().linestr(text.data(), text.size(), runs);
    int flags = 0;
    for (const nana::unicode_bidi::entity& run : runs) {
        if (run.level % 2 == 0)
            continue;
        flags |= 2;
        if (run.begin == text.data())
            flags |= 1;
    }
    return flags;
}

std::vector<wchar_t> String::getUTF16() const {
    // No code point takes more code units than bytes, so the result fits in size() + 1.
    std::vector<wchar_t> out(size() + 1);
    wchar_t* o = out.data();
    const unsigned char* p = bytesOf(*this);
    const unsigned char* const end = p + size();
    while (p < end) {
        const unsigned char* ascii = skipPlainAscii(p, end);
        while (p < ascii)
            *o++ = wchar_t(*p++);
        if (p == end || *p == 0)
            break;
        int32_t codePoint;
        const size_t length = decodeStrict(p, end, codePoint);
        if (length == 0) {
            *o++ = L'?';
            break;
        }
        p += length;
        o = putUtf16(o, codePoint);
    }
    *o++ = 0;
    out.resize(size_t(o - out.data()));
    return out;
}

void String::split(std::vector<String>& pieces, char separator) const {
    pieces.clear();
    if (empty())
        return;
    size_t start = 0;
    for (;;) {
        const size_t found = find(separator, start);
        if (found == npos) {
            pieces.emplace_back(substr(start));
            return;
        }
        pieces.emplace_back(substr(start, found - start));
        start = found + 1;
    }
}

String String::utf8_convert_from_charset(Charset charset) const {
    if (charset == UTF8)
        return utf8_fix();
    const CharsetMaps* maps = charsetMaps(charset);
    if (!maps) {
        QEN_LOG_ERROR << "unsupported charset conversion from, charset=" << int(charset);
        return utf8_fix();
    }
    String out;
    out.reserve(size() + size() / 2);
    for (const char c : *this) {
        const int32_t codePoint = maps->toUnicode[(unsigned char)c];
        appendUtf8(out, codePoint < 0 ? kReplacement : codePoint);
    }
    return out;
}

String String::utf8_convert_to_charset(Charset charset) const {
    if (charset == UTF8)
        return *this;
    const CharsetMaps* maps = charsetMaps(charset);
    if (!maps) {
        QEN_LOG_ERROR << "unsupported charset conversion to, charset=" << int(charset);
        return *this;
    }
    String out;
    out.reserve(size());
    const unsigned char* p = bytesOf(*this);
    const unsigned char* end = p + size();
    while (p < end && *p != 0) {
        const auto found = maps->fromUnicode.find(parseRepaired(p, end));
        out.push_back(found == maps->fromUnicode.end() ? '?' : char(found->second));
    }
    return out;
}

namespace util {

int32_t unicode_tolower(int32_t codePoint) {
    if (codePoint < 0x80) // the table's ASCII pairs are exactly A-Z with a-z
        return codePoint >= 'A' && codePoint <= 'Z' ? codePoint + ('a' - 'A') : codePoint;
    const int32_t* found = std::find(unicode::uppers, unicode::uppers + unicode::caseTableSize, codePoint);
    return found == unicode::uppers + unicode::caseTableSize ? codePoint
                                                             : unicode::lowers[found - unicode::uppers];
}

int32_t unicode_toupper(int32_t codePoint) {
    if (codePoint < 0x80)
        return codePoint >= 'a' && codePoint <= 'z' ? codePoint - ('a' - 'A') : codePoint;
    const int32_t* found = std::find(unicode::lowers, unicode::lowers + unicode::caseTableSize, codePoint);
    return found == unicode::lowers + unicode::caseTableSize ? codePoint
                                                             : unicode::uppers[found - unicode::lowers];
}

int32_t unicode_from_cp1252(int32_t byte) {
    if (byte < 0 || byte > 255)
        return -1;
    return unicode::lookup_cp1252[byte];
}

char* encodeBase16(char* output, const void* bytes, size_t length) {
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        *output++ = kEncodeTableBase16[in[i] >> 4];
        *output++ = kEncodeTableBase16[in[i] & 0x0F];
    }
    return output;
}

bool decodeBase16(void* output, const char* hex, size_t length) {
    if (!hex)
        return length == 0;
    unsigned char* out = static_cast<unsigned char*>(output);
    for (size_t i = 0; i < length; ++i) {
        const int high = hexValue(hex[2 * i]);
        if (high < 0)
            return false;
        const int low = hexValue(hex[2 * i + 1]);
        if (low < 0)
            return false;
        out[i] = (unsigned char)(high << 4 | low);
    }
    return true;
}

} // namespace util

} // namespace qen
