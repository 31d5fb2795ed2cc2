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
    bool replaced = false;        // the text is one setTr gave, not the file's
};

// Loads the translation of name in language into out; false (out "NOTR:" + name) when no file
// exists. Unless quiet, a missing translation and the English fallback are logged.
bool loadTranslation(String& out, const char* language, const char* name, bool quiet);

// Makes tr look again for the keys it found no file for: called when resources are added, since
// a key asked for before its resource directory was known would otherwise stay missing.
void forgetMissingTranslations();

// Makes tr read the files again for every key whose text setTr replaced: a test puts the shipped
// texts back with it, whichever it replaced, so that none leaks into the next test.
void forgetReplacedTranslations();

} // namespace qen
