// qen::DICOMString: charset mapping, date, person-name and sex decoding, and UID generation.
// Every decoder works on the bytes of the text and never reads outside them; ASCII separators
// ("=", "^", ".") never occur inside a UTF-8 sequence, so splitting at them keeps text whole.
#include "repo/qenDICOMString.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenMutex.h"
#include "core/types/qenObject.h"
#include "net/qenPeer.h"

#include <string_view>

namespace qen {

namespace {

// Decodes DICOM attribute text and generates UIDs. One charset table serves both directions of the
// mapping. The date and name decoders cut views out of the stored text, and the string forms shown
// to users build on them. UIDs grow from a shared root that is checked before it is stored and is
// read and written under its mutex, while the numbers come from a function passed in, so the
// generator itself holds no state.
struct CharsetName {
    String::Charset charset;
    const char* written;
    const char* recognised; // lower case, matched as a prefix
};

const CharsetName charsetNames[] = {
    {String::ISO8859_1, "ISO_IR 100", "iso_ir 100"},
    {String::ISO8859_8, "ISO_IR 138", "iso_ir 138"},
    {String::UTF8, "ISO_IR 192", "iso_ir 192"},
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number as atoi reads it, within the part's bytes: blanks, a sign, then digits.
int readNumber(std::string_view part) {
    // Text without digits gives 0, and anything after the digits is ignored, so "7x" gives 7. The
    // sum has no overflow check: decodeDate passes at most four characters, and a caller with
    // longer parts would need one.
    size_t i = 0;
    while (i < part.size() && isBlank(part[i]))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-'))
        negative = part[i++] == '-';
    int value = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
        value = value * 10 + (part[i] - '0');
    return negative ? -value : value;
}

// The text of one component group within a person name.
std::string_view selectNameGroup(std::string_view name, unsigned group) {
    // For "A=B=C" group 0 is "A", group 1 "B" and group 2 "C". Without any "=" the whole text is
    // group 0, because substr up to npos takes everything.
    const size_t first = name.find('=');
    if (group == 0)
        return name.substr(0, first);
    if (first == std::string_view::npos)
        return {};
    const size_t second = name.find('=', first + 1);
    if (group == 1)
        return second == std::string_view::npos ? name.substr(first + 1)
                                                : name.substr(first + 1, second - first - 1);
    // Higher group numbers also land here, and a third "=" would stay in the text.
    return second == std::string_view::npos ? std::string_view() : name.substr(second + 1);
}

// The mutex guards root; both accessors hold it while they touch the string.
struct UIDRootSetting {
    Mutex mutex;
    String root = DICOMString::DefaultUIDRoot;
};

// The static's initialization is thread-safe, so the first callers may race. The object is never
// deleted, so its mutex stays usable while other statics are destroyed at exit.
UIDRootSetting& uidRootSetting() {
    static UIDRootSetting* setting = new UIDRootSetting(); // read by any caller until exit
    return *setting;
}

} // namespace

int DICOMString::getCharsetFromSpecifiedCharacterSet(String value) {
    const String normal = value.trim_spaces().utf8_lowercase();
    for (const CharsetName& name : charsetNames) {
        // Matching a prefix means that a multi-valued text such as "ISO_IR 100\ISO 2022 IR 87" is
        // taken by its first value. The result mixes charsets with -1 and -2, so callers must test
        // for those before converting it to a Charset.
        if (normal.begins_with(name.recognised))
            return name.charset;
    }
    if (normal.empty())
        return -1;
    // The value comes from outside: control characters are escaped so it cannot forge lines.
    QEN_LOG_WARNING << "unrecognized DICOM charset: " << Peer::escapeForLog(normal);
    return -2;
}

const char* DICOMString::getDICOMcharset(String::Charset charset) {
    for (const CharsetName& name : charsetNames) {
        if (name.charset == charset)
            return name.written;
    }
    return nullptr;
}

GregorianDate DICOMString::decodeDate() const {
    const std::string_view text(m_text);
    int year = 0;
    int month = 0;
    int day = 0;
    // The length alone selects the layout: "19870325" is cut at 0, 4 and 6, "1987.03.25" at 0, 5
    // and 8 to step over the dots.
    if (text.size() == 8) {
        year = readNumber(text.substr(0, 4));
        month = readNumber(text.substr(4, 2));
        day = readNumber(text.substr(6, 2));
    } else if (text.size() == 10 && text[4] == '.' && text[7] == '.') {
        year = readNumber(text.substr(0, 4));
        month = readNumber(text.substr(5, 2));
        day = readNumber(text.substr(8, 2));
    }
    GregorianDate date;
    // Text of neither layout arrives with month 0 and is turned away here as well. The ranges also
    // make the narrowing to uint8_t below lossless.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return date;
    date.year = int16_t(year);
    date.month = uint8_t(month);
    date.day = uint8_t(day);
    return date;
}

String DICOMString::decodeDateAsString(bool) const {
    const GregorianDate date = decodeDate();
    // Year 0 passes decodeDate but counts as unset here, so "00000325" is shown as it was written.
    if (!date.year || !date.month || !date.day)
        return m_text;
    return date.formatAsShortTextDate(nullptr);
}

void DICOMString::decodeNameComponents(String& family, String& given, String& middle, String& prefix,
                                       String& suffix, unsigned group) const {
    String* const components[] = {&family, &given, &middle, &prefix, &suffix};
    // Clearing comes first because the loop below can stop early and would otherwise leave a
    // caller's old values in the components it did not reach.
    for (String* component : components)
        component->clear();
    std::string_view rest = selectNameGroup(m_text, group);
    // "Doe^Jane^^Dr" gives family "Doe", given "Jane", an empty middle and, as the last piece
    // without a caret, prefix "Dr".
    for (unsigned i = 0; i < 4 && !rest.empty(); ++i) {
        const size_t caret = rest.find('^');
        if (caret == std::string_view::npos) {
            components[i]->assign(rest);
            return;
        }
        components[i]->assign(rest.substr(0, caret));
        rest.remove_prefix(caret + 1);
    }
    // After four carets the rest is kept whole: "A^B^C^D^E^F" gives the suffix "E^F". If the text
    // ran out earlier, rest is empty and so is the suffix.
    suffix.assign(rest);
}

String DICOMString::decodeName() const {
    String family, given, middle, prefix, suffix;
    decodeNameComponents(family, given, middle, prefix, suffix, 0);
    String name;
    for (const String* part : {&prefix, &given, &middle, &family, &suffix})
        name.append_separator(" ", part->c_str());
    return name;
}

String DICOMString::decodeGender() const {
    const String code = m_text.utf8_uppercase().trim_spaces();
    if (code.empty())
        return String();
    const char* key = code == "M" ? "dicom-gender-m" : code == "F" ? "dicom-gender-f" : "dicom-gender-o";
    const char* text = Object::tr(key);
    return text ? String(text) : String();
}

String DICOMString::generateZANTHVersion1UID() {
    System* system = internal::g_system;
    if (!system) {
        QEN_LOG_ERROR << "DICOMString::generateZANTHVersion1UID: no system to draw numbers from";
        return String();
    }
    // getUIDRoot hands over a copy, so the root's mutex is not held while numbers are drawn.
    return generateZANTHVersion1UID(getUIDRoot(), [system] { return system->randomUInt(); });
}

String DICOMString::generateZANTHVersion1UID(const String& root, const std::function<uint32_t()>& random) {
    String uid = root;
    // The length is tested before each append. The default root has 22 characters; with four-digit
    // components the text reaches 52 after six, takes a seventh to 57 and stops.
    for (unsigned i = 0; i < MaximumUIDComponents && uid.size() <= UIDGrowthLimit; ++i) {
        uid += '.';
        uid += std::to_string(random() & 0x3FF);
    }
    return uid;
}

bool DICOMString::isValidUIDRoot(const String& root) {
    // A root of exactly UIDGrowthLimit characters still passes the generator's first test, so each
    // accepted root gets at least one random component.
    if (root.empty() || root.size() > UIDGrowthLimit)
        return false;
    size_t componentStart = 0;
    for (size_t i = 0; i <= root.size(); ++i) {
        // The end of the text is treated like a closing dot, so the last component gets the same
        // check as the others; the bound is tested first so that root[i] is not read there.
        if (i == root.size() || root[i] == '.') {
            const size_t length = i - componentStart;
            // "1..2" fails for its empty component and "1.05" for its leading zero, while a single
            // "0" is allowed.
            if (length == 0 || (length > 1 && root[componentStart] == '0'))
                return false;
            componentStart = i + 1;
        } else if (root[i] < '0' || root[i] > '9') {
            return false;
        }
    }
    return true;
}

bool DICOMString::setUIDRoot(const String& root) {
    if (!isValidUIDRoot(root)) {
        QEN_LOG_ERROR << "DICOMString::setUIDRoot: refusing the UID root '" << Peer::escapeForLog(root)
                      << "': it must be dot-separated decimal numbers without leading zeros, at most "
                      << UIDGrowthLimit << " characters";
        return false;
    }
    UIDRootSetting& setting = uidRootSetting();
    MutexLock lock(setting.mutex);
    setting.root = root;
    return true;
}

String DICOMString::getUIDRoot() {
    UIDRootSetting& setting = uidRootSetting();
    MutexLock lock(setting.mutex);
    // The returned copy is made before the lock is released.
    return setting.root;
}

} // namespace qen
