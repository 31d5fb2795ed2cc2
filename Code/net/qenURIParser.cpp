// qen::URIParser: the uriparser calls behind decodeURI and the normalisation of their result.
#include "net/qenURIParser.h"
#include "core/system/qenLogging.h"
#include "core/types/qenWipe.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string.h>

namespace qen {

namespace {

// uriparser's memory for one decode: every block carries its size in front, so that it is
// wiped before it is freed. The query dissection copies keys and values (a password, a PIN of a
// launch URL) into such blocks.
constexpr size_t BlockHeader = alignof(std::max_align_t);

void* wipingMalloc(UriMemoryManager*, size_t size) {
    if (size > SIZE_MAX - BlockHeader)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(BlockHeader + size));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + BlockHeader;
}

size_t blockSize(void* pointer) {
    size_t size;
    std::memcpy(&size, static_cast<unsigned char*>(pointer) - BlockHeader, sizeof size);
    return size;
}

void wipingFree(UriMemoryManager*, void* pointer) {
    if (!pointer)
        return;
    auto* block = static_cast<unsigned char*>(pointer) - BlockHeader;
    explicit_bzero(block, BlockHeader + blockSize(pointer));
    std::free(block);
}

void* wipingCalloc(UriMemoryManager* memory, size_t count, size_t size) {
    if (size && count > SIZE_MAX / size)
        return nullptr;
    void* pointer = wipingMalloc(memory, count * size);
    if (pointer)
        std::memset(pointer, 0, count * size);
    return pointer;
}

// A moved block leaves no copy behind: the new one is filled, the old one wiped and freed.
void* wipingRealloc(UriMemoryManager* memory, void* pointer, size_t size) {
    if (!pointer)
        return wipingMalloc(memory, size);
    void* moved = wipingMalloc(memory, size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, pointer, std::min(size, blockSize(pointer)));
    wipingFree(memory, pointer);
    return moved;
}

void* wipingReallocarray(UriMemoryManager* memory, void* pointer, size_t count, size_t size) {
    if (size && count > SIZE_MAX / size)
        return nullptr;
    return wipingRealloc(memory, pointer, count * size);
}

UriMemoryManager g_wipingMemory = {wipingMalloc,       wipingCalloc, wipingRealloc,
                                   wipingReallocarray, wipingFree,   nullptr};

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
            uriFreeUriMembersMmA(&uri, &g_wipingMemory);
    }
};

// The dissected query, freed through the wiping memory on every path.
struct DissectedQuery {
    UriQueryListA* list = nullptr;
    ~DissectedQuery() {
        if (list)
            uriFreeQueryListMmA(list, &g_wipingMemory);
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
    const int status =
        uriParseSingleUriExMmA(&parsed.uri, text, text + std::strlen(text), &errorPosition, &g_wipingMemory);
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

    // Values may be secrets: the list is made once at its full size (no move leaves a copy in
    // a freed buffer), and every value it held is wiped when it goes.
    struct Items : Vector<std::pair<String, String>> {
        ~Items() {
            for (auto& item : *this)
                wipeString(item.second);
        }
    } items;
    if (parsed.uri.query.first) {
        DissectedQuery query;
        int count = 0;
        const int dissected = uriDissectQueryMallocExMmA(&query.list, &count, parsed.uri.query.first,
                                                         parsed.uri.query.afterLast, URI_TRUE,
                                                         URI_BR_DONT_TOUCH, &g_wipingMemory);
        if (dissected != URI_SUCCESS) {
            // A failed dissection has freed its partial list itself.
            query.list = nullptr;
            QEN_LOG_WARNING << "URIParser::decodeURI: query dissection failed, error " << dissected;
            return false;
        }
        items.reserve(size_t(count > 0 ? count : 0));
        for (const UriQueryListA* item = query.list; item; item = item->next)
            items.emplace_back(orEmpty(item->key).utf8_lowercase(), orEmpty(item->value));
    }

    scheme = std::move(newScheme);
    host = std::move(newHost);
    port = std::move(newPort);
    path = std::move(newPath);
    for (auto& [key, value] : items)
        query[key] = std::move(value);
    return true;
}

URIParser::~URIParser() {
    for (auto& [key, value] : query)
        wipeString(value);
}

} // namespace qen
