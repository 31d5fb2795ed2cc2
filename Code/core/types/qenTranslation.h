// Translations: the cache behind qen::Object::tr and the loader every translation call shares.
//
// A translation is one resource file: "tr-<key>.<language>.txt", else the English
// "tr-<key>.en.txt", else the language-neutral "tr-<key>.txt".
#pragma once

#include "core/types/qenString.h"

namespace qen {

// One cached translation. Its text is never changed in place: a new text is stored beside the
// old ones, so a pointer that tr handed out stays valid for the process.
struct TREntry {
    const String* text = nullptr; // null or empty until loaded
    bool missing = false;         // the last load found no file
};

// Loads the translation of name in language into out; false (out "NOTR:" + name) when no file
// exists. Unless quiet, a missing translation and the English fallback are logged.
bool loadTranslation(String& out, const char* language, const char* name, bool quiet);

// Makes tr look again for the keys it found no file for: called when resources are added, since
// a key asked for before its resource directory was known would otherwise stay missing.
void forgetMissingTranslations();

} // namespace qen
