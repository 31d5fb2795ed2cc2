// qen::URIParser: the uriparser calls behind decodeURI and the normalisation of their result.
#include "net/qenURIParser.h"
#include "core/system/qenLogging.h"

#include <uriparser/Uri.h>

namespace qen {

namespace {

String orEmpty(const char* text) {
    return text ? String(text) : String();
}

String textOf(const UriTextRangeA& range) {
    if (!range.first || !range.afterLast)
        return String();
    return String(range.first, range.afterLast);
}

// Owns a parsed URI so that every path out of decodeURI frees uriparser's members.
struct ParsedURI {
    UriUriA uri{};
    bool parsed = false;
    ~ParsedURI() {
        if (parsed)
            uriFreeUriMembersA(&uri);
    }
};

} // namespace

bool URIParser::decodeURI(const char* text) {
    if (!text) {
        QEN_LOG_WARNING << "URIParser::decodeURI: no text";
        return false;
    }
    ParsedURI parsed;
    const char* errorPosition = nullptr;
    const int status = uriParseSingleUriA(&parsed.uri, text, &errorPosition);
    // A failed parse has already released what it allocated.
    parsed.parsed = status == URI_SUCCESS;
    if (status != URI_SUCCESS) {
        // The text may carry user information, so only the position is logged.
        if (status == URI_ERROR_SYNTAX && errorPosition)
            QEN_LOG_WARNING << "URIParser::decodeURI: syntax error at offset " << (errorPosition - text);
        else
            QEN_LOG_WARNING << "URIParser::decodeURI: parse failed, error " << status;
        return false;
    }

    // Everything is gathered first and committed only once every step has succeeded.
    String newScheme = textOf(parsed.uri.scheme).utf8_lowercase();
    String newHost = textOf(parsed.uri.hostText);
    String newPort = textOf(parsed.uri.portText);
    String newPath;
    for (const UriPathSegmentA* segment = parsed.uri.pathHead; segment; segment = segment->next) {
        if (segment != parsed.uri.pathHead)
            newPath += '/';
        newPath += textOf(segment->text);
    }

    Vector<std::pair<String, String>> items;
    if (parsed.uri.query.first) {
        UriQueryListA* list = nullptr;
        const int dissected =
            uriDissectQueryMallocA(&list, nullptr, parsed.uri.query.first, parsed.uri.query.afterLast);
        if (dissected != URI_SUCCESS) {
            if (list)
                uriFreeQueryListA(list);
            QEN_LOG_WARNING << "URIParser::decodeURI: query dissection failed, error " << dissected;
            return false;
        }
        for (const UriQueryListA* item = list; item; item = item->next)
            items.emplace_back(orEmpty(item->key).utf8_lowercase(), orEmpty(item->value));
        uriFreeQueryListA(list);
    }

    scheme = std::move(newScheme);
    host = std::move(newHost);
    port = std::move(newPort);
    path = std::move(newPath);
    for (auto& [key, value] : items)
        query[key] = std::move(value);
    return true;
}

} // namespace qen
