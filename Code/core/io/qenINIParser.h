// qen::INIParser: reads one INI file through the iniparser library and answers integer keys
// written "section:key". Resource packages give their priority this way.
#pragma once

#include "core/types/qenObject.h"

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

private:
    _dictionary_* m_dictionary = nullptr;
};

} // namespace qen
