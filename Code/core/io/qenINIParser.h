// qen::INIParser: reads one INI file through the iniparser library and answers keys written
// "section:key": integers (resource packages give their priority this way), texts and the keys of
// a section. iniparser lower-cases section and key names; values keep their case.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"

struct _dictionary_;

namespace qen {

class INIParser : public Object {
    QEN_OBJECT(INIParser)
public:
    // Larger INI files are refused: every INI file the client reads is a few lines of settings.
    static constexpr long long MaxFileSize = 1 << 20;

    // Loads the file; a file that cannot be loaded leaves the parser empty. Only a regular file
    // (a symbolic link to one included) of at most MaxFileSize bytes is read: anything else is
    // refused with one warning line naming it, so a link to a device or a FIFO cannot hang the
    // caller and an endless file cannot exhaust it.
    explicit INIParser(const char* path);
    ~INIParser() override;
    INIParser(const INIParser&) = delete;
    INIParser& operator=(const INIParser&) = delete;

    // False (value untouched) when no file is loaded. Otherwise true, with value the key's
    // text read as an unsigned 32-bit integer ("0x" hexadecimal, a leading "0" octal, else
    // decimal), or `defaultValue` when the key is absent or its text is not such a number.
    bool getInteger(const char* key, unsigned& value, unsigned defaultValue);
    // False (value untouched) when no file is loaded. Otherwise true, with value the key's text
    // (without enclosing quotes), or `defaultValue` (empty when null) when the key is absent.
    bool getString(const char* key, String& value, const char* defaultValue);
    // The keys of the section, each as "section:key", in the file's order. False (keys untouched)
    // when no file is loaded; a section that is missing has no keys.
    bool getKeys(const char* section, Vector<String>& keys);

    // True when the file was refused as not regular or too large (not when it is missing or
    // unreadable).
    bool isRefused() const { return m_refused; }

private:
    _dictionary_* m_dictionary = nullptr;
    bool m_refused = false;
};

} // namespace qen
