// Translations: file lookup in language order, and the process-wide cache of tr.
#include "core/types/qenTranslation.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/thread/qenMutex.h"
#include "core/types/qenBuffer.h"
#include "core/types/qenContainers.h"

#include <cstring>
#include <deque>
#include <string_view>

namespace qen {

namespace {

// Keys and languages become parts of file names: nothing may lead out of the resource folders.
bool isSafeNamePart(const char* text) {
    if (text[0] == '/')
        return false;
    for (const char* part = text; part; part = std::strchr(part, '/')) {
        if (*part == '/')
            ++part;
        if (part[0] == '.' && part[1] == '.' && (part[2] == '/' || part[2] == 0))
            return false;
    }
    return true;
}

bool readTranslationFile(String& out, const String& resourceName) {
    Buffer buffer;
    if (!buffer.loadFromResource(resourceName.c_str(), true))
        return false;
    out.assign(reinterpret_cast<const char*>(buffer.data()), buffer.length());
    return true;
}

// Hashes keys by their bytes, so a lookup by const char* needs no String.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
};

struct TranslationCache {
    Mutex mutex;
    UnorderedMap<String, TREntry, KeyHash, std::equal_to<>> entries;
    // Every text an entry ever held; a deque never moves its elements.
    std::deque<String> texts;
    const String empty;

    TranslationCache() { entries.max_load_factor(1.0f); }

    TREntry& entryOf(const char* name) {
        auto found = entries.find(std::string_view(name));
        if (found != entries.end())
            return found->second;
        return entries.emplace(String(name), TREntry()).first->second;
    }

    // The entry of name, loaded in the system's language if its text is empty. Locked by the caller.
    TREntry& lookUp(const char* name) {
        TREntry& entry = entryOf(name);
        if (!entry.text || entry.text->empty()) {
            const char* language = internal::g_system ? internal::g_system->language.c_str() : "en";
            String text;
            entry.missing = !loadTranslation(text, language, name, false);
            store(entry, std::move(text));
        }
        return entry;
    }

    void store(TREntry& entry, String&& text) {
        if (text.empty()) {
            entry.text = &empty; // an empty file is read again on every call; keep nothing for it
            return;
        }
        texts.push_back(std::move(text));
        entry.text = &texts.back();
    }
};

TranslationCache& cache() {
    static TranslationCache* translations =
        new TranslationCache(); // lives until exit, as callers' pointers do
    return *translations;
}

const char* const EmptyText = "";

} // namespace

bool loadTranslation(String& out, const char* language, const char* name, bool quiet) {
    if (!language)
        language = "";
    if (!name)
        name = "";
    if (!isSafeNamePart(name) || !isSafeNamePart(language)) {
        QEN_LOG_WARNING << "[TR] refusing translation key '" << name << "' in language '" << language << "'";
        out.clear();
        return false;
    }
    if (language[0] && readTranslationFile(out, String::format("tr-%s.%s.txt", name, language)))
        return true;
    if (std::strcmp(language, "en") != 0 && readTranslationFile(out, String::format("tr-%s.en.txt", name))) {
        if (!quiet)
            QEN_LOG_WARNING << "[TR] missing >" << language << "< translation of '" << name
                            << "', using >en< version";
        return true;
    }
    if (readTranslationFile(out, String::format("tr-%s.txt", name)))
        return true;
    if (!quiet)
        QEN_LOG_WARNING << "[TR] missing translation of '" << name << "'";
    out = "NOTR:";
    out += name;
    return false;
}

const char* Object::tr(const char* name) {
    if (!name)
        return EmptyText;
    TranslationCache& translations = cache();
    MutexLock lock(translations.mutex);
    return translations.lookUp(name).text->c_str();
}

bool Object::isTrValid(const char* name) {
    if (!name)
        return false;
    TranslationCache& translations = cache();
    MutexLock lock(translations.mutex);
    return !translations.lookUp(name).missing;
}

void Object::setTr(const char* name, const char* text) {
    if (!name)
        return;
    TranslationCache& translations = cache();
    MutexLock lock(translations.mutex);
    TREntry& entry = translations.entryOf(name);
    translations.store(entry, String(text ? text : ""));
    entry.missing = false;
    entry.replaced = text && text[0];
}

void forgetMissingTranslations() {
    TranslationCache& translations = cache();
    MutexLock lock(translations.mutex);
    // The old text stays stored: a pointer tr handed out for it remains valid.
    for (auto& [name, entry] : translations.entries)
        if (entry.missing)
            entry.text = nullptr;
}

void forgetReplacedTranslations() {
    TranslationCache& translations = cache();
    MutexLock lock(translations.mutex);
    for (auto& [name, entry] : translations.entries) {
        if (entry.replaced) {
            entry.text = nullptr;
            entry.replaced = false;
        }
    }
}

String Object::tr_l(const char* language, const char* name) {
    String text;
    loadTranslation(text, language, name, false);
    return text;
}

String Object::tr_l(const char* language, const char* name, const char* fallback) {
    String text;
    if (!loadTranslation(text, language, name, false))
        text = fallback ? fallback : "";
    return text;
}

} // namespace qen
