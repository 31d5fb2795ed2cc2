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
    // Loads the file; a file that cannot be loaded leaves the parser empty.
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

private:
    _dictionary_* m_dictionary = nullptr;
};

} // namespace qen
