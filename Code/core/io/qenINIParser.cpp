// qen::INIParser: iniparser_load, iniparser_getstring, iniparser_getseckeys and
// iniparser_freedict, with integer texts read by the C rules for automatic bases. The file is
// checked through a descriptor of its own and handed to the library by that descriptor's /proc
// path, so the file read is the one checked.
#include "core/io/qenINIParser.h"

#include "core/io/qenFile.h"
#include "core/system/qenLogging.h"

#include <iniparser/iniparser.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qen {

namespace {

// Reads the whole text as an unsigned 32-bit number: "0x" hexadecimal, a leading "0" octal,
// else decimal. A sign other than '+', trailing characters or a value beyond 32 bits fail.
bool parseUnsigned(const char* text, unsigned& value) {
    if (!text || *text == 0 || *text == '-' || *text == ' ' || *text == '\t')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    if (end == text || *end != 0 || errno == ERANGE || parsed > UINT32_MAX)
        return false;
    value = unsigned(parsed);
    return true;
}

} // namespace

INIParser::INIParser(const char* path) {
    if (!internal::checkPath(path, "INIParser"))
        return;
    // Non-blocking, so that opening a FIFO without a writer returns at once; it is refused below.
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        QEN_LOG_WARNING << "cannot open inifile '" << path << "'";
        return;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        QEN_LOG_WARNING << "inifile '" << path << "' refused: not a regular file";
        m_refused = true;
    } else if (status.st_size > MaxFileSize) {
        QEN_LOG_WARNING << "inifile '" << path << "' refused: " << (long long)status.st_size
                        << " bytes, more than " << MaxFileSize;
        m_refused = true;
    } else {
        char reopened[32];
        std::snprintf(reopened, sizeof reopened, "/proc/self/fd/%d", descriptor);
        // Without /proc the path is read: it was checked a moment ago.
        m_dictionary = iniparser_load(::access(reopened, R_OK) == 0 ? reopened : path);
        if (!m_dictionary)
            QEN_LOG_WARNING << "cannot open inifile '" << path << "'";
    }
    ::close(descriptor);
}

INIParser::~INIParser() {
    if (m_dictionary)
        iniparser_freedict(m_dictionary);
}

bool INIParser::getInteger(const char* key, unsigned& value, unsigned defaultValue) {
    if (!m_dictionary)
        return false;
    if (!key || !*key) {
        QEN_LOG_ERROR << "getInteger: no key given";
        return false;
    }
    // The default goes in as text, so a missing key reads back as the default.
    char defaultText[16];
    std::snprintf(defaultText, sizeof defaultText, "%u", defaultValue);
    const char* text = iniparser_getstring(m_dictionary, key, defaultText);
    if (!parseUnsigned(text, value)) {
        QEN_LOG_WARNING << "value '" << text << "' of inifile key '" << key << "' is not a valid integer";
        value = defaultValue;
    }
    return true;
}

bool INIParser::getString(const char* key, String& value, const char* defaultValue) {
    if (!m_dictionary)
        return false;
    if (!key || !*key) {
        QEN_LOG_ERROR << "getString: no key given";
        return false;
    }
    const char* fallback = defaultValue ? defaultValue : "";
    const char* text = iniparser_getstring(m_dictionary, key, fallback);
    value = text ? text : fallback;
    return true;
}

bool INIParser::getKeys(const char* section, Vector<String>& keys) {
    if (!m_dictionary)
        return false;
    if (!section || !*section)
        return true;
    // Names are kept lower-case: a section asked for in another case is the same section.
    const String name = String(section).utf8_lowercase();
    const int count = iniparser_getsecnkeys(m_dictionary, name.c_str());
    if (count <= 0)
        return true;
    std::vector<const char*> found(size_t(count), nullptr);
    if (!iniparser_getseckeys(m_dictionary, name.c_str(), found.data()))
        return true;
    for (const char* key : found)
        if (key)
            keys.push_back(String(key));
    return true;
}

} // namespace qen
