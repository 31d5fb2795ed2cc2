// qen::URIParser: splits a URI into the scheme, host, port text, path and query keys that the
// network host (connection addresses) and the application logic (launch URLs) read.
// The RFC 3986 parsing itself is uriparser's; this class normalises what it takes from it.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"
#include "core/types/qenString.h"

namespace qen {

class URIParser : public Object {
    QEN_OBJECT(URIParser)

public:
    URIParser() = default;
    // Wipes the query values: a launch URL's carry a password or a PIN.
    ~URIParser() override;

    // Parses the text and fills the parts. Returns false, and changes no part, when the text is
    // not a URI. Query keys of an earlier call stay unless the new query replaces them.
    bool decodeURI(const char* text);

    // In lower case; empty when absent.
    String scheme;
    // As written, without the brackets of an IP literal.
    String host;
    // The port's digits as written, not converted.
    String port;
    // The segments joined with "/", without a leading "/" and without percent-decoding.
    String path;
    // Key in lower case -> value with percent-escapes decoded and "+" read as a blank; a later
    // key replaces an earlier one of any letter case. No copy of a value that the decoding makes
    // on the way is freed unwiped.
    Map<String, String> query;
};

} // namespace qen
